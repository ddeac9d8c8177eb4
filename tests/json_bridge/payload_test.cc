/*
 * Checks MessageToJsonWithPayload, which writes a frame as JSON but puts a second, typed message
 * where the frame's last set member would stand. Frames are filled with the serialized payload in
 * their bytes field, then converted with the same payload passed separately. The plain
 * MessageToJson output serves as the contrast: it has no spaces, while the payload form puts one
 * after each colon and comma. The last test also feeds the compact form to JsonToMessage to prove
 * that nothing is lost.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"
#include "msg/msg_chat.pb.h"
#include "pb_msg_notice_frame.pb.h"
#include "pb_protocol_frame.pb.h"
#include "sample_messages.h"

namespace {

using Frame = PB_Protocol_Frame::ResponseProtocolFrame;

// Bit flags, so one int selects which members a case sets. Their order follows the order in which
// the members are written.
enum Member { kState = 1, kCode = 2, kMessage = 4, kData = 8 };

// The typed payload stands in place of the last member the server set;
// without a payload the frame's data is Base64.
TEST(Payload, TakesThePlaceOfTheLastSetMember) {
  struct Case {
    int members;
    const char* compact;
    const char* with_payload;
  };
  // The sixteen rows are the sixteen combinations of four flags. With kState | kCode, state stays
  // as it is and code gives way to the payload; with no member set there is nothing to replace,
  // and the payload is left out. CgJtNxAH is Base64 for the bytes 0a 02 6d 37 10 07: field 1
  // holding the two characters m7, then field 2 holding 7.
  const Case cases[] = {
      {0,
       "{}",
       "{}"},
      {kState,
       "{\"state\":false}",
       "{\"state\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kCode,
       "{\"code\":0}",
       "{\"code\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kCode,
       "{\"state\":false,\"code\":0}",
       "{\"state\": false, \"code\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kMessage,
       "{\"message\":\"ok\"}",
       "{\"message\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kMessage,
       "{\"state\":false,\"message\":\"ok\"}",
       "{\"state\": false, \"message\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kCode | kMessage,
       "{\"code\":0,\"message\":\"ok\"}",
       "{\"code\": 0, \"message\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kCode | kMessage,
       "{\"state\":false,\"code\":0,\"message\":\"ok\"}",
       "{\"state\": false, \"code\": 0, \"message\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kData,
       "{\"data\":\"CgJtNxAH\"}",
       "{\"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kData,
       "{\"state\":false,\"data\":\"CgJtNxAH\"}",
       "{\"state\": false, \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kCode | kData,
       "{\"code\":0,\"data\":\"CgJtNxAH\"}",
       "{\"code\": 0, \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kCode | kData,
       "{\"state\":false,\"code\":0,\"data\":\"CgJtNxAH\"}",
       "{\"state\": false, \"code\": 0, \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kMessage | kData,
       "{\"message\":\"ok\",\"data\":\"CgJtNxAH\"}",
       "{\"message\": \"ok\", \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kMessage | kData,
       "{\"state\":false,\"message\":\"ok\",\"data\":\"CgJtNxAH\"}",
       "{\"state\": false, \"message\": \"ok\", \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kCode | kMessage | kData,
       "{\"code\":0,\"message\":\"ok\",\"data\":\"CgJtNxAH\"}",
       "{\"code\": 0, \"message\": \"ok\", \"data\": {\"mid\": \"m7\", \"time\": 7}}"},
      {kState | kCode | kMessage | kData,
       "{\"state\":false,\"code\":0,\"message\":\"ok\",\"data\":\"CgJtNxAH\"}",
       "{\"state\": false, \"code\": 0, \"message\": \"ok\", "
       "\"data\": {\"mid\": \"m7\", \"time\": 7}}"},
  };
  msg::chat::SendResponse payload;
  payload.set_mid("m7");
  payload.set_time(7);
  for (const auto& c : cases) {
    Frame frame;
    // false and 0 are the types' zero values, yet setting them marks the member as present, so it
    // is written and can be the one replaced.
    if (c.members & kState) frame.set_state(false);
    if (c.members & kCode) frame.set_code(0);
    if (c.members & kMessage) frame.set_message("ok");
    if (c.members & kData) frame.set_data(payload.SerializeAsString());
    EXPECT_EQ(MessageToJson(frame), c.compact);
    EXPECT_EQ(MessageToJsonWithPayload(frame, payload), c.with_payload);
  }
}

TEST(Payload, ReplacesAnyKindOfField) {
  msg::chat::SendResponse empty;
  Frame frame;
  frame.set_state(true);
  frame.set_data("");
  // An empty data string still counts as the last set member, and a payload with nothing set is
  // written as an empty object.
  EXPECT_EQ(MessageToJsonWithPayload(frame, empty), "{\"state\": true, \"data\": {}}");

  // A repeated last field gets the payload object, not an array.
  bridge_test::Kinds kinds;
  kinds.set_i32(1);
  // Two elements are added so that the expected text shows the whole array giving way to one
  // object, not just its last element.
  kinds.add_r_inner()->set_id(2);
  kinds.add_r_inner();
  bridge_test::Inner payload;
  payload.add_ids(3);
  payload.add_ids(4);
  payload.set_name("\xe4\xb8\xad/");
  // Name comes before ids although it was set after them. The Chinese character stays as raw UTF-8
  // and the slash is not escaped.
  EXPECT_EQ(MessageToJsonWithPayload(kinds, payload),
            "{\"i32\": 1, \"r_inner\": {\"name\": \"\xe4\xb8\xad/\", \"ids\": [3, 4]}}");
}

// A pushed chat: the typed notice stands under "body".
TEST(Payload, PushedChatStandsUnderBody) {
  im::chat::Chat chat;
  chat.set_from_id("2000001");
  chat.set_from_time(1735300000123);
  chat.mutable_message()->set_b("hi \xe4\xbd\xa0/");
  chat.mutable_message()->add_n()->add_id(5);
  Message_Notice_Frame::MessageNoticeFrame frame;
  // 0x03000000 is 3 * 16777216, which the JSON shows in decimal as 50331648.
  frame.set_mt(0x03000000);
  frame.set_body(chat.SerializeAsString());
  // The 64-bit time is written as a bare number, not as a string. A repeated field with one
  // element is still an array, as "id": [5] shows.
  EXPECT_EQ(MessageToJsonWithPayload(frame, chat),
            "{\"mt\": 50331648, \"body\": {\"from_id\": \"2000001\", \"from_time\": 1735300000123, "
            "\"message\": {\"b\": \"hi \xe4\xbd\xa0/\", \"n\": [{\"id\": [5]}]}}}");
}

// The host's result text for a friend-list page carries every friend, and
// the compact form converts back to the same message.
TEST(Payload, FriendListPageRoundTrips) {
  my::myfriend::FriendListResponse page = SampleFriendList(100);
  Frame frame;
  frame.set_state(true);
  frame.set_code(0);
  frame.set_data(page.SerializeAsString());
  std::string result = MessageToJsonWithPayload(frame, page);
  // The head depends on the values SampleFriendList gives friend 0: id 2000000, group 0 and a
  // nickname ending in 0. A change to that function has to be matched here and in the tail.
  const std::string head =
      "{\"state\": true, \"code\": 0, \"data\": {\"data\": [{\"user_id\": 2000000, "
      "\"group_id\": 0, \"nick_name\": \"\xe5\xa5\xbd\xe5\x8f\x8b 0\", ";
  // These are the values of friend 99: day 1 + 99 % 28 = 16, is_vip 99 % 2 = 1, and is_forever 0
  // because 99 is not a multiple of 5.
  const std::string tail =
      "\"birthday\": \"1990-01-16\", \"is_vip\": 1, \"is_global_vip\": 0, "
      "\"is_forever\": 0, \"is_liang\": 0}], \"count\": 100, \"stime\": 1735300000}}";
  EXPECT_EQ(result.substr(0, head.size()), head);
  // This has to stop the test when the result is too short: the subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(result.size(), tail.size());
  EXPECT_EQ(result.substr(result.size() - tail.size()), tail);

  std::string json = MessageToJson(page);
  my::myfriend::FriendListResponse back;
  JsonToMessage(json.data(), &back, json.size());
  // Comparing the serialized bytes covers the fields of all 100 friends at once, including the
  // quotes and the newline in desc that JSON has to escape.
  EXPECT_EQ(back.SerializeAsString(), page.SerializeAsString());
}

}  // namespace
