/*
 * Covers the notice items from JSON payload to displayed text. Each parser reads a payload into an
 * existing item: members that are present overwrite their fields, absent or null ones leave them,
 * and a refused payload changes nothing. Which JSON types a member accepts differs between the
 * notice kinds. Text is held in the ANSI code page, so the checks convert between it and the UTF-8
 * literals.
 */
#include "store/notice_items.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// Item fields hold ANSI text while the literals here are UTF-8, so input must be converted before
// it is stored.
std::string Gbk(const char* utf8) { return Utf8ToAnsi(utf8); }

TEST(NoticeItems, NewItems) {
  // New items start with a nonzero type, which a payload without "t" therefore keeps.
  EXPECT_EQ(FriendVerifyItem().t, 1);
  EXPECT_EQ(SystemNoticeItem().t, 52);
  CommunityNoticeItem c;
  c.tid = 3;
  c.subject = "s";
  c.Clear();
  EXPECT_EQ(c.tid, 0);
  EXPECT_EQ(c.subject, "");
  AffairsNoticeItem a;
  a.apply_id = 9;
  a.Clear();
  EXPECT_EQ(a.apply_id, 0);
}

TEST(NoticeItems, FriendRequestText) {
  const struct {
    const char* name;
    int t;
    const char* message;
    const char* text;  // UTF-8
  } cases[] = {
      {"", 1, "hello", "hello"},
      {"", 5, "", ""},
      {"Li", 1, "", "Li请求添加你为好友"},
      {"Li", 1, "hi", "Li请求添加你为好友  留言：hi"},
      {"Li", 4, "", "Li同意了你的好友请求"},
      {"Li", 5, "busy", "Li拒绝了你的好友请求  拒绝理由：busy"},
      {"Li", 10, "", "Li你们已经成为好友"},
      {"Li", 3, "", "Li"},
      {"Li", 3, "m", "Li  留言：m"},
  };
  for (const auto& c : cases) {
    FriendVerifyItem item;
    item.from_name = Gbk(c.name);
    item.t = c.t;
    item.message = Gbk(c.message);
    // Without a name the result is the bare message, whatever the type. With a name, the type
    // picks the phrase and a nonempty message follows under a label, which for type 5 is the
    // reason for refusal. Type 3 has no phrase, so "Li" and "m" are joined by the label alone.
    EXPECT_EQ(AnsiToUtf8(FriendRequestNoticeText(item)), c.text) << c.name << " " << c.t;
  }
}

TEST(NoticeItems, CommunityAlertText) {
  CommunityNoticeItem c;
  c.message = "m";
  EXPECT_EQ(c.AlertText(), "m");
  c.subject = "s";
  // The colon appears only when there is a subject to put after it.
  EXPECT_EQ(c.AlertText(), "m:s");
}

TEST(NoticeItems, FriendPayloadMembers) {
  FriendVerifyItem item;
  ASSERT_TRUE(ParseFriendNoticeJson(
      item, R"({"message":"你好","from_id":"77x","from_name":12345,"notice_id":true,)"
            R"("send_time":"1700000000","t":5})"));
  EXPECT_EQ(AnsiToUtf8(item.message), "你好");
  // Text is read up to the first character that is not a digit, so "77x" gives 77. In the same
  // payload the number 12345 becomes a name and true becomes 1.
  EXPECT_EQ(item.from_id, 77);
  EXPECT_EQ(item.from_name, "12345");
  EXPECT_EQ(item.notice_id, 1);
  EXPECT_EQ(item.send_time, 1700000000);
  EXPECT_EQ(item.t, 5);

  // Absent and null members leave their fields.
  ASSERT_TRUE(ParseFriendNoticeJson(item, R"({"message":null,"from_id":"abc"})"));
  EXPECT_EQ(AnsiToUtf8(item.message), "你好");
  // Text without leading digits still counts as present, so "abc" replaces the earlier 77 with 0
  // instead of leaving it.
  EXPECT_EQ(item.from_id, 0);
  EXPECT_EQ(item.send_time, 1700000000);
}

TEST(NoticeItems, NumberOrDecimalText) {
  SystemNoticeItem as_number, as_text;
  ASSERT_TRUE(ParseSystemNoticeJson(as_number, R"({"send_time":1600000000,"message":true})"));
  // The leading blank is skipped, so both forms give the same time.
  ASSERT_TRUE(ParseSystemNoticeJson(as_text, R"({"send_time":" 1600000000"})"));
  EXPECT_EQ(as_number.send_time, 1600000000);
  EXPECT_EQ(as_text.send_time, 1600000000);
  EXPECT_EQ(as_number.message, "true");
  EXPECT_EQ(as_number.t, 52);
}

TEST(NoticeItems, RefusedPayloadsLeaveTheItem) {
  const char* refused[] = {
      "",
      "not json",
      "[1,2]",
      "\"text\"",
      R"({"message":"a"} extra)",
      R"({"message":"a",)",
      R"({"message":["a"]})",
      R"({"message":5})",
      R"({"send_time":{"n":1}})",
      R"({"send_time":1.5})",
      R"({"send_time":99999999999})",
      R"({"t":"5"})",
      R"({"t":true})",
      R"({"message":"changed","t":"5"})",  // a bad member after a good one
  };
  for (const char* json : refused) {
    SystemNoticeItem item;
    item.message = "kept";
    item.send_time = 7;
    // The fields must be written only once the whole payload has been accepted. In the last case
    // "changed" reads well, but the text in "t" refuses the payload and "kept" has to remain. The
    // time 99999999999 is refused because it exceeds the 32-bit maximum of 2147483647.
    EXPECT_FALSE(ParseSystemNoticeJson(item, json)) << json;
    EXPECT_EQ(item.message, "kept") << json;
    EXPECT_EQ(item.send_time, 7) << json;
    EXPECT_EQ(item.t, 52) << json;
  }
  // Deep nesting is refused, not thrown.
  std::string deep(100000, '[');
  SystemNoticeItem item;
  EXPECT_FALSE(ParseSystemNoticeJson(item, "{\"message\":" + deep));
}

TEST(NoticeItems, CommunityAndAffairsPayloads) {
  CommunityNoticeItem c;
  ASSERT_TRUE(ParseCommunityNoticeJson(
      c, R"({"message":"m","from_id":1,"unread":"2","_qid":3,"tid":"44","uqd":"u","content":"c",)"
         R"("subject":"s","gp_name":"g","notice_id":5,"body_message":"b","action":"a",)"
         R"("user_face":"f","user_name":678,"category":9,"send_time":10})"));
  EXPECT_EQ(c.tid, 44);
  EXPECT_EQ(c.unread, 2);
  // This kind of notice takes a number as the user name and stores it as text, but refuses one for
  // the face.
  EXPECT_EQ(c.user_name, "678");
  EXPECT_EQ(c.category, 9);
  EXPECT_EQ(c.send_time, 10);
  EXPECT_EQ(c.AlertText(), "m:s");
  EXPECT_FALSE(ParseCommunityNoticeJson(c, R"({"user_face":1})"));

  AffairsNoticeItem a;
  ASSERT_TRUE(ParseAffairsNoticeJson(
      a, R"({"user_id":"12","user_name":"n","user_face":"f","gp_name":"g","avatar":"v","pid":3,)"
         R"("subject":"s","status":4,"content":"c","task_id":5,"priority":6,"send_time":7,)"
         R"("message":"m","gid":8,"report_id":9,"apply_id":10})"));
  EXPECT_EQ(a.user_id, 12);
  EXPECT_EQ(a.avatar, "v");
  EXPECT_EQ(a.priority, 6);
  EXPECT_EQ(a.apply_id, 10);
  // A name that is all digits is a number only where the payload allows it.
  EXPECT_FALSE(ParseAffairsNoticeJson(a, R"({"user_name":12})"));
  // The refused payload leaves the name from the parse before it.
  EXPECT_EQ(a.user_name, "n");
}

}  // namespace
