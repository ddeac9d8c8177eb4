/*
 * Looks each known member up in the parsed root and leaves its optional empty when the lookup
 * fails, so callers can tell an absent value from a zero or an empty text.
 */
#include "core/call_param.h"

#include <json/json.h>
#include <string.h>

#include "store/payload_reader.h"

namespace {

std::optional<std::string> TextMember(const Json::Value& root, const char* key) {
  const Json::Value* v = root.find(key, key + strlen(key));
  if (v == nullptr || !v->isString()) return std::nullopt;
  return v->asString();
}

std::optional<int32_t> IntegerMember(const Json::Value& root, const char* key) {
  const Json::Value* v = root.find(key, key + strlen(key));
  // A real number with no fraction also passes jsoncpp's isInt, so 20.0 reads as 20, while 20.5
  // and "20" count as absent.
  if (v == nullptr || !v->isInt()) return std::nullopt;
  return v->asInt();
}

}  // namespace

CallParam ReadCallParam(const std::string& text) {
  CallParam param;
  Json::Value root;
  if (!ParsePayloadObject(text, root)) return param;
  param.parsed = true;
  param.to_id = TextMember(root, "to_id");
  param.tid = TextMember(root, "tid");
  param.keyword = TextMember(root, "keyword");
  param.start = IntegerMember(root, "start");
  param.limit = IntegerMember(root, "limit");
  param.group_id = IntegerMember(root, "group_id");
  param.user_id = IntegerMember(root, "user_id");
  param.friend_id = IntegerMember(root, "friend_id");
  return param;
}
