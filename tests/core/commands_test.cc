// Command objects: the request frames they put on the wire, Serialize's
// capacity rule, and how a received result is taken apart.
#include "core/commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/command_sender.h"
#include "core/command_table.h"
#include "net/net_errors.h"

namespace {

// The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes into
// kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The key must be in the table, since the lookup result is dereferenced unchecked. The fixed
// arguments "kw", "cb", 1 and 2 are the values BytesOnTheWire later reads back from the command.
std::unique_ptr<CZLMsg> Build(int32_t cmd_key, const std::string& call_param) {
  std::string error;
  std::unique_ptr<CZLMsg> command =
      BuildCommand(*FindCommandByKey(cmd_key), "kw", call_param, "cb", 1, 2, &error);
  EXPECT_EQ(error, "");
  return command;
}

// The size goes in as the capacity and comes back as the length written, to which the buffer is
// then cut. Frames built through this helper must fit in 256 bytes.
std::string Serialized(CZLMsg* command) {
  std::string buffer(256, '\0');
  uint32_t size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(command->Serialize(reinterpret_cast<uint8_t*>(&buffer[0]), &size), 0);
  buffer.resize(size);
  return buffer;
}

TEST(CommandFrameTest, BytesOnTheWire) {
  const struct {
    int32_t cmd_key;
    const char* call_param;
    const char* bytes;  // the whole frame, or its beginning
    bool prefix;
  } cases[] = {
      // Sign-out reads no parameters and carries no data.
      {kCmdSignout, "not json", "08 01 15 33 33 83 40 18 05", false},
      // Nor does the group list.
      {kCmdGroupList, "", "08 92 84 80 10 15 33 33 83 40 18 05", false},
      // Data is present even when empty.
      {0x01000101, "{}", "08 81 82 80 08 15 33 33 83 40 18 05 22 00", false},
      // The key 0 is written.
      {kCmdSignin, "{\"cookie\":\"c\"}", "08 00 15 33 33 83 40 18 05 22", true},
      // The one command at version 5.5.
      {kCmdUnitedContactList, "{\"limit\":52,\"start\":0,\"combine\":3}",
       "08 85 86 80 08 15 00 00 b0 40 18 05 22 06 08 34 10 00 18 03", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd_key);
    std::unique_ptr<CZLMsg> command = Build(c.cmd_key, c.call_param);
    ASSERT_NE(command, nullptr);
    std::string hex = Hex(Serialized(command.get()));
    // A prefix case compares just as many characters as it lists, so the data after its last byte
    // is not judged. The other cases must match to the end, which also catches surplus fields.
    if (c.prefix) hex = hex.substr(0, strlen(c.bytes));
    EXPECT_EQ(hex, c.bytes);
    EXPECT_EQ(command->callback, "cb");
    EXPECT_EQ(command->cookie1, 1);
    EXPECT_EQ(command->cookie2, 2);
    EXPECT_EQ(command->call_type, "kw");
    EXPECT_EQ(command->GetId(), 0);
  }
}

// The sign-out frame is nine bytes long, as its row in BytesOnTheWire shows. A buffer of exactly
// that size must do, and one byte less must be refused.
TEST(CommandFrameTest, SerializeNeedsRoomForTheWholeFrame) {
  std::unique_ptr<CZLMsg> command = Build(kCmdSignout, "");
  uint8_t buffer[9] = {};
  uint32_t size = 9;
  EXPECT_EQ(command->Serialize(buffer, &size), 0);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(buffer[8], 0x05);

  // Four bytes are enough even with a claimed size of 8, because a refused call must not write.
  // The 0xAA filling would reveal a write to the first byte.
  uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  size = 0;
  EXPECT_EQ(command->Serialize(untouched, &size), ERR_NO_ROOM);
  // On refusal the size is set to what the frame needs, here 9, so a caller can allocate that much
  // and call again.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(untouched[0], 0xAA);
  size = 8;
  EXPECT_EQ(command->Serialize(untouched, &size), ERR_NO_ROOM);
  EXPECT_EQ(size, 9u);
}

// A null data pointer leaves the field unset, which differs from setting it to an empty string.
std::string ResponseBytes(bool state, int code, const std::string* data) {
  PB_Protocol_Frame::ResponseProtocolFrame frame;
  frame.set_state(state);
  frame.set_code(code);
  if (data != nullptr) frame.set_data(*data);
  return frame.SerializeAsString();
}

// Event 0 stands for a result that arrived with a body, in contrast to the 0x6401 passed without
// one further down.
int Feed(CZLMsg* command, const std::string& bytes) {
  return command->OnResult(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// Two layers are parsed here: the response frame, and inside its data field the serialized
// SendResponse. The code 5 together with a true state shows that both are taken over as received.
TEST(CommandResultTest, TakesTheFrameAndItsTypedResponse) {
  msg::chat::SendResponse sent;
  sent.set_mid("m1");
  sent.set_time(77);
  const std::string data = sent.SerializeAsString();

  ZL_SendMessage command;
  EXPECT_EQ(Feed(&command, ResponseBytes(true, 5, &data)), 0);
  EXPECT_TRUE(command.response_frame.state());
  EXPECT_EQ(command.response_frame.code(), 5);
  EXPECT_EQ(command.response.mid(), "m1");
  EXPECT_EQ(command.response.time(), 77);
  EXPECT_FALSE(command.frame_damaged());
  EXPECT_FALSE(command.response_damaged());

  // Without data the typed response stays empty.
  ZL_SendMessage bare;
  EXPECT_EQ(Feed(&bare, ResponseBytes(true, 0, nullptr)), 0);
  EXPECT_TRUE(bare.response_frame.state());
  EXPECT_FALSE(bare.response.has_mid());
  EXPECT_FALSE(bare.response_damaged());

  // A failure event brings no body.
  ZL_SendMessage failed;
  EXPECT_EQ(failed.OnResult(0x6401, nullptr, 0), 0);
  // A size of zero means that no field is set, so state is absent here and not merely false.
  // Damaged results differ in this, because they set state explicitly.
  EXPECT_EQ(failed.response_frame.ByteSizeLong(), 0u);
  EXPECT_EQ(failed.response.ByteSizeLong(), 0u);
}

// OnResult still returns 0 for a damaged body. The damage shows in the two flags and in a state
// forced to false, even though the second body was sent with state true.
TEST(CommandResultTest, DamagedResultsCountAsFailed) {
  // A length-delimited field that runs past the end.
  const std::string truncated("\x22\x10\x01\x02", 4);
  const struct {
    const char* name;
    std::string body;
    bool frame_damaged;
    bool response_damaged;
  } cases[] = {
      {"frame", std::string("\x08\x01\x22\x10\x01", 5), true, false},
      {"typed response", ResponseBytes(true, 3, &truncated), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZL_SendMessage command;
    EXPECT_EQ(Feed(&command, c.body), 0);
    EXPECT_EQ(command.frame_damaged(), c.frame_damaged);
    EXPECT_EQ(command.response_damaged(), c.response_damaged);
    // Presence is checked as well as the value, since an unset state would also read as false.
    EXPECT_TRUE(command.response_frame.has_state());
    EXPECT_FALSE(command.response_frame.state());
    // Whatever was parsed before the damage must be thrown away, so the typed response has to be
    // completely empty.
    EXPECT_EQ(command.response.ByteSizeLong(), 0u);
    if (c.frame_damaged) {
      EXPECT_EQ(command.response_frame.ByteSizeLong(), 2u);  // state alone
    }
  }
  // A command without a typed response judges the frame alone.
  ZL_SigninRequest signin;
  EXPECT_EQ(Feed(&signin, ResponseBytes(true, 0, &truncated)), 0);
  EXPECT_TRUE(signin.response_frame.state());
  EXPECT_FALSE(signin.response_damaged());
}

}  // namespace
