// The record of one user: the own user, a friend, or another known user.
// Texts are in the ANSI code page.
#ifndef ZELANI_STORE_USER_RECORD_H_
#define ZELANI_STORE_USER_RECORD_H_

#include <stdint.h>

#include <string>

#include "store/keyword_match.h"

// The group id of a user outside every friend group.
constexpr int32_t kNoGroup = -999;

struct UserRecord {
  UserRecord() { Clear(); }

  // Every field back to its unknown value: texts empty, numbers 0, except
  // `group_id` (kNoGroup) and `gender` (-1).
  void Clear();

  // `nick_name`, else `user_name`, else the decimal user id.
  std::string DisplayName() const;

  // True when both `user_name` and `face` are known.
  bool HasProfile() const { return !user_name.empty() && !face.empty(); }

  // True when the keyword (ANSI, letters of either case) occurs in the
  // decimal user id, in `user_name` or `nick_name` with their letters
  // lowercased, or in the pinyin or the pinyin initials of either name. No
  // other field is searched.
  bool MatchKeyword(std::string keyword) const;
  // The same match for a keyword whose letters are already lowercased, so
  // that a search over many records lowers it once.
  bool MatchLowercaseKeyword(const std::string& keyword) const;

  // The texts answers write, in UTF-8, kept beside the search texts so that
  // no conversion runs per answer.
  const std::string& UserNameUtf8() const { return user_name_forms_.Utf8(user_name); }
  const std::string& NickNameUtf8() const { return nick_name_forms_.Utf8(nick_name); }
  // DisplayName() in UTF-8.
  const std::string& DisplayNameUtf8() const;
  // The decimal user id.
  const std::string& IdText() const { return id_form_.Text(user_id); }

  int32_t user_id;
  int32_t group_id;
  std::string user_name;
  std::string nick_name;  // the name the own user gave this user
  std::string desc;
  std::string email;
  std::string mobile;
  std::string introduce;
  std::string face;
  int32_t gender;
  int32_t age;
  std::string location;
  std::string birthday;
  std::string star;
  bool is_liang;
  bool is_vip;
  bool is_global_vip;
  bool is_forever;
  bool online;  // for the own user: the signed-in flag

 private:
  // Search texts derived from the fields above (see keyword_match.h).
  mutable DecimalForm id_form_;
  mutable NameForms user_name_forms_;
  mutable NameForms nick_name_forms_;
};

#endif  // ZELANI_STORE_USER_RECORD_H_
