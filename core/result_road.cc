#include <exception>

#include "core/client.h"
#include "core/command_table.h"
#include "core/commands.h"
#include "core/first_download.h"
#include "core/held_slots.h"
#include "core/incoming_message.h"
#include "core/notice_handlers.h"
#include "core/server_json.h"
#include "json_bridge/json_bridge.h"

void CZLClient::HandlePbMsg(int event, int id, MsgWrap* object) {
  // The slots of this event wait for its whole effect; a HandlePbMsg from
  // within one of them is a new event, handled in full before it returns.
  HeldSlots held(*this, "HandlePbMsg");
  bool cancel = false;
  try {
    if (event != EVENT_FRAME_RECEIVED) log_->Write(2, "[HandlePbMsg] errcode: %d", event);
    if (event == EVENT_CONNECTION_LOST || event == EVENT_PEER_CLOSED) {
      // What belongs to one connection. A command lost with it times out
      // later, so its object is left alone; a first download it cut short
      // runs again after the next sign-in.
      ++losses_handed_back_;
      store_->own_user.online = false;
      store_->history_cache.Clear();
      const int32_t unread = store_->message_list.TotalCount();
      store_->message_list.Clear();
      DownloadConnectionLost(*this);
      // The list tells nobody when it is cleared; the host's count goes
      // with it.
      if (unread != 0) HostUnreadTotal(store_->message_list.TotalCount());
      return;
    }
    if ((event != EVENT_FRAME_RECEIVED && event != EVENT_COMMAND_TIMEOUT) || object == nullptr) return;

    if (id == NOTICE_OBJECT_ID) {
      // The notice handlers delete the object, whatever happens.
      HandleNotice(*this, dynamic_cast<ZL_IncomingMessage*>(object));
      return;
    }

    cancel = true;
    if (CZLMsg* command = dynamic_cast<CZLMsg*>(object)) {
      HandleResult(event, *command);
    } else if (auto* pause = dynamic_cast<DownloadPause*>(object)) {
      DownloadPauseEnded(*this, *pause);
    }
  } catch (const std::exception& e) {
    log_->Write(2, "[HandlePbMsg] %s", e.what());
  } catch (...) {
    log_->Write(2, "[HandlePbMsg] unknown exception");
  }
  // Whatever happened above: the session deletes it at its next tick. The
  // held slots do not need it.
  if (cancel) {
    object->Cancel();
    // The session takes the next command in its place.
    RearmRefusedPause(*this);
  }
  held.Release();
}

void CZLClient::HandleResult(int event, CZLMsg& command) {
  const PB_Protocol_Frame::ResponseProtocolFrame& frame = command.response_frame;
  log_->Write(0, "[%s]:state[%s],code[%d],message[%s]", command.call_type.c_str(), frame.state() ? "true" : "false",
              frame.code(), frame.message().c_str());

  const CommandRow* row = FindCommandByKey(command.request_frame.cmd_key());
  if (row != nullptr && row->handler != nullptr) row->handler(*this, command);

  const bool json = row == nullptr || row->result_json;
  if (json && !command.callback.empty()) {
    HostJsonResult(command.cookie1, command.cookie2, command.callback, ResultJson(event, command));
  }
  if (row != nullptr && row->starts != nullptr) row->starts(*this, command);
}

std::string CZLClient::ResultJson(int event, CZLMsg& command) {
  // A time-out is answered with an object without members; a frame that
  // did not parse with its own failed state alone.
  if (event == EVENT_COMMAND_TIMEOUT) return "{}";
  try {
    google::protobuf::Message* typed = command.typed_response();
    if (command.frame_damaged()) typed = nullptr;
    bool repaired = false;
    std::string json = ServerJson(command.response_frame, typed, &repaired);
    if (repaired) {
      log_->Write(1, "[HandlePbMsg] [%s] server text that is not UTF-8 replaced by U+FFFD", command.call_type.c_str());
    }
    return json;
  } catch (const j2pb_error& e) {
    log_->Write(2, "[HandlePbMsg] %s", e.what());
    return "{}";
  }
}
