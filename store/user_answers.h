// The local answers built from user records: get_self_user_info,
// get_friend, get_user_info, friend_list and group_list. Each returns the
// UTF-8 JSON text for the host (local_answer.h).
#ifndef ZELANI_STORE_USER_ANSWERS_H_
#define ZELANI_STORE_USER_ANSWERS_H_

#include <stdint.h>

#include <optional>
#include <string>

#include "store/friend_groups.h"
#include "store/user_record.h"

// The own profile alone, without the wrapper.
std::string SelfUserInfoToJson(const UserRecord& own_user);
std::string FriendInfoToJson(const UserRecord& user);
// "is_friend" is true for a member of a friend group: only friends have a
// group id.
std::string UserInfoToJson(const UserRecord& user);

// The filters of a friend_list query; each one only when the query has it.
struct FriendListFilter {
  std::optional<int32_t> group_id;
  std::optional<std::string> keyword;  // ANSI
  std::optional<int32_t> start;
  std::optional<int32_t> limit;
};

// The friends that pass the group and keyword filters, groups in list
// order and members in member order, from `start` on and at most `limit`
// of them (both compared as unsigned, so a negative start lists nothing and
// a negative limit does not stop the listing), beside their count and the
// filters given.
std::string FriendListToJson(const FriendGroupList& groups, const FriendListFilter& filter);

// One member per group, named by its decimal group id; "null" without groups.
std::string GroupListToJson(const FriendGroupList& groups);

#endif  // ZELANI_STORE_USER_ANSWERS_H_
