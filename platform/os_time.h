// Clocks.
#ifndef ZELANI_PLATFORM_OS_TIME_H_
#define ZELANI_PLATFORM_OS_TIME_H_

#include <stdint.h>
#include <time.h>

// Milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t os_tick_ms();

// Seconds since the epoch.
time_t os_time();

// The local time of `t`; false when it cannot be converted.
bool os_local_time(time_t t, struct tm* out);

#endif  // ZELANI_PLATFORM_OS_TIME_H_
