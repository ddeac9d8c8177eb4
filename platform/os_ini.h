// Reading one value from an INI file.
#ifndef ZELANI_PLATFORM_OS_INI_H_
#define ZELANI_PLATFORM_OS_INI_H_

#include <string>

// The value of `key` in `[section]` of the INI file at `path`. Section and
// key are compared without case; the value is read as an optional sign and
// decimal digits (what follows the digits is ignored). A missing file,
// section or key, or a value that does not begin with a number, gives
// `default_value`.
int os_ini_read_int(const std::string& path, const std::string& section, const std::string& key,
                    int default_value);

// The value of `key` in `[section]`, with the white space around it
// removed; the same lookup as above. A missing file, section or key gives
// `default_value`; a key with nothing after "=" gives the empty text.
std::string os_ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& default_value);

#endif  // ZELANI_PLATFORM_OS_INI_H_
