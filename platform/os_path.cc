/*
 * Reads the /proc/self/exe link, whose text readlink leaves unterminated, so the returned count
 * sets the length.
 */
#include "platform/os_path.h"

#include <unistd.h>

#include <climits>

std::string os_exe_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}
