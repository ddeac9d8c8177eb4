// IPv4 sockets for the network layer: every socket is non-blocking and
// close-on-exec, every send uses MSG_NOSIGNAL (the host's signal handling
// is never changed), and an interrupted call is repeated. Each call returns
// 0 or an errno value; a connect in progress gives EINPROGRESS, a call that
// would block EAGAIN. Addresses and ports are in network byte order.
#ifndef ZELANI_PLATFORM_OS_SOCKET_H_
#define ZELANI_PLATFORM_OS_SOCKET_H_

#include <stddef.h>
#include <stdint.h>

// `stream`: TCP, else UDP; `protocol` 0 picks the type's own.
int os_socket_open(bool stream, int protocol, int* fd);
int os_socket_close(int fd);
int os_socket_connect(int fd, uint32_t address, uint16_t port);
int os_socket_accept(int fd, int* accepted, uint32_t* address, uint16_t* port);
// A stream's orderly end is 0 with *done 0.
int os_socket_recv(int fd, void* buffer, size_t size, size_t* done);
int os_socket_send(int fd, const void* data, size_t size, size_t* done);
int os_socket_recvfrom(int fd, void* buffer, size_t size, size_t* done, uint32_t* address,
                       uint16_t* port);
int os_socket_sendto(int fd, const void* data, size_t size, uint32_t address, uint16_t port,
                     size_t* done);
int os_socket_peer(int fd, uint32_t* address, uint16_t* port);
// The socket's pending error (cleared by reading it) into *error.
int os_socket_pending_error(int fd, int* error);

#endif  // ZELANI_PLATFORM_OS_SOCKET_H_
