/*
 * Reads the monotonic and wall clocks. Ticks keep the low 32 bits, so differences need unsigned
 * subtraction to survive the wrap.
 */
#include "platform/os_time.h"

uint32_t os_tick_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

time_t os_time() { return time(nullptr); }

bool os_local_time(time_t t, struct tm* out) { return localtime_r(&t, out) != nullptr; }
