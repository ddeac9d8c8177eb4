#include "core/command_sender.h"

#include <memory>
#include <utility>

#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/conversion_error_box.h"
#include "json_bridge/json_bridge.h"
#include "net/frame_header.h"
#include "net/message_server_session.h"
#include "net/net_errors.h"

namespace {

SendResult SendByKey(CZLClient& client, int32_t cmd_key, std::string call_type, std::string call_param,
                     std::string callback, int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run) {
  return SendCommand(client, *FindCommandByKey(cmd_key), std::move(call_type), std::move(call_param),
                     std::move(callback), cookie1, cookie2, download_run);
}

}  // namespace

std::unique_ptr<CZLMsg> BuildCommand(const CommandRow& row, const std::string& call_type,
                                     const std::string& call_param, const std::string& callback, int32_t cookie1,
                                     int32_t cookie2, std::string* error) {
  std::unique_ptr<CZLMsg> command(row.create());
  command->request_frame.set_cmd_key(row.cmd_key);
  command->request_frame.set_ver(row.ver);
  command->request_frame.set_fc(kFrameFc);
  command->callback = callback;
  command->cookie1 = cookie1;
  command->cookie2 = cookie2;
  command->call_type = call_type;

  google::protobuf::Message* request = command->typed_request();
  // Without conversion `data` stays unset and call_param is not looked at. That covers sign-out,
  // which has no typed request, and the group list, which has one but whose row says false.
  if (!row.converts || request == nullptr) return command;
  try {
    JsonToMessage(call_param.data(), request, call_param.size());
  } catch (const j2pb_error& e) {
    *error = e.what();
    return nullptr;
  }
  // Present even when empty.
  command->request_frame.set_data(request->SerializeAsString());
  return command;
}

SendResult SendCommand(CZLClient& client, const CommandRow& row, std::string call_type, std::string call_param,
                       std::string callback, int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run) {
  const bool signin = row.cmd_key == kCmdSignin;
  if (client.store().IsSignedIn() == signin) return SendResult::kRefused;

  std::string error;
  std::unique_ptr<CZLMsg> command = BuildCommand(row, call_type, call_param, callback, cookie1, cookie2, &error);
  if (command == nullptr) {
    ShowConversionErrorBox(&client.log(), ConversionErrorText(row.cmd_key, error, callback, call_param));
    return SendResult::kRefused;
  }
  command->download_run = download_run;

  // The receiving side closes the connection on a frame over its limit,
  // which would cost every command in flight: such a request is never
  // numbered or sent.
  const uint64_t frame_length = frame_data_length(kSessionConnectionFlags, command->request_frame.ByteSizeLong());
  if (frame_length > kFrameMaxSize) {
    client.log().Write(2, "[SendCommand] %s not sent: its frame of %llu bytes is over the limit of %u bytes",
                       call_type.c_str(), static_cast<unsigned long long>(frame_length), kFrameMaxSize);
    return SendResult::kRefused;
  }

  std::unique_ptr<MsgWrap> object(command.release());
  return HandToSession(object);
}

SendResult HandToSession(std::unique_ptr<MsgWrap>& object) {
  const int rc = SessionSend(object.get());
  if (rc == ERR_INVALID_ARG || rc == ERR_NO_ROOM) return SendResult::kRefused;
  object.release();
  return rc == 0 ? SendResult::kSent : SendResult::kTaken;
}

SendResult SendGroupList(CZLClient& client, std::string call_type, std::string call_param, std::string callback,
                         int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run) {
  return SendByKey(client, kCmdGroupList, std::move(call_type), std::move(call_param), std::move(callback),
                   cookie1, cookie2, download_run);
}

SendResult SendFriendList(CZLClient& client, std::string call_type, std::string call_param, std::string callback,
                          int32_t cookie1, int32_t cookie2, std::optional<int32_t> download_run) {
  return SendByKey(client, kCmdFriendList, std::move(call_type), std::move(call_param), std::move(callback),
                   cookie1, cookie2, download_run);
}

SendResult SendRoundTableList(CZLClient& client, std::string call_type, std::string call_param,
                              std::string callback, int32_t cookie1, int32_t cookie2,
                              std::optional<int32_t> download_run) {
  return SendByKey(client, kCmdRoundTableList, std::move(call_type), std::move(call_param), std::move(callback),
                   cookie1, cookie2, download_run);
}

SendResult SendUnitedContactList(CZLClient& client, std::string call_type, std::string call_param,
                                 std::string callback, int32_t cookie1, int32_t cookie2,
                                 std::optional<int32_t> download_run) {
  return SendByKey(client, kCmdUnitedContactList, std::move(call_type), std::move(call_param),
                   std::move(callback), cookie1, cookie2, download_run);
}
