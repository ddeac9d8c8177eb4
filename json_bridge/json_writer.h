// The bridge's JSON text written straight from reflection, without a
// jansson tree: the walk of MessageToJsonObject (json_tree.h), and for its
// result the very bytes json_dump_callback gives for that tree, separators,
// escapes and refusals included. Reals alone go through jansson, so their
// text is jansson's own.
#ifndef ZELANI_JSON_BRIDGE_JSON_WRITER_H_
#define ZELANI_JSON_BRIDGE_JSON_WRITER_H_

#include <stddef.h>

#include <string>

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

// Separators of jansson's JSON_COMPACT ("," and ":") or of flags 0
// (", " and ": ").
enum class JsonStyle { kCompact, kSpaced };

// Appends `msg` as an object to `out`; with a payload, the payload's
// object stands as the value of the last set field, as
// MessageToJsonObjectWithPayload has it. Returns false, having written
// nothing, when `msg` has no descriptor or reflection. Throws j2pb_error
// where the tree walk throws, with `out` then holding a partial text.
bool WriteMessageJson(const google::protobuf::Message& msg,
                      const google::protobuf::Message* payload, JsonStyle style,
                      std::string* out);

// Whether text[0, size) is UTF-8 by the rule the writer (and jansson)
// holds strings to: no stray continuation byte, overlong form, surrogate or
// code point beyond U+10FFFF. The bridge's own check, free of the platform
// layer; the client repairs server text by the platform's, and the two
// must agree.
bool IsBridgeUtf8(const char* text, size_t size);

#endif  // ZELANI_JSON_BRIDGE_JSON_WRITER_H_
