// TEMPORARY: stands in for the store's answer writer and the round table's
// display name until they land on main; removed on rebase.
#ifndef ZELANI_STORE_PENDING_SHARED_H_
#define ZELANI_STORE_PENDING_SHARED_H_

#include <json/json.h>

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <stdexcept>
#include <string>

#include "core/text.h"
#include "store/roundtables.h"

inline std::string WriteLocalAnswer(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

inline Json::Value JsonText(const std::string& ansi) { return Json::Value(AnsiToUtf8(ansi)); }
inline Json::Value JsonFlag(bool value) { return Json::Value(value ? 1 : 0); }
inline Json::Value LocalAnswer(Json::Value data) {
  Json::Value answer(Json::objectValue);
  answer["state"] = true;
  answer["code"] = 0;
  answer["message"] = "";
  answer["data"] = std::move(data);
  return answer;
}

inline std::string PendingDisplayName(const RoundtableRecord& t) {
  return t.name.empty() ? IntToDecimal(t.show_id) : t.name;
}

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
