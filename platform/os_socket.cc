/*
 * Wraps the IPv4 socket calls so that the result is an error code and counts, descriptors and
 * addresses go to output arguments. ipv4 and split convert between a plain address and port and
 * the system's structure without changing byte order. The four transfer calls repeat while
 * interrupted and then end in transfer_result. As the sockets do not block, EAGAIN is an ordinary
 * answer that means trying again once the socket is ready.
 */
#include "platform/os_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct sockaddr_in ipv4(uint32_t address, uint16_t port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

void split(const struct sockaddr_in& a, uint32_t* address, uint16_t* port) {
  if (address != nullptr) *address = a.sin_addr.s_addr;
  if (port != nullptr) *port = a.sin_port;
}

// Must follow the system call directly, since it reads errno. A failure sets the count to 0.
int transfer_result(ssize_t n, size_t* done) {
  if (n >= 0) {
    *done = static_cast<size_t>(n);
    return 0;
  }
  *done = 0;
  return errno == EWOULDBLOCK ? EAGAIN : errno;
}

}  // namespace

int os_socket_open(bool stream, int protocol, int* fd) {
  int type = (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  int s = socket(AF_INET, type, protocol);
  if (s < 0) {
    *fd = -1;
    return errno;
  }
  *fd = s;
  return 0;
}

// Not repeated after EINTR: Linux has released the number by then, and a second close could hit a
// descriptor another thread has just been given.
int os_socket_close(int fd) { return close(fd) == 0 ? 0 : errno; }

int os_socket_connect(int fd, uint32_t address, uint16_t port) {
  struct sockaddr_in a = ipv4(address, port);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0) return 0;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno == EINTR) return EINPROGRESS;
  return errno == EWOULDBLOCK ? EAGAIN : errno;
}

int os_socket_accept(int fd, int* accepted, uint32_t* address, uint16_t* port) {
  struct sockaddr_in a;
  for (;;) {
    // accept4 overwrites the size, so each try starts with the full one.
    socklen_t size = sizeof(a);
    // On Linux an accepted socket does not take over the listener's non-blocking flag, so it is
    // asked for here.
    int s =
        accept4(fd, reinterpret_cast<struct sockaddr*>(&a), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) {
      *accepted = s;
      split(a, address, port);
      return 0;
    }
    if (errno != EINTR) break;
  }
  *accepted = -1;
  return errno == EWOULDBLOCK ? EAGAIN : errno;
}

int os_socket_recv(int fd, void* buffer, size_t size, size_t* done) {
  ssize_t n;
  do {
    n = recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return transfer_result(n, done);
}

int os_socket_send(int fd, const void* data, size_t size, size_t* done) {
  ssize_t n;
  do {
    n = send(fd, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return transfer_result(n, done);
}

int os_socket_recvfrom(int fd, void* buffer, size_t size, size_t* done, uint32_t* address,
                       uint16_t* port) {
  struct sockaddr_in a;
  // A connected stream may leave the sender's address unfilled; after zeroing, split then reports
  // address and port 0.
  memset(&a, 0, sizeof(a));
  ssize_t n;
  do {
    socklen_t length = sizeof(a);
    n = recvfrom(fd, buffer, size, 0, reinterpret_cast<struct sockaddr*>(&a), &length);
  } while (n < 0 && errno == EINTR);
  int rc = transfer_result(n, done);
  if (rc == 0) split(a, address, port);
  return rc;
}

int os_socket_sendto(int fd, const void* data, size_t size, uint32_t address, uint16_t port,
                     size_t* done) {
  struct sockaddr_in a = ipv4(address, port);
  ssize_t n;
  do {
    n = sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&a), sizeof(a));
  } while (n < 0 && errno == EINTR);
  return transfer_result(n, done);
}

int os_socket_peer(int fd, uint32_t* address, uint16_t* port) {
  struct sockaddr_in a;
  socklen_t size = sizeof(a);
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&a), &size) != 0) return errno;
  split(a, address, port);
  return 0;
}

// Two errors are kept apart: the result tells whether the query worked, *error what happened to
// the socket. A refused connect gives 0 with ECONNREFUSED in *error.
int os_socket_pending_error(int fd, int* error) {
  int value = 0;
  socklen_t size = sizeof(value);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &size) != 0) return errno;
  *error = value;
  return 0;
}
