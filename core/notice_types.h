// The notice types: the value of a pushed frame's `mt`, the notice message
// its body holds, the handler that acts on it and the format of its log
// line. One row per type, in the order the server numbers them.
#ifndef ZELANI_CORE_NOTICE_TYPES_H_
#define ZELANI_CORE_NOTICE_TYPES_H_

#include <stdint.h>

#include <string>

#include "google/protobuf/message.h"

class CZLClient;
class ZL_IncomingMessage;

enum : int32_t {
  NOTICE_CHAT = 0x03000000,
  NOTICE_ADD_FRIEND = 0x03000100,
  NOTICE_DEL_FRIEND = 0x03000101,
  NOTICE_FRIEND_STATUS = 0x03000102,
  NOTICE_GROUP_ADD_MEMBER = 0x03000103,
  NOTICE_GROUP_DEL_MEMBER = 0x03000104,
  NOTICE_GROUP_MEMBER_STATUS = 0x03000105,
  NOTICE_EXTENSION = 0x03000106,
  NOTICE_FRIEND_READ = 0x03000107,
  NOTICE_SELF_READ = 0x03000108,
  NOTICE_GROUP_MEMBER_READ = 0x03000109,
  NOTICE_TYPING = 0x0300010a,
};

// A handler gets the notice JSON to pass to the host, or null when the
// notice could not be written as JSON (it then still updates the store).
using NoticeHandler = void (*)(CZLClient& client, ZL_IncomingMessage& notice,
                               const std::string* json);

struct NoticeType {
  int32_t mt;
  google::protobuf::Message& (*message)(ZL_IncomingMessage& notice);
  NoticeHandler handle;
  const char* log_format;  // takes the notice JSON
};

// The row of that notice type, or null.
const NoticeType* FindNoticeType(int32_t mt);

#endif  // ZELANI_CORE_NOTICE_TYPES_H_
