// TEMPORARY: stands in for the JSON bridge until it lands on main.
#ifndef ZELANI_STORE_PENDING_SHARED_H_
#define ZELANI_STORE_PENDING_SHARED_H_

#include <json/json.h>

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <stdexcept>
#include <string>

#include "core/text.h"

struct j2pb_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::string MessageToJson(const google::protobuf::Message& m) {
  std::string out;
  google::protobuf::util::JsonPrintOptions o;
  o.preserve_proto_field_names = true;
  (void)google::protobuf::util::MessageToJsonString(m, &out, o);
  return out;
}

#endif
