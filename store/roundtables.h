// Round tables (group chats) with their members. Texts are in the ANSI code
// page. Records are keyed by `tid`, compared exactly.
#ifndef ZELANI_STORE_ROUNDTABLES_H_
#define ZELANI_STORE_ROUNDTABLES_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "store/keyword_match.h"

struct RoundtableMember {
  RoundtableMember(int32_t user_id, const std::string& nick_name, bool is_creater)
      : user_id(user_id), nick_name(nick_name), is_creater(is_creater) {}

  int32_t user_id;  // never 0
  std::string nick_name;
  bool is_creater;
};

struct RoundtableRecord {
  RoundtableRecord() { Clear(); }

  // Empty texts, zero numbers, flags off, no members.
  void Clear();

  // Appends a member; refuses user id 0 and an id already present (the
  // present member stays as it is).
  bool AddMember(const std::string& nick_name, bool is_creater, int32_t user_id);

  // Removes and deletes the first member with that id; false when none.
  bool RemoveMember(int32_t user_id);

  RoundtableMember* FindMember(int32_t user_id) const;

  // `name`, else the decimal `show_id`.
  std::string DisplayName() const;

  // True when the keyword (ANSI, letters of either case) occurs in the
  // decimal `show_id`, in `name` with its letters lowercased, or in the
  // pinyin or the pinyin initials of `name`.
  bool MatchKeyword(std::string keyword) const;
  // The same match for a keyword whose letters are already lowercased.
  bool MatchLowercaseKeyword(const std::string& keyword) const;

  // `name` and DisplayName() in UTF-8, kept beside the search texts.
  const std::string& NameUtf8() const { return name_forms_.Utf8(name); }
  const std::string& DisplayNameUtf8() const;

  std::string tid;
  int32_t show_id;
  std::string name;
  std::string face_l;
  int32_t creater;
  int32_t create_time;
  int32_t member_limit;
  bool show_nick_name;
  bool voice;
  std::vector<std::unique_ptr<RoundtableMember>> members_info;

 private:
  // Search texts derived from the fields above (see keyword_match.h).
  mutable DecimalForm show_id_form_;
  mutable NameForms name_forms_;
};

struct RoundtableList {
  RoundtableRecord* FindByTid(const std::string& tid) const;

  // Appends `record` unless it is null or its tid is present; true when the
  // list took it (a refused record stays with the caller).
  bool AddUnique(std::unique_ptr<RoundtableRecord>& record);

  // Removes and deletes the first record with that tid; false when none.
  bool RemoveByTid(const std::string& tid);

  // The member of the round table `tid`, or null when either is missing.
  RoundtableMember* FindMember(const std::string& tid, int32_t user_id) const;

  void Clear() { records.clear(); }

  std::vector<std::unique_ptr<RoundtableRecord>> records;
};

#endif  // ZELANI_STORE_ROUNDTABLES_H_
