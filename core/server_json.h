// The JSON of what the server sent, for the host. Proto2 strings are not
// checked when a frame is parsed, so a name or a chat text from the server
// may hold bytes that are not UTF-8, which the bridge refuses. Such a
// message is converted again from a copy whose texts are repaired: each
// ill-formed part of a text becomes U+FFFD and the rest stays as it was.
#ifndef ZELANI_CORE_SERVER_JSON_H_
#define ZELANI_CORE_SERVER_JSON_H_

#include <string>

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

// Repairs `msg` and every message inside it: each string field (bytes
// fields are Base64 in JSON and need nothing) has its ill-formed parts
// replaced (os_utf8_repair), and a real that JSON cannot hold (NaN, an
// infinity) is cleared. True when anything changed.
bool RepairServerMessage(google::protobuf::Message* msg);

// MessageToJson(msg), or with a payload MessageToJsonWithPayload(msg,
// *payload); when that fails, the same of repaired copies, with *repaired
// set. Throws j2pb_error when even the copies do not convert.
std::string ServerJson(const google::protobuf::Message& msg, const google::protobuf::Message* payload,
                       bool* repaired);

#endif  // ZELANI_CORE_SERVER_JSON_H_
