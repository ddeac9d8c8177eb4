// Command objects built by hand as the session would hand them back: the
// request frame's key, the host's values and the response, for driving the
// result road without a server.
#ifndef ZELANI_TESTS_CORE_RESULT_BUILDERS_H_
#define ZELANI_TESTS_CORE_RESULT_BUILDERS_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "core/command_table.h"
#include "core/commands.h"

// A result with `state`; the typed response is the caller's to fill. The
// key comes from the row of the command class.
template <class Command>
std::unique_ptr<Command> MakeResult(int32_t cmd_key, bool state = true, const std::string& callback = "") {
  auto command = std::make_unique<Command>();
  command->request_frame.set_cmd_key(cmd_key);
  command->request_frame.set_ver(kFrameVer);
  command->request_frame.set_fc(kFrameFc);
  const CommandRow* row = FindCommandByKey(cmd_key);
  command->call_type = row != nullptr && row->keyword != nullptr ? row->keyword : "";
  command->callback = callback;
  command->response_frame.set_state(state);
  command->response_frame.set_code(0);
  return command;
}

#endif  // ZELANI_TESTS_CORE_RESULT_BUILDERS_H_
