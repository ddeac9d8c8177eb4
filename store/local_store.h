// The in-memory store of the signed-in user's data: the account values, the
// own user's record (whose `online` flag is the signed-in flag), the friend
// groups, the other known users, the round tables, the recent contacts, the
// message list of unread items and the history cache. Nothing is persisted.
//
// The store is used on the host's thread only and has no lock.
#ifndef ZELANI_STORE_LOCAL_STORE_H_
#define ZELANI_STORE_LOCAL_STORE_H_

#include <stdint.h>

#include <string>

#include "store/friend_groups.h"
#include "store/history_cache.h"
#include "store/message_list.h"
#include "store/recent_contacts.h"
#include "store/roundtables.h"
#include "store/user_record.h"

class LocalStore {
 public:
  // The process's store, built on first use.
  static LocalStore* Instance();

  LocalStore() = default;
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // Replaces the account values and the own record's user id; the lists and
  // the signed-in flag stay as they are.
  void SetAccount(int32_t user_id, const std::string& text1, const std::string& text2,
                  const std::string& text3, int32_t number, const std::string& text4);

  // A friend (groups first) or another known user with that id; never the
  // own user's record.
  UserRecord* FindUser(int32_t user_id) const;
  RoundtableRecord* FindRoundtable(const std::string& tid) const;
  RoundtableMember* FindRoundtableMember(const std::string& tid, int32_t user_id) const;

  bool IsSignedIn() const { return own_user.online; }

  int32_t user_id = 0;
  // Kept for the host, never read by the system.
  std::string account_text1;
  std::string account_text2;
  std::string account_text3;
  int32_t account_number = 0;
  std::string account_text4;

  UserRecord own_user;
  FriendGroupList friend_groups;
  UserList other_users;  // known users outside the friend groups
  RoundtableList roundtables;
  RecentContactList recent_contacts;
  MessageList message_list{&user_id};
  HistoryCache history_cache{&user_id};
};

#endif  // ZELANI_STORE_LOCAL_STORE_H_
