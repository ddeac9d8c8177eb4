// The first download against the test message server: the chain of
// requests, the pages and profiles kept within a window, completion once,
// and the waiting queries answered however each step ends.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdint.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/first_download.h"
#include "im/im_chat.pb.h"
#include "store/recent_contacts.h"
#include "store/user_answers.h"
#include "tests/core/client_fixture.h"
#include "tests/core/result_builders.h"
#include "tests/peer/world.h"

namespace {

constexpr int32_t kCmdGetUserInfo = 0x02000101;

struct Contact {
  int32_t type;
  std::string id;
  int32_t unread = 0;
};

// The server's data: two friend groups holding `total` friends (ids from
// 20000), two round tables, a recent-contact list, and a profile for every
// user asked for (without a face for the ids in `faceless`).
struct World {
  int32_t total = 250;
  int32_t unknown_group_every = 0;  // every n-th friend in group 9, which is not listed
  std::vector<Contact> contacts;
  std::set<int32_t> faceless;
  int32_t silent_page_start = -1;  // that page gets no answer

  void Serve(zl_peer::TestServer& server) const {
    World w = *this;
    server.SetHandler(kCmdGroupList, [w](const zl_peer::Received&) {
      my::myfriend::GroupListResponse r;
      for (int id : {1, 2}) {
        auto* g = r.add_data();
        g->set_group_id(id);
        g->set_group_name("group");
        g->set_total(w.total / 2);
      }
      r.set_total(w.total);
      return zl_peer::Reply::Answer(true, r.SerializeAsString());
    });
    server.SetHandler(kCmdFriendList, [w](const zl_peer::Received& received) {
      my::myfriend::FriendListRequest q;
      q.ParseFromString(received.request.data());
      if (q.start() == w.silent_page_start) return zl_peer::Reply::With(zl_peer::Fault::kNoAnswer);
      my::myfriend::FriendListResponse r;
      for (int32_t i = q.start(); i < q.start() + q.limit() && i < w.total; ++i) {
        auto* f = r.add_data();
        f->set_user_id(20000 + i);
        f->set_group_id(w.unknown_group_every > 0 && i % w.unknown_group_every == 0 ? 9 : 1 + i % 2);
        f->set_user_name("friend");
        f->set_face_l("face");
      }
      return zl_peer::Reply::Answer(true, r.SerializeAsString());
    });
    server.SetHandler(kCmdRoundTableList, [](const zl_peer::Received&) {
      msg::round_table::ListResponse r;
      for (const char* tid : {"T1", "T2"}) {
        auto* t = r.add_data();
        t->set_tid(tid);
        t->set_name("room");
        t->set_face_l("face");
      }
      return zl_peer::Reply::Answer(true, r.SerializeAsString());
    });
    server.SetHandler(kCmdUnitedContactList, [w](const zl_peer::Received&) {
      msg::contacts::UnitedListResponse r;
      for (const Contact& c : w.contacts) {
        auto* row = r.add_list();
        row->set_type(c.type);
        row->set_contact_id(c.id);
        row->set_unread(c.unread);
      }
      return zl_peer::Reply::Answer(true, r.SerializeAsString());
    });
    server.SetHandler(kCmdGetUserInfo, [w](const zl_peer::Received& received) {
      my::user::GetUserInfoRequest q;
      q.ParseFromString(received.request.data());
      my::user::GetUserInfoResponse r;
      r.set_user_id(q.user_id());
      r.set_user_name("user");
      if (w.faceless.count(q.user_id()) == 0) r.set_user_face("face");
      return zl_peer::Reply::Answer(true, r.SerializeAsString());
    });
  }
};

class FirstDownloadTest : public ClientTest {
 protected:
  void Start(const World& world) {
    world.Serve(server_);
    Connect();
    SignIn();
  }

  // Hands every command event back as it comes, until `done` holds.
  bool Pump(const std::function<bool()>& done, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      HostCall event;
      if (host_.WaitForEvent(handed_ + 1, &event, 20)) {
        ++handed_;
        client_->HandlePbMsg(event.a, event.b, event.object);
      } else if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
    }
    return true;
  }
  // Until every request the server has seen is answered and handed back.
  bool PumpAll(size_t silent = 0) {
    return Pump([&] { return handed_ + silent == server_.Requests().size(); });
  }

  std::vector<zl_peer::Received> RequestsFor(int32_t cmd_key) {
    std::vector<zl_peer::Received> out;
    for (const zl_peer::Received& r : server_.Requests()) {
      if (r.request.cmd_key() == cmd_key) out.push_back(r);
    }
    return out;
  }

  // The host's answers for that callback.
  std::vector<HostCall> Answers(const std::string& callback) {
    std::vector<HostCall> out;
    for (const HostCall& c : host_.Calls(5)) {
      if (c.text == callback) out.push_back(c);
    }
    return out;
  }

  size_t FriendsHeld() {
    size_t n = 0;
    for (const auto& g : store_.friend_groups.groups()) n += g->members().size();
    return n;
  }

  size_t handed_ = 0;
};

TEST_F(FirstDownloadTest, TheWholeChainWith250Friends) {
  World world;
  world.contacts = {{1, "20001"}, {1, "30001"}, {1, "30002"}, {2, "T1"}, {10, "", 2}};
  Start(world);
  client_->Dispatch("friend_list", "{\"limit\":3}", "friends", 1, 0);
  client_->Dispatch("united_contact_list", "", "contacts", 2, 0);
  client_->Dispatch("get_self_user_info", "", "self", 3, 0);
  client_->PrepareData();
  ASSERT_TRUE(Pump([&] { return !Answers("contacts").empty(); }));
  ASSERT_TRUE(PumpAll());

  // Pages at 0, 100 and 200, all of 100, with integer members.
  std::vector<zl_peer::Received> pages = RequestsFor(kCmdFriendList);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    my::myfriend::FriendListRequest q;
    ASSERT_TRUE(q.ParseFromString(pages[i].request.data()));
    EXPECT_EQ(q.start(), int32_t(i) * 100);
    EXPECT_EQ(q.limit(), 100);
  }
  EXPECT_EQ(FriendsHeld(), 250u);
  EXPECT_TRUE(client_->friends_loaded_);

  std::vector<zl_peer::Received> tables = RequestsFor(kCmdRoundTableList);
  ASSERT_EQ(tables.size(), 1u);
  msg::round_table::ListRequest tq;
  ASSERT_TRUE(tq.ParseFromString(tables[0].request.data()));
  EXPECT_EQ(tq.member(), 1);

  std::vector<zl_peer::Received> united = RequestsFor(kCmdUnitedContactList);
  ASSERT_EQ(united.size(), 1u);
  EXPECT_FLOAT_EQ(united[0].request.ver(), 5.5f);
  msg::contacts::UnitedListRequest uq;
  ASSERT_TRUE(uq.ParseFromString(united[0].request.data()));
  EXPECT_EQ(uq.limit(), 52);
  EXPECT_EQ(uq.start(), 0);
  EXPECT_EQ(uq.combine(), 3);
  EXPECT_FALSE(uq.has_device_id());

  // The own profile first, then one per unknown contact.
  std::vector<int32_t> profiles;
  for (const zl_peer::Received& r : RequestsFor(kCmdGetUserInfo)) {
    my::user::GetUserInfoRequest q;
    ASSERT_TRUE(q.ParseFromString(r.request.data()));
    profiles.push_back(q.user_id());
  }
  EXPECT_EQ(profiles, (std::vector<int32_t>{kOwnId, 30001, 30002}));

  FriendListFilter three;
  three.limit = 3;
  ASSERT_EQ(Answers("friends").size(), 1u);
  EXPECT_EQ(Answers("friends")[0].json, FriendListToJson(store_.friend_groups, three));
  ASSERT_EQ(Answers("contacts").size(), 1u);
  EXPECT_EQ(Answers("contacts")[0].json, UnitedContactListToJson(store_));
  EXPECT_EQ(Answers("self").size(), 1u);
  EXPECT_TRUE(store_.recent_contacts.IsComplete(store_));
  EXPECT_EQ(store_.message_list.TotalCount(), 2);  // the unread placeholders
  EXPECT_TRUE(host_.Calls(8).empty());             // added without alerts
}

TEST_F(FirstDownloadTest, NoFriendsGoesStraightToTheRoundTables) {
  World world;
  world.total = 0;
  Start(world);
  client_->Dispatch("friend_list", "", "friends", 0, 0);
  client_->PrepareData();
  ASSERT_TRUE(Pump([&] { return !RequestsFor(kCmdUnitedContactList).empty(); }));
  ASSERT_TRUE(PumpAll());
  EXPECT_TRUE(RequestsFor(kCmdFriendList).empty());
  EXPECT_EQ(RequestsFor(kCmdRoundTableList).size(), 1u);
  EXPECT_EQ(Answers("friends").size(), 1u);
}

// Friends the groups never hold, a page that times out and a page that
// comes late: the list completes when every page is back, and once.
TEST_F(FirstDownloadTest, PagesCompleteOnceHoweverTheyEnd) {
  World world;
  world.unknown_group_every = 7;  // the sum never reaches the total
  world.silent_page_start = 100;
  Start(world);
  client_->Dispatch("friend_list", "", "friends", 0, 0);
  client_->PrepareData();
  // Everything but the silent page comes back.
  ASSERT_TRUE(Pump([&] {
    return RequestsFor(kCmdFriendList).size() == 3 && handed_ + 1 == server_.Requests().size();
  }));
  EXPECT_FALSE(client_->friends_loaded_);
  EXPECT_TRUE(Answers("friends").empty());

  // The silent page's time-out, as the session reports it: of this run.
  auto timed_out = MakeResult<ZL_FriendList>(kCmdFriendList, false);
  timed_out->response_frame.Clear();
  timed_out->download_run = client_->download_.run;
  client_->HandlePbMsg(EVENT_COMMAND_TIMEOUT, 0, timed_out.get());
  // The step ended, the list not whole: the next run asks for it again.
  EXPECT_TRUE(client_->download_.friends_failed);
  EXPECT_FALSE(client_->friends_loaded_);
  EXPECT_EQ(Answers("friends").size(), 1u);
  ASSERT_TRUE(Pump([&] { return !RequestsFor(kCmdUnitedContactList).empty(); }));
  ASSERT_TRUE(PumpAll(1));

  // A late page adds its friend and repeats nothing.
  auto late = MakeResult<ZL_FriendList>(kCmdFriendList);
  late->download_run = client_->download_.run;
  auto* f = late->response.add_data();
  f->set_user_id(29999);
  f->set_group_id(1);
  const size_t held = FriendsHeld();
  client_->HandlePbMsg(0, 0, late.get());
  EXPECT_EQ(FriendsHeld(), held + 1);
  EXPECT_EQ(RequestsFor(kCmdRoundTableList).size(), 1u);
  EXPECT_EQ(RequestsFor(kCmdUnitedContactList).size(), 1u);
  EXPECT_EQ(Answers("friends").size(), 1u);
  // The silent page, and the pause before the friend pages are asked again.
  EXPECT_TRUE(WaitUntil([] { return PendingCommands() == 2; }, 5000));
}

// A friend held from before that the server no longer lists: a pass of
// the pages that a failed page cut short keeps it; the next pass, whole,
// drops it. A friend the server named by itself during that pass stays.
TEST_F(FirstDownloadTest, OnlyAWholePassDropsWhatItDidNotBring) {
  World world;
  world.total = 150;
  world.silent_page_start = 100;
  Start(world);
  ASSERT_TRUE(store_.friend_groups.AddGroup(1, "group", 1));
  auto stale = std::make_unique<UserRecord>();
  stale->user_id = 29999;
  stale->group_id = 1;
  ASSERT_TRUE(store_.friend_groups.FindGroup(1)->AddMember(stale, false));

  auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
  for (int32_t id : {1, 2}) {
    auto* g = groups->response.add_data();
    g->set_group_id(id);
    g->set_total(75);
  }
  groups->response.set_total(150);
  client_->HandlePbMsg(0, 0, groups.get());
  ASSERT_TRUE(Pump([&] {
    return RequestsFor(kCmdFriendList).size() == 2 && handed_ + 1 == server_.Requests().size();
  }));
  auto timed_out = MakeResult<ZL_FriendList>(kCmdFriendList, false);
  timed_out->response_frame.Clear();
  timed_out->download_run = client_->download_.run;
  client_->HandlePbMsg(EVENT_COMMAND_TIMEOUT, 0, timed_out.get());
  ASSERT_TRUE(client_->download_.friends_failed);
  EXPECT_NE(store_.friend_groups.FindUser(29999), nullptr);
  EXPECT_EQ(FriendsHeld(), 101u);

  // The pages again, all answered now; meanwhile the server names a friend
  // its pages did not list.
  world.silent_page_start = -1;
  world.Serve(server_);
  AskFailedStepsAgain(*client_, true);
  auto named = MakeResult<ZL_GetFriend>(0x0200020f);
  named->response.set_user_id(29998);
  named->response.set_group_id(2);
  client_->HandlePbMsg(0, 0, named.get());
  ASSERT_TRUE(Pump([&] { return client_->download_.friends_whole; }));
  EXPECT_EQ(store_.friend_groups.FindUser(29999), nullptr);
  EXPECT_NE(store_.friend_groups.FindUser(29998), nullptr);
  EXPECT_EQ(FriendsHeld(), 151u);
}

TEST_F(FirstDownloadTest, AHugeTotalSendsOnlyTheWindow) {
  Start(World());
  auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
  groups->response.set_total(INT32_MAX);
  client_->HandlePbMsg(0, 0, groups.get());
  EXPECT_EQ(PendingCommands(), uint32_t(kFriendPageWindow));
  ASSERT_TRUE(server_.WaitForRequests(kFriendPageWindow, 5000));
  std::vector<zl_peer::Received> pages = RequestsFor(kCmdFriendList);
  ASSERT_EQ(pages.size(), size_t(kFriendPageWindow));
  my::myfriend::FriendListRequest last;
  ASSERT_TRUE(last.ParseFromString(pages.back().request.data()));
  EXPECT_EQ(last.start(), (kFriendPageWindow - 1) * 100);

  // The next page goes out as one comes back.
  HostCall event;
  ASSERT_TRUE(host_.WaitForEvent(1, &event));
  client_->HandlePbMsg(event.a, event.b, event.object);
  ASSERT_TRUE(server_.WaitForRequests(kFriendPageWindow + 1, 5000));
  EXPECT_FALSE(client_->friends_loaded_);
}

// Without a session every request is refused: each step fails at once and
// every waiting query is answered with what the store holds.
TEST_F(FirstDownloadTest, RefusedRequestsAnswerEveryWaitingQuery) {
  store_.own_user.online = true;
  for (const char* keyword : {"friend_list", "group_list", "roundtable_list", "united_contact_list",
                              "get_self_user_info"}) {
    client_->Dispatch(keyword, "", keyword, 0, 0);
  }
  client_->PrepareData();
  for (const char* keyword : {"group_list", "friend_list", "roundtable_list", "united_contact_list",
                              "get_self_user_info"}) {
    EXPECT_EQ(Answers(keyword).size(), 1u) << keyword;
  }

  host_.Clear();
  client_->Dispatch("friend_list", "", "later", 0, 0);
  EXPECT_EQ(Answers("later").size(), 1u);  // at once now
}

struct StepFailure {
  const char* name;
  std::function<std::unique_ptr<CZLMsg>()> make;
  std::set<std::string> answered;
};

// A failed step answers the queries waiting on it and on the steps after
// it, and later ones at once; the others keep waiting.
TEST_F(FirstDownloadTest, AFailedStepAnswersWhatWaitsOnIt) {
  const std::vector<std::string> keywords = {"group_list", "friend_list", "roundtable_list",
                                             "united_contact_list", "get_self_user_info"};
  const StepFailure failures[] = {
      {"group list", [] { return std::unique_ptr<CZLMsg>(MakeResult<ZL_GroupList>(kCmdGroupList, false)); },
       {"group_list", "friend_list", "roundtable_list", "united_contact_list"}},
      {"round tables",
       [] { return std::unique_ptr<CZLMsg>(MakeResult<ZL_RoundTableList>(kCmdRoundTableList, false)); },
       {"roundtable_list", "united_contact_list"}},
      {"recent contacts",
       [] { return std::unique_ptr<CZLMsg>(MakeResult<ZL_UnitedContactList>(kCmdUnitedContactList, false)); },
       {"united_contact_list"}},
      {"own profile",
       [] {
         auto c = MakeResult<ZL_GetUserInfo>(kCmdGetUserInfo, false);
         c->request.set_user_id(kOwnId);
         c->download_run = 0;  // the download's own, before any run
         return std::unique_ptr<CZLMsg>(std::move(c));
       },
       {"get_self_user_info"}},
  };
  for (const StepFailure& f : failures) {
    SCOPED_TRACE(f.name);
    TearDown();
    store_.recent_contacts.Clear();
    SetUp();
    host_.Clear();
    for (const std::string& k : keywords) client_->Dispatch(k, "", k, 0, 0);
    std::unique_ptr<CZLMsg> failed = f.make();
    client_->HandlePbMsg(0, 0, failed.get());
    for (const std::string& k : keywords) {
      EXPECT_EQ(Answers(k).size(), f.answered.count(k)) << k;
      client_->Dispatch(k, "", k, 0, 0);  // later: at once, or waiting still
      EXPECT_EQ(Answers(k).size(), 2 * f.answered.count(k)) << k;
    }
  }
}

// A response whose typed part does not parse is a failed result: it sets
// no flag and changes no data, and a page of it counts as failed.
TEST_F(FirstDownloadTest, DamagedResponsesAreFailedSteps) {
  auto damaged = [](CZLMsg& command) {
    PB_Protocol_Frame::ResponseProtocolFrame frame;
    frame.set_state(true);
    frame.set_data("\xff\xff\xff");
    const std::string bytes = frame.SerializeAsString();
    command.OnResult(0, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  };
  Start(World());
  client_->Dispatch("group_list", "", "groups", 0, 0);
  auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
  groups->response.set_total(150);
  client_->HandlePbMsg(0, 0, groups.get());
  ASSERT_EQ(Answers("groups").size(), 1u);
  ASSERT_EQ(PendingCommands(), 2u);  // two pages

  for (int i = 0; i < 2; ++i) {
    auto page = MakeResult<ZL_FriendList>(kCmdFriendList);
    damaged(*page);
    ASSERT_TRUE(page->response_damaged());
    client_->HandlePbMsg(0, 0, page.get());
    EXPECT_EQ(client_->download_.friends_failed, i == 1);  // the last page out ends the step
  }
  EXPECT_FALSE(client_->friends_loaded_);
  EXPECT_EQ(FriendsHeld(), 0u);

  client_->Dispatch("roundtable_list", "", "tables", 0, 0);
  auto tables = MakeResult<ZL_RoundTableList>(kCmdRoundTableList);
  damaged(*tables);
  client_->HandlePbMsg(0, 0, tables.get());
  EXPECT_FALSE(client_->roundtables_loaded_);
  EXPECT_EQ(Answers("tables").size(), 1u);
  EXPECT_TRUE(store_.roundtables.records.empty());
}

// Follow-ups the session refuses count at once.
TEST_F(FirstDownloadTest, RefusedProfilesCountAtOnce) {
  store_.own_user.online = true;  // signed in, but no session
  client_->Dispatch("united_contact_list", "", "u", 0, 0);
  auto contacts = MakeResult<ZL_UnitedContactList>(kCmdUnitedContactList);
  for (const char* id : {"30001", "30002"}) {
    auto* row = contacts->response.add_list();
    row->set_type(1);
    row->set_contact_id(id);
  }
  client_->HandlePbMsg(0, 0, contacts.get());
  ASSERT_EQ(Answers("u").size(), 1u);
  EXPECT_EQ(Answers("u")[0].json, UnitedContactListToJson(store_));
}

struct UnitedCase {
  const char* name;
  std::vector<Contact> contacts;
  bool at_once;
  size_t profiles;  // requested
};

// The united list is answered at once when everything is known, else once
// the profiles it asked for are back, whatever they hold.
TEST_F(FirstDownloadTest, UnitedContactListCases) {
  const UnitedCase cases[] = {
      {"all known", {{1, "20001"}, {2, "T1"}}, true, 0},
      {"an unknown user", {{1, "20001"}, {1, "30001"}}, false, 1},
      {"a profile without a face", {{1, "30009"}}, false, 1},
      {"the own id", {{1, "10001"}, {2, "T1"}}, false, 1},
      {"an unknown round table", {{1, "20001"}, {2, "T404"}}, true, 0},
      {"an empty list", {}, true, 0},
  };
  World world;
  world.faceless = {30009};
  world.Serve(server_);
  ASSERT_EQ(server_.Start(), 0);
  for (const UnitedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client and store for each case, on the same server.
    TearDown();
    store_.recent_contacts.Clear();
    store_.friend_groups.Clear();
    store_.roundtables.Clear();
    store_.other_users.Clear();
    store_.own_user.online = false;  // each client signs in afresh
    SetUp();
    handed_ = 0;
    host_.Clear();
    server_.ClearRecords();
    ASSERT_EQ(client_->Connect("127.0.0.1", server_.port()), 0);
    SignIn();
    store_.friend_groups.AddGroup(1, "g", 1);
    auto known = std::make_unique<UserRecord>();
    known->user_id = 20001;
    known->group_id = 1;
    known->user_name = "known";
    known->face = "face";
    store_.friend_groups.FindGroup(1)->AddMember(known, false);
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T1";
    table->name = "room";
    table->face_l = "face";
    store_.roundtables.AddUnique(table);

    client_->Dispatch("united_contact_list", "", "u", 0, 0);
    auto contacts = MakeResult<ZL_UnitedContactList>(kCmdUnitedContactList);
    for (const Contact& contact : c.contacts) {
      auto* row = contacts->response.add_list();
      row->set_type(contact.type);
      row->set_contact_id(contact.id);
    }
    client_->HandlePbMsg(0, 0, contacts.get());
    EXPECT_EQ(Answers("u").size(), c.at_once ? 1u : 0u);
    ASSERT_TRUE(Pump([&] { return !Answers("u").empty(); }));
    ASSERT_TRUE(PumpAll());
    EXPECT_EQ(Answers("u").size(), 1u);
    EXPECT_EQ(Answers("u")[0].json, UnitedContactListToJson(store_));
    EXPECT_EQ(RequestsFor(kCmdGetUserInfo).size(), c.profiles);
    // Later queries at once, complete or not.
    client_->Dispatch("united_contact_list", "", "u", 0, 0);
    EXPECT_EQ(Answers("u").size(), 2u);
  }
}

// A long contact list asks for its profiles a few at a time.
TEST_F(FirstDownloadTest, ProfilesGoOutInAWindow) {
  World world;
  Start(world);
  client_->Dispatch("united_contact_list", "", "u", 0, 0);
  auto contacts = MakeResult<ZL_UnitedContactList>(kCmdUnitedContactList);
  for (int i = 0; i < 40; ++i) {
    auto* row = contacts->response.add_list();
    row->set_type(1);
    row->set_contact_id(std::to_string(40000 + i) + "x");  // read leniently
  }
  client_->HandlePbMsg(0, 0, contacts.get());
  EXPECT_EQ(PendingCommands(), uint32_t(kProfileWindow));
  ASSERT_TRUE(Pump([&] { return !Answers("u").empty(); }, 20000));
  EXPECT_EQ(RequestsFor(kCmdGetUserInfo).size(), 40u);
  EXPECT_TRUE(store_.recent_contacts.IsComplete(store_));
  EXPECT_NE(store_.FindUser(40039), nullptr);
}

// A first download cut short by a lost connection runs again after the
// next sign-in, for what it lacks, against the world of the test server:
// 250 friends in three groups (three pages), two round tables and three
// recent contacts, one of them a user known only by a profile.
constexpr char kCookie[] = "cookie";
constexpr int kShortTimeoutMs = 2000;  // the old run's commands time out soon
const char* const kLists[] = {"group_list", "friend_list", "roundtable_list", "united_contact_list"};

zl_peer::World PagedWorld() {
  zl_peer::World world;
  world.user_id = kOwnId;
  world.cookie = kCookie;
  for (int32_t id : {kOwnId, 30001}) {
    my::user::GetUserInfoResponse user;
    user.set_user_id(id);
    user.set_user_name("user");
    user.set_user_face("face");
    world.users.push_back(user);
  }
  for (int32_t id : {1, 2, 3}) {
    my::myfriend::GroupListResponse::Data group;
    group.set_group_id(id);
    group.set_group_name("group");
    world.groups.push_back(group);
  }
  for (int32_t i = 0; i < 250; ++i) {
    my::myfriend::FriendListResponse::Data f;
    f.set_user_id(20000 + i);
    f.set_group_id(1 + i % 3);
    f.set_user_name("friend");
    f.set_face_l("face");
    world.friends.push_back(f);
  }
  for (const char* tid : {"T1", "T2"}) {
    msg::round_table::ListResponse::Data table;
    table.set_tid(tid);
    table.set_name("room");
    table.set_face_l("face");
    world.roundtables.push_back(table);
  }
  for (const auto& c : std::vector<std::pair<int32_t, const char*>>{{1, "20001"}, {1, "30001"}, {2, "T1"}}) {
    msg::contacts::UnitedListResponse::Contact contact;
    contact.set_type(c.first);
    contact.set_contact_id(c.second);
    world.contacts.push_back(contact);
  }
  return world;
}

Json::Value Parse(const std::string& json) {
  Json::Value value;
  std::istringstream in(json);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

// One answer of a keyword holds the world as the server has it now, each
// record once; `own` names the recent contacts the session made itself.
void ExpectWholeWorld(const zl_peer::World& world, const std::string& keyword, const std::string& json,
                      const std::set<std::string>& own = {}) {
  SCOPED_TRACE(keyword);
  const Json::Value answer = Parse(json);
  std::multiset<std::string> ids;
  std::set<std::string> want;
  if (keyword == "group_list") {
    std::map<std::string, std::string> names;
    for (const auto& g : world.groups) {
      want.insert(std::to_string(g.group_id()));
      names[std::to_string(g.group_id())] = g.group_name();
    }
    for (const std::string& id : answer.getMemberNames()) {
      ids.insert(id);
      const int32_t group = std::stoi(id);
      const auto in_group = [group](const my::myfriend::FriendListResponse::Data& f) {
        return f.group_id() == group;
      };
      EXPECT_EQ(answer[id]["total"].asInt(),
                std::count_if(world.friends.begin(), world.friends.end(), in_group)) << id;
      EXPECT_EQ(answer[id]["group_name"].asString(), names[id]) << id;
    }
  } else if (keyword == "friend_list") {
    EXPECT_EQ(answer["total"].asUInt(), world.friends.size());
    std::map<std::string, const my::myfriend::FriendListResponse::Data*> by_id;
    for (const auto& f : world.friends) {
      by_id[std::to_string(f.user_id())] = &f;
      want.insert(std::to_string(f.user_id()));
    }
    for (const Json::Value& f : answer["friends"]) {
      const std::string id = f["user_id"].asString();
      ids.insert(id);
      if (by_id.count(id) == 0) continue;
      EXPECT_EQ(f["group_id"].asInt(), by_id[id]->group_id()) << id;
      EXPECT_EQ(f["user_name"].asString(), by_id[id]->user_name()) << id;
    }
  } else if (keyword == "roundtable_list") {
    for (const Json::Value& t : answer["data"]["data"]) ids.insert(t["tid"].asString());
    for (const auto& t : world.roundtables) want.insert(t.tid());
  } else if (keyword == "united_contact_list") {
    for (const Json::Value& c : answer["data"]["list"]) {
      ids.insert(c["contact_id"].asString());
      EXPECT_EQ(c["face_l"].asString(), "face") << c["contact_id"];  // profiles and tables in
    }
    for (const auto& c : world.contacts) want.insert(c.contact_id());
    want.insert(own.begin(), own.end());
  } else {
    EXPECT_EQ(answer["user_name"].asString(), world.users[0].user_name());
    EXPECT_EQ(answer["face_s"].asString(), "face");
    return;
  }
  EXPECT_EQ(ids, std::multiset<std::string>(want.begin(), want.end()));
}

struct LostAt {
  const char* name;
  int32_t cmd_key;  // its first request is answered, then the connection closes
};

void PrintTo(const LostAt& at, std::ostream* out) { *out << at.name; }

class LostConnectionTest : public FirstDownloadTest, public ::testing::WithParamInterface<LostAt> {
 protected:
  void SignIn() {
    ASSERT_EQ(client_->Dispatch("signin", std::string("{\"cookie\":\"") + kCookie + "\"}", "", 0, 0),
              SendResult::kSent);
    ASSERT_TRUE(Pump([&] { return store_.IsSignedIn(); }));
  }
  // The host hands the connection event back first; only then can it sign
  // in again.
  void LoseConnectionAndSignIn() {
    ASSERT_TRUE(Pump([&] { return !store_.IsSignedIn(); }));
    ASSERT_NO_FATAL_FAILURE(SignIn());
  }
  void AskForTheLists(const std::string& callback) {
    for (const char* keyword : kLists) client_->Dispatch(keyword, "", callback + keyword, 0, 0);
  }
  bool Answered(const std::string& callback) {
    for (const char* keyword : kLists) {
      if (Answers(callback + keyword).empty()) return false;
    }
    return true;
  }
  size_t ChainRequests() {
    size_t n = 0;
    for (int32_t key : {kCmdGroupList, kCmdFriendList, kCmdRoundTableList, kCmdUnitedContactList}) {
      n += RequestsFor(key).size();
    }
    return n;
  }
  size_t TimeOutsHandedBack() {
    const std::vector<HostCall> events = host_.Calls(4);
    return static_cast<size_t>(std::count_if(events.begin(), events.begin() + static_cast<long>(handed_),
                                             [](const HostCall& e) { return e.a == EVENT_COMMAND_TIMEOUT; }));
  }
};

TEST_P(LostConnectionTest, TheDownloadRunsAgainAfterTheNextSignIn) {
  zl_peer::InstallWorld(PagedWorld(), &server_);
  server_.SetSilentBeforeSignin(true);
  server_.FaultOn(GetParam().cmd_key, 1, zl_peer::Fault::kAnswerThenClose);
  ASSERT_EQ(server_.Start(), 0);
  ASSERT_EQ(client_->Connect("127.0.0.1", server_.port(), kShortTimeoutMs), 0);
  client_->PrepareData();
  AskForTheLists("before ");
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(LoseConnectionAndSignIn());
  EXPECT_EQ(client_->download_.run, 2);
  AskForTheLists("after ");
  // What the earlier run left on the lost connection times out later.
  ASSERT_TRUE(Pump([&] { return Answered("after ") && PendingCommands() == 0; }));
  for (const char* keyword : kLists) {
    EXPECT_EQ(Answers(std::string("before ") + keyword).size(), 1u) << keyword;
    ASSERT_EQ(Answers(std::string("after ") + keyword).size(), 1u) << keyword;
    ExpectWholeWorld(PagedWorld(), keyword, Answers(std::string("after ") + keyword)[0].json);
  }
  EXPECT_TRUE(DownloadComplete(*client_));

  // A download that completed is not repeated, and what it loaded stays.
  const size_t requests = ChainRequests();
  ASSERT_TRUE(server_.CloseConnection());
  ASSERT_NO_FATAL_FAILURE(LoseConnectionAndSignIn());
  AskForTheLists("again ");
  for (const char* keyword : kLists) {
    ASSERT_EQ(Answers(std::string("again ") + keyword).size(), 1u) << keyword;  // at once
    ExpectWholeWorld(PagedWorld(), keyword, Answers(std::string("again ") + keyword)[0].json);
  }
  EXPECT_EQ(ChainRequests(), requests);
}

INSTANTIATE_TEST_SUITE_P(FirstDownload, LostConnectionTest,
                         ::testing::Values(LostAt{"AfterTheSignIn", kCmdSignin},
                                           LostAt{"AfterTheGroupList", kCmdGroupList},
                                           LostAt{"AfterTheFirstFriendPage", kCmdFriendList}),
                         [](const ::testing::TestParamInfo<LostAt>& info) { return info.param.name; });

// The earlier run's pages time out while the new run's are still out: they
// fail nothing, answer nothing and count for nothing in the new run.
TEST_F(LostConnectionTest, TimeOutsOfTheEarlierRunLeaveTheNewRunAlone) {
  zl_peer::InstallWorld(PagedWorld(), &server_);
  server_.SetSilentBeforeSignin(true);
  // The earlier run's second and third pages go out on a live connection
  // and are never answered; the connection goes once the server has them.
  server_.FaultOn(kCmdFriendList, 2, zl_peer::Fault::kNoAnswer, 0, 2);
  ASSERT_EQ(server_.Start(), 0);
  ASSERT_EQ(client_->Connect("127.0.0.1", server_.port(), kShortTimeoutMs), 0);
  client_->PrepareData();
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(Pump([&] { return RequestsFor(kCmdFriendList).size() == 3; }));
  ASSERT_TRUE(server_.CloseConnection());
  ASSERT_NO_FATAL_FAILURE(LoseConnectionAndSignIn());
  // The new run's group list first, then its pages.
  ASSERT_TRUE(Pump([&] { return client_->download_.groups_in; }));
  ASSERT_EQ(TimeOutsHandedBack(), 0u) << "the new run must start first";
  client_->Dispatch("friend_list", "", "friends", 0, 0);
  ASSERT_EQ(client_->download_.pages_in_flight, 3);

  // The new run's three pages come back at once, the old run's two lost
  // pages time out later; the host hands the time-outs back first.
  std::vector<HostCall> pages, timeouts;
  for (size_t n = handed_ + 1; n <= handed_ + 5; ++n) {
    HostCall event;
    ASSERT_TRUE(host_.WaitForEvent(n, &event, 3 * kShortTimeoutMs)) << n;
    (event.a == EVENT_COMMAND_TIMEOUT ? timeouts : pages).push_back(event);
  }
  handed_ += 5;
  ASSERT_EQ(timeouts.size(), 2u);
  for (const HostCall& event : timeouts) client_->HandlePbMsg(event.a, event.b, event.object);
  EXPECT_EQ(client_->download_.pages_in_flight, 3);
  EXPECT_FALSE(client_->download_.friends_failed);
  EXPECT_TRUE(Answers("friends").empty());
  EXPECT_EQ(RequestsFor(kCmdRoundTableList).size(), 0u);

  for (const HostCall& event : pages) client_->HandlePbMsg(event.a, event.b, event.object);
  EXPECT_TRUE(client_->friends_loaded_);
  ASSERT_EQ(Answers("friends").size(), 1u);
  ExpectWholeWorld(PagedWorld(), "friend_list", Answers("friends")[0].json);
  ASSERT_TRUE(Pump([&] { return DownloadComplete(*client_); }));
  EXPECT_EQ(RequestsFor(kCmdRoundTableList).size(), 1u);
}


// The first download ends whole whatever befalls a step, against the test
// server's world: 250 friends in three groups, two round tables, three
// recent contacts. Each row is one fault or change; the host hands every
// event back in order, signs in again after each loss, and, once nothing
// is left pending, calls PrepareData again while the download is not done.
// At the end, after the earlier runs' time-outs, the five lists are whole
// and exact: each record once, the server's current values, the contacts
// the session made itself kept.
constexpr int kWholeTimeoutMs = 1000;  // the command time-out, and so the pause before a step is asked again
constexpr int32_t kCmdNone = -1;
const char* const kFive[] = {"group_list", "friend_list", "roundtable_list", "united_contact_list",
                             "get_self_user_info"};

struct KeyedFault {
  int32_t cmd_key;
  int nth;
  zl_peer::Fault fault;
  int times = 1;
  int delay_ms = 0;
};

// What a row's hooks act on.
struct Scene {
  CZLClient& client;
  zl_peer::TestServer& server;
  zl_peer::World& world;  // as the server has it now
  std::vector<std::unique_ptr<CZLMsg>>& made;  // results a hook made, kept until the row ends
};

struct WholeRow {
  std::string name;
  std::vector<KeyedFault> faults;
  // A step's answer was lost or refused: the queries waiting on it were
  // answered with what the store held, as any failed step answers them.
  bool partial = false;
  bool silent_before_signin = true;
  // After that step's answer the connection is lost: what the download
  // would ask next must not go out before the next sign-in.
  int32_t next_key = kCmdNone;
  std::function<void(Scene)> serve;         // handlers of its own, over the world's
  std::function<void(Scene)> on_signed_in;  // after the first sign-in is handed back
  std::function<void(Scene)> on_lost;       // after a loss is handed back, before the sign-in
  std::function<void(Scene, const CZLMsg&)> on_result;  // after a result is handed back
  std::set<std::string> own_contacts;  // contacts the session made itself
  int prepare_calls = 0;               // the host's PrepareData calls the row needs
  std::pair<int32_t, size_t> requests{kCmdNone, 0};  // how often the server was asked for that key
  int delay_signin_ms = 0;             // the host signs in again that much later
};

void PrintTo(const WholeRow& row, std::ostream* out) { *out << row.name; }

zl_peer::World WholeWorld() {
  zl_peer::World world = PagedWorld();
  my::user::GetUserInfoResponse own = world.users[0];
  own.set_user_name("me");
  world.users[0] = own;
  return world;
}

class WholeDownloadTest : public FirstDownloadTest, public ::testing::WithParamInterface<WholeRow> {
 protected:
  void SetUp() override {
    FirstDownloadTest::SetUp();
    world_ = WholeWorld();
  }

  std::string Trace() {
    std::ostringstream out;
    for (const zl_peer::Received& r : server_.Requests()) {
      out << "\n  server: conn " << r.connection << " key " << std::hex << r.request.cmd_key() << std::dec << " seq "
          << r.header.seq_id;
    }
    for (const HostCall& e : host_.Calls(4)) out << "\n  host: event " << std::hex << e.a << std::dec;
    return out.str();
  }

  // The server's closes after an answer that it has carried out.
  size_t ClosesDue(const WholeRow& row) {
    size_t due = 0;
    for (const KeyedFault& f : row.faults) {
      if (f.fault == zl_peer::Fault::kAnswerThenClose && RequestsFor(f.cmd_key).size() >= size_t(f.nth)) ++due;
    }
    return due;
  }
  size_t ClosesReported() {
    size_t seen = 0;
    for (const HostCall& e : host_.Calls(4)) seen += e.a == EVENT_PEER_CLOSED || e.a == EVENT_CONNECTION_LOST;
    return seen;
  }

  // The host's loop: every event handed back in order, a result that the
  // server closed the connection behind only once that close has been
  // reported too (the host hands the result back first); a sign-in
  // whenever the user is signed out.
  void Drive(const WholeRow& row) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int sign_ins = 0, prepares = 0;
    bool signing_in = false;
    std::chrono::steady_clock::time_point lost_at;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!store_.IsSignedIn() && !signing_in &&
          std::chrono::steady_clock::now() >= lost_at + std::chrono::milliseconds(row.delay_signin_ms)) {
        ASSERT_EQ(client_->Dispatch("signin", std::string("{\"cookie\":\"") + kCookie + "\"}", "", 0, 0),
                  SendResult::kSent);
        signing_in = true;
      }
      HostCall event;
      if (host_.WaitForEvent(handed_ + 1, &event, 20)) {
        for (; host_.WaitForEvent(handed_ + 1, &event, 0); ++handed_) {
          // The server closes right behind an answer: the host has the close
          // event before it hands the answer back.
          EXPECT_TRUE(WaitUntil([&] { return ClosesReported() >= ClosesDue(row); }, 5000)) << Trace();
          auto* command = dynamic_cast<CZLMsg*>(event.object);
          const int32_t key = command != nullptr ? command->request_frame.cmd_key() : kCmdNone;
          const bool was_signed_in = store_.IsSignedIn();
          client_->HandlePbMsg(event.a, event.b, event.object);
          if (key == kCmdSignin) {
            signing_in = false;
            if (store_.IsSignedIn() && ++sign_ins == 1 && row.on_signed_in) row.on_signed_in(scene());
          } else if (command != nullptr && row.on_result) {
            row.on_result(scene(), *command);
          }
          if (was_signed_in && !store_.IsSignedIn()) {
            lost_at = std::chrono::steady_clock::now();
            if (row.on_lost) {
              row.on_lost(scene());
              answers_before_change_ = host_.Calls(5).size();  // they hold the world as it was
            }
          }
        }
        continue;
      }
      // Nothing comes and nothing is pending: done, or the host asks again.
      if (signing_in || !store_.IsSignedIn() || PendingCommands() != 0) continue;
      if (DownloadComplete(*client_)) break;
      ++prepares;
      client_->PrepareData();
    }
    EXPECT_TRUE(DownloadComplete(*client_)) << "not done in time";
    EXPECT_EQ(prepares, row.prepare_calls);
  }

  void Ask(const std::string& tag) {
    for (const char* keyword : kFive) client_->Dispatch(keyword, "", tag + keyword, 0, 0);
  }

  // Every request of that key came on a connection after a sign-in on it.
  void ExpectSentOnlySignedIn(int32_t cmd_key) {
    std::set<int> signed_in;
    for (const zl_peer::Received& r : server_.Requests()) {
      if (r.request.cmd_key() == kCmdSignin) signed_in.insert(r.connection);
      if (r.request.cmd_key() == cmd_key) {
        EXPECT_EQ(signed_in.count(r.connection), 1u) << "a request of " << cmd_key << " on connection "
                                                     << r.connection << " before its sign-in" << Trace();
      }
    }
  }

  zl_peer::World world_;
  size_t answers_before_change_ = 0;
  std::vector<std::unique_ptr<CZLMsg>> made_;
  Scene scene() { return {*client_, server_, world_, made_}; }
};

TEST_P(WholeDownloadTest, EveryListEndsWholeAndExact) {
  const WholeRow& row = GetParam();
  zl_peer::InstallWorld(world_, &server_);
  server_.SetSilentBeforeSignin(row.silent_before_signin);
  if (row.serve) row.serve(scene());
  for (const KeyedFault& f : row.faults) server_.FaultOn(f.cmd_key, f.nth, f.fault, f.delay_ms, f.times);
  ASSERT_EQ(server_.Start(), 0);
  ASSERT_EQ(client_->Connect("127.0.0.1", server_.port(), kWholeTimeoutMs), 0);
  client_->PrepareData();
  Ask("before ");
  ASSERT_NO_FATAL_FAILURE(Drive(row));
  if (row.next_key != kCmdNone) ExpectSentOnlySignedIn(row.next_key);
  if (row.requests.first != kCmdNone) {
    EXPECT_EQ(RequestsFor(row.requests.first).size(), row.requests.second);
  }

  // Every query was answered once; none with a partial list unless a step
  // the server was asked for failed.
  for (const char* keyword : kFive) {
    ASSERT_EQ(Answers(std::string("before ") + keyword).size(), 1u) << keyword;
  }
  if (!row.partial) {
    const std::vector<HostCall> answers = host_.Calls(5);
    for (auto answer = answers.begin() + static_cast<long>(answers_before_change_); answer != answers.end(); ++answer) {
      for (const char* keyword : kFive) {
        if (answer->text.find(keyword) != std::string::npos) ExpectWholeWorld(world_, keyword, answer->json, row.own_contacts);
      }
    }
  }
  Ask("after ");
  for (const char* keyword : kFive) {
    const std::vector<HostCall> after = Answers(std::string("after ") + keyword);
    ASSERT_EQ(after.size(), 1u) << keyword;  // at once
    ExpectWholeWorld(world_, keyword, after[0].json, row.own_contacts);
  }
}

std::vector<WholeRow> WholeRows() {
  using zl_peer::Fault;
  constexpr int32_t kCmdGetUserInfoKey = 0x02000101;
  const struct {
    const char* name;
    int32_t cmd_key;
    int nth;
    int32_t next_key;  // what its answer makes the download ask next
  } steps[] = {
      {"the own profile", kCmdGetUserInfoKey, 1, kCmdNone},
      {"the group list", kCmdGroupList, 1, kCmdFriendList},
      {"the first friend page", kCmdFriendList, 1, kCmdNone},
      {"the round tables", kCmdRoundTableList, 1, kCmdUnitedContactList},
      {"the recent contacts", kCmdUnitedContactList, 1, kCmdNone},
      {"a contact's profile", kCmdGetUserInfoKey, 2, kCmdNone},
  };
  std::vector<WholeRow> rows;
  {
    WholeRow row;
    row.name = "connection lost after the sign-in";
    row.faults = {{kCmdSignin, 1, Fault::kAnswerThenClose}};
    row.next_key = kCmdGroupList;
    rows.push_back(row);
  }
  for (const auto& step : steps) {
    WholeRow lost;
    lost.name = std::string("connection lost after ") + step.name;
    lost.faults = {{step.cmd_key, step.nth, Fault::kAnswerThenClose}};
    lost.next_key = step.next_key;
    rows.push_back(lost);
    WholeRow unanswered;
    unanswered.name = std::string("no answer to ") + step.name;
    unanswered.faults = {{step.cmd_key, step.nth, Fault::kNoAnswer}};
    unanswered.partial = true;
    rows.push_back(unanswered);
    WholeRow refused;
    refused.name = std::string("the server refuses ") + step.name;
    refused.faults = {{step.cmd_key, step.nth, Fault::kRefuse}};
    refused.partial = true;
    rows.push_back(refused);
  }
  {
    WholeRow row;
    row.name = "a second loss in the re-run";
    row.faults = {{kCmdGroupList, 1, Fault::kAnswerThenClose}, {kCmdFriendList, 1, Fault::kAnswerThenClose}};
    row.next_key = kCmdRoundTableList;
    rows.push_back(row);
  }
  {
    WholeRow row;
    row.name = "the server answers before the sign-in";
    row.silent_before_signin = false;
    row.faults = {{kCmdGroupList, 1, Fault::kAnswerThenClose}};
    row.next_key = kCmdFriendList;
    rows.push_back(row);
  }
  {
    // Longer than every pause: the download gives the step up until the
    // host asks again.
    WholeRow row;
    row.name = "the group list unanswered longer than every pause";
    row.faults = {{kCmdGroupList, 1, Fault::kNoAnswer, 1 + kDownloadRetries}};
    row.partial = true;
    row.prepare_calls = 1;
    row.requests = {kCmdGroupList, 2 + kDownloadRetries};  // the first, each pause's, the host's
    rows.push_back(row);
  }
  {
    // The pages out at the loss time out before the next sign-in.
    WholeRow row;
    row.name = "a connection down longer than the time-out";
    row.faults = {{kCmdFriendList, 1, Fault::kAnswerThenClose}};
    row.partial = true;
    row.delay_signin_ms = 3 * kWholeTimeoutMs;
    rows.push_back(row);
  }
  {
    // While the connection is down, one friend moves to another group and
    // another is renamed; the next run's pages bring them.
    WholeRow row;
    row.name = "the world changes between connections";
    row.faults = {{kCmdFriendList, 1, Fault::kAnswerThenClose}};
    row.on_lost = [](Scene t) {
      for (auto& f : t.world.friends) {
        if (f.user_id() == 20003) f.set_group_id(2);
        if (f.user_id() == 20004) f.set_user_name("renamed");
      }
      zl_peer::InstallWorld(t.world, &t.server);
    };
    rows.push_back(row);
  }
  {
    // The round tables' request is out when the connection goes. Its answer
    // comes on the next connection before the host has handed back that
    // connection's sign-in: a refusal, as a server gives on a connection not
    // signed in. It belongs to the cut-short run and changes nothing; the
    // next run asks again. The session drops what a failed connection held
    // and writes nothing before a sign-in, so it never gives such an answer:
    // the answer is made here and stamped by the network thread's report
    // (OnMessage), as a session that carried the frame over would report it.
    WholeRow row;
    row.name = "a frame of the cut-short run answered on the next connection";
    row.faults = {{kCmdRoundTableList, 1, Fault::kClose}};
    row.on_lost = [](Scene t) {
      auto refused = MakeResult<ZL_RoundTableList>(kCmdRoundTableList, false);
      refused->download_run = t.client.download_.run;
      t.client.OnMessage(EVENT_FRAME_RECEIVED, 0, refused.get());
      ASSERT_EQ(refused->answered_after_losses.value_or(0), t.client.connections_lost());
      t.made.push_back(std::move(refused));
    };
    row.requests = {kCmdRoundTableList, 2};
    rows.push_back(row);
  }
  {
    // The group list refused while the host's own commands, unanswered,
    // fill the session: the pause it has no room for is armed once the
    // host hands an event back, and the group list goes out again without
    // another PrepareData.
    WholeRow row;
    row.name = "a pause the full session had no room for";
    row.faults = {{kCmdGroupList, 1, Fault::kRefuse},
                  {zl_peer::kKeyGetStatus, 1, Fault::kNoAnswer, int(kSessionMaxPending)}};
    row.partial = true;
    auto filled = std::make_shared<bool>(false);
    row.on_result = [filled](Scene t, const CZLMsg& command) {
      // Behind the own profile, which comes back before the group list.
      if (*filled || command.request_frame.cmd_key() != kCmdGetUserInfoKey) return;
      *filled = true;
      for (uint32_t i = 0; i <= kSessionMaxPending; ++i) {
        if (t.client.Dispatch("get_status", "{}", "", 0, 0) == SendResult::kRefused) return;
      }
      ADD_FAILURE() << "the session never filled";
    };
    row.requests = {kCmdGroupList, 2};
    rows.push_back(row);
  }
  {
    // While the connection is down, each time after the first run loaded
    // the lists it changes: the re-run asks the group list again and makes
    // one whole pass of the friend pages up to the new total, which drops
    // the friends no page brought.
    using Change = std::function<void(zl_peer::World&)>;
    const struct {
      const char* name;
      int32_t lost_after;  // the connection closes behind its first answer
      Change change;
    } changes[] = {
        {"a friend removed", kCmdRoundTableList,
         [](zl_peer::World& w) {
           w.friends.erase(std::remove_if(w.friends.begin(), w.friends.end(),
                                          [](const auto& f) { return f.user_id() == 20100; }),
                           w.friends.end());
         }},
        {"friends added past the last page", kCmdUnitedContactList,
         [](zl_peer::World& w) {
           // 301 friends: the new last page starts at 300, which the old
           // total never reached.
           for (int32_t i = 250; i <= 300; ++i) {
             my::myfriend::FriendListResponse::Data f;
             f.set_user_id(20000 + i);
             f.set_group_id(1 + i % 3);
             f.set_user_name("new friend");
             f.set_face_l("face");
             w.friends.push_back(f);
           }
         }},
        {"a group added with a friend moved into it", kCmdRoundTableList,
         [](zl_peer::World& w) {
           my::myfriend::GroupListResponse::Data group;
           group.set_group_id(4);
           group.set_group_name("new group");
           w.groups.push_back(group);
           for (auto& f : w.friends) {
             if (f.user_id() == 20007) f.set_group_id(4);
           }
         }},
        {"totals and names changed", kCmdFriendList,
         [](zl_peer::World& w) {
           // Ten friends from group 1 to group 2, the first ten of group 3
           // gone, group 2 renamed: every count and the friend total change.
           int moved = 0, removed = 0;
           std::vector<my::myfriend::FriendListResponse::Data> kept;
           for (auto f : w.friends) {
             if (f.group_id() == 1 && moved < 10) {
               f.set_group_id(2);
               ++moved;
             } else if (f.group_id() == 3 && removed < 10) {
               ++removed;
               continue;
             }
             kept.push_back(f);
           }
           w.friends = kept;
           w.groups[1].set_group_name("renamed group");
         }},
    };
    for (const auto& c : changes) {
      WholeRow row;
      row.name = std::string("between connections, ") + c.name;
      row.faults = {{c.lost_after, 1, Fault::kAnswerThenClose}};
      const Change change = c.change;
      row.on_lost = [change](Scene t) {
        change(t.world);
        zl_peer::InstallWorld(t.world, &t.server);
      };
      rows.push_back(row);
    }
  }
  {
    // A chat to one friend and a chat from another, both before the recent
    // contacts come (the round tables answer late).
    WholeRow row;
    row.name = "a chat sent and one received during the download";
    row.faults = {{kCmdRoundTableList, 1, Fault::kLateAnswer, 1, 500}};
    row.own_contacts = {"20005", "20006"};
    // Asked again once the friends are in, while the contacts still wait.
    auto asked = std::make_shared<bool>(false);
    row.on_result = [asked](Scene t, const CZLMsg&) {
      if (*asked || !t.client.friends_loaded_) return;
      *asked = true;
      t.client.Dispatch("united_contact_list", "", "during united_contact_list", 0, 0);
    };
    row.on_signed_in = [](Scene t) {
      ASSERT_EQ(t.client.Dispatch("sendmsg", "{\"to_id\":\"20005\",\"body\":{\"b\":\"hello\"}}", "sent", 0, 0),
                SendResult::kSent);
      im::chat::Chat chat;
      chat.set_from_id("20006");
      chat.set_to_id(std::to_string(kOwnId));
      chat.set_to_type(1);
      chat.set_mid("900");
      chat.set_from_time(5000);
      chat.mutable_message()->set_b("hi");
      ASSERT_TRUE(t.server.Push(zl_peer::kNoticeChat, chat.SerializeAsString()));
    };
    rows.push_back(row);
  }
  {
    // The host's own get_user_info in the download's old cookie forms
    // (no callback, cookie1 the run, cookie2 0), refused while the
    // download's own requests for the same users are still out.
    WholeRow row;
    row.name = "host commands in the download's cookie forms";
    row.serve = [](Scene t) {
      // Per user: the first request (the download's) answered late, the
      // second (the host's) refused.
      auto asked = std::make_shared<std::map<int32_t, int>>();
      const zl_peer::World world = t.world;
      t.server.SetHandler(kCmdGetUserInfoKey, [asked, world](const zl_peer::Received& r) {
        my::user::GetUserInfoRequest q;
        q.ParseFromString(r.request.data());
        if (++(*asked)[q.user_id()] > 1) return zl_peer::Reply::Answer(false);
        for (const auto& user : world.users) {
          if (user.user_id() != q.user_id()) continue;
          zl_peer::Reply reply = zl_peer::Reply::Answer(true, user.SerializeAsString());
          reply.fault = zl_peer::Fault::kLateAnswer;
          reply.delay_ms = 500;
          return reply;
        }
        return zl_peer::Reply::Answer(false);
      });
    };
    row.on_signed_in = [](Scene t) {
      t.client.Dispatch("get_user_info", ProfileParams(kOwnId), "", 1, 0);
    };
    row.on_result = [](Scene t, const CZLMsg& command) {
      if (command.request_frame.cmd_key() == kCmdUnitedContactList) {
        t.client.Dispatch("get_user_info", ProfileParams(30001), "", 1, 0);
      }
    };
    rows.push_back(row);
  }
  return rows;
}

// The host hands back the loss behind a sign-in's answer and the next
// sign-in's answer before that first answer: the first answer signs
// nothing in, and the download runs on the next connection and ends whole.
TEST_F(LostConnectionTest, ASigninAnswerHandedBackLateSignsNothingIn) {
  zl_peer::InstallWorld(PagedWorld(), &server_);
  server_.SetSilentBeforeSignin(true);
  server_.FaultOn(kCmdSignin, 1, zl_peer::Fault::kAnswerThenClose);
  ASSERT_EQ(server_.Start(), 0);
  ASSERT_EQ(client_->Connect("127.0.0.1", server_.port(), kShortTimeoutMs), 0);
  client_->PrepareData();
  AskForTheLists("before ");
  client_->Dispatch("get_self_user_info", "", "before self", 0, 0);
  ASSERT_EQ(client_->Dispatch("signin", std::string("{\"cookie\":\"") + kCookie + "\"}", "", 0, 0),
            SendResult::kSent);
  HostCall first_answer, loss;
  ASSERT_TRUE(host_.WaitForEvent(1, &first_answer));
  ASSERT_TRUE(host_.WaitForEvent(2, &loss));
  ASSERT_EQ(loss.a, EVENT_PEER_CLOSED);
  client_->HandlePbMsg(loss.a, loss.b, loss.object);
  handed_ = 2;
  ASSERT_NO_FATAL_FAILURE(SignIn());
  EXPECT_EQ(client_->signed_in_after_losses(), 1u);

  client_->HandlePbMsg(first_answer.a, first_answer.b, first_answer.object);
  EXPECT_EQ(client_->signed_in_after_losses(), 1u);
  EXPECT_TRUE(client_->SignedInOnCurrentConnection());
  ASSERT_TRUE(Pump([&] { return DownloadComplete(*client_) && Answered("before ") && PendingCommands() == 0; }))
      << "the download stopped on a live connection";
  for (const char* keyword : kLists) {
    ASSERT_EQ(Answers(std::string("before ") + keyword).size(), 1u) << keyword;
    ExpectWholeWorld(PagedWorld(), keyword, Answers(std::string("before ") + keyword)[0].json);
  }
  ASSERT_EQ(Answers("before self").size(), 1u);
  ExpectWholeWorld(PagedWorld(), "get_self_user_info", Answers("before self")[0].json);
}

INSTANTIATE_TEST_SUITE_P(FirstDownload, WholeDownloadTest, ::testing::ValuesIn(WholeRows()),
                         [](const ::testing::TestParamInfo<WholeRow>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
