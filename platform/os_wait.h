// Waiting on up to 64 descriptors at once (events and sockets alike) with
// level-triggered poll, answering the lowest signalled index.
#ifndef ZELANI_PLATFORM_OS_WAIT_H_
#define ZELANI_PLATFORM_OS_WAIT_H_

constexpr int kOsWaitMax = 64;

struct os_waitable {
  int fd;           // negative: never signalled
  short events;     // the poll events waited for
  bool auto_reset;  // an auto-reset event: the wait that reports it clears it
};

// Waits until any of `count` items is signalled, at most `timeout_ms` (-1:
// no limit). 0 with the lowest signalled index in *index, ETIMEDOUT, or an
// errno value (EINVAL for more than kOsWaitMax items, EBADF when a
// descriptor is not open).
int os_wait_any(const os_waitable* items, int count, int timeout_ms, int* index);

#endif  // ZELANI_PLATFORM_OS_WAIT_H_
