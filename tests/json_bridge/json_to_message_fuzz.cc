// libFuzzer target: whatever text comes as call_param, JsonToMessage ends
// in a filled message or a j2pb_error, and a filled message writes JSON
// that converts back to the same JSON: the very text that jansson dumps for
// the message's tree.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "bridge_test.pb.h"
#include "json_bridge/json_bridge.h"
#include "json_bridge/json_tree.h"
#include "msg/msg_chat.pb.h"
#include "msg/msg_chat_history.pb.h"
#include "my/my_friend.pb.h"

namespace {

// Requests the senders fill from call_param, and the test-only kinds.
std::unique_ptr<google::protobuf::Message> NewMessage(uint8_t selector) {
  switch (selector % 5) {
    case 0:
      return std::make_unique<msg::chat::SendRequest>();
    case 1:
      return std::make_unique<msg::chat_history::ListRequest>();
    case 2:
      return std::make_unique<my::myfriend::FriendListRequest>();
    case 3:
      return std::make_unique<bridge_test::Kinds>();
    default:
      return std::make_unique<bridge_test::Node>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the message; the rest is the text.
  std::unique_ptr<google::protobuf::Message> msg = NewMessage(data[0]);
  try {
    JsonToMessage(reinterpret_cast<const char*>(data + 1), msg.get(), size - 1);
  } catch (const j2pb_error&) {
    return 0;
  }
  std::string json = MessageToJson(*msg);
  JsonPtr tree(MessageToJsonObject(*msg));
  std::string dumped;
  if (json_dump_callback(tree.get(), AppendDumpToString, &dumped, JSON_COMPACT) != 0 ||
      dumped != json) {
    abort();
  }
  std::unique_ptr<google::protobuf::Message> again = NewMessage(data[0]);
  JsonToMessage(json.data(), again.get(), json.size());
  if (MessageToJson(*again) != json) abort();
  return 0;
}
