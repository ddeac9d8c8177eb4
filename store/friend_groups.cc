#include "store/friend_groups.h"

void FriendGroup::Clear() {
  group_id = kNoGroup;
  group_name.clear();
  total = 0;
  members.clear();
}

bool FriendGroup::AddMember(std::unique_ptr<UserRecord>& user, bool count) {
  if (!user || user->group_id != group_id) return false;
  for (const auto& m : members) {
    if (m->user_id == user->user_id) return false;
  }
  members.push_back(std::move(user));
  // The server's total may already stand at the top of the range.
  if (count && total < INT32_MAX) ++total;
  return true;
}

bool FriendGroupList::AddGroup(int32_t group_id, const std::string& group_name, int32_t total) {
  if (group_id == kNoGroup || FindGroup(group_id) != nullptr) return false;
  auto group = std::make_unique<FriendGroup>();
  group->group_id = group_id;
  group->group_name = group_name;
  group->total = total;
  groups.push_back(std::move(group));
  return true;
}

FriendGroup* FriendGroupList::FindGroup(int32_t group_id) const {
  for (const auto& g : groups) {
    if (g->group_id == group_id) return g.get();
  }
  return nullptr;
}

UserRecord* FriendGroupList::FindUser(int32_t user_id) const {
  for (const auto& g : groups) {
    for (const auto& m : g->members) {
      if (m->user_id == user_id) return m.get();
    }
  }
  return nullptr;
}

bool FriendGroupList::PutFriend(std::unique_ptr<UserRecord>& user) {
  if (!user) return false;
  FriendGroup* to = FindGroup(user->group_id);
  if (to == nullptr) return false;
  for (const auto& from : groups) {
    for (auto it = from->members.begin(); it != from->members.end(); ++it) {
      if ((*it)->user_id != user->user_id) continue;
      // What the page does not carry (the online flag) stays with the user.
      user->online = (*it)->online;
      **it = *user;
      user.reset();
      if (from.get() == to) return true;
      to->members.push_back(std::move(*it));
      from->members.erase(it);
      if (from->total > 0) --from->total;
      if (to->total < INT32_MAX) ++to->total;
      return true;
    }
  }
  return to->AddMember(user, false);
}

bool FriendGroupList::RemoveFriend(int32_t user_id) {
  for (const auto& g : groups) {
    for (auto it = g->members.begin(); it != g->members.end(); ++it) {
      if ((*it)->user_id != user_id) continue;
      g->members.erase(it);
      if (g->total > INT32_MIN) --g->total;
      if (total_friends > INT32_MIN) --total_friends;
      return true;
    }
  }
  return false;
}

void FriendGroupList::Clear() {
  groups.clear();
  total_friends = 0;
}

bool UserList::AddUnique(std::unique_ptr<UserRecord>& user) {
  if (!user || Find(user->user_id) != nullptr) return false;
  users.push_back(std::move(user));
  return true;
}

UserRecord* UserList::Find(int32_t user_id) const {
  for (const auto& u : users) {
    if (u->user_id == user_id) return u.get();
  }
  return nullptr;
}
