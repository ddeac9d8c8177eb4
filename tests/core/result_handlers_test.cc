// What each result does to the store, as a golden table: every result also
// with `state` false and as a time-out, neither of which changes anything.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "store/recent_contacts.h"
#include "store/roundtable_answers.h"
#include "store/user_answers.h"
#include "tests/core/client_fixture.h"
#include "tests/core/result_builders.h"

namespace {

// GBK for 张 and its UTF-8 form.
const char kZhangUtf8[] = "\xe5\xbc\xa0";
// Results carry text as UTF-8 and the checks expect the store to hold GBK, so a comparison with
// this constant fails if a handler copies a field without converting it.
const char kZhangGbk[] = "\xd5\xc5";

// Everything a result could change, as text.
std::string Snapshot(LocalStore& store) {
  std::string s = GroupListToJson(store.friend_groups);
  s += FriendListToJson(store.friend_groups, FriendListFilter());
  s += std::to_string(store.friend_groups.total_friends);
  s += SelfUserInfoToJson(store.own_user) + std::to_string(store.own_user.online);
  for (const auto& user : store.other_users.users()) s += UserInfoToJson(*user);
  for (const auto& group : store.friend_groups.groups()) {
    for (const auto& user : group->members()) s += std::to_string(user->online);
  }
  for (const auto& table : store.roundtables.records) s += RoundtableInfoToJson(*table);
  s += UnitedContactListToJson(store);
  for (const char* key : {"20002", "30003"}) {
    std::string history;
    if (store.history_cache.HistoryListToJson(key, -1, 50, &history)) s += history;
  }
  return s;
}

// Gives each test the same small store: friend 20002 in group 1, round table T1 with that friend
// as a member, T1 as a recent contact, and one cached message. The expected counts in the cases
// start from these numbers, so an addition here shifts them.
class ResultHandlerTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    store_.friend_groups.AddGroup(1, "g", 1);
    // Set by hand to agree with the one friend added below. The cases count from here: an update
    // of 20002 must leave 1, and a new friend must give 2.
    store_.friend_groups.total_friends = 1;
    auto user = std::make_unique<UserRecord>();
    user->user_id = 20002;
    user->group_id = 1;
    user->user_name = "old";
    // The unique_ptr is passed as an lvalue, so the callee can take the record out of it; user
    // must not be read after this call.
    store_.friend_groups.FindGroup(1)->AddMember(user, false);
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T1";
    table->name = "room";
    // The nickname differs from the one the round-table details case sends for the same user,
    // which lets that case see whether a known member is overwritten.
    table->AddMember("first", false, 20002);
    store_.roundtables.AddUnique(table);
    store_.recent_contacts.AddIfMissing("T1", kTypeRoundtable);

    // A cached conversation with the friend, for the sent message.
    msg::chat_history::ListRequest request;
    request.set_type(1);
    request.set_to_id("20002");
    request.set_start(-1);
    msg::chat_history::ListResponse page;
    page.set_count(1);
    auto* row = page.add_data();
    // The page holds one message, so the sent message case can expect exactly 2 in this
    // conversation afterwards.
    row->set_mid("1.1");
    row->set_from_id(20002);
    row->set_to_id("10001");
    store_.history_cache.AddHistoryPage(request, page);
  }
};

// One row of the golden table: a result to hand to the client, and what the store, host and client
// must look like once it has been handled.
struct HandlerCase {
  const char* name;
  // Called several times within one test, with `state` going into the response frame. Each call
  // has to build a fresh command, because the test empties the response of one of them.
  std::function<std::unique_ptr<CZLMsg>(bool state)> make;
  // Runs after the successful result alone. An ASSERT in it leaves just the lambda, not the test,
  // which is enough as long as this stays the test's last step.
  std::function<void(LocalStore& store, RecordingHost& host, CZLClient& client)> check;
};

std::vector<HandlerCase> Cases() {
  std::vector<HandlerCase> cases;
  cases.push_back({"own profile",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetUserInfo>(0x02000101, state);
                     c->request.set_user_id(kOwnId);
                     auto& r = c->response;
                     r.set_user_id(kOwnId);
                     r.set_user_name(kZhangUtf8);
                     r.set_user_face(std::string("http://f/") + kZhangUtf8);
                     r.set_email(std::string(kZhangUtf8) + "@x");
                     r.set_mobile("138");
                     r.set_hometown(kZhangUtf8);
                     r.set_remark("mark");
                     r.set_gender(1);
                     r.set_is_vip(true);
                     r.set_is_global_vip(2);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost& host, CZLClient& client) {
                     const UserRecord& own = store.own_user;
                     EXPECT_EQ(own.user_name, kZhangGbk);
                     EXPECT_EQ(own.face, std::string("http://f/") + kZhangGbk);
                     EXPECT_EQ(own.email, std::string(kZhangGbk) + "@x");
                     EXPECT_EQ(own.location, kZhangGbk);
                     EXPECT_EQ(own.nick_name, "mark");
                     EXPECT_EQ(own.gender, 1);
                     EXPECT_TRUE(own.is_vip);
                     EXPECT_TRUE(own.is_global_vip);
                     EXPECT_FALSE(own.is_forever);
                     ASSERT_EQ(host.Calls(7).size(), 1u);
                     EXPECT_EQ(host.Calls(7)[0].text, std::string("http://f/") + kZhangUtf8);
                     EXPECT_TRUE(client.self_loaded_);
                     EXPECT_TRUE(store.other_users.users().empty());
                   }});
  cases.push_back({"another user's profile",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetUserInfo>(0x02000101, state);
                     c->request.set_user_id(30003);
                     c->response.set_user_id(30003);
                     c->response.set_user_name("other");
                     c->response.set_user_face("f");
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost& host, CZLClient& client) {
                     ASSERT_EQ(store.other_users.users().size(), 1u);
                     EXPECT_EQ(store.other_users.users()[0]->user_name, "other");
                     EXPECT_EQ(store.other_users.users()[0]->group_id, kNoGroup);
                     EXPECT_TRUE(host.Calls(7).empty());
                     EXPECT_FALSE(client.self_loaded_);
                   }});
  cases.push_back({"a friend's profile",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetUserInfo>(0x02000101, state);
                     c->response.set_user_id(20002);
                     c->response.set_user_name("new");
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_EQ(store.FindUser(20002)->user_name, "new");
                     EXPECT_EQ(store.FindUser(20002)->group_id, 1);
                     EXPECT_TRUE(store.other_users.users().empty());
                   }});
  cases.push_back({"a friend, new in a new group",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetFriend>(0x0200020f, state);
                     c->response.set_user_id(40004);
                     c->response.set_group_id(7);
                     c->response.set_nick_name(kZhangUtf8);
                     c->response.set_face_l(std::string("f/") + kZhangUtf8);
                     c->response.set_is_liang(3);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     FriendGroup* group = store.friend_groups.FindGroup(7);
                     ASSERT_NE(group, nullptr);
                     EXPECT_EQ(group->total, 1);
                     EXPECT_EQ(store.friend_groups.total_friends, 2);
                     const UserRecord* user = store.FindUser(40004);
                     ASSERT_NE(user, nullptr);
                     EXPECT_EQ(user->group_id, 7);
                     EXPECT_EQ(user->nick_name, kZhangGbk);
                     EXPECT_EQ(user->face, std::string("f/") + kZhangGbk);
                     EXPECT_TRUE(user->is_liang);
                   }});
  cases.push_back({"a known friend",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetFriend>(0x0200020f, state);
                     c->response.set_user_id(20002);
                     c->response.set_group_id(1);
                     c->response.set_user_name("renamed");
                     c->response.set_age(30);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_EQ(store.FindUser(20002)->user_name, "renamed");
                     EXPECT_EQ(store.FindUser(20002)->age, 30);
                     EXPECT_EQ(store.friend_groups.FindGroup(1)->total, 1);
                     EXPECT_EQ(store.friend_groups.total_friends, 1);
                   }});
  cases.push_back({"status",
                   [](bool state) {
                     auto c = MakeResult<ZL_GetStatus>(0x01000304, state);
                     for (int32_t id : {20002, 99999, kOwnId}) {
                       auto* e = c->response.add_list();
                       e->set_user_id(id);
                       e->set_status(1);
                     }
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_TRUE(store.FindUser(20002)->online);
                     EXPECT_FALSE(store.own_user.online);
                     EXPECT_EQ(store.FindUser(99999), nullptr);
                   }});
  cases.push_back({"add contact",
                   [](bool state) {
                     auto c = MakeResult<ZL_AddLastContact>(0x01000302, state);
                     for (const char* id : {"T5", "30003", ""}) c->request.add_to_id(id);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_NE(store.recent_contacts.Find(kTypeRoundtable, "T5"), nullptr);
                     EXPECT_NE(store.recent_contacts.Find(kTypeChat, "30003"), nullptr);
                     EXPECT_EQ(store.recent_contacts.contacts().size(), 3u);
                   }});
  cases.push_back({"delete contact",
                   [](bool state) {
                     auto c = MakeResult<ZL_DelLastContact>(0x01000303, state);
                     for (const char* id : {"T1", ""}) c->request.add_to_id(id);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_TRUE(store.recent_contacts.contacts().empty());
                   }});
  cases.push_back({"round-table details",
                   [](bool state) {
                     auto c = MakeResult<ZL_RoundTableInfo>(0x01000505, state);
                     auto& r = c->response;
                     r.set_tid("T1");
                     r.set_name(kZhangUtf8);
                     r.set_face_l("face");
                     r.set_show_id(77);
                     r.set_voice(1);
                     auto* m = r.add_members_info();
                     m->set_user_id(20002);
                     m->set_nick_name("changed");
                     m = r.add_members_info();
                     m->set_user_id(30003);
                     m->set_nick_name(kZhangUtf8);
                     m->set_is_creater(2);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     const RoundtableRecord* t = store.FindRoundtable("T1");
                     EXPECT_EQ(t->name, kZhangGbk);
                     EXPECT_EQ(t->face_l, "face");
                     EXPECT_EQ(t->show_id, 77);
                     EXPECT_TRUE(t->voice);
                     ASSERT_EQ(t->members_info.size(), 2u);
                     EXPECT_EQ(t->members_info[0]->nick_name, "first");  // members keep their values
                     EXPECT_EQ(t->members_info[1]->nick_name, kZhangGbk);
                     EXPECT_TRUE(t->members_info[1]->is_creater);
                   }});
  cases.push_back({"sent message",
                   [](bool state) {
                     auto c = MakeResult<ZL_SendMessage>(0x01000101, state);
                     c->request.set_to_id("20002");
                     c->request.mutable_body()->set_b(kZhangUtf8);
                     c->response.set_mid("1.9");
                     c->response.set_time(1700000000);
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     const RecentContact* contact = store.recent_contacts.Find(kTypeChat, "20002");
                     ASSERT_NE(contact, nullptr);
                     EXPECT_EQ(contact->body, kZhangGbk);
                     EXPECT_EQ(contact->mid, "1.9");
                     EXPECT_EQ(contact->send_time, 1700000000);
                     EXPECT_EQ(store.history_cache.Find("20002")->messages.size(), 2u);
                   }});
  cases.push_back({"history page",
                   [](bool state) {
                     auto c = MakeResult<ZL_ListHistory>(0x01000201, state);
                     c->request.set_type(1);
                     c->request.set_to_id("30003");
                     c->request.set_start(-1);
                     c->response.set_count(1);
                     auto* row = c->response.add_data();
                     row->set_mid("1.3");
                     row->set_from_id(30003);
                     row->set_to_id("10001");
                     return std::unique_ptr<CZLMsg>(std::move(c));
                   },
                   [](LocalStore& store, RecordingHost&, CZLClient&) {
                     EXPECT_NE(store.history_cache.Find("30003"), nullptr);
                   }});
  return cases;
}

// The parameter is an index into Cases(), not a row, so each test builds the table again and takes
// its own row from it.
class GoldenTableTest : public ResultHandlerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(GoldenTableTest, FailedResultsChangeNothingAndAResultChangesWhatItShould) {
  const HandlerCase c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  // Taken once, after SetUp, and used for both comparisons below.
  const std::string before = Snapshot(store_);
  // A failed result, and a time-out with its empty response, change nothing.
  std::unique_ptr<CZLMsg> failed = c.make(false);
  // The client gets a plain pointer and the test keeps ownership, which is why the command can
  // still be read on the next line.
  client_->HandlePbMsg(0, 0, failed.get());
  EXPECT_TRUE(failed->IsCancelled());
  std::unique_ptr<CZLMsg> timed_out = c.make(true);
  // The command is made with `state` true and then loses its response frame, while the request
  // stays filled in. Handlers that work from the request, such as adding a contact, therefore have
  // to stop because of the missing state, not for want of data.
  timed_out->response_frame.Clear();
  // The null check allows for commands that have no typed response.
  if (timed_out->typed_response() != nullptr) timed_out->typed_response()->Clear();
  client_->HandlePbMsg(EVENT_COMMAND_TIMEOUT, 0, timed_out.get());
  // One comparison covers both commands, so a failure here does not tell which of them changed the
  // store.
  EXPECT_EQ(Snapshot(store_), before);
  // The face call and the flag on the next line are not part of the snapshot, so they need checks
  // of their own.
  EXPECT_TRUE(host_.Calls(7).empty());
  EXPECT_FALSE(client_->self_loaded_);

  std::unique_ptr<CZLMsg> command = c.make(true);
  client_->HandlePbMsg(0, 0, command.get());
  // Proves that the snapshot can see what this case changes. Without it, the "nothing changed"
  // comparison above could pass for a case whose effect is never printed.
  EXPECT_NE(Snapshot(store_), before);
  c.check(store_, host_, *client_);
}

// The range follows the size of the table, so a new row becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Results, GoldenTableTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Cases()[info.param].name;
                           for (char& ch : name) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "a friend's profile" becomes "a_friend_s_profile". Names
                             // must also differ after this step, so two rows may not differ in
                             // punctuation alone. The cast is needed because isalnum is undefined
                             // for negative char values.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The second result carries the same face as the first and must still reach the host, so the
// handler may not skip the call when the stored face is unchanged.
TEST_F(ResultHandlerTest, OwnFaceIsReportedEveryTime) {
  for (int i = 0; i < 2; ++i) {
    auto own = MakeResult<ZL_GetUserInfo>(0x02000101);
    own->request.set_user_id(kOwnId);
    own->response.set_user_id(kOwnId);
    own->response.set_user_face("same");
    client_->HandlePbMsg(0, 0, own.get());
  }
  ASSERT_EQ(host_.Calls(7).size(), 2u);
  EXPECT_EQ(host_.Calls(7)[1].text, "same");
}

// A result that names no user creates no record for user 0 and no group 0;
// a friend of the group -999 is none.
TEST_F(ResultHandlerTest, ResultsWithoutAUserChangeNothing) {
  const std::string before = Snapshot(store_);
  auto info = MakeResult<ZL_GetUserInfo>(0x02000101);
  info->response.set_user_name("nobody");
  client_->HandlePbMsg(0, 0, info.get());
  auto friend0 = MakeResult<ZL_GetFriend>(0x0200020f);
  // Neither the user id nor the group id is set, so both read as 0. A handler that went on would
  // make group 0, which the last line looks for.
  friend0->response.set_user_name("nobody");
  client_->HandlePbMsg(0, 0, friend0.get());
  auto outside = MakeResult<ZL_GetFriend>(0x0200020f);
  outside->response.set_user_id(50005);
  outside->response.set_group_id(kNoGroup);
  client_->HandlePbMsg(0, 0, outside.get());
  auto unknown_table = MakeResult<ZL_RoundTableInfo>(0x01000505);
  // The store has no T404. Details may fill in a table that is already known, but must not add
  // one.
  unknown_table->response.set_tid("T404");
  unknown_table->response.set_name("x");
  client_->HandlePbMsg(0, 0, unknown_table.get());
  EXPECT_EQ(Snapshot(store_), before);
  EXPECT_EQ(store_.friend_groups.FindGroup(0), nullptr);
}

TEST_F(ResultHandlerTest, FriendTotalStaysWithinTheIntRange) {
  // One more friend would overflow the signed int, so the total has to stay at its maximum. The
  // group's own count is far from the limit and still goes from 1 to 2.
  store_.friend_groups.total_friends = INT32_MAX;
  auto c = MakeResult<ZL_GetFriend>(0x0200020f);
  c->response.set_user_id(40004);
  c->response.set_group_id(1);
  client_->HandlePbMsg(0, 0, c.get());
  EXPECT_EQ(store_.friend_groups.total_friends, INT32_MAX);
  EXPECT_EQ(store_.friend_groups.FindGroup(1)->total, 2);
}

// A friend answered before the group list makes its group without a name;
// the list then names the group and gives its total. A group held with a
// name already (an earlier run's) takes the name and total the list gives
// now.
TEST_F(ResultHandlerTest, TheGroupListNamesTheGroupOfAnEarlierFriend) {
  auto early = MakeResult<ZL_GetFriend>(0x0200020f);
  early->response.set_user_id(40004);
  early->response.set_group_id(7);
  client_->HandlePbMsg(0, 0, early.get());
  ASSERT_NE(store_.friend_groups.FindGroup(7), nullptr);
  ASSERT_EQ(store_.friend_groups.FindGroup(7)->group_name, "");

  auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
  groups->response.set_total(4);
  for (const auto& row : {std::make_pair(1, "other"), std::make_pair(7, "同事")}) {
    auto* group = groups->response.add_data();
    group->set_group_id(row.first);
    group->set_group_name(row.second);
    group->set_total(3);
  }
  client_->HandlePbMsg(0, 0, groups.get());
  const FriendGroup* named = store_.friend_groups.FindGroup(7);
  EXPECT_EQ(named->group_name, Utf8ToAnsi("同事"));
  EXPECT_EQ(named->total, 3);
  ASSERT_EQ(named->members().size(), 1u);
  EXPECT_EQ(named->members()[0]->user_id, 40004);
  EXPECT_EQ(store_.friend_groups.FindGroup(1)->group_name, "other");
  EXPECT_EQ(store_.friend_groups.FindGroup(1)->total, 3);
}

TEST_F(ResultHandlerTest, FailedSignInSetsNoFlagAndKeepsThePreparedDownload) {
  // Called before any sign-in, this leaves the download pending in is_need_prepare_data_. A
  // refused sign-in must neither use up that request nor mark the data as prepared.
  client_->PrepareData();
  ASSERT_TRUE(client_->is_need_prepare_data_);
  auto signin = MakeResult<ZL_SigninRequest>(kCmdSignin, false, "cb");
  client_->HandlePbMsg(0, 0, signin.get());
  EXPECT_FALSE(store_.IsSignedIn());
  EXPECT_TRUE(client_->is_need_prepare_data_);
  EXPECT_FALSE(client_->prepared_);
  // Slot 5 is OnJsonResult: the host still hears of the failed sign-in, exactly once.
  ASSERT_EQ(host_.Calls(5).size(), 1u);
}

}  // namespace
