#include "store/friend_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The lists as plain walks: what every lookup and mutator answered before
// the lists had an index, and what they must still answer.
struct ModelUser {
  int32_t id;
  int32_t group;
  std::string name;
  bool online;
};

struct ModelGroup {
  int32_t id;
  int32_t total;
  std::vector<ModelUser> members;
};

struct Model {
  ModelGroup* Group(int32_t id) {
    for (auto& g : groups) {
      if (g.id == id) return &g;
    }
    return nullptr;
  }

  const ModelUser* Find(int32_t id) const {
    for (const auto& g : groups) {
      for (const auto& m : g.members) {
        if (m.id == id) return &m;
      }
    }
    return nullptr;
  }

  bool AddGroup(int32_t id) {
    if (id == kNoGroup || Group(id) != nullptr) return false;
    groups.push_back({id, 0, {}});
    return true;
  }

  bool AddMember(int32_t group_id, const ModelUser& user, bool count) {
    ModelGroup* g = Group(group_id);
    if (g == nullptr || user.group != group_id) return false;
    for (const auto& m : g->members) {
      if (m.id == user.id) return false;
    }
    g->members.push_back(user);
    if (count && g->total < INT32_MAX) ++g->total;
    return true;
  }

  bool Put(ModelUser user) {
    ModelGroup* to = Group(user.group);
    if (to == nullptr) return false;
    for (auto& from : groups) {
      for (auto it = from.members.begin(); it != from.members.end(); ++it) {
        if (it->id != user.id) continue;
        user.online = it->online;
        *it = user;
        if (&from == to) return true;
        to->members.push_back(*it);
        from.members.erase(it);
        return true;
      }
    }
    return AddMember(user.group, user, false);
  }

  bool Remove(int32_t id) {
    for (auto& g : groups) {
      for (auto it = g.members.begin(); it != g.members.end(); ++it) {
        if (it->id != id) continue;
        g.members.erase(it);
        if (g.total > INT32_MIN) --g.total;
        if (total_friends > INT32_MIN) --total_friends;
        return true;
      }
    }
    return false;
  }

  // `mask` bit i keeps user id i.
  size_t KeepOnly(int32_t mask) {
    size_t deleted = 0;
    for (auto& g : groups) {
      for (auto it = g.members.begin(); it != g.members.end();) {
        if (mask & (1 << it->id)) {
          ++it;
        } else {
          it = g.members.erase(it);
          ++deleted;
        }
      }
    }
    return deleted;
  }

  std::vector<ModelGroup> groups;
  int32_t total_friends = 0;
};

enum Kind { kAddGroup, kAdd, kAddCounted, kPut, kRemove, kKeepOnly, kClear };

struct Op {
  Kind kind;
  int32_t group;
  int32_t id;  // for kKeepOnly, the mask of the ids kept
};

constexpr int32_t kIds = 6;  // user ids 1..kIds; 0 and kIds + 1 are never held

// The first member with the id as a walk over the real list finds it.
const UserRecord* WalkFind(const FriendGroupList& list, int32_t id) {
  for (const auto& g : list.groups()) {
    for (const auto& m : g->members()) {
      if (m->user_id == id) return m.get();
    }
  }
  return nullptr;
}

// Applies `op` to both and checks the answer and the whole state after it.
void Apply(const Op& op, int step, FriendGroupList& list, Model& model) {
  SCOPED_TRACE("step " + std::to_string(step));
  const std::string name = "r" + std::to_string(step);
  auto user = std::make_unique<UserRecord>();
  user->user_id = op.id;
  user->group_id = op.group;
  user->user_name = name;
  // Only records added outright carry the flag: a put keeps the held one's.
  user->online = op.kind != kPut;
  const ModelUser model_user{op.id, op.group, name, user->online};
  switch (op.kind) {
    case kAddGroup:
      EXPECT_EQ(list.AddGroup(op.group, "g", 0), model.AddGroup(op.group));
      break;
    case kAdd:
    case kAddCounted: {
      FriendGroup* g = list.FindGroup(op.group);
      ASSERT_EQ(g != nullptr, model.Group(op.group) != nullptr);
      if (g == nullptr) break;
      const bool count = op.kind == kAddCounted;
      const bool added = model.AddMember(op.group, model_user, count);
      EXPECT_EQ(g->AddMember(user, count), added);
      EXPECT_EQ(user == nullptr, added);  // a refused record stays with the caller
      break;
    }
    case kPut:
      EXPECT_EQ(list.PutFriend(user), model.Put(model_user));
      break;
    case kRemove:
      list.total_friends = model.total_friends;
      EXPECT_EQ(list.RemoveFriend(op.id), model.Remove(op.id));
      EXPECT_EQ(list.total_friends, model.total_friends);
      break;
    case kKeepOnly: {
      std::unordered_set<int32_t> kept;
      for (int32_t id = 0; id <= kIds + 1; ++id) {
        if (op.id & (1 << id)) kept.insert(id);
      }
      EXPECT_EQ(list.KeepOnly(kept), model.KeepOnly(op.id));
      break;
    }
    case kClear:
      list.Clear();
      model.groups.clear();
      model.total_friends = 0;
      break;
  }

  ASSERT_EQ(list.groups().size(), model.groups.size());
  for (size_t i = 0; i < model.groups.size(); ++i) {
    const FriendGroup& g = *list.groups()[i];
    const ModelGroup& want = model.groups[i];
    EXPECT_EQ(g.group_id, want.id);
    EXPECT_EQ(g.total, want.total);
    EXPECT_EQ(list.FindGroup(want.id), &g);
    ASSERT_EQ(g.members().size(), want.members.size()) << "group " << want.id;
    for (size_t j = 0; j < want.members.size(); ++j) {
      const UserRecord& m = *g.members()[j];
      EXPECT_EQ(m.user_id, want.members[j].id);
      EXPECT_EQ(m.group_id, want.members[j].group);
      EXPECT_EQ(m.user_name, want.members[j].name);
      EXPECT_EQ(m.online, want.members[j].online);
    }
  }
  for (int32_t id = 0; id <= kIds + 1; ++id) {
    const UserRecord* found = list.FindUser(id);
    EXPECT_EQ(found, WalkFind(list, id)) << "user " << id;
    const ModelUser* want = model.Find(id);
    ASSERT_EQ(found != nullptr, want != nullptr) << "user " << id;
    if (found != nullptr) {
      EXPECT_EQ(found->user_name, want->name) << "user " << id;
    }
  }
}

TEST(FriendGroupIndex, MutationSequencesAnswerAsTheWalk) {
  const struct {
    const char* name;
    std::vector<Op> ops;
  } cases[] = {
      {"pages of new friends",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kPut, 1, 1}, {kPut, 2, 2}, {kPut, 1, 3},
        {kPut, 3, 4}}},
      {"a page again: in place, then moved and back",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kPut, 1, 1}, {kPut, 1, 2}, {kPut, 1, 1},
        {kPut, 2, 1}, {kPut, 2, 2}, {kPut, 1, 1}, {kRemove, 0, 1}, {kPut, 2, 1}}},
      {"added outright, then refused in the same group",
       {{kAddGroup, 1, 0}, {kAddCounted, 1, 1}, {kAdd, 1, 1}, {kAdd, 2, 1}, {kAddGroup, 1, 0},
        {kAddGroup, kNoGroup, 0}, {kRemove, 0, 1}, {kAdd, 1, 1}}},
      {"one id in two groups: the earlier group answers",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kAdd, 2, 1}, {kAdd, 1, 1}, {kAdd, 2, 1},
        {kAdd, 1, 1}, {kRemove, 0, 1}, {kRemove, 0, 1}, {kRemove, 0, 1}}},
      {"one id in two groups, moved by a page",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kAddGroup, 3, 0}, {kAdd, 1, 5}, {kAdd, 2, 5},
        {kPut, 3, 5}, {kPut, 2, 5}, {kPut, 1, 5}, {kRemove, 0, 5}, {kPut, 3, 5}}},
      {"a duplicate placed in the group the first holder moves to",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kAdd, 1, 4}, {kAdd, 2, 4}, {kPut, 2, 4},
        {kAdd, 1, 4}, {kRemove, 0, 4}, {kRemove, 0, 4}}},
      {"a whole pass keeps only what it brought, duplicates and moved ones included",
       {{kAddGroup, 1, 0}, {kAddGroup, 2, 0}, {kPut, 1, 1}, {kPut, 2, 2}, {kAdd, 1, 3}, {kAdd, 2, 3},
        {kPut, 1, 4}, {kPut, 2, 4}, {kKeepOnly, 0, (1 << 2) | (1 << 3)}, {kPut, 1, 1}, {kKeepOnly, 0, ~0},
        {kRemove, 0, 3}, {kKeepOnly, 0, 0}, {kPut, 2, 2}}},
      {"cleared and loaded again",
       {{kAddGroup, 1, 0}, {kPut, 1, 1}, {kPut, 1, 2}, {kClear, 0, 0}, {kPut, 1, 1},
        {kAddGroup, 1, 0}, {kPut, 1, 2}, {kAdd, 1, 2}, {kRemove, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FriendGroupList list;
    Model model;
    for (size_t i = 0; i < c.ops.size(); ++i) {
      Apply(c.ops[i], static_cast<int>(i), list, model);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Long mixed runs over few ids and groups reach the orders no table lists.
TEST(FriendGroupIndex, RandomRunsAnswerAsTheWalk) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    FriendGroupList list;
    Model model;
    for (int step = 0; step < 400; ++step) {
      const uint32_t roll = rng() % 100;
      Op op{kPut, static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % kIds + 1)};
      if (roll < 8) {
        op.kind = kAddGroup;
      } else if (roll < 30) {
        op.kind = roll % 2 ? kAdd : kAddCounted;
      } else if (roll < 70) {
        op.kind = kPut;
      } else if (roll < 94) {
        op.kind = kRemove;
      } else if (roll < 98) {
        op.kind = kKeepOnly;
        op.id = static_cast<int32_t>(rng() % (1 << (kIds + 2)));
      } else {
        op.kind = kClear;
      }
      Apply(op, step, list, model);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(UserListIndex, FindsWhatTheListHolds) {
  UserList users;
  std::vector<int32_t> held;
  const int32_t adds[] = {5, 7, 5, -1, 0, 7, 9};
  for (int32_t id : adds) {
    auto u = std::make_unique<UserRecord>();
    u->user_id = id;
    const bool fresh = std::find(held.begin(), held.end(), id) == held.end();
    EXPECT_EQ(users.AddUnique(u), fresh) << id;
    if (fresh) held.push_back(id);
  }
  ASSERT_EQ(users.users().size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(users.users()[i]->user_id, held[i]);
    EXPECT_EQ(users.Find(held[i]), users.users()[i].get());
  }
  EXPECT_EQ(users.Find(8), nullptr);

  users.Clear();
  EXPECT_TRUE(users.users().empty());
  EXPECT_EQ(users.Find(5), nullptr);
  auto again = std::make_unique<UserRecord>();
  again->user_id = 5;
  EXPECT_TRUE(users.AddUnique(again));
  EXPECT_EQ(users.Find(5), users.users()[0].get());
}

}  // namespace
