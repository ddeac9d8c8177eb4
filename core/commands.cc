#include "core/commands.h"

#include "core/command_table.h"
#include "net/net_errors.h"

int CZLMsg::Serialize(uint8_t* buffer, uint32_t* size) {
  const uint32_t capacity = *size;
  const size_t length = request_frame.ByteSizeLong();
  *size = static_cast<uint32_t>(length);
  // The size is already stored, so a caller offering 100 bytes for a 140-byte frame gets the error
  // and 140.
  if (capacity < length) return ERR_NO_ROOM;
  request_frame.SerializeToArray(buffer, static_cast<int>(length));
  return 0;
}

int CZLMsg::OnResult(int /*event*/, const uint8_t* data, uint32_t length) {
  response_frame.Clear();
  google::protobuf::Message* typed = typed_response();
  if (typed != nullptr) typed->Clear();
  frame_damaged_ = false;
  response_damaged_ = false;
  // A failure event carries no body: the response stays empty.
  if (data == nullptr || length == 0) return 0;

  // The length test comes first because ParseFromArray takes an int.
  if (length > INT32_MAX || !response_frame.ParseFromArray(data, static_cast<int>(length))) {
    response_frame.Clear();
    response_frame.set_state(false);
    frame_damaged_ = true;
    return 0;
  }
  // A frame without `data` keeps its received state and an empty typed response.
  if (typed != nullptr && response_frame.has_data() && !typed->ParseFromString(response_frame.data())) {
    typed->Clear();
    response_frame.set_state(false);
    response_damaged_ = true;
  }
  return 0;
}

bool CZLMsg::SignsIn() const { return request_frame.has_cmd_key() && request_frame.cmd_key() == kCmdSignin; }

bool CZLMsg::SignInAccepted() const { return SignsIn() && response_frame.state(); }
