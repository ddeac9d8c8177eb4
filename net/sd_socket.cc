/*
 * Wraps the platform's socket calls for the layer and carries IPv4 addresses as SocketAddress.
 * Accept, connect and the four transfer calls pass their result through code_of, so a caller tests
 * a single value for "would block"; the transfers also go through transfer, which settles the byte
 * count. Closing and the peer and pending-error queries hand on the platform's value unchanged. No
 * state is kept between calls.
 */
#include "net/sd_socket.h"

#include <errno.h>
#include <stddef.h>

#include "net/net_errors.h"
#include "platform/os_socket.h"

namespace {

int code_of(int error) { return error == EAGAIN || error == EINPROGRESS ? kSdWouldBlock : error; }

// Writes *done on success and failure alike, with 0 after a failure, so done must not be null and
// a count from a failed call never reaches the caller.
int transfer(int rc, size_t n, uint32_t* done) {
  *done = rc == 0 ? static_cast<uint32_t>(n) : 0;
  return code_of(rc);
}

}  // namespace

int sd_wsa_startup() { return 0; }

int sd_socket(int type, int protocol, int* out) {
  if (out == nullptr) return ERR_INVALID_ARG;
  // The type is checked here because os_socket_open is told only whether it is a stream; any other
  // value would open a datagram socket.
  if (type != kSdStream && type != kSdDatagram) {
    *out = -1;
    return EINVAL;
  }
  return os_socket_open(type == kSdStream, protocol, out);
}

int sd_closesocket(int socket) { return os_socket_close(socket); }

int sd_accept(int socket, int* out, SocketAddress* peer) {
  uint32_t address = 0;
  uint16_t port = 0;
  int rc = os_socket_accept(socket, out, &address, &port);
  // A caller that does not need the address passes a null peer; on failure peer is left as it was.
  if (rc == 0 && peer != nullptr) *peer = {kAddressFamilyIpv4, port, address};
  return code_of(rc);
}

int sd_connect(int socket, const SocketAddress* address) {
  return code_of(os_socket_connect(socket, address->address, address->port));
}

int sd_recv(int socket, void* buffer, uint32_t length, uint32_t* done) {
  size_t n = 0;
  int rc = os_socket_recv(socket, buffer, length, &n);
  return transfer(rc, n, done);
}

int sd_send(int socket, const void* data, uint32_t length, uint32_t* done) {
  size_t n = 0;
  int rc = os_socket_send(socket, data, length, &n);
  return transfer(rc, n, done);
}

int sd_recvfrom(int socket, void* buffer, uint32_t length, uint32_t* done, SocketAddress* from) {
  size_t n = 0;
  uint32_t address = 0;
  uint16_t port = 0;
  int rc = os_socket_recvfrom(socket, buffer, length, &n, &address, &port);
  if (rc == 0 && from != nullptr) *from = {kAddressFamilyIpv4, port, address};
  return transfer(rc, n, done);
}

int sd_sendto(int socket, const void* data, uint32_t length, const SocketAddress* to,
              uint32_t* done) {
  size_t n = 0;
  int rc = os_socket_sendto(socket, data, length, to->address, to->port, &n);
  return transfer(rc, n, done);
}

int sd_getpeername(int socket, SocketAddress* out) {
  uint32_t address = 0;
  uint16_t port = 0;
  int rc = os_socket_peer(socket, &address, &port);
  if (rc == 0) *out = {kAddressFamilyIpv4, port, address};
  return rc;
}

int sd_get_socket_error(int socket) {
  int error = 0;
  int rc = os_socket_pending_error(socket, &error);
  // Both errors share the result, so a caller cannot tell a pending error from a failed query.
  return rc != 0 ? rc : error;
}
