// Events on eventfd, so that events and sockets can wait together in one
// poll. An auto-reset event releases one waiter and clears itself; a
// manual-reset event stays set until it is reset.
#ifndef ZELANI_PLATFORM_OS_EVENT_H_
#define ZELANI_PLATFORM_OS_EVENT_H_

struct os_event {
  int fd = -1;
  bool manual = false;
};

// Creates an unsignalled event; 0 or an errno value.
int os_event_create(bool manual_reset, os_event* out);
int os_event_set(const os_event* event);
int os_event_reset(const os_event* event);

// Waits until the event is set, at most `timeout_ms` (-1: no limit). 0 when
// it was set (an auto-reset event is then cleared), ETIMEDOUT, or an errno
// value.
int os_event_wait(const os_event* event, int timeout_ms);

void os_event_close(os_event* event);

#endif  // ZELANI_PLATFORM_OS_EVENT_H_
