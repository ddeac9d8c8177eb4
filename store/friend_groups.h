// The own user's friends, by friend group, and the other known users.
//
// Every list owns its records; lookups are linear in list order and the
// first match wins. An operation that refuses a record leaves it with the
// caller (the caller's unique_ptr still holds it).
#ifndef ZELANI_STORE_FRIEND_GROUPS_H_
#define ZELANI_STORE_FRIEND_GROUPS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "store/user_record.h"

struct FriendGroup {
  FriendGroup() { Clear(); }

  // No id, no name, total 0, no members.
  void Clear();

  // Adds `user` when it is set, belongs to this group (same `group_id`) and
  // no member has its id; with `count` set, `total` grows by one. True when
  // added: the group then owns the record.
  bool AddMember(std::unique_ptr<UserRecord>& user, bool count);

  int32_t group_id;
  std::string group_name;
  int32_t total;  // members as the server counts them
  std::vector<std::unique_ptr<UserRecord>> members;
};

struct FriendGroupList {
  // Appends a group without members; refuses kNoGroup and an id already
  // present.
  bool AddGroup(int32_t group_id, const std::string& group_name, int32_t total);

  // The group with that id, or null.
  FriendGroup* FindGroup(int32_t group_id) const;

  // The first member with that id, groups in list order, members in order.
  UserRecord* FindUser(int32_t user_id) const;

  // A friend's record as the server lists it now: it takes the place of
  // the record held for that user under any group. Held in its group, the
  // record is updated in place; held in another, it moves, and one of that
  // group's count goes with it. A record of no known group is not kept.
  // True when the store holds the friend in `user`'s group afterwards; the
  // store then owns `user`, or has copied it into the record it held.
  bool PutFriend(std::unique_ptr<UserRecord>& user);

  // Deletes the first member with that id (groups in list order); its
  // group's `total` and `total_friends` drop by one, never below the int
  // range. False when no group holds the id.
  bool RemoveFriend(int32_t user_id);

  // Deletes every group with its members; `total_friends` back to 0.
  void Clear();

  std::vector<std::unique_ptr<FriendGroup>> groups;
  int32_t total_friends = 0;  // the server's friend total
};

struct UserList {
  // Appends `user` unless it is null or its id is already listed; true when
  // the list took it.
  bool AddUnique(std::unique_ptr<UserRecord>& user);

  UserRecord* Find(int32_t user_id) const;

  std::vector<std::unique_ptr<UserRecord>> users;
};

#endif  // ZELANI_STORE_FRIEND_GROUPS_H_
