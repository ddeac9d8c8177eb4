#include "json_bridge/json_bridge.h"

#include <google/protobuf/message.h>

#include "json_bridge/json_tree.h"

namespace {

// Only an object or an array is written; anything else gives "".
std::string Dump(const json_t* root, size_t flags) {
  std::string out;
  if (!json_is_object(root) && !json_is_array(root)) return out;
  if (json_dump_callback(root, AppendDumpToString, &out, flags) != 0) out.clear();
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
  JsonPtr root(MessageToJsonObject(msg));
  return Dump(root.get(), JSON_COMPACT);
}

std::string MessageToJsonWithPayload(const google::protobuf::Message& msg,
                                     const google::protobuf::Message& payload) {
  JsonPtr root(MessageToJsonObjectWithPayload(msg, payload));
  return Dump(root.get(), 0);
}
