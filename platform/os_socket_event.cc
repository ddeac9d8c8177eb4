#include "platform/os_socket_event.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

int int_option(int fd, int name) {
  int value = 0;
  socklen_t size = sizeof(value);
  if (getsockopt(fd, SOL_SOCKET, name, &value, &size) != 0) return 0;
  return value;
}

bool has_peer(int fd) {
  struct sockaddr_storage peer;
  socklen_t size = sizeof(peer);
  return getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &size) == 0;
}

// 1 when data waits, 0 at the end of the stream, -1 with *error for a
// failed stream, -2 when nothing can be said yet.
int peek(int fd, int* error) {
  char byte;
  for (;;) {
    ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
    *error = errno;
    return -1;
  }
}

}  // namespace

void os_socket_event_bind(os_socket_event* event, int fd, uint16_t selected) {
  event->fd = fd;
  event->selected = selected;
  event->stream = int_option(fd, SO_TYPE) == SOCK_STREAM;
  event->listening = event->stream && int_option(fd, SO_ACCEPTCONN) != 0;
  event->connect_pending =
      event->stream && (selected & kNetEventConnect) != 0 && !event->listening && !has_peer(fd);
}

void os_socket_event_unbind(os_socket_event* event) {
  event->fd = -1;
  event->selected = 0;
  event->listening = false;
  event->connect_pending = false;
}

short os_socket_event_poll_mask(const os_socket_event* event) {
  short mask = 0;
  if (event->selected & (kNetEventRead | kNetEventAccept)) mask |= POLLIN;
  if (event->selected & (kNetEventWrite | kNetEventConnect)) mask |= POLLOUT;
  if (event->selected & kNetEventClose) mask |= POLLIN | POLLRDHUP;
  return mask;
}

void os_socket_event_take(os_socket_event* event, uint16_t* kind, int* error) {
  *kind = 0;
  *error = 0;
  const uint16_t sel = event->selected;
  struct pollfd p = {event->fd, os_socket_event_poll_mask(event), 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || (p.revents & POLLNVAL)) return;
  const short ev = p.revents;

  if (event->listening) {
    if ((sel & kNetEventAccept) && (ev & POLLIN)) *kind = kNetEventAccept;
    return;
  }
  if (!event->stream) {
    if ((sel & kNetEventRead) && (ev & (POLLIN | POLLERR))) {
      *kind = kNetEventRead;
    } else if ((sel & kNetEventWrite) && (ev & POLLOUT)) {
      *kind = kNetEventWrite;
    }
    return;
  }
  if (event->connect_pending && (ev & (POLLOUT | POLLERR | POLLHUP))) {
    int pending = int_option(event->fd, SO_ERROR);
    if (pending != 0 || has_peer(event->fd)) {
      event->connect_pending = false;
      *kind = kNetEventConnect;
      *error = pending;
      return;
    }
  }
  // The end of the stream or its failure shows as readable input too; only
  // data that waits counts as a read.
  // With the close selected, poll asks for POLLRDHUP: input without it,
  // without a hang-up and without an error is data, and needs no peek.
  int stream_error = 0;
  int input = -2;
  if ((sel & kNetEventClose) && (ev & POLLIN) && !(ev & (POLLRDHUP | POLLHUP | POLLERR))) {
    input = 1;
  } else if (ev & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
    input = peek(event->fd, &stream_error);
  }
  if ((sel & kNetEventRead) && input == 1) {
    *kind = kNetEventRead;
    return;
  }
  if ((sel & kNetEventWrite) && (ev & POLLOUT)) {
    *kind = kNetEventWrite;
    return;
  }
  bool closed = input == 0 || input == -1 || (ev & (POLLHUP | POLLERR)) ||
                ((ev & POLLRDHUP) && (sel & kNetEventRead) == 0);
  if ((sel & kNetEventClose) && closed) {
    *kind = kNetEventClose;
    *error = input == -1 ? stream_error : int_option(event->fd, SO_ERROR);
  }
}
