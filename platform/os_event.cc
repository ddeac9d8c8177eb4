#include "platform/os_event.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/os_time.h"

int os_event_create(bool manual_reset, os_event* out) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return errno;
  out->fd = fd;
  out->manual = manual_reset;
  return 0;
}

int os_event_set(const os_event* event) {
  uint64_t one = 1;
  if (write(event->fd, &one, sizeof(one)) == sizeof(one)) return 0;
  // A counter at its limit is set already.
  return errno == EAGAIN ? 0 : errno;
}

int os_event_reset(const os_event* event) {
  uint64_t value;
  if (read(event->fd, &value, sizeof(value)) == sizeof(value)) return 0;
  return errno == EAGAIN ? 0 : errno;
}

int os_event_wait(const os_event* event, int timeout_ms) {
  uint32_t start = os_tick_ms();
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms >= 0) {
      uint32_t spent = os_tick_ms() - start;
      left = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    struct pollfd p = {event->fd, POLLIN, 0};
    int n = poll(&p, 1, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ETIMEDOUT;
    if (event->manual) return 0;
    uint64_t value;
    if (read(event->fd, &value, sizeof(value)) == sizeof(value)) return 0;
    // Another waiter took this signal: wait on.
    if (errno != EAGAIN) return errno;
  }
}

void os_event_close(os_event* event) {
  if (event->fd >= 0) close(event->fd);
  event->fd = -1;
}
