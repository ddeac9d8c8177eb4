#include "core/client.h"
#include "core/command_table.h"

SendResult CZLClient::Dispatch(const std::string& call_type, const std::string& call_param,
                               const std::string& callback, int32_t cookie1, int32_t cookie2) {
  // Keywords compare exactly; the first download's commands have none.
  const CommandRow* row = FindCommandByKeyword(call_type);
  if (row == nullptr) return SendResult::kRefused;
  return SendCommand(*this, *row, call_type, call_param, callback, cookie1, cookie2);
}
