// The senders: the signed-in gate, what they hand the session, the
// conversion-error box, and refusals that leave nothing behind.
#include "core/command_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/conversion_error_box.h"
#include "tests/core/client_fixture.h"

namespace {

std::vector<std::string> g_boxes;
void RecordBox(const std::string& text) { g_boxes.push_back(text); }

class SenderTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    g_boxes.clear();
    SetConversionBoxDisplay(RecordBox);
  }
  void TearDown() override {
    SetConversionBoxDisplay(nullptr);
    ClientTest::TearDown();
  }
  // Every row, each sent as the dispatcher or the first download would.
  std::vector<SendResult> SendEveryRow() {
    size_t count = 0;
    const CommandRow* rows = CommandRows(&count);
    std::vector<SendResult> results;
    for (size_t i = 0; i < count; ++i) {
      results.push_back(SendCommand(*client_, rows[i], "kw", "{}", "cb", 1, 2));
    }
    return results;
  }
};

TEST_F(SenderTest, SignedInGate) {
  Connect();
  // Signed out: only sign-in goes.
  size_t count = 0;
  const CommandRow* rows = CommandRows(&count);
  std::vector<SendResult> results = SendEveryRow();
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(results[i], rows[i].cmd_key == kCmdSignin ? SendResult::kSent : SendResult::kRefused);
  }
  EXPECT_EQ(PendingCommands(), 1u);
  // Signed in by its answer: sign-in is refused, sign-out goes and changes
  // no flag.
  HandBack(1);
  ASSERT_TRUE(store_.IsSignedIn());
  EXPECT_EQ(SendCommand(*client_, *FindCommandByKey(kCmdSignin), "signin", "{}", "", 0, 0), SendResult::kRefused);
  EXPECT_EQ(SendCommand(*client_, *FindCommandByKey(kCmdSignout), "signout", "not json", "", 0, 0),
            SendResult::kSent);
  EXPECT_TRUE(store_.IsSignedIn());
  EXPECT_EQ(SendGroupList(*client_, "group_list", "", "", 0, 0), SendResult::kSent);
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  std::vector<zl_peer::Received> requests = server_.Requests();
  EXPECT_EQ(requests[0].request.cmd_key(), kCmdSignin);
  EXPECT_EQ(requests[1].request.cmd_key(), kCmdSignout);
  EXPECT_FALSE(requests[1].request.has_data());
  EXPECT_EQ(requests[2].request.cmd_key(), kCmdGroupList);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SenderTest, ParametersThatDoNotConvertShowTheBoxAndSendNothing) {
  Connect();
  store_.own_user.online = true;
  const struct {
    int32_t cmd_key;
    const char* call_param;
    const char* box;
  } cases[] = {
      {0x01000101, "", "cmd[16777473] Load failed: '[' or '{' expected near end of file callback[cb] call_param[]"},
      {0x01000101, "{\"nope\":1}", "cmd[16777473] Unknown field: nope callback[cb] call_param[{\"nope\":1}]"},
      {kCmdFriendList, "{\"start\":\"0\"}",
       "cmd[33554963] start: Failed to unpack: Expected integer, got string callback[cb] call_param[{\"start\":\"0\"}]"},
      // Bytes go into the box unconverted.
      {0x01000101, "\xd6\xd0", "cmd[16777473] Load failed: unable to decode byte 0xd6 callback[cb] call_param[\xd6\xd0]"},
      {0x02000107, "{\"answer\":secret}",
       "cmd[33554695] Load failed: invalid token near '***' callback[cb] call_param[{\"answer\":***}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call_param);
    g_boxes.clear();
    EXPECT_EQ(SendCommand(*client_, *FindCommandByKey(c.cmd_key), "kw", c.call_param, "cb", 0, 0),
              SendResult::kRefused);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], c.box);
    EXPECT_EQ(PendingCommands(), 0u);
  }
  // Out of the seam: standard error and the log at level 2.
  SetConversionBoxDisplay(nullptr);
  testing::internal::CaptureStderr();
  SendCommand(*client_, *FindCommandByKey(0x01000101), "sendmsg", "[", "cb", 0, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.compare(0, 14, "cmd[16777473] "), 0) << err;
  EXPECT_NE(LogText().find("] cmd[16777473] "), std::string::npos);
  EXPECT_EQ(PendingCommands(), 0u);
}

// The session refuses at 77 pending; nothing of a refused command stays.
TEST_F(SenderTest, WithSeventySevenPendingEverySenderIsRefused) {
  Connect();
  SignIn();
  server_.SetDefaultHandler([](const zl_peer::Received&) { return zl_peer::Reply::With(zl_peer::Fault::kNoAnswer); });
  // Each of the 77 is taken: numbered and pending. Most are on the wire; a
  // burst can still find the connection's own queue full, which gives
  // "taken" (the command then times out), never "refused".
  size_t sent = 0;
  for (int i = 0; i < 77; ++i) {
    SendResult r = SendCommand(*client_, *FindCommandByKey(0x01000202), "set_read", "{}", "", 0, 0);
    ASSERT_NE(r, SendResult::kRefused) << i;
    sent += r == SendResult::kSent;
  }
  for (SendResult r : SendEveryRow()) EXPECT_EQ(r, SendResult::kRefused);
  store_.own_user.online = false;
  EXPECT_EQ(SendCommand(*client_, *FindCommandByKey(kCmdSignin), "signin", "{}", "", 0, 0), SendResult::kRefused);
  EXPECT_EQ(PendingCommands(), 77u);
  ASSERT_TRUE(server_.WaitForRequests(sent, 5000));
  EXPECT_EQ(server_.Requests().size(), sent);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SenderTest, WithoutASessionEverySenderIsRefused) {
  store_.own_user.online = true;
  for (SendResult r : SendEveryRow()) EXPECT_EQ(r, SendResult::kRefused);
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
