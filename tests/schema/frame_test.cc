// The three frames on the wire, byte for byte, built and read through the
// generated classes the way the command and notice code uses them.

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "im/im_chat.pb.h"
#include "msg/msg_authentication.pb.h"
#include "msg/msg_chat.pb.h"
#include "pb_msg_notice_frame.pb.h"
#include "pb_protocol_frame.pb.h"

namespace {

using zl_test::FromHex;
using zl_test::ToHex;

PB_Protocol_Frame::RequestProtocolFrame RequestFrame(int cmd_key) {
  PB_Protocol_Frame::RequestProtocolFrame frame;
  frame.set_cmd_key(cmd_key);
  frame.set_ver(4.1f);
  frame.set_fc(5);
  return frame;
}

TEST(Frame, SignoutHasNoData) {
  EXPECT_EQ(ToHex(RequestFrame(1).SerializeAsString()), "08 01 15 33 33 83 40 18 05");
}

// cmd_key 0 is set, so it is written though it equals the default; the
// request without fields still makes data present and empty.
TEST(Frame, SigninWithEmptyRequest) {
  PB_Protocol_Frame::RequestProtocolFrame frame = RequestFrame(0);
  Msg_Authentication::SigninRequest request;
  frame.set_data(request.SerializeAsString());
  EXPECT_EQ(ToHex(frame.SerializeAsString()), "08 00 15 33 33 83 40 18 05 22 00");
}

TEST(Frame, SendmsgCarriesTheRequest) {
  msg::chat::SendRequest request;
  request.mutable_body()->set_b("hi");  // set before to_id: the wire order is by number
  request.set_to_id("42");
  const std::string body = request.SerializeAsString();
  EXPECT_EQ(ToHex(body), "12 02 34 32 22 04 0a 02 68 69");

  PB_Protocol_Frame::RequestProtocolFrame frame = RequestFrame(0x01000101);
  frame.set_data(body);
  EXPECT_EQ(ToHex(frame.SerializeAsString()), "08 81 82 80 08 15 33 33 83 40 18 05 22 0a " + ToHex(body));
}

TEST(Frame, PushedChat) {
  im::chat::Chat chat;
  chat.set_from_id("7");
  Message_Notice_Frame::MessageNoticeFrame frame;
  frame.set_mt(0x03000000);
  frame.set_body(chat.SerializeAsString());
  EXPECT_EQ(ToHex(frame.SerializeAsString()), "08 80 80 80 18 12 03 0a 01 37");

  Message_Notice_Frame::MessageNoticeFrame read;
  ASSERT_TRUE(read.ParseFromString(FromHex("08 80 80 80 18 12 03 0a 01 37")));
  im::chat::Chat read_chat;
  ASSERT_TRUE(read_chat.ParseFromString(read.body()));
  EXPECT_EQ(read_chat.from_id(), "7");
  // A chat without message reads the empty default body.
  EXPECT_FALSE(read_chat.has_message());
  EXPECT_EQ(read_chat.message().ByteSizeLong(), 0u);
}

TEST(Frame, VerReadsBackAsTheNearestFloat) {
  PB_Protocol_Frame::RequestProtocolFrame frame;
  ASSERT_TRUE(frame.ParseFromString(FromHex("15 33 33 83 40")));
  ASSERT_TRUE(frame.has_ver());
  EXPECT_EQ(static_cast<double>(frame.ver()), 4.0999999046325684);
}

// data present with length 0 counts as data; the typed response parsed from
// it has nothing set.
TEST(Frame, ResponseWithEmptyData) {
  PB_Protocol_Frame::ResponseProtocolFrame frame;
  ASSERT_TRUE(frame.ParseFromString(FromHex("08 01 22 00")));
  EXPECT_TRUE(frame.state());
  ASSERT_TRUE(frame.has_data());
  msg::chat::SendResponse response;
  ASSERT_TRUE(response.ParseFromString(frame.data()));
  EXPECT_FALSE(response.has_mid());
  EXPECT_FALSE(response.has_time());

  PB_Protocol_Frame::ResponseProtocolFrame without;
  ASSERT_TRUE(without.ParseFromString(FromHex("08 01")));
  EXPECT_FALSE(without.has_data());
}

// A cut-off body reports failure and keeps what was read before the fault.
TEST(Frame, TruncatedBodyKeepsWhatWasRead) {
  PB_Protocol_Frame::ResponseProtocolFrame frame;
  EXPECT_FALSE(frame.ParseFromString(FromHex("08 01 10 07 1a 05 6f 6b")));
  EXPECT_TRUE(frame.state());
  EXPECT_EQ(frame.code(), 7);
}

}  // namespace
