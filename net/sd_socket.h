// The socket wrappers of the network layer. Each repeats its system call
// while it is interrupted, answers -2 (kSdWouldBlock) where the call would
// block (a connect in progress included), and passes any other failure on
// as the system's error value. Sockets are non-blocking and close-on-exec;
// sends never raise SIGPIPE.
#ifndef ZELANI_NET_SD_SOCKET_H_
#define ZELANI_NET_SD_SOCKET_H_

#include <stdint.h>

#include "net/socket_address.h"

constexpr int kSdWouldBlock = -2;
constexpr int kSdStream = 1;
constexpr int kSdDatagram = 2;

// Starts the system socket library; 1726 on failure. POSIX has nothing to
// start.
int sd_wsa_startup();
// A non-blocking IPv4 socket of `type` (1 stream, 2 datagram); `protocol`
// 0 picks TCP or UDP. *out is -1 on failure.
int sd_socket(int type, int protocol, int* out);
int sd_closesocket(int socket);
int sd_accept(int socket, int* out, SocketAddress* peer);
int sd_connect(int socket, const SocketAddress* address);
// 0 with *done 0 when the peer closed the stream in order.
int sd_recv(int socket, void* buffer, uint32_t length, uint32_t* done);
int sd_send(int socket, const void* data, uint32_t length, uint32_t* done);
int sd_recvfrom(int socket, void* buffer, uint32_t length, uint32_t* done, SocketAddress* from);
int sd_sendto(int socket, const void* data, uint32_t length, const SocketAddress* to,
              uint32_t* done);
int sd_getpeername(int socket, SocketAddress* out);
// The socket's pending error (0 for none) as the result, or the system's
// error when it cannot be read.
int sd_get_socket_error(int socket);

#endif  // ZELANI_NET_SD_SOCKET_H_
