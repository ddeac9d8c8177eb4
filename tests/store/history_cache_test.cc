/*
 * Loads a history cache with pages, pushed chats, sent messages, read notices and removals, then
 * checks what it keeps and what it answers. A conversation has the server's count beside its
 * messages, which are ordered by the number in their ids and not by the id text. Only a page asked
 * for with start -1 or -2 and holding rows creates a conversation here; the other events change
 * one that is already cached, so the tests load a page first. Stored state is read through Find,
 * and paging is judged from the JSON answer, reduced to its start and id numbers.
 */
#include "store/history_cache.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "base/text.h"
#include "im/im_chat.pb.h"
#include "im/im_notice.pb.h"
#include "msg/msg_chat.pb.h"
#include "msg/msg_chat_history.pb.h"

namespace {

// The tests also write this id as the text "1000" in to_id and in pushed chats, so both forms must
// change together.
constexpr int32_t kOwnId = 1000;

// The number is read after the first dot, or from the whole text when there is no dot, and stops
// at the first character that cannot belong to it: "1.2.3" gives 2. Ids without a readable number
// give 0 and therefore compare as equal.
TEST(MessageIdLess, Numbers) {
  const struct {
    const char* mid;
    int64_t number;
  } cases[] = {
      {"99.5", 5},   {"1.12", 12}, {"12", 12},  {"abc", 0},       {"7.x", 0},
      {"1.2.3", 2},  {"a.-4", -4}, {"", 0},     {".", 0},         {"5.", 0},
      {"a. 7", 7},
      // The whole 64-bit range, beyond the int range both ways.
      {"a.2147483648", 2147483648},
      {"a.3000000001", 3000000001},
      {"a.-2147483649", -2147483649},
      {"a.9223372036854775807", INT64_MAX},
      {"a.-9223372036854775808", INT64_MIN},
      {"a.99999999999999999999", INT64_MAX},  // beyond 64 bits: the end of the range
  };
  for (const auto& c : cases) EXPECT_EQ(MessageIdNumber(c.mid), c.number) << c.mid;
  MessageIdLess less;
  // 5 is below 12, although as text "99.5" sorts after "1.12".
  EXPECT_TRUE(less("99.5", "1.12"));
  EXPECT_FALSE(less("1.12", "99.5"));
  EXPECT_TRUE(less("a.3000000001", "a.3000000002"));
  EXPECT_FALSE(less("a.3000000002", "a.3000000001"));
  // The step across the int limit: a number cut to 32 bits would turn 2147483648 negative and
  // reverse this order.
  EXPECT_TRUE(less("a.2147483647", "a.2147483648"));
  // Same number: the same message either way round.
  EXPECT_FALSE(less("abc", "7.x"));
  EXPECT_FALSE(less("7.x", "abc"));
}

// Type 2 asks for a round table named by to_id. The type 1 requests below leave to_id empty, so
// the friend's key has to come from the rows.
msg::chat_history::ListRequest PageRequest(int32_t type, int32_t start, const std::string& to_id = "") {
  msg::chat_history::ListRequest request;
  request.set_type(type);
  request.set_to_id(to_id);
  request.set_start(start);
  return request;
}

// Gives each test an empty cache for own user 1000, with helpers that feed round tables and
// summarise the state.
class HistoryCacheTest : public ::testing::Test {
 protected:
  HistoryCacheTest() : cache_(&own_id_) {}

  // A last-page result for round table `tid` with rows of ids first..last
  // ("m.<n>") and the server's count.
  void Page(const std::string& tid, int first, int last, int32_t count, int32_t start = -1) {
    msg::chat_history::ListRequest request = PageRequest(2, start, tid);
    msg::chat_history::ListResponse response;
    response.set_count(count);
    for (int i = first; i <= last; ++i) {
      auto* row = response.add_data();
      row->set_mid("m." + std::to_string(i));
      row->set_from_id(7);
      row->set_to_id(tid);
      row->set_send_time(i);
    }
    cache_.AddHistoryPage(request, response);
  }

  // Sends a type 2 chat for the same "m.<n>" ids that Page uses, so a push can either repeat a row
  // of a page or add a new one.
  void Push(const std::string& tid, int n, const char* text = "pushed") {
    im::chat::Chat chat;
    chat.set_from_id("7");
    chat.set_to_id(tid);
    chat.set_to_type(2);
    chat.set_mid("m." + std::to_string(n));
    chat.set_from_time(int64_t{1700000000123});
    chat.mutable_message()->set_b(text);
    cache_.AddChatMessage(chat);
  }

  // An absent conversation gives 0, just like an emptied one; tests that need the difference
  // compare Find with nullptr.
  size_t Size(const std::string& key) const {
    const HistoryConversation* c = cache_.Find(key);
    return c != nullptr ? c->messages.size() : 0;
  }
  // Needs a cached conversation, since the result of Find is dereferenced directly; LowestId needs
  // at least one message as well.
  int32_t Count(const std::string& key) const { return cache_.Find(key)->count; }
  int64_t LowestId(const std::string& key) const {
    return MessageIdNumber(cache_.Find(key)->messages.begin()->first);
  }

  // The answer's "start" and the numbers of its records; "none" when the
  // cache does not answer.
  std::string Answer(const std::string& key, int32_t start, int32_t limit) const {
    std::string json;
    if (!cache_.HistoryListToJson(key, start, limit, &json)) return "none";
    Json::Value root;
    std::istringstream in(json);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    const Json::Value& data = root["data"];
    std::string out = "start " + std::to_string(data["start"].asInt()) + ":";
    // When the inner "data" is absent this loop runs zero times, so an answer without records
    // becomes "start 0:" and stays distinct from "none".
    for (const auto& row : data["data"]) {
      out += " " + std::to_string(MessageIdNumber(row["mid"].asString()));
    }
    return out;
  }

  // Declared before cache_, which is given its address, so the id is initialised first and
  // outlives the cache.
  int32_t own_id_ = kOwnId;
  HistoryCache cache_;
};

TEST_F(HistoryCacheTest, PagesCreateConversationsUpToTheLimit) {
  // A page fills up to 81 messages and the rest of its rows are left out: 1 to 81 stay and 82 to
  // 100 do not. The count is still the server's 500.
  Page("T1", 1, 100, 500);
  EXPECT_EQ(Size("T1"), 81u);
  EXPECT_EQ(LowestId("T1"), 1);
  EXPECT_EQ(MessageIdNumber(cache_.Find("T1")->messages.rbegin()->first), 81);
  EXPECT_EQ(Count("T1"), 500);

  // A page of another start, or one without rows, creates nothing.
  Page("T2", 1, 5, 5, 0);
  // first is above last, so the response has a count but no rows.
  Page("T3", 1, 0, 5);
  EXPECT_EQ(cache_.Find("T2"), nullptr);
  EXPECT_EQ(cache_.Find("T3"), nullptr);
  Page("T4", 1, 5, 5, -2);
  EXPECT_EQ(Size("T4"), 5u);

  // A page again over the same rows replaces them; the count follows it.
  Page("T4", 3, 6, 9);
  // Rows 3, 4 and 5 replace cached ones and only 6 is new, so 5 messages become 6.
  EXPECT_EQ(Size("T4"), 6u);
  EXPECT_EQ(Count("T4"), 9);
}

// Ids whose numbers lie beyond the int range are different messages in
// their own order, whether a page or a push brings them.
TEST_F(HistoryCacheTest, IdsBeyondTheIntRangeStayApart) {
  msg::chat_history::ListRequest request = PageRequest(2, -1, "T1");
  msg::chat_history::ListResponse response;
  response.set_count(5);
  for (const char* mid : {"a.9223372036854775807", "a.3000000002", "a.3000000001", "a.2147483648",
                          "a.2147483647"}) {
    auto* row = response.add_data();
    row->set_mid(mid);
    row->set_to_id("T1");
  }
  // The rows arrive from highest to lowest, so the ascending answer below comes from the map's
  // order and not from arrival.
  cache_.AddHistoryPage(request, response);
  EXPECT_EQ(Size("T1"), 5u);
  EXPECT_EQ(Answer("T1", -1, 20),
            "start 0: 2147483647 2147483648 3000000001 3000000002 9223372036854775807");

  im::chat::Chat chat;
  chat.set_from_id("7");
  chat.set_to_id("T1");
  chat.set_to_type(2);
  chat.set_mid("a.3000000003");
  cache_.AddChatMessage(chat);
  EXPECT_EQ(Size("T1"), 6u);
  EXPECT_EQ(Count("T1"), 6);
  // The pushed id is new but not the highest, so it goes in before the last message.
  EXPECT_EQ(cache_.Find("T1")->messages.rbegin()->first, "a.9223372036854775807");
  // With start -2 the answer is the last 2 of 6 counted messages, hence start 6 - 2 = 4.
  EXPECT_EQ(Answer("T1", -2, 2), "start 4: 3000000003 9223372036854775807");
}

TEST_F(HistoryCacheTest, OneToOneKeys) {
  msg::chat_history::ListRequest request = PageRequest(1, -1);
  msg::chat_history::ListResponse response;
  response.set_count(2);
  auto* theirs = response.add_data();
  theirs->set_mid("a.1");
  theirs->set_from_id(42);
  theirs->set_to_id("1000");
  auto* mine = response.add_data();
  mine->set_mid("a.2");
  mine->set_from_id(kOwnId);
  mine->set_to_id("42");
  cache_.AddHistoryPage(request, response);
  // Both rows belong to the other party: the first by its from_id 42, the second, sent by the own
  // user, by its to_id.
  EXPECT_EQ(Size("42"), 2u);

  // A pushed chat from the friend, and one the own user sent elsewhere.
  im::chat::Chat chat;
  chat.set_from_id("42");
  chat.set_to_id("1000");
  chat.set_to_type(1);
  chat.set_mid("a.3");
  cache_.AddChatMessage(chat);
  // The same rule for pushes: a chat from the own id is filed under its receiver, so nothing
  // appears under "1000".
  chat.set_from_id("1000");
  chat.set_to_id("42");
  chat.set_mid("a.4");
  cache_.AddChatMessage(chat);
  EXPECT_EQ(Size("42"), 4u);
  EXPECT_EQ(Count("42"), 4);
  EXPECT_EQ(cache_.Find("1000"), nullptr);
}

TEST_F(HistoryCacheTest, PushedAndSentMessagesJoinCachedConversations) {
  Page("T1", 1, 81, 81);
  Page("T2", 1, 80, 80);
  // T1 is full at 81, so the new message pushes out the lowest id, m.1, while the count still
  // grows to 82. T2 has room for one more and loses nothing.
  Push("T1", 200);
  EXPECT_EQ(Size("T1"), 81u);
  EXPECT_EQ(LowestId("T1"), 2);
  EXPECT_EQ(Count("T1"), 82);
  Push("T2", 200);
  EXPECT_EQ(Size("T2"), 81u);
  EXPECT_EQ(LowestId("T2"), 1);

  const ChatMessageRecord& pushed = *cache_.Find("T1")->messages.find("m.200")->second;
  // The pushed time is in milliseconds and the record keeps whole seconds: 1700000000123 becomes
  // 1700000000.
  EXPECT_EQ(pushed.send_time, 1700000000);
  EXPECT_EQ(pushed.from_id, 7);
  EXPECT_EQ(pushed.to_type, 2);
  ASSERT_EQ(pushed.segments.size(), 1u);

  // Never cached: nothing is created.
  Push("T9", 1);
  msg::chat::SendRequest request;
  request.set_to_id("T9");
  request.mutable_body()->set_b("sent");
  msg::chat::SendResponse response;
  response.set_mid("m.300");
  response.set_time(1234);
  cache_.AddSentMessage(request, response);
  EXPECT_EQ(cache_.Find("T9"), nullptr);

  request.set_to_id("T1");
  // The record joins both halves of the exchange: receiver and body from the request, id and time
  // from the response, and the own id as sender.
  cache_.AddSentMessage(request, response);
  const ChatMessageRecord& sent = *cache_.Find("T1")->messages.find("m.300")->second;
  EXPECT_EQ(sent.from_id, kOwnId);
  EXPECT_EQ(sent.to_id, "T1");
  EXPECT_EQ(sent.send_time, 1234);
  EXPECT_TRUE(sent.segments.empty());  // a sent message keeps its JSON only
  EXPECT_NE(sent.body.find("sent"), std::string::npos);
  EXPECT_EQ(Size("T1"), 81u);
  EXPECT_EQ(Count("T1"), 83);
}

TEST_F(HistoryCacheTest, ACachedIdIsReplacedNotCounted) {
  Page("T1", 1, 81, 81);
  // Replacing an id leaves the count alone and pushes nothing out, even though the conversation is
  // full.
  Push("T1", 40, "again");  // an id the page already brought
  EXPECT_EQ(Count("T1"), 81);
  EXPECT_EQ(Size("T1"), 81u);
  EXPECT_EQ(LowestId("T1"), 1);
  const ChatMessageRecord& r = *cache_.Find("T1")->messages.find("m.40")->second;
  EXPECT_EQ(std::get<std::string>(r.segments[0].payload), "again");

  Push("T1", 100);
  // The first push of m.100 counts and drops m.1; the second finds the id cached and changes
  // neither number.
  Push("T1", 100);
  EXPECT_EQ(Count("T1"), 82);
  EXPECT_EQ(LowestId("T1"), 2);
}

// Start -1 asks for the last page on a grid of limit: 45 counted with limit 20 gives start 40 and
// 5 records, while 40 gives start 20 and a full page. Start -2 asks for the last limit messages,
// from count - limit but not below 0: 45 - 20 = 25. The start follows the server's count, whereas
// the records come from the end of what is cached, so 100 counted and 81 cached with limit 3 gives
// start 97 and ids 79 to 81.
TEST_F(HistoryCacheTest, PageArithmetic) {
  const struct {
    int32_t count;   // the server's count
    int cached;      // rows m.1 .. m.<cached>
    int32_t start;
    int32_t limit;
    const char* answer;
  } cases[] = {
      {45, 45, -1, 20, "start 40: 41 42 43 44 45"},
      {45, 45, -2, 20, "start 25: 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45"},
      {40, 40, -1, 20, "start 20: 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40"},
      {5, 5, -1, 20, "start 0: 1 2 3 4 5"},
      {5, 5, -2, 20, "start 0: 1 2 3 4 5"},
      {5, 3, -1, 20, "start 0: 1 2 3"},          // fewer cached than counted
      {45, 3, -1, 20, "start 40: 1 2 3"},        // bounded by what is cached
      {100, 81, -2, 3, "start 97: 79 80 81"},
      {3, 10, -1, 2, "start 2: 10"},             // more cached than counted
      {0, 1, -1, 20, "start 0:"},                // nothing to give
      {45, 45, 5, 20, "none"},
      {45, 45, 0, 20, "none"},
      {45, 45, -1, -1, "none"},
      {45, 45, -1, 0, "none"},                   // a page size of 0 goes to the server
      {45, 45, -2, 0, "none"},
  };
  for (const auto& c : cases) {
    // Pages merge into a cached conversation, so without this the rows m.4 and m.5 of one case
    // would still be there in the next, which caches only 3.
    cache_.Clear();
    Page("T1", 1, c.cached, c.count);
    EXPECT_EQ(Answer("T1", c.start, c.limit), c.answer)
        << "count " << c.count << " start " << c.start << " limit " << c.limit;
  }
  EXPECT_EQ(Answer("", -1, 20), "none");
  EXPECT_EQ(Answer("T2", -1, 20), "none");
}

TEST_F(HistoryCacheTest, AnswerLine) {
  msg::chat_history::ListRequest request = PageRequest(2, -1);
  msg::chat_history::ListResponse response;
  response.set_count(1);
  auto* row = response.add_data();
  row->set_mid("9.1");
  row->set_from_id(7);
  row->set_to_id("T1");
  row->set_from_type(3);
  row->set_send_time(100);
  row->set_friend_read(1);
  row->set_read_time(101);
  row->set_read_count(2);
  cache_.AddHistoryPage(request, response);
  std::string json;
  ASSERT_TRUE(cache_.HistoryListToJson("T1", -1, 10, &json));
  // Compared as text to pin the key order, the single closing line feed, and the body, which is a
  // string holding JSON and reads "{}" for a row without one.
  EXPECT_EQ(json,
            "{\"code\":0,\"data\":{\"count\":1,\"data\":[{\"body\":\"{}\",\"friend_read\":1,"
            "\"from_id\":7,\"from_type\":3,\"mid\":\"9.1\",\"read_count\":2,\"read_time\":101,"
            "\"send_time\":100,\"to_id\":\"T1\"}],\"limit\":10,\"start\":0},\"message\":\"\","
            "\"state\":true}\n");

  // With no record chosen the inner "data" is absent.
  cache_.RemoveMessages("T1", {"0.1"}, false);
  // "0.1" removed the cached "9.1", because both have the number 1. The emptied conversation stays
  // cached and still answers, now with count 0.
  ASSERT_TRUE(cache_.HistoryListToJson("T1", -1, 10, &json));
  EXPECT_EQ(json,
            "{\"code\":0,\"data\":{\"count\":0,\"limit\":10,\"start\":0},\"message\":\"\","
            "\"state\":true}\n");
}

TEST_F(HistoryCacheTest, ReadNoticesAndRemovals) {
  msg::chat_history::ListRequest request = PageRequest(1, -2);
  msg::chat_history::ListResponse response;
  response.set_count(10);
  for (const char* mid : {"x.1", "x.2", "x.3"}) {
    auto* row = response.add_data();
    row->set_mid(mid);
    row->set_from_id(42);
  }
  cache_.AddHistoryPage(request, response);
  Page("T1", 1, 3, 3);

  im::notice::FriendReadedMsg read;
  read.set_fid(42);
  read.set_mid("y.2");  // the same number as x.2
  read.set_time(555);
  cache_.MarkFriendRead(read);
  read.set_mid("x.9");
  // Neither an uncached id nor, below, a friend without a conversation creates anything; both
  // notices are ignored.
  cache_.MarkFriendRead(read);
  read.set_fid(43);
  cache_.MarkFriendRead(read);
  const ChatMessageRecord& x2 = *cache_.Find("42")->messages.find("x.2")->second;
  EXPECT_EQ(x2.friend_read, 1);
  EXPECT_EQ(x2.read_time, 555);

  im::notice::GroupMemberReadedMsg group_read;
  group_read.set_tid("T1");
  group_read.set_mid("m.3");
  group_read.set_time(777);
  group_read.set_read_count(4);
  cache_.SetReadCount(group_read);
  group_read.set_tid("T7");
  cache_.SetReadCount(group_read);
  const ChatMessageRecord& m3 = *cache_.Find("T1")->messages.find("m.3")->second;
  EXPECT_EQ(m3.read_time, 777);
  EXPECT_EQ(m3.read_count, 4);

  // Only ids that are found lower the count: x.1 and x.3 take it from 10 to 8, and x.8 takes
  // nothing.
  cache_.RemoveMessages("42", {"x.1", "x.3", "x.8"}, false);
  EXPECT_EQ(Size("42"), 1u);
  EXPECT_EQ(Count("42"), 8);
  cache_.RemoveMessages("nobody", {"x.2"}, true);
  // With the flag set and no ids listed, the whole conversation goes, including the x.2 that was
  // left.
  cache_.RemoveMessages("42", {}, true);
  EXPECT_EQ(cache_.Find("42"), nullptr);
  EXPECT_EQ(Answer("42", -1, 20), "none");

  // A server count at either end of the range stays there.
  Page("T2", 1, 3, INT32_MAX);
  Push("T2", 4);
  EXPECT_EQ(Count("T2"), INT32_MAX);
  // The count stays at 2147483647 after the push, so start is 2147483647 - 2 = 2147483645, though
  // only 4 messages are cached.
  EXPECT_EQ(Answer("T2", -2, 2), "start 2147483645: 3 4");
  Page("T3", 1, 3, INT32_MIN);
  cache_.RemoveMessages("T3", {"m.1"}, false);
  EXPECT_EQ(Count("T3"), INT32_MIN);

  cache_.RemoveConversation("T1");
  EXPECT_EQ(cache_.Find("T1"), nullptr);
  // Cached anew so that Clear has a conversation to remove.
  Page("T1", 1, 3, 3);
  cache_.Clear();
  EXPECT_EQ(cache_.Find("T1"), nullptr);
}

}  // namespace
