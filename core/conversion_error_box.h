// The conversion-error box: what the user is shown when a command's
// parameters cannot be converted into its request. The system has no window
// of its own here, so the text goes to standard error and to the log at
// level 2, and the call returns at once.
#ifndef ZELANI_CORE_CONVERSION_ERROR_BOX_H_
#define ZELANI_CORE_CONVERSION_ERROR_BOX_H_

#include <stdint.h>

#include <string>

class Logger;

// "cmd[<key in signed decimal>] <error> callback[<callback>]
// call_param[<call_param>]", bytes unconverted; secrets masked in the
// parameters, and in the error's quotes of them whenever the parameters
// held one or belong to a sign-in.
std::string ConversionErrorText(int32_t cmd_key, const std::string& error, const std::string& callback,
                                const std::string& call_param);

void ShowConversionErrorBox(Logger* log, const std::string& text);

// Test seam: where the box's text goes instead of standard error and the
// log. Null restores the default; the previous one is returned.
using ConversionBoxDisplay = void (*)(const std::string& text);
ConversionBoxDisplay SetConversionBoxDisplay(ConversionBoxDisplay display);

#endif  // ZELANI_CORE_CONVERSION_ERROR_BOX_H_
