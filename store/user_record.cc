/*
 * Resets a user record, picks its display name by one fallback order in ANSI and in UTF-8, and
 * matches keywords through derived forms that are handed the current field on each call.
 */
#include "store/user_record.h"

#include "base/text.h"

void UserRecord::Clear() {
  user_id = 0;
  group_id = kNoGroup;
  user_name.clear();
  nick_name.clear();
  desc.clear();
  email.clear();
  mobile.clear();
  introduce.clear();
  face.clear();
  gender = -1;
  age = 0;
  location.clear();
  birthday.clear();
  star.clear();
  is_liang = false;
  is_vip = false;
  is_global_vip = false;
  is_forever = false;
  online = false;
}

std::string UserRecord::DisplayName() const {
  if (!nick_name.empty()) return nick_name;
  if (!user_name.empty()) return user_name;
  return IntToDecimal(user_id);
}

// Tests the names in the same order as DisplayName(); if only one of the two changed, they would
// disagree.
const std::string& UserRecord::DisplayNameUtf8() const {
  if (!nick_name.empty()) return NickNameUtf8();
  if (!user_name.empty()) return UserNameUtf8();
  return IdText();
}

bool UserRecord::MatchKeyword(std::string keyword) const {
  // `keyword` is a by-value copy, so lowering it in place leaves the caller's string alone.
  AsciiToLower(keyword);
  return MatchLowercaseKeyword(keyword);
}

bool UserRecord::MatchLowercaseKeyword(const std::string& keyword) const {
  return id_form_.Contains(user_id, keyword) || user_name_forms_.Contains(user_name, keyword) ||
         nick_name_forms_.Contains(nick_name, keyword);
}
