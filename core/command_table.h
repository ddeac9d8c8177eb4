// The command-key table: one row per server command, the one place that
// says which keyword sends which command object with which key, how its
// request is built and what its result does.
//
// Command keys: 0 sign-in, 1 sign-out, else 0xFF00SSOO with FF the schema
// family (0x01 the msg packages, 0x02 the my packages), SS the schema file
// and OO the place, counted from 1, of the request among that file's
// messages whose names end in "Request".
#ifndef ZELANI_CORE_COMMAND_TABLE_H_
#define ZELANI_CORE_COMMAND_TABLE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

class CZLClient;
class CZLMsg;

// What a result does to the client and the store before it goes to the
// host; runs on the host's thread inside HandlePbMsg.
using ResultHandler = void (*)(CZLClient& client, CZLMsg& command);

// Every request frame carries the same `fc`, and `ver` 4.1 except where a
// row says otherwise.
constexpr int32_t kFrameFc = 5;
constexpr float kFrameVer = 4.1f;

// The keys that code outside the table names.
constexpr int32_t kCmdSignin = 0x0;
constexpr int32_t kCmdSignout = 0x1;
constexpr int32_t kCmdUnitedContactList = 0x01000305;
constexpr int32_t kCmdRoundTableList = 0x01000504;
constexpr int32_t kCmdGroupList = 0x02000212;
constexpr int32_t kCmdFriendList = 0x02000213;

struct CommandRow {
  int32_t cmd_key;
  const char* keyword;     // null for the four commands of the first download
  const char* class_name;  // the command class, as the design names it
  float ver;
  bool converts;     // `call_param` fills the typed request, sent as `data`
  bool result_json;  // the result goes to the host as JSON (given a callback)
  ResultHandler handler;  // null when the result changes nothing
  // What the result starts, run behind its answer, so that the answer
  // reaches the host before any slot of what it starts; null for most.
  ResultHandler starts;
  CZLMsg* (*create)();    // a new, empty command object
};

// The 49 rows, by command key.
const CommandRow* CommandRows(size_t* count);

// Null when no row has that key, or that keyword (the four internal
// commands have none).
const CommandRow* FindCommandByKey(int32_t cmd_key);
const CommandRow* FindCommandByKeyword(const std::string& keyword);

#endif  // ZELANI_CORE_COMMAND_TABLE_H_
