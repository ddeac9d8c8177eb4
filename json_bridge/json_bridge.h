// JSON text <-> protocol-buffer messages of any type, by descriptor and
// reflection.
//
// A message is a JSON object with one member per set field, named as the
// field is declared (an extension by its full name), in field-number
// order; unset fields and empty repeated fields are absent. Bytes fields
// travel as Base64. Every failure is a j2pb_error; no jansson value
// outlives a call, thrown or not.
#ifndef ZELANI_JSON_BRIDGE_JSON_BRIDGE_H_
#define ZELANI_JSON_BRIDGE_JSON_BRIDGE_H_

#include <stddef.h>

#include <string>

#include "json_bridge/j2pb_error.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

// Fills `msg` from the UTF-8 JSON object in json[0, size); the text needs
// no NUL. Members merge into what `msg` holds: repeated fields get their
// elements appended. On failure the members converted before the failing
// one stay in `msg`.
void JsonToMessage(const char* json, google::protobuf::Message* msg, size_t size);

// Compact JSON ("," and ":"). Empty when the message has no descriptor or
// reflection.
std::string MessageToJson(const google::protobuf::Message& msg);

// JSON with ", " and ": " separators, in which `payload`, as an object,
// stands in place of the value of the set field with the highest number
// (a frame's serialized body, say). A message with no set field gives
// "{}".
std::string MessageToJsonWithPayload(const google::protobuf::Message& msg,
                                     const google::protobuf::Message& payload);

#endif  // ZELANI_JSON_BRIDGE_JSON_BRIDGE_H_
