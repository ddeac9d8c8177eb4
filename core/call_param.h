// The members of a host query's `call_param` that the client reads itself
// (the locally answered keywords), read once from the UTF-8 JSON text.
//
// A member counts only when it is present, not null and of its type: the
// texts "to_id", "tid" and "keyword" as JSON strings (kept in UTF-8), the
// integers "start", "limit", "group_id", "user_id" and "friend_id" as JSON
// numbers within the int range. A member of another type counts as absent.
// A text that is not one JSON object does not parse.
#ifndef ZELANI_CORE_CALL_PARAM_H_
#define ZELANI_CORE_CALL_PARAM_H_

#include <stdint.h>

#include <optional>
#include <string>

struct CallParam {
  bool parsed = false;
  std::optional<std::string> to_id;
  std::optional<std::string> tid;
  std::optional<std::string> keyword;
  std::optional<int32_t> start;
  std::optional<int32_t> limit;
  std::optional<int32_t> group_id;
  std::optional<int32_t> user_id;
  std::optional<int32_t> friend_id;
};

CallParam ReadCallParam(const std::string& text);

#endif  // ZELANI_CORE_CALL_PARAM_H_
