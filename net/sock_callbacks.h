// The callbacks of the socket interface. Each runs on the network thread
// with the result first (0, an error code, -1 for a time-out, -2 for a
// cancel) and the number of the socket's operations still outstanding:
// those on the poller, its name lookups and its requests held by the
// bandwidth limiter. Their return values are ignored.
#ifndef ZELANI_NET_SOCK_CALLBACKS_H_
#define ZELANI_NET_SOCK_CALLBACKS_H_

#include <stdint.h>

#include "net/socket_address.h"

typedef int (*SockConnectCallback)(int result, uint32_t pending, void* user);
typedef int (*SockStreamCallback)(int result, uint32_t pending, void* buffer, uint32_t done,
                                  void* user);
typedef int (*SockDatagramCallback)(int result, uint32_t pending, void* buffer, uint32_t done,
                                    const SocketAddress* from, void* user);
typedef int (*SockAcceptCallback)(int result, uint32_t pending, int socket, void* user);

#endif  // ZELANI_NET_SOCK_CALLBACKS_H_
