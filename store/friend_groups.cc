#include "store/friend_groups.h"

#include <algorithm>

bool FriendGroup::AddMember(std::unique_ptr<UserRecord>& user, bool count) {
  return list_->AddMember(*this, user, count);
}

bool FriendGroupList::AddGroup(int32_t group_id, const std::string& group_name, int32_t total) {
  if (group_id == kNoGroup || FindGroup(group_id) != nullptr) return false;
  groups_.push_back(std::unique_ptr<FriendGroup>(
      new FriendGroup(this, groups_.size(), group_id, group_name, total)));
  group_by_id_.emplace(group_id, groups_.back().get());
  return true;
}

FriendGroup* FriendGroupList::FindGroup(int32_t group_id) const {
  auto found = group_by_id_.find(group_id);
  return found != group_by_id_.end() ? found->second : nullptr;
}

UserRecord* FriendGroupList::FindUser(int32_t user_id) const {
  auto found = by_id_.find(user_id);
  return found != by_id_.end() ? found->second.record : nullptr;
}

bool FriendGroupList::AddMember(FriendGroup& group, std::unique_ptr<UserRecord>& user, bool count) {
  if (!user || user->group_id != group.group_id) return false;
  const int32_t id = user->user_id;
  auto held = by_id_.find(id);
  if (held != by_id_.end()) {
    // Held once, the holder's group answers; held more than once (the id
    // was placed in two groups), this group's members do.
    const bool here =
        held->second.records == 1
            ? held->second.group == &group
            : std::any_of(group.members_.begin(), group.members_.end(),
                          [id](const std::unique_ptr<UserRecord>& m) { return m->user_id == id; });
    if (here) return false;
  }
  UserRecord* record = user.get();
  group.members_.push_back(std::move(user));
  // The server's total may already stand at the top of the range.
  if (count && group.total < INT32_MAX) ++group.total;
  if (held == by_id_.end()) {
    by_id_.emplace(id, Holder{record, &group, 1});
    return true;
  }
  Holder& first = held->second;
  ++first.records;
  // The group is the only one of its position that holds the id, and the
  // first holder in an earlier group stays first.
  if (group.position_ < first.group->position_) {
    first.record = record;
    first.group = &group;
  }
  return true;
}

bool FriendGroupList::TakeOut(FriendGroup& group, const UserRecord* record, FriendGroup* to) {
  auto& members = group.members_;
  auto it = std::find_if(members.begin(), members.end(),
                         [record](const std::unique_ptr<UserRecord>& m) { return m.get() == record; });
  if (it == members.end()) return false;
  if (to != nullptr) to->members_.push_back(std::move(*it));
  members.erase(it);
  return true;
}

bool FriendGroupList::PutFriend(std::unique_ptr<UserRecord>& user) {
  if (!user) return false;
  FriendGroup* to = FindGroup(user->group_id);
  if (to == nullptr) return false;
  auto held = by_id_.find(user->user_id);
  if (held == by_id_.end()) return AddMember(*to, user, false);
  Holder& first = held->second;
  // What the page does not carry (the online flag) stays with the user.
  user->online = first.record->online;
  *first.record = *user;
  user.reset();
  FriendGroup* from = first.group;
  if (from == to) return true;
  TakeOut(*from, first.record, to);
  if (first.records == 1) {
    first.group = to;
  } else {
    // Another record of the id may come first now.
    RebuildIndex();
  }
  return true;
}

bool FriendGroupList::RemoveFriend(int32_t user_id) {
  auto held = by_id_.find(user_id);
  if (held == by_id_.end()) return false;
  FriendGroup& group = *held->second.group;
  const size_t records = held->second.records;
  TakeOut(group, held->second.record, nullptr);
  if (group.total > INT32_MIN) --group.total;
  if (total_friends > INT32_MIN) --total_friends;
  if (records == 1) {
    by_id_.erase(held);
  } else {
    RebuildIndex();
  }
  return true;
}

size_t FriendGroupList::KeepOnly(const std::unordered_set<int32_t>& kept) {
  size_t deleted = 0;
  for (const auto& group : groups_) {
    auto& members = group->members_;
    auto end = std::remove_if(members.begin(), members.end(),
                              [&kept](const std::unique_ptr<UserRecord>& m) { return kept.count(m->user_id) == 0; });
    deleted += static_cast<size_t>(members.end() - end);
    members.erase(end, members.end());
  }
  if (deleted != 0) RebuildIndex();
  return deleted;
}

void FriendGroupList::Clear() {
  by_id_.clear();
  group_by_id_.clear();
  groups_.clear();
  total_friends = 0;
}

void FriendGroupList::RebuildIndex() {
  by_id_.clear();
  for (const auto& group : groups_) {
    for (const auto& member : group->members_) {
      auto placed = by_id_.emplace(member->user_id, Holder{member.get(), group.get(), 1});
      if (!placed.second) ++placed.first->second.records;
    }
  }
}

bool UserList::AddUnique(std::unique_ptr<UserRecord>& user) {
  if (!user || Find(user->user_id) != nullptr) return false;
  by_id_.emplace(user->user_id, user.get());
  users_.push_back(std::move(user));
  return true;
}

UserRecord* UserList::Find(int32_t user_id) const {
  auto found = by_id_.find(user_id);
  return found != by_id_.end() ? found->second : nullptr;
}

void UserList::Clear() {
  by_id_.clear();
  users_.clear();
}
