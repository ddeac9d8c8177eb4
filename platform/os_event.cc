/*
 * Keeps an event's state in an eventfd counter: above zero means set. A set adds one, and a reset
 * or an auto-reset wait reads it back to zero, so several sets before one wait release a single
 * waiter.
 */
#include "platform/os_event.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/os_wait.h"

int os_event_create(bool manual_reset, os_event* out) {
  // Non-blocking, so that resetting an unset event ends in EAGAIN rather than a hang.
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
  os_waitable item = {event->fd, POLLIN, !event->manual};
  int index;
  return os_wait_any(&item, 1, timeout_ms, &index);
}

void os_event_close(os_event* event) {
  if (event->fd >= 0) close(event->fd);
  event->fd = -1;
}
