// The bridge's walk between jansson trees and messages. JsonToMessage
// reads through it; the text writer (json_writer.h) writes, without a
// tree, the bytes that a dump of MessageToJsonObject's tree gives. These
// work on jansson values directly. Every function that returns a json_t*
// hands over one reference.
#ifndef ZELANI_JSON_BRIDGE_JSON_TREE_H_
#define ZELANI_JSON_BRIDGE_JSON_TREE_H_

#include <jansson.h>
#include <stddef.h>

#include <memory>
#include <string>

namespace google {
namespace protobuf {
class FieldDescriptor;
class Message;
}  // namespace protobuf
}  // namespace google

struct JsonDecref {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

// The message as an object, or null without descriptor or reflection.
json_t* MessageToJsonObject(const google::protobuf::Message& msg);

// As MessageToJsonObject, with `payload`'s object as the value of the last
// set field; the member is absent when the payload gives no object.
json_t* MessageToJsonObjectWithPayload(const google::protobuf::Message& msg,
                                       const google::protobuf::Message& payload);

// One value of `field`; `index` selects the element of a repeated field.
json_t* FieldToJson(const google::protobuf::Message& msg,
                    const google::protobuf::FieldDescriptor* field, int index);

// Converts every member of `value` into `msg`; a value that is not an
// object changes nothing.
void JsonObjectToMessage(google::protobuf::Message* msg, const json_t* value);

// Sets `field` from `value`, or appends it when the field is repeated.
void JsonToField(google::protobuf::Message* msg, const google::protobuf::FieldDescriptor* field,
                 const json_t* value);

// json_dump_callback's writer: appends to the std::string at `data`.
int AppendDumpToString(const char* buffer, size_t size, void* data);

#endif  // ZELANI_JSON_BRIDGE_JSON_TREE_H_
