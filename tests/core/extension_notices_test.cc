/*
 * Checks what an extension notice does to the local store and which host calls it causes. A number
 * t picks the kind of notice, and a JSON text carries its content. The fixture seeds the round
 * table T123 and a friend, both with user id 42, then Push hands a notice in through NoticeBench,
 * checks that the notice itself is the last host call and returns the calls before it. The tests
 * read the other effects from the store. The store lives through a whole test, so a later push
 * sees what earlier ones left unless the test clears it.
 */
#include "core/extension_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "json_bridge/json_bridge.h"
#include "msg/msg_chat_history.pb.h"
#include "store/notice_items.h"
#include "tests/core/notice_test_util.h"

namespace {

using Calls = std::vector<std::string>;

class ExtensionNotices : public ::testing::Test, public NoticeBench {
 protected:
  void SetUp() override {
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T123";
    table->AddMember("old", false, 42);
    // The additions are asserted because the tests dereference the table and the user without
    // checking for null.
    ASSERT_TRUE(store.roundtables.AddUnique(table));
    ASSERT_TRUE(store.friend_groups.AddGroup(1, "g", 1));
    auto u = std::make_unique<UserRecord>();
    u->user_id = 42;
    u->group_id = 1;
    ASSERT_TRUE(store.friend_groups.FindGroup(1)->AddMember(u, false));
  }

  // Hands an extension notice back and returns the host's calls, the
  // notice itself last.
  Calls Push(int32_t t, const std::string& payload) {
    im::notice::Extension ext;
    ext.set_t(t);
    ext.set_payload(payload);
    // Discards the calls left over from earlier steps, so that the list returned belongs to this
    // notice alone.
    TakeLines(host);
    Hand(NOTICE_EXTENSION, &ext);
    Calls calls = TakeLines(host);
    Message_Notice_Frame::MessageNoticeFrame frame;
    frame.set_mt(NOTICE_EXTENSION);
    frame.set_body(ext.SerializeAsString());
    EXPECT_FALSE(calls.empty());
    // EXPECT does not stop the function, so the empty case is kept away from back() and
    // pop_back().
    if (!calls.empty()) {
      EXPECT_EQ(calls.back(), "notice " + MessageToJsonWithPayload(frame, ext)) << t;
      calls.pop_back();
    }
    return calls;
  }

  // Puts an entry of each notice type into the message list, quietly.
  void FillNoticeEntries() {
    store.message_list.Clear();
    std::unique_ptr<ListItem> items[] = {
        std::make_unique<FriendVerifyItem>(), std::make_unique<SystemNoticeItem>(),
        std::make_unique<CommunityNoticeItem>(), std::make_unique<AffairsNoticeItem>()};
    // The array must stay in the order of the types: type 2 takes items[0] and type 5 takes
    // items[3].
    for (int type = 2; type <= 5; ++type) store.message_list.AddItem(type, items[type - 2], "", false);
  }
};

TEST_F(ExtensionNotices, ItemKinds) {
  // The number t selects the list entry: 1 gives type 2, 52 gives type 3, 24 gives type 4 and
  // 801001 gives type 5, while 7 gives none. A payload that cannot be used yields no alert and no
  // entry, but the notice itself still reaches the host, as Push checks.
  const struct {
    int32_t t;
    const char* payload;
    Calls before_notice;
    int32_t list_type;  // -1: nothing enters the list
  } cases[] = {
      {52, R"({"message":"maintenance","t":52})",
       {"alert 3 [] [] [系统通知] [maintenance]", "total 1"}, 3},
      {52, "not json", {}, -1},
      {1, R"({"from_name":"Wang","message":"hi","t":1})",
       {"alert 2 [] [] [好友验证] [Wang请求添加你为好友  留言：hi]", "total 1"}, 2},
      {24, R"({"message":"m","subject":"s"})", {"alert 4 [] [] [社区通知] [m:s]", "total 1"}, 4},
      {801001, R"({"message":"task"})", {"alert 5 [] [] [事务通知] [task]", "total 1"}, 5},
      {801001, R"({"message":5})", {}, -1},  // a member of the wrong type fails the item
      {7, R"({"message":"x"})", {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + " " + c.payload);
    // Each case expects "total 1", so the entry of the case before has to go first.
    store.message_list.Clear();
    EXPECT_EQ(Push(c.t, c.payload), c.before_notice);
    EXPECT_EQ(store.message_list.TotalCount(), c.list_type < 0 ? 0 : 1);
    if (c.list_type >= 0) {
      EXPECT_NE(store.message_list.FindEntry(c.list_type, ""), nullptr);
    }
  }
}

TEST_F(ExtensionNotices, NoticeCountsAndClearedContacts) {
  // A count of zero removes the entry, friend_notice for type 2 and sys_notice for type 3, and the
  // text "0" counts as zero. A count of 3, false or an array leaves the list alone. A contact_id
  // is "N" followed by the t used in ItemKinds, so "N24" removes type 4, while the bare number 24
  // removes nothing.
  const struct {
    int32_t t;
    const char* payload;
    std::vector<int32_t> left;  // the notice types still listed
  } cases[] = {
      {142, R"({"friend_notice":0})", {3, 4, 5}},
      {142, R"({"friend_notice":"0","sys_notice":0})", {4, 5}},
      {142, R"({"friend_notice":3})", {2, 3, 4, 5}},
      {142, R"({"friend_notice":false,"sys_notice":[0]})", {2, 3, 4, 5}},
      {501001, R"({"contact_id":"N24"})", {2, 3, 5}},
      {501001, R"({"contact_id":"N801001"})", {2, 3, 4}},
      {501001, R"({"contact_id":24})", {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    FillNoticeEntries();
    Push(c.t, c.payload);
    std::vector<int32_t> left;
    for (int type = 2; type <= 5; ++type) {
      if (store.message_list.FindEntry(type, "") != nullptr) left.push_back(type);
    }
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(ExtensionNotices, RoundtableMemberInfo) {
  // The table id arrives without its "T" and may be text or a number; both forms must find T123.
  // The name is cleared on each pass, so the second form has to set it anew.
  for (const char* tid : {R"("123")", "123"}) {
    SCOPED_TRACE(tid);
    RoundtableRecord* table = store.FindRoundtable("T123");
    table->name.clear();
    // update_nick_name is a pair of member id and new name. The flags are numbers in which any
    // nonzero value counts as true, so is_creater 2 sets the flag.
    Push(90, std::string(R"({"tid":)") + tid +
                 "," R"("member_id":"42","name":"\u4e2d","face":"f.png","update_nick_name":[42,"nick"],)"
                 R"("show_nick_name":1,"voice":0,"is_creater":2})");
    EXPECT_EQ(table->name, "\xd6\xd0");
    EXPECT_EQ(table->face_l, "f.png");
    EXPECT_TRUE(table->show_nick_name);
    EXPECT_FALSE(table->voice);
    EXPECT_EQ(table->FindMember(42)->nick_name, "nick");
    EXPECT_TRUE(table->FindMember(42)->is_creater);
  }
  // Members of other types count as absent and never throw.
  Push(90, R"({"tid":"123","name":5,"face":[],"update_nick_name":["42",7],"show_nick_name":"1",)"
           R"("is_creater":{}})");
  EXPECT_EQ(store.FindRoundtable("T123")->name, "\xd6\xd0");
  EXPECT_TRUE(store.FindRoundtable("T123")->show_nick_name);
  // An unknown table and a tid of the wrong type are both ignored, so T123 keeps its name.
  Push(90, R"({"tid":"404","name":"x"})");
  Push(90, R"({"tid":true,"name":"x"})");
  EXPECT_EQ(store.FindRoundtable("T123")->name, "\xd6\xd0");
}

TEST_F(ExtensionNotices, ProfilesAndTheOwnFace) {
  // The gender may be text, but the friend_id must be the matching number: -42 and "42" below
  // change nothing, and the gender stays 1.
  Push(136, R"({"friend_id":42,"gender":"1","user_name":"\u674e","face_l":"a.png","desc":"d"})");
  UserRecord* user = store.FindUser(42);
  EXPECT_EQ(user->gender, 1);
  EXPECT_EQ(user->user_name, "\xc0\xee");
  EXPECT_EQ(user->face, "a.png");
  EXPECT_EQ(user->desc, "d");
  Push(136, R"({"friend_id":-42,"gender":2})");
  Push(136, R"({"friend_id":"42","gender":2})");
  EXPECT_EQ(user->gender, 1);

  // The own face goes to the host in UTF-8, and only when "face_l" counts.
  EXPECT_EQ(Push(138, R"({"gender":0,"user_name":"me","face_l":"\u9762.png"})"),
            Calls{"face 面.png"});
  EXPECT_EQ(store.own_user.face, "\xc3\xe6.png");
  EXPECT_EQ(store.own_user.user_name, "me");
  // A null or numeric face_l causes no host call, yet the introduce member beside it is still
  // stored.
  EXPECT_EQ(Push(138, R"({"introduce":"hello","face_l":null})"), Calls{});
  EXPECT_EQ(Push(138, R"({"face_l":7})"), Calls{});
  EXPECT_EQ(store.own_user.introduce, "hello");
}

TEST_F(ExtensionNotices, MessagesReadTruthTable) {
  // Zero, null and empty text, arrays or objects count as false, and the other values listed count
  // as true. The text "0" is true because it is not empty, unlike in the notice counts, where it
  // means zero.
  const struct {
    const char* is_clean;
    bool clean;
  } cases[] = {{"0", false},  {"2", true},      {"\"\"", false}, {"\"0\"", true},
               {"[]", false}, {"[0]", true},    {"{}", false},   {"true", true},
               {"null", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.is_clean);
    msg::chat_history::ListRequest request;
    request.set_start(-1);
    request.set_type(1);
    msg::chat_history::ListResponse page;
    page.set_count(2);
    for (const char* mid : {"1", "2"}) {
      auto* row = page.add_data();
      row->set_from_id(42);
      row->set_to_id("1000");
      row->set_mid(mid);
    }
    // The page of two messages is put back for every case, because a true is_clean drops the whole
    // conversation.
    store.history_cache.Clear();
    store.history_cache.AddHistoryPage(request, page);
    // The number 42 must find the conversation kept under the text "42". When is_clean is false,
    // just the message named in mids goes, which leaves one of the two.
    Push(501002, std::string(R"({"to_id":42,"mids":["1"],"is_clean":)") + c.is_clean + "}");
    const HistoryConversation* conversation = store.history_cache.Find("42");
    if (c.clean) {
      EXPECT_EQ(conversation, nullptr);
    } else {
      ASSERT_NE(conversation, nullptr);
      EXPECT_EQ(conversation->messages.size(), 1u);
    }
  }
}

TEST_F(ExtensionNotices, SignalComesBeforeTheNotice) {
  // The payload is not JSON, so the signal must depend on t alone. Push has already checked that
  // the notice came after it.
  EXPECT_EQ(Push(149, "anything"), Calls{"signal"});
  EXPECT_EQ(Push(7, "{}"), Calls{});
}

}  // namespace
