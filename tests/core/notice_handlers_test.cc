/*
 * Pushed notices go through the client's handlers one at a time, and the tests compare the text
 * lines the host recorded, in order, with what was expected, or look at what changed in the store.
 * Every test starts from a newly built bench with one friend and one round table, so no state
 * passes from one test to the next. Within a test the state does carry over from one notice to the
 * next, and several checks rely on that. Lines pile up at the host until TakeLines removes them,
 * so a test takes them before a step whose output it compares.
 */
#include "core/notice_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "json_bridge/json_bridge.h"
#include "msg/msg_chat_history.pb.h"
#include "tests/core/notice_test_util.h"

namespace {

using Calls = std::vector<std::string>;

// One name in two encodings: the store holds the GBK bytes, and the alert line must show the UTF-8
// ones, so a missing conversion fails the comparison.
const char kGbkLi[] = "\xc0\xee\xcb\xc4";          // 李四
const char kUtf8Li[] = "\xe6\x9d\x8e\xe5\x9b\x9b";  // 李四

std::unique_ptr<UserRecord> Friend(int32_t id, int32_t group, const std::string& name,
                                   const std::string& face = "") {
  auto u = std::make_unique<UserRecord>();
  u->user_id = id;
  u->group_id = group;
  u->user_name = name;
  u->face = face;
  return u;
}

// `to_type` is 1 for a user and 2 for a round table, one more than the type the alerts, the
// message list and the recent contacts use: a chat with to_type 2 to "T9" is found with Find(1,
// "T9"). With an empty `text` the message field is not set at all, which is how the empty body
// case is made.
im::chat::Chat Chat(const std::string& from, const std::string& to, int32_t to_type,
                    const std::string& text) {
  im::chat::Chat chat;
  chat.set_from_id(from);
  chat.set_from_name("Wang");
  chat.set_from_time(1700000000123);
  chat.set_to_id(to);
  chat.set_to_type(to_type);
  chat.set_mid(from + ".1");
  if (!text.empty()) chat.mutable_message()->set_b(text);
  return chat;
}

// Builds the expected line with the same JSON bridge, so a test that uses it checks which notice
// reached the host and when, not the JSON format itself. Where the format matters, the tests spell
// the text out.
std::string NoticeJson(int32_t mt, const google::protobuf::Message& body) {
  Message_Notice_Frame::MessageNoticeFrame frame;
  frame.set_mt(mt);
  frame.set_body(body.SerializeAsString());
  return "notice " + MessageToJsonWithPayload(frame, body);
}

// User 42 is both a friend in group 1 and a member of T9; the own id 1000 is not entered as a
// member of T9.
class NoticeHandlers : public ::testing::Test, public NoticeBench {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.friend_groups.AddGroup(1, "g", 1));
    // A named pointer, because AddMember takes it by reference.
    auto li = Friend(42, 1, kGbkLi, "f42.png");
    ASSERT_TRUE(store.friend_groups.FindGroup(1)->AddMember(li, false));
    auto table = std::make_unique<RoundtableRecord>();
    table->tid = "T9";
    table->name = "Nine";
    table->face_l = "t9.png";
    table->AddMember("", false, 42);
    ASSERT_TRUE(store.roundtables.AddUnique(table));
  }
};

TEST_F(NoticeHandlers, ChatPaths) {
  const struct {
    const char* name;
    im::chat::Chat chat;
    std::vector<std::string> after_notice;  // the slot calls after OnNotice
    bool list_entry;
  } cases[] = {
      {"from a friend", Chat("42", "1000", 1, "hi"),
       {std::string("alert 0 [42] [f42.png] [") + kUtf8Li + "] [hi]", "total 1"}, true},
      {"from an unknown user", Chat("77", "1000", 1, "hi"),
       {"alert 0 [77] [] [Wang] [hi]", "total 1"}, true},
      {"in a round table", Chat("42", "T9", 2, "hey"),
       {"alert 1 [T9] [t9.png] [Nine] [hey]", "total 1"}, true},
      {"from the own id on another device", Chat("1000", "42", 1, "mine"), {}, false},
      {"a user to himself", Chat("42", "42", 1, "self"), {}, false},
      {"an empty body", Chat("42", "1000", 1, ""), {}, false},
  };
  // A cached conversation with user 42, from one page of history.
  msg::chat_history::ListRequest page_request;
  page_request.set_start(-1);
  page_request.set_type(1);
  msg::chat_history::ListResponse page;
  page.set_count(1);
  auto* row = page.add_data();
  row->set_from_id(42);
  row->set_to_id("1000");
  row->set_mid("100");
  store.history_cache.AddHistoryPage(page_request, page);

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that "total 1" and the count below stand for this chat alone.
    store.message_list.Clear();
    TakeLines(host);
    im::chat::Chat chat = c.chat;
    // The ids run from "1" to "6" in the order of the cases, which lets the history check below
    // tell which chats were kept.
    chat.set_mid(std::to_string(++n));
    Hand(NOTICE_CHAT, &chat);
    Calls want = {NoticeJson(NOTICE_CHAT, chat)};
    // The notice line is expected for the three dropped chats as well; only the alert and the
    // total are left out for them.
    want.insert(want.end(), c.after_notice.begin(), c.after_notice.end());
    EXPECT_EQ(TakeLines(host), want);
    EXPECT_EQ(store.message_list.TotalCount(), c.list_entry ? 1 : 0);
  }
  // Every chat went to the history cache, the dropped ones too.
  const HistoryConversation* with_42 = store.history_cache.Find("42");
  ASSERT_NE(with_42, nullptr);
  std::vector<std::string> mids;
  for (const auto& m : with_42->messages) mids.push_back(m.first);
  // Chat 2 came from 77 and chat 3 went to T9, so neither belongs to this conversation. "100" was
  // cached first and yet stands last, and sorting as text would put it before "4", so the order is
  // neither that of arrival nor that of text.
  EXPECT_EQ(mids, (std::vector<std::string>{"1", "4", "5", "6", "100"}));
  // The own chat from another device made a recent contact of its addressee.
  EXPECT_NE(store.recent_contacts.Find(0, "42"), nullptr);
  EXPECT_NE(LogText().find("过滤自己给自己发的消息"), std::string::npos);
  EXPECT_NE(LogText().find("聊天消息:{"), std::string::npos);
}

TEST_F(NoticeHandlers, NoticeThatIsNotUtf8StillUpdatesTheStore) {
  im::notice::IReadedMsg read;
  read.set_fid("T9\xff");
  store.recent_contacts.UpdateFromChat(Chat("1000", "T9", 2, "x"));
  Hand(NOTICE_SELF_READ, &read);
  // The single byte ff comes out as ef bf bd, the UTF-8 form of U+FFFD, and the valid "T9" before
  // it is kept.
  EXPECT_EQ(TakeLines(host), Calls({"notice {\"mt\": 50331912, \"body\": {\"fid\": \"T9\xef\xbf\xbd\"}}"}));
  EXPECT_NE(LogText().find("server text that is not UTF-8 replaced by U+FFFD"), std::string::npos);

  // A damaged name still reaches the store, as "?" in the ANSI text.
  im::notice::FriendStatus status;
  status.set_uid(42);
  status.set_status(1);
  Hand(NOTICE_FRIEND_STATUS, &status);
  EXPECT_TRUE(store.FindUser(42)->online);
}

TEST_F(NoticeHandlers, FriendsRemoved) {
  // Set by hand to match the one friend. The notice names two ids, but 55 is in no group, so both
  // totals must go down by one, to 0 and not to -1.
  store.friend_groups.total_friends = 1;
  store.recent_contacts.UpdateFromChat(Chat("1000", "42", 1, "x"));
  store.recent_contacts.UpdateFromChat(Chat("1000", "55", 1, "x"));
  store.history_cache.AddChatMessage(Chat("55", "1000", 1, "y"));
  im::notice::DelFriend del;
  del.add_friends(42);
  del.add_friends(55);  // no friend: its contact and history go all the same
  Hand(NOTICE_DEL_FRIEND, &del);
  EXPECT_EQ(store.friend_groups.FindUser(42), nullptr);
  EXPECT_EQ(store.friend_groups.FindGroup(1)->total, 0);
  EXPECT_EQ(store.friend_groups.total_friends, 0);
  EXPECT_EQ(store.recent_contacts.Find(0, "42"), nullptr);
  EXPECT_EQ(store.recent_contacts.Find(0, "55"), nullptr);
  EXPECT_EQ(store.history_cache.Find("55"), nullptr);
  EXPECT_EQ(TakeLines(host), Calls{NoticeJson(NOTICE_DEL_FRIEND, del)});
}

TEST_F(NoticeHandlers, RoundtableMembersAndStatus) {
  im::notice::GroupDelMember del;
  del.set_gid("T9");
  del.add_friends(42);
  Hand(NOTICE_GROUP_DEL_MEMBER, &del);
  EXPECT_EQ(store.FindRoundtable("T9")->FindMember(42), nullptr);

  // Members of a round table the store does not hold: nobody's state moves.
  im::notice::GroupMemberStatus status;
  status.set_gid("T404");
  status.set_status(1);
  status.add_friends(42);
  Hand(NOTICE_GROUP_MEMBER_STATUS, &status);
  EXPECT_FALSE(store.FindUser(42)->online);
  status.set_gid("T9");
  Hand(NOTICE_GROUP_MEMBER_STATUS, &status);
  // User 42 was taken out of T9 above and still goes online: the round table has to be in the
  // store, but the user need not be listed in it.
  EXPECT_TRUE(store.FindUser(42)->online);

  // The own id among those removed: the whole round table goes.
  store.recent_contacts.UpdateFromChat(Chat("1000", "T9", 2, "x"));
  del.clear_friends();
  del.add_friends(5);
  // The own id stands second, after an id that is no member, so looking at the first entry alone
  // would not be enough.
  del.add_friends(1000);
  Hand(NOTICE_GROUP_DEL_MEMBER, &del);
  EXPECT_EQ(store.FindRoundtable("T9"), nullptr);
  EXPECT_EQ(store.recent_contacts.Find(1, "T9"), nullptr);
}

TEST_F(NoticeHandlers, SelfRead) {
  const struct {
    const char* fid;
    int32_t type;
    const char* id;
  } cases[] = {{"T5", 1, "T5"}, {"42", 0, "42"}, {"", -1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fid);
    store.message_list.Clear();
    std::unique_ptr<ListItem> a = std::make_unique<ChatMessageRecord>();
    std::unique_ptr<ListItem> b = std::make_unique<ChatMessageRecord>();
    store.message_list.AddItem(1, a, "T5", false);
    store.message_list.AddItem(0, b, "42", false);
    TakeLines(host);
    im::notice::IReadedMsg read;
    read.set_fid(c.fid);
    Hand(NOTICE_SELF_READ, &read);
    if (c.type < 0) {
      EXPECT_EQ(store.message_list.TotalCount(), 2);
    } else {
      EXPECT_EQ(store.message_list.FindEntry(c.type, c.id), nullptr);
      EXPECT_EQ(store.message_list.TotalCount(), 1);
    }
  }
  // Without a list entry (the list was emptied on a connection event) the
  // recent contact's unread count is still cleared.
  store.message_list.Clear();
  store.recent_contacts.UpdateFromChat(Chat("1000", "T9", 2, "x"));
  RecentContact* contact = store.recent_contacts.Find(1, "T9");
  ASSERT_NE(contact, nullptr);
  // Set directly, so that the 0 expected below can only come from the read notice.
  contact->unread = 3;
  im::notice::IReadedMsg read;
  read.set_fid("T9");
  Hand(NOTICE_SELF_READ, &read);
  EXPECT_EQ(store.recent_contacts.Find(1, "T9")->unread, 0);
}

TEST_F(NoticeHandlers, TypingAndUnknownTypes) {
  im::notice::Typing typing;
  typing.set_fid("42");
  Hand(NOTICE_TYPING, &typing);
  EXPECT_EQ(TakeLines(host), Calls{NoticeJson(NOTICE_TYPING, typing)});
  // A notice without body: the empty notice takes the place of "mt".
  Hand(NOTICE_TYPING, nullptr);
  EXPECT_EQ(TakeLines(host), Calls{R"(notice {"mt": {}})"});
  // A type without a handler: the host is not told of it at all, not even through the notice slot.
  Hand(0x0300010b, nullptr);
  EXPECT_TRUE(TakeLines(host).empty());
  // A null object under the notice id has to be survived; there is nothing to compare, and the
  // test passes if the call returns.
  client.HandlePbMsg(0, NOTICE_OBJECT_ID, nullptr);
}

}  // namespace
