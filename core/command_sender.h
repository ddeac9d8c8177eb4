// The command senders: one function over a row of the command table. A
// sender checks the signed-in flag (sign-in only while signed out, every
// other command only while signed in), creates the row's command object,
// fills the request frame and the host's values, converts `call_param` into
// the typed request, refuses a request whose frame the receiving side would
// not take (kFrameMaxSize) and hands the object to the session. It never
// waits for the result, which comes back through HandlePbMsg.
//
// The outcome tells callers inside the client whether a result will
// follow: a taken command is reported once, with its answer or a time-out;
// a refused one never is, and nothing of it is left.
#ifndef ZELANI_CORE_COMMAND_SENDER_H_
#define ZELANI_CORE_COMMAND_SENDER_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

class CZLClient;
class CZLMsg;
class MsgWrap;
struct CommandRow;

enum class SendResult {
  kSent,     // queued on the connection
  kTaken,    // numbered, then not queued: the session reports it as timed out
  kRefused,  // signed-in flag, conversion, a frame over the limit, no session or 77 pending: nothing sent
};

inline bool IsTaken(SendResult result) { return result != SendResult::kRefused; }

// Hands an object to the session. Unless the session refuses it (missing,
// or 77 pending), it is the session's from then on, sent or not, and
// `object` lets it go.
SendResult HandToSession(std::unique_ptr<MsgWrap>& object);

// The row's command object, filled as its sender fills it: the request
// frame (key, version, `fc`, and `data` when the row converts), the host's
// values and the typed request. Null, with the bridge's error text in
// *error, when `call_param` does not convert.
std::unique_ptr<CZLMsg> BuildCommand(const CommandRow& row, const std::string& call_type,
                                     const std::string& call_param, const std::string& callback, int32_t cookie1,
                                     int32_t cookie2, std::string* error);

// A `call_param` that does not convert shows the conversion-error box; a
// frame over the limit is logged at level 2 with the keyword and its size.
// `download_run` goes into the command's mark of the first download (none
// for the host's commands).
SendResult SendCommand(CZLClient& client, const CommandRow& row, std::string call_type, std::string call_param,
                       std::string callback, int32_t cookie1, int32_t cookie2,
                       std::optional<int32_t> download_run = std::nullopt);

// The four commands of the first download, which no keyword reaches.
SendResult SendGroupList(CZLClient& client, std::string call_type, std::string call_param, std::string callback,
                         int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run = std::nullopt);
SendResult SendFriendList(CZLClient& client, std::string call_type, std::string call_param, std::string callback,
                          int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run = std::nullopt);
SendResult SendRoundTableList(CZLClient& client, std::string call_type, std::string call_param,
                              std::string callback, int32_t cookie1, int32_t cookie2,
                              std::optional<int32_t> download_run = std::nullopt);
SendResult SendUnitedContactList(CZLClient& client, std::string call_type, std::string call_param,
                                 std::string callback, int32_t cookie1, int32_t cookie2,
                                 std::optional<int32_t> download_run = std::nullopt);

#endif  // ZELANI_CORE_COMMAND_SENDER_H_
