/*
 * Builds the report of a failed parameter conversion with secrets masked, and passes such text to
 * a replaceable display or, without one, to standard error and the log.
 */
#include "core/conversion_error_box.h"

#include <stdio.h>

#include "base/text.h"
#include "core/command_table.h"
#include "core/logger.h"
#include "core/secret_mask.h"

namespace {

ConversionBoxDisplay g_display = nullptr;

}  // namespace

std::string ConversionErrorText(int32_t cmd_key, const std::string& error, const std::string& callback,
                                const std::string& call_param) {
  // Comparing the masked copy with the input tells whether anything was hidden, so no second scan
  // is needed.
  const std::string shown = MaskSecrets(call_param);
  // A sign-in's parameters are all credential, whatever they look like.
  const bool secret = shown != call_param || cmd_key == kCmdSignin;
  return "cmd[" + IntToDecimal(cmd_key) + "] " + (secret ? MaskErrorQuotes(error) : error) + " callback[" +
         callback + "]" + " call_param[" + shown + "]";
}

void ShowConversionErrorBox(Logger* log, const std::string& text) {
  // An installed display replaces both outputs, so nothing reaches the log either.
  if (g_display != nullptr) {
    g_display(text);
    return;
  }
  fprintf(stderr, "%s\n", text.c_str());
  fflush(stderr);
  // Passed as an argument because a percent sign in the text would otherwise act as a format
  // directive.
  if (log != nullptr) log->Write(2, "%s", text.c_str());
}

ConversionBoxDisplay SetConversionBoxDisplay(ConversionBoxDisplay display) {
  ConversionBoxDisplay previous = g_display;
  g_display = display;
  return previous;
}
