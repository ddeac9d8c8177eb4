// The own user's friends, by friend group, and the other known users.
//
// Every list owns its records. Lookups answer as a walk in list order would
// (groups in list order, members in member order, the first match wins) but
// go through an index by id, so that loading n friends costs O(n) and a
// lookup O(1). An operation that refuses a record leaves it with the caller
// (the caller's unique_ptr still holds it).
//
// The index contract: the member and user vectors are private, and every
// change to them goes through FriendGroupList (AddGroup, FriendGroup::
// AddMember, PutFriend, RemoveFriend, KeepOnly, Clear) or UserList (AddUnique, Clear), which
// keep the index whole: for each user id held, the first record in group
// order, its group and how many records hold the id. Callers may change a
// held record's fields, except its `user_id`, which is the index's key. A
// new operation that removes members in bulk keeps the index by calling
// RebuildIndex() once afterwards (O(n)).
//
// Through these operations a friend is held once: PutFriend replaces the
// record held under any group and a writer that adds a friend looks the id
// up first. FriendGroup::AddMember itself refuses only an id its own group
// holds, so a caller can still place one id in two groups; the first in
// group order then answers, and removing or moving it rebuilds the index.
#ifndef ZELANI_STORE_FRIEND_GROUPS_H_
#define ZELANI_STORE_FRIEND_GROUPS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/user_record.h"

struct FriendGroupList;

// Made by FriendGroupList::AddGroup only, and never outlives its list.
struct FriendGroup {
  FriendGroup(const FriendGroup&) = delete;
  FriendGroup& operator=(const FriendGroup&) = delete;

  // Adds `user` when it is set, belongs to this group (same `group_id`) and
  // no member has its id; with `count` set, `total` grows by one. True when
  // added: the group then owns the record.
  bool AddMember(std::unique_ptr<UserRecord>& user, bool count);

  // In the order they were added.
  const std::vector<std::unique_ptr<UserRecord>>& members() const { return members_; }

  const int32_t group_id;
  std::string group_name;
  int32_t total;  // members as the server counts them

 private:
  friend struct FriendGroupList;

  FriendGroup(FriendGroupList* list, size_t position, int32_t group_id,
              const std::string& group_name, int32_t total)
      : group_id(group_id), group_name(group_name), total(total), list_(list),
        position_(position) {}

  FriendGroupList* const list_;
  const size_t position_;  // in the list's group order
  std::vector<std::unique_ptr<UserRecord>> members_;
};

struct FriendGroupList {
  FriendGroupList() = default;
  // Groups point back at their list.
  FriendGroupList(const FriendGroupList&) = delete;
  FriendGroupList& operator=(const FriendGroupList&) = delete;

  // Appends a group without members; refuses kNoGroup and an id already
  // present.
  bool AddGroup(int32_t group_id, const std::string& group_name, int32_t total);

  // The group with that id, or null.
  FriendGroup* FindGroup(int32_t group_id) const;

  // The first member with that id, groups in list order, members in order.
  UserRecord* FindUser(int32_t user_id) const;

  // A friend's record as the server lists it now: it takes the place of
  // the record held for that user under any group. Held in its group, the
  // record is updated in place; held in another, it moves. The counts stay:
  // they are the server's, which the group list gave as they are now. A
  // record of no known group is not kept. True when the store holds the
  // friend in `user`'s group afterwards; the store then owns `user`, or has
  // copied it into the record it held.
  bool PutFriend(std::unique_ptr<UserRecord>& user);

  // Deletes every member, in every group, whose id `kept` does not hold;
  // the counts stay, as in PutFriend. The number deleted.
  size_t KeepOnly(const std::unordered_set<int32_t>& kept);

  // Deletes the first member with that id (groups in list order); its
  // group's `total` and `total_friends` drop by one, never below the int
  // range. False when no group holds the id.
  bool RemoveFriend(int32_t user_id);

  // Deletes every group with its members; `total_friends` back to 0.
  void Clear();

  // In the order they were added.
  const std::vector<std::unique_ptr<FriendGroup>>& groups() const { return groups_; }

  int32_t total_friends = 0;  // the server's friend total

 private:
  friend struct FriendGroup;

  // Where the first record of an id in group order is held.
  struct Holder {
    UserRecord* record;
    FriendGroup* group;
    size_t records;  // holding the id, in all groups
  };

  bool AddMember(FriendGroup& group, std::unique_ptr<UserRecord>& user, bool count);
  // Deletes `record` from `group`'s members, or moves it to the end of
  // `to`'s when `to` is set; true when the group held it.
  bool TakeOut(FriendGroup& group, const UserRecord* record, FriendGroup* to);
  // The index again from the groups' members.
  void RebuildIndex();

  std::vector<std::unique_ptr<FriendGroup>> groups_;
  std::unordered_map<int32_t, FriendGroup*> group_by_id_;
  std::unordered_map<int32_t, Holder> by_id_;
};

struct UserList {
  // Appends `user` unless it is null or its id is already listed; true when
  // the list took it.
  bool AddUnique(std::unique_ptr<UserRecord>& user);

  UserRecord* Find(int32_t user_id) const;

  // Deletes every record.
  void Clear();

  // In the order they were added; a held record keeps its `user_id`.
  const std::vector<std::unique_ptr<UserRecord>>& users() const { return users_; }

 private:
  std::vector<std::unique_ptr<UserRecord>> users_;
  std::unordered_map<int32_t, UserRecord*> by_id_;
};

#endif  // ZELANI_STORE_FRIEND_GROUPS_H_
