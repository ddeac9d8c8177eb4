/*
 * Creates the one store of the process and passes lookups on to its lists; the user pointers it
 * returns are borrowed from them.
 */
#include "store/local_store.h"

LocalStore* LocalStore::Instance() {
  static LocalStore store;
  return &store;
}

void LocalStore::SetAccount(int32_t id, const std::string& text1, const std::string& text2,
                            const std::string& text3, int32_t number, const std::string& text4) {
  user_id = id;
  account_text1 = text1;
  account_text2 = text2;
  account_text3 = text3;
  account_number = number;
  account_text4 = text4;
  // The message list and the history cache hold pointers to `user_id` and follow it at once; the
  // own record has a copy that must be set too.
  own_user.user_id = id;
}

UserRecord* LocalStore::FindUser(int32_t id) const {
  if (UserRecord* user = friend_groups.FindUser(id)) return user;
  return other_users.Find(id);
}

RoundtableRecord* LocalStore::FindRoundtable(const std::string& tid) const {
  return roundtables.FindByTid(tid);
}

RoundtableMember* LocalStore::FindRoundtableMember(const std::string& tid, int32_t id) const {
  return roundtables.FindMember(tid, id);
}
