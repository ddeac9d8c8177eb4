#include "store/local_store.h"

#include <gtest/gtest.h>

namespace {

// Sets only these three fields and leaves the rest at their defaults. The group must match the id
// of the group the record is later added to, or AddMember refuses it.
std::unique_ptr<UserRecord> User(int32_t id, int32_t group, const char* name = "") {
  auto u = std::make_unique<UserRecord>();
  u->user_id = id;
  u->group_id = group;
  u->user_name = name;
  return u;
}

TEST(UserRecord, ClearedValues) {
  UserRecord u;
  u.user_id = 5;
  u.gender = 1;
  u.nick_name = "n";
  u.online = true;
  // Clearing does not zero everything: the group goes back to -999 and the gender to -1, so 0
  // stays distinct from unset in both.
  u.Clear();
  EXPECT_EQ(u.user_id, 0);
  EXPECT_EQ(u.group_id, -999);
  EXPECT_EQ(u.gender, -1);
  EXPECT_EQ(u.age, 0);
  EXPECT_TRUE(u.nick_name.empty());
  EXPECT_FALSE(u.online);
  EXPECT_FALSE(u.is_vip);
}

TEST(UserRecord, DisplayNameAndProfile) {
  UserRecord u;
  // The name falls back from nick name to user name to the id in decimal, so the fields are filled
  // from the weakest to the strongest.
  u.user_id = 10086;
  EXPECT_EQ(u.DisplayName(), "10086");
  u.user_name = "user";
  EXPECT_EQ(u.DisplayName(), "user");
  u.nick_name = "nick";
  EXPECT_EQ(u.DisplayName(), "nick");
  EXPECT_FALSE(u.HasProfile());
  u.face = "f.png";
  EXPECT_TRUE(u.HasProfile());
}

TEST(LocalStore, FindUserOrder) {
  LocalStore store;
  // The own id is 1, which is what makes the lookup of 1 below a real check and not just another
  // unknown id.
  store.SetAccount(1, "a", "b", "c", 4, "d");
  ASSERT_TRUE(store.friend_groups.AddGroup(7, "g7", 0));
  ASSERT_TRUE(store.friend_groups.AddGroup(8, "g8", 0));
  auto in7 = User(20, 7, "seven");
  auto in8 = User(20, 8, "eight");
  auto other20 = User(20, -999, "other");
  auto other30 = User(30, -999, "thirty");
  // Id 20 goes into two groups and the other users at once. This works because duplicates are
  // refused per list, not across the store.
  ASSERT_TRUE(store.friend_groups.FindGroup(7)->AddMember(in7, false));
  ASSERT_TRUE(store.friend_groups.FindGroup(8)->AddMember(in8, false));
  ASSERT_TRUE(store.other_users.AddUnique(other20));
  ASSERT_TRUE(store.other_users.AddUnique(other30));

  const struct {
    int32_t id;
    const char* found;  // null: not found
  } cases[] = {
      {20, "seven"},   // a group member before a later group and before other users
      {30, "thirty"},  // other users after the groups
      {1, nullptr},    // the own id is never the own record
      {99, nullptr},
  };
  for (const auto& c : cases) {
    UserRecord* u = store.FindUser(c.id);
    if (c.found == nullptr) {
      EXPECT_EQ(u, nullptr) << c.id;
    } else {
      // Stops the test before the null pointer would be read on the next line.
      ASSERT_NE(u, nullptr) << c.id;
      EXPECT_EQ(u->user_name, c.found);
    }
  }
}

TEST(LocalStore, SetAccountKeepsSignInAndLists) {
  LocalStore store;
  EXPECT_EQ(store.user_id, 0);
  EXPECT_EQ(store.own_user.group_id, -999);
  EXPECT_FALSE(store.IsSignedIn());
  store.SetAccount(100, "t1", "t2", "t3", 5, "t4");
  store.own_user.online = true;
  store.friend_groups.AddGroup(1, "g", 0);
  store.SetAccount(200, "u1", "u2", "u3", 6, "u4");
  EXPECT_EQ(store.user_id, 200);
  EXPECT_EQ(store.own_user.user_id, 200);
  EXPECT_EQ(store.account_text1, "u1");
  EXPECT_EQ(store.account_number, 6);
  EXPECT_EQ(store.account_text4, "u4");
  EXPECT_TRUE(store.IsSignedIn());
  EXPECT_EQ(store.friend_groups.groups().size(), 1u);
}

TEST(LocalStore, RefusedRecordsStayWithTheCaller) {
  FriendGroupList groups;
  // -999 is the group id of a record without a group, so no real group may take it.
  EXPECT_FALSE(groups.AddGroup(-999, "none", 0));
  ASSERT_TRUE(groups.AddGroup(3, "g", 2));
  EXPECT_FALSE(groups.AddGroup(3, "again", 0));
  FriendGroup* g = groups.FindGroup(3);
  auto wrong_group = User(1, 4);
  // The record names group 4 and the group is 3, so it is refused and the caller still owns it.
  EXPECT_FALSE(g->AddMember(wrong_group, true));
  EXPECT_NE(wrong_group, nullptr);
  auto first = User(1, 3);
  auto dup = User(1, 3);
  EXPECT_TRUE(g->AddMember(first, true));
  EXPECT_FALSE(g->AddMember(dup, true));
  // The group started with a total of 2. The first add counts one more because its flag is true,
  // and the refused duplicate adds nothing, which gives 3.
  EXPECT_EQ(g->total, 3);
  // A server total at the top of the range stays there.
  g->total = INT32_MAX;
  auto second = User(2, 3);
  EXPECT_TRUE(g->AddMember(second, true));
  EXPECT_EQ(g->total, INT32_MAX);
  std::unique_ptr<UserRecord> none;
  // An empty pointer is refused like any other bad record, not dereferenced.
  EXPECT_FALSE(g->AddMember(none, false));

  UserList others;
  auto other = User(8, -999);
  auto other_again = User(8, -999);
  EXPECT_TRUE(others.AddUnique(other));
  EXPECT_EQ(other, nullptr);
  EXPECT_FALSE(others.AddUnique(other_again));
  EXPECT_NE(other_again, nullptr);
  EXPECT_FALSE(others.AddUnique(none));

  RoundtableList tables;
  auto t1 = std::make_unique<RoundtableRecord>();
  t1->tid = "T1";
  auto t1again = std::make_unique<RoundtableRecord>();
  t1again->tid = "T1";
  EXPECT_TRUE(tables.AddUnique(t1));
  EXPECT_FALSE(tables.AddUnique(t1again));
  RoundtableRecord* t = tables.FindByTid("T1");
  ASSERT_NE(t, nullptr);
  // Table ids are compared by case, so "t1" does not find "T1".
  EXPECT_EQ(tables.FindByTid("t1"), nullptr);
  // The last argument is the member id; 0 is refused, and so is an id already at the table,
  // whatever the name.
  EXPECT_FALSE(t->AddMember("zero", false, 0));
  EXPECT_TRUE(t->AddMember("a", true, 5));
  EXPECT_FALSE(t->AddMember("b", false, 5));
  EXPECT_EQ(tables.FindMember("T1", 5)->nick_name, "a");
  EXPECT_EQ(tables.FindMember("T2", 5), nullptr);
  EXPECT_TRUE(t->RemoveMember(5));
  EXPECT_FALSE(t->RemoveMember(5));
  EXPECT_TRUE(tables.RemoveByTid("T1"));
  EXPECT_FALSE(tables.RemoveByTid("T1"));
}

// A friend's record from the server takes the place of the one held for
// that user, in whichever group: one record per user afterwards.
TEST(FriendGroupList, PutFriendReplacesTheRecordHeldUnderAnyGroup) {
  const struct {
    const char* name;
    int32_t group;      // of the new record
    bool put;
    int32_t held_in;    // the group holding user 10 afterwards, 0: none
    int32_t total1, total2;
  } cases[] = {
      {"updated in place", 1, true, 1, 5, 5},
      {"moved", 2, true, 2, 5, 5},  // the counts are the group list's
      {"a group the store does not list", 3, false, 1, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FriendGroupList groups;
    ASSERT_TRUE(groups.AddGroup(1, "g1", 5));
    ASSERT_TRUE(groups.AddGroup(2, "g2", 5));
    auto held = User(10, 1);
    held->user_name = "old";
    held->online = true;
    ASSERT_TRUE(groups.FindGroup(1)->AddMember(held, false));

    auto fresh = User(10, c.group);
    fresh->user_name = "new";
    EXPECT_EQ(groups.PutFriend(fresh), c.put);
    UserRecord* found = groups.FindUser(10);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->group_id, c.held_in);
    EXPECT_EQ(found->user_name, c.put ? "new" : "old");
    EXPECT_TRUE(found->online);  // the page does not say
    EXPECT_EQ(groups.FindGroup(1)->members().size() + groups.FindGroup(2)->members().size(), 1u);
    EXPECT_EQ(groups.FindGroup(1)->total, c.total1);
    EXPECT_EQ(groups.FindGroup(2)->total, c.total2);
  }

  // A user the groups do not hold joins the group of its record.
  FriendGroupList groups;
  ASSERT_TRUE(groups.AddGroup(1, "g1", 5));
  auto fresh = User(11, 1);
  EXPECT_TRUE(groups.PutFriend(fresh));
  EXPECT_EQ(groups.FindGroup(1)->members().size(), 1u);
  EXPECT_EQ(groups.FindGroup(1)->total, 5);
}

TEST(FriendGroupList, RemoveFriendLowersBothTotals) {
  FriendGroupList groups;
  ASSERT_TRUE(groups.AddGroup(1, "g1", 2));
  ASSERT_TRUE(groups.AddGroup(2, "g2", INT32_MIN));
  groups.total_friends = 3;
  auto a = User(10, 1), b = User(11, 1), c = User(10, 2);
  ASSERT_TRUE(groups.FindGroup(1)->AddMember(a, false));
  ASSERT_TRUE(groups.FindGroup(1)->AddMember(b, false));
  ASSERT_TRUE(groups.FindGroup(2)->AddMember(c, false));

  // The first record with the id goes, from the first group that holds it.
  EXPECT_TRUE(groups.RemoveFriend(10));
  EXPECT_EQ(groups.FindGroup(1)->members().size(), 1u);
  EXPECT_EQ(groups.FindGroup(1)->total, 1);
  EXPECT_EQ(groups.total_friends, 2);
  EXPECT_EQ(groups.FindUser(10)->group_id, 2);

  // A total at the bottom of the range stays there.
  groups.total_friends = INT32_MIN;
  EXPECT_TRUE(groups.RemoveFriend(10));
  EXPECT_EQ(groups.FindGroup(2)->total, INT32_MIN);
  EXPECT_EQ(groups.total_friends, INT32_MIN);
  EXPECT_EQ(groups.FindUser(10), nullptr);

  EXPECT_FALSE(groups.RemoveFriend(99));
  EXPECT_EQ(groups.FindGroup(1)->total, 1);
}

}  // namespace
