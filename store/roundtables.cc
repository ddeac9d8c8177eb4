/*
 * Holds round tables and their members in owning vectors and finds them by linear scan, tables by
 * tid and members by user id. Adding looks for the key first, which keeps keys unique as long as
 * callers do not push into the public vectors directly.
 */
#include "store/roundtables.h"

#include "base/text.h"

// The constructor relies on this to give the numbers and flags their first values, so a new plain
// field must be reset here too.
void RoundtableRecord::Clear() {
  tid.clear();
  show_id = 0;
  name.clear();
  face_l.clear();
  creater = 0;
  create_time = 0;
  member_limit = 0;
  show_nick_name = false;
  voice = false;
  members_info.clear();
}

bool RoundtableRecord::AddMember(const std::string& nick_name, bool is_creater, int32_t user_id) {
  if (user_id == 0 || FindMember(user_id) != nullptr) return false;
  members_info.push_back(std::make_unique<RoundtableMember>(user_id, nick_name, is_creater));
  return true;
}

bool RoundtableRecord::RemoveMember(int32_t user_id) {
  for (auto it = members_info.begin(); it != members_info.end(); ++it) {
    if ((*it)->user_id == user_id) {
      // Erasing invalidates the iterator, so the loop must end here.
      members_info.erase(it);
      return true;
    }
  }
  return false;
}

RoundtableMember* RoundtableRecord::FindMember(int32_t user_id) const {
  for (const auto& m : members_info) {
    if (m->user_id == user_id) return m.get();
  }
  return nullptr;
}

std::string RoundtableRecord::DisplayName() const {
  return name.empty() ? IntToDecimal(show_id) : name;
}

const std::string& RoundtableRecord::DisplayNameUtf8() const {
  // Returns a reference into the record's derived texts, so it must not outlive the record.
  return name.empty() ? show_id_form_.Text(show_id) : NameUtf8();
}

bool RoundtableRecord::MatchKeyword(std::string keyword) const {
  // Works on the by-value copy, leaving the caller's keyword as it was.
  AsciiToLower(keyword);
  return MatchLowercaseKeyword(keyword);
}

bool RoundtableRecord::MatchLowercaseKeyword(const std::string& keyword) const {
  return show_id_form_.Contains(show_id, keyword) || name_forms_.Contains(name, keyword);
}

RoundtableRecord* RoundtableList::FindByTid(const std::string& tid) const {
  for (const auto& r : records) {
    if (r && r->tid == tid) return r.get();
  }
  return nullptr;
}

bool RoundtableList::AddUnique(std::unique_ptr<RoundtableRecord>& record) {
  if (!record || FindByTid(record->tid) != nullptr) return false;
  // Leaves the caller's pointer null, so the record must be reached through the list from here on.
  records.push_back(std::move(record));
  return true;
}

bool RoundtableList::RemoveByTid(const std::string& tid) {
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (*it && (*it)->tid == tid) {
      records.erase(it);
      return true;
    }
  }
  return false;
}

RoundtableMember* RoundtableList::FindMember(const std::string& tid, int32_t user_id) const {
  RoundtableRecord* r = FindByTid(tid);
  return r ? r->FindMember(user_id) : nullptr;
}
