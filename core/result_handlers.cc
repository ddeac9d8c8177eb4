#include "core/result_handlers.h"

#include "core/client.h"
#include "core/commands.h"

void OnSigninResult(CZLClient& client, CZLMsg& command) {
  if (!command.response_frame.state()) return;
  client.store().own_user.online = true;
  if (client.is_need_prepare_data_) {
    client.log().Write(0, "is_need_prepare_data_ is true");
    client.is_need_prepare_data_ = false;
    client.PrepareData();
  }
}
