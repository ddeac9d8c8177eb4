// The host keywords: where each of the 52 goes, the local-first conditions,
// and the queries that wait for the first download.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "store/local_search.h"
#include "store/recent_contacts.h"
#include "store/roundtable_answers.h"
#include "store/user_answers.h"
#include "tests/core/client_fixture.h"
#include "tests/core/result_builders.h"

namespace {

// A keyword is sent to the server as a command, answered to the host from the local store, or
// leads to neither.
enum class Way { kSent, kLocal, kNothing };

// The param text matters for the local-first keywords: ids such as 9 or "T9" are unknown to the
// store, so those queries have to go to the server.
struct KeywordCase {
  const char* keyword;
  Way way;
  const char* param;
};

// Every keyword in the order of comparison, with a parameter text that
// sends the local-first ones (nothing the store knows).
const KeywordCase kKeywordCases[] = {
    {"signin", Way::kSent, "{}"},
    {"signout", Way::kSent, "x"},
    {"sendmsg", Way::kSent, "{}"},
    {"typing", Way::kSent, "{}"},
    {"receive_attachments", Way::kSent, "{}"},
    {"get_pic_url", Way::kSent, "{}"},
    {"list_history", Way::kSent, "{}"},
    {"set_read", Way::kSent, "{}"},
    {"delete_history", Way::kSent, "{}"},
    {"take_back", Way::kSent, "{}"},
    {"clean_friend_history", Way::kSent, "{}"},
    {"batch_range_history", Way::kSent, "{}"},
    {"search_history", Way::kSent, "{}"},
    {"add_contact", Way::kSent, "{}"},
    {"del_contact", Way::kSent, "{}"},
    {"get_status", Way::kSent, "{}"},
    {"united_contact_list", Way::kLocal, "{}"},
    {"list_notice", Way::kSent, "{}"},
    {"deal_notice", Way::kSent, "{}"},
    {"delete_notice", Way::kSent, "{}"},
    {"deal_all_friend", Way::kNothing, "{}"},
    {"roundtable_create", Way::kSent, "{}"},
    {"roundtable_dismiss", Way::kSent, "{}"},
    {"roundtable_quit", Way::kSent, "{}"},
    {"roundtable_list", Way::kLocal, "{}"},
    {"roundtable_info", Way::kSent, "{\"tid\":\"T9\"}"},
    {"roundtable_setting", Way::kSent, "{}"},
    {"roundtable_update_members", Way::kSent, "{}"},
    {"roundtable_update_memberinfo", Way::kSent, "{}"},
    {"fix_contact", Way::kSent, "{}"},
    {"set_im_notify", Way::kSent, "{}"},
    {"set_voice_listened", Way::kSent, "{}"},
    {"nearby", Way::kSent, "{}"},
    {"add_friend", Way::kSent, "{}"},
    {"remove_friend", Way::kSent, "{}"},
    {"update_remark", Way::kSent, "{}"},
    {"edit_group", Way::kSent, "{}"},
    {"search_user", Way::kSent, "{}"},
    {"get_friend", Way::kSent, "{\"friend_id\":9}"},
    {"add_black", Way::kSent, "{}"},
    {"move_group", Way::kSent, "{}"},
    {"group_list", Way::kLocal, "{}"},
    {"friend_list", Way::kLocal, "{}"},
    {"del_group", Way::kSent, "{}"},
    {"get_user_info", Way::kSent, "{\"user_id\":9}"},
    {"get_user_face", Way::kSent, "{}"},
    {"get_user_setting", Way::kSent, "{}"},
    {"set_user_setting", Way::kSent, "{}"},
    {"get_user", Way::kSent, "{}"},
    {"set_user_info", Way::kSent, "{}"},
    {"get_self_user_info", Way::kLocal, "{}"},
    {"search_local_by_keyword", Way::kLocal, "{}"},
    // Not keywords.
    {"no_such_keyword", Way::kNothing, "{}"},
    {"SendMsg", Way::kNothing, "{}"},
    {"Group_List", Way::kNothing, "{}"},
    {"group_list ", Way::kNothing, "{}"},
    {"", Way::kNothing, "{}"},
};

// Everything the local keywords wait for is in: the recent contacts came,
// a round-table contact whose table is known.
void LoadEverything(CZLClient& client, LocalStore& store) {
  client.friends_loaded_ = client.roundtables_loaded_ = client.groups_loaded_ = client.self_loaded_ = true;
  client.download_.contacts_received = true;
  auto table = std::make_unique<RoundtableRecord>();
  table->tid = "T1";
  table->name = "room";
  table->face_l = "f";
  store.roundtables.AddUnique(table);
  store.recent_contacts.AddIfMissing("T1", kTypeRoundtable);
}

TEST_F(ClientTest, EveryKeywordGoesItsWay) {
  Connect();
  LoadEverything(*client_, store_);
  std::vector<int32_t> sent_keys;
  size_t answers = 0;
  size_t local = 0;
  int n = 0;
  for (const KeywordCase& c : kKeywordCases) {
    SCOPED_TRACE(c.keyword);
    ++n;
    SendResult result = client_->Dispatch(c.keyword, c.param, "cb", n, -n);
    if (std::string(c.keyword) == "signin") {
      // Its answer signs the connection in; the store as its result would.
      HostCall answer;
      ASSERT_TRUE(host_.WaitForEvent(1, &answer));
      store_.own_user.online = true;
    }
    std::vector<HostCall> json = host_.Calls(5);
    switch (c.way) {
      case Way::kSent:
        EXPECT_EQ(result, SendResult::kSent);
        ASSERT_NE(FindCommandByKeyword(c.keyword), nullptr);
        sent_keys.push_back(FindCommandByKeyword(c.keyword)->cmd_key);
        EXPECT_EQ(json.size(), answers);
        break;
      case Way::kLocal:
        EXPECT_EQ(result, SendResult::kRefused);
        ASSERT_EQ(json.size(), ++answers);
        EXPECT_EQ(json.back().a, n);
        EXPECT_EQ(json.back().b, -n);
        EXPECT_EQ(json.back().text, "cb");
        ++local;
        break;
      case Way::kNothing:
        EXPECT_EQ(result, SendResult::kRefused);
        EXPECT_EQ(json.size(), answers);
        break;
    }
  }
  EXPECT_EQ(sent_keys.size(), 45u);
  EXPECT_EQ(local, 6u);

  ASSERT_TRUE(server_.WaitForRequests(sent_keys.size(), 10000));
  std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_EQ(requests.size(), sent_keys.size());
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].request.cmd_key(), sent_keys[i]) << i;
}

// Local first: answered from the store when it can be, else sent; nothing
// at all when the parameters do not parse or lack the key.
TEST_F(ClientTest, LocalFirstConditions) {
  Connect();
  SignIn();

  msg::chat_history::ListRequest page_request;
  page_request.set_type(1);
  page_request.set_to_id("20002");
  page_request.set_start(-1);
  page_request.set_limit(20);
  msg::chat_history::ListResponse page;
  page.set_count(1);
  auto* row = page.add_data();
  row->set_mid("1.5");
  row->set_from_id(20002);
  row->set_to_id("10001");
  row->mutable_body()->set_b("hi");
  store_.history_cache.AddHistoryPage(page_request, page);

  store_.friend_groups.AddGroup(1, "g", 0);
  auto add_friend = [this](int32_t id, const std::string& name, const std::string& face) {
    auto user = std::make_unique<UserRecord>();
    user->user_id = id;
    user->group_id = 1;
    user->user_name = name;
    user->face = face;
    store_.friend_groups.FindGroup(1)->AddMember(user, false);
  };
  add_friend(5, "", "");         // known by id only
  add_friend(6, "six", "f6");    // a full profile
  add_friend(8, "eight", "");    // no face
  auto other = std::make_unique<UserRecord>();
  other->user_id = 7;
  other->user_name = "seven";
  other->face = "f7";
  store_.other_users.AddUnique(other);  // not a friend
  for (const char* tid : {"T1", "T2"}) {
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = tid;
    table->name = "room";
    table->face_l = std::string(tid) == "T2" ? "f" : "";
    store_.roundtables.AddUnique(table);
  }

  std::string cached;
  ASSERT_TRUE(store_.history_cache.HistoryListToJson("20002", -1, 20, &cached));
  const std::string user6 = UserInfoToJson(*store_.FindUser(6));
  const std::string user7 = UserInfoToJson(*store_.FindUser(7));
  const std::string friend6 = FriendInfoToJson(*store_.FindUser(6));
  const std::string table2 = RoundtableInfoToJson(*store_.FindRoundtable("T2"));

  struct Case {
    const char* keyword;
    const char* param;
    Way way;
    std::string answer;
  };
  const Case cases[] = {
      {"list_history", "{}", Way::kSent, ""},
      {"list_history", "{\"to_id\":\"20002\",\"start\":-1,\"limit\":20}", Way::kLocal, cached},
      {"list_history", "{\"to_id\":\"20002\",\"start\":-1,\"limit\":0}", Way::kSent, ""},
      {"list_history", "{\"to_id\":\"20002\"}", Way::kSent, ""},  // limit 0 by default
      {"list_history", "{\"to_id\":\"20002\",\"start\":0,\"limit\":20}", Way::kSent, ""},
      {"list_history", "not json", Way::kNothing, ""},
      {"get_user_info", "{}", Way::kNothing, ""},
      {"get_user_info", "{\"user_id\":5}", Way::kSent, ""},
      {"get_user_info", "{\"user_id\":8}", Way::kSent, ""},
      {"get_user_info", "{\"user_id\":6}", Way::kLocal, user6},
      {"get_user_info", "{\"user_id\":7}", Way::kLocal, user7},
      {"get_user_info", "{\"user_id\":\"5\"}", Way::kNothing, ""},
      {"get_user_info", "{\"user_id\":5.5}", Way::kNothing, ""},
      {"get_user_info", "{\"user_id\":4294967301}", Way::kNothing, ""},
      {"get_user_info", "{\"user_id\":null}", Way::kNothing, ""},
      {"get_user_info", "[5]", Way::kNothing, ""},
      {"get_user_info", "5", Way::kNothing, ""},
      {"get_user_info", "{\"user_id\":5", Way::kNothing, ""},
      {"get_user_info", "", Way::kNothing, ""},
      {"get_friend", "{\"friend_id\":5}", Way::kSent, ""},
      {"get_friend", "{\"friend_id\":6}", Way::kLocal, friend6},
      {"get_friend", "{\"friend_id\":7}", Way::kSent, ""},  // known, but no friend
      {"get_friend", "{\"user_id\":6}", Way::kNothing, ""},
      {"get_friend", "{\"friend_id\":[6]}", Way::kNothing, ""},
      {"roundtable_info", "{\"tid\":\"T1\"}", Way::kSent, ""},  // listed, no face
      {"roundtable_info", "{\"tid\":\"T2\"}", Way::kLocal, table2},
      {"roundtable_info", "{\"tid\":\"T3\"}", Way::kSent, ""},
      {"roundtable_info", "{\"tid\":2}", Way::kNothing, ""},
      {"roundtable_info", "{\"tid\":{\"a\":1}}", Way::kNothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.param);
    host_.Clear();
    const uint32_t pending = PendingCommands();
    SendResult result = client_->Dispatch(c.keyword, c.param, "", 3, 4);
    std::vector<HostCall> json = host_.Calls(5);
    EXPECT_EQ(result == SendResult::kSent, c.way == Way::kSent);
    EXPECT_EQ(PendingCommands(), pending + (c.way == Way::kSent ? 1 : 0));
    if (c.way == Way::kLocal) {
      ASSERT_EQ(json.size(), 1u);  // also with an empty callback
      EXPECT_EQ(json[0].a, 3);
      EXPECT_EQ(json[0].b, 4);
      EXPECT_EQ(json[0].text, "");
      EXPECT_EQ(json[0].json, c.answer);
    } else {
      EXPECT_TRUE(json.empty());
    }
  }
}

// Unlike the local-first keywords, these two treat bad JSON and members of the wrong type as
// absent and still answer. There is no Connect here, which shows that the answers need no server.
TEST_F(ClientTest, SearchAndFriendListReadTheirParametersLeniently) {
  store_.friend_groups.AddGroup(1, "g", 0);
  auto user = std::make_unique<UserRecord>();
  user->user_id = 5;
  user->group_id = 1;
  user->user_name = "zhang";
  store_.friend_groups.FindGroup(1)->AddMember(user, false);
  // Without this flag friend_list would wait in its queue and the host would get no call.
  client_->friends_loaded_ = true;

  // A default filter has neither keyword nor group, so it lists every friend.
  const std::string everyone = FriendListToJson(store_.friend_groups, FriendListFilter());
  FriendListFilter zh;
  zh.keyword = "zh";
  // In the third row the keyword is a number and the group id a string. Both are dropped, which
  // leaves the unfiltered list.
  const struct {
    const char* keyword;
    const char* param;
    std::string answer;
  } cases[] = {
      {"friend_list", "not json", everyone},
      {"friend_list", "[1]", everyone},
      {"friend_list", "{\"keyword\":7,\"group_id\":\"1\"}", everyone},
      {"friend_list", "{\"keyword\":\"zh\"}", FriendListToJson(store_.friend_groups, zh)},
      {"search_local_by_keyword", "{\"keyword\":\"zh\"}", SearchLocalByKeyword(store_, "zh")},
      {"search_local_by_keyword", "not json", SearchLocalByKeyword(store_, "")},
      {"search_local_by_keyword", "{\"keyword\":1}", SearchLocalByKeyword(store_, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    host_.Clear();
    client_->Dispatch(c.keyword, c.param, "cb", 1, 2);
    ASSERT_EQ(host_.Calls(5).size(), 1u);
    EXPECT_EQ(host_.Calls(5)[0].json, c.answer);
  }
}

// Two friend_list queries wait, each answered with its own filters once
// the friends are in; each queue is answered when its data arrives, in
// order of arrival, with the JSON of that moment.
TEST_F(ClientTest, WaitingQueriesAreAnsweredWhenTheirDataArrives) {
  Connect();
  SignIn();
  client_->Dispatch("friend_list", "{\"group_id\":2}", "a", 1, 0);
  client_->Dispatch("friend_list", "{\"group_id\":1,\"limit\":5}", "b", 2, 0);
  client_->Dispatch("group_list", "", "c", 3, 0);
  client_->Dispatch("roundtable_list", "", "d", 4, 0);
  client_->Dispatch("get_self_user_info", "", "", 5, 0);
  client_->Dispatch("united_contact_list", "", "f", 6, 0);
  EXPECT_TRUE(host_.Calls(5).empty());
  EXPECT_EQ(PendingCommands(), 0u);  // the local keywords never send

  // The group list with no friends: the groups and the (empty) friend list.
  auto groups = MakeResult<ZL_GroupList>(kCmdGroupList);
  for (int id : {1, 2}) {
    auto* g = groups->response.add_data();
    g->set_group_id(id);
    g->set_group_name("group");
  }
  groups->response.set_total(0);
  client_->HandlePbMsg(0, 0, groups.get());
  FriendListFilter group2, group1;
  group2.group_id = 2;
  group1.group_id = 1;
  group1.limit = 5;
  std::vector<HostCall> json = host_.Calls(5);
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0].text, "c");
  EXPECT_EQ(json[0].json, GroupListToJson(store_.friend_groups));
  EXPECT_EQ(json[1].text, "a");
  EXPECT_EQ(json[1].json, FriendListToJson(store_.friend_groups, group2));
  EXPECT_EQ(json[2].text, "b");
  EXPECT_EQ(json[2].json, FriendListToJson(store_.friend_groups, group1));
  EXPECT_TRUE(client_->friends_loaded_);

  // The round tables, then the recent contacts, whose every table is known.
  auto tables = MakeResult<ZL_RoundTableList>(kCmdRoundTableList);
  auto* t = tables->response.add_data();
  t->set_tid("T1");
  t->set_name("room");
  t->set_face_l("face");
  client_->HandlePbMsg(0, 0, tables.get());
  json = host_.Calls(5);
  ASSERT_EQ(json.size(), 4u);
  EXPECT_EQ(json[3].text, "d");
  EXPECT_EQ(json[3].json, RoundtableListToJson(store_.roundtables));

  auto contacts = MakeResult<ZL_UnitedContactList>(kCmdUnitedContactList);
  auto* c = contacts->response.add_list();
  c->set_type(2);
  c->set_contact_id("T1");
  client_->HandlePbMsg(0, 0, contacts.get());
  json = host_.Calls(5);
  ASSERT_EQ(json.size(), 5u);
  EXPECT_EQ(json[4].text, "f");
  EXPECT_EQ(json[4].json, UnitedContactListToJson(store_));

  auto own = MakeResult<ZL_GetUserInfo>(0x02000101);
  own->request.set_user_id(kOwnId);
  own->response.set_user_id(kOwnId);
  own->response.set_user_name("me");
  client_->HandlePbMsg(0, 0, own.get());
  json = host_.Calls(5);
  ASSERT_EQ(json.size(), 6u);
  EXPECT_EQ(json[5].a, 5);
  EXPECT_EQ(json[5].json, SelfUserInfoToJson(store_.own_user));

  // Later queries are answered at once.
  host_.Clear();
  for (const char* keyword : {"friend_list", "group_list", "roundtable_list", "get_self_user_info",
                              "united_contact_list"}) {
    client_->Dispatch(keyword, "{}", "", 0, 0);
  }
  EXPECT_EQ(host_.Calls(5).size(), 5u);
}

}  // namespace
