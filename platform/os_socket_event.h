// Socket readiness as network events (accept, connect, read, write, close,
// each with its error), emulated on level-triggered poll plus SO_ERROR.
// Because poll reports states rather than transitions, a condition is
// reported again for as long as it holds, except a connect, which is
// reported once per attempt.
#ifndef ZELANI_PLATFORM_OS_SOCKET_EVENT_H_
#define ZELANI_PLATFORM_OS_SOCKET_EVENT_H_

#include <stdint.h>

// The network-event bits.
constexpr uint16_t kNetEventRead = 0x01;
constexpr uint16_t kNetEventWrite = 0x02;
constexpr uint16_t kNetEventAccept = 0x08;
constexpr uint16_t kNetEventConnect = 0x10;
constexpr uint16_t kNetEventClose = 0x20;

// A socket bound to the network events selected for it.
struct os_socket_event {
  int fd;  // -1 when unbound
  uint16_t selected;
  bool stream;
  bool listening;        // known when bound: a socket listens before it accepts
  bool connect_pending;  // a connect attempt whose outcome is not reported yet
};

void os_socket_event_bind(os_socket_event* event, int fd, uint16_t selected);
void os_socket_event_unbind(os_socket_event* event);
// The poll events that signal the selected network events.
short os_socket_event_poll_mask(const os_socket_event* event);

// Reads the socket's state now and takes exactly one network event, the
// first of accept, connect, read, write and close that holds: *kind gets
// its bit (0 when none holds) and *error the errno value that came with it
// (0 for none). Data still to be read is a read, not a close. Reading a
// connect's outcome clears the socket's pending error.
void os_socket_event_take(os_socket_event* event, uint16_t* kind, int* error);

#endif  // ZELANI_PLATFORM_OS_SOCKET_EVENT_H_
