#include "json_bridge/json_bridge.h"

#include <google/protobuf/message.h>

#include <new>

#include "json_bridge/json_tree.h"
#include "json_bridge/json_writer.h"

namespace {

// The text is written straight from reflection: a jansson tree built only
// to be dumped would cost more than the whole conversion. Out of memory,
// the text is empty, as a failed dump of the tree would leave it.
std::string Write(const google::protobuf::Message& msg, const google::protobuf::Message* payload,
                  JsonStyle style) {
  std::string out;
  try {
    if (!WriteMessageJson(msg, payload, style, &out)) out.clear();
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace

void JsonToMessage(const char* json, google::protobuf::Message* msg, size_t size) {
  json_error_t error;
  JsonPtr root(json_loadb(json, size, 0, &error));
  if (!root) throw j2pb_error(std::string("Load failed: ") + error.text);
  if (!json_is_object(root.get())) throw j2pb_error("Malformed JSON: not an object");
  JsonObjectToMessage(msg, root.get());
}

std::string MessageToJson(const google::protobuf::Message& msg) {
  return Write(msg, nullptr, JsonStyle::kCompact);
}

std::string MessageToJsonWithPayload(const google::protobuf::Message& msg,
                                     const google::protobuf::Message& payload) {
  return Write(msg, &payload, JsonStyle::kSpaced);
}
