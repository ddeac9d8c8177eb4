// The socket interface of the network thread: non-blocking IPv4 sockets
// with callbacks. Connects go by address, or by host name through the
// name-lookup thread; sends and receives pass through the bandwidth
// limiter on their way to the socket poller, unless a socket's transport
// mode routes them through the HTTP tunnel. Every call and every callback
// runs on the network thread.
//
// A socket lives from sock_create to sock_close. Closing does not cancel:
// a caller cancels with sock_cancel_all, waits for the callbacks (each
// comes back with -2), and closes once the pending count is 0, so that no
// buffer is released while the poller may still touch it.
#ifndef ZELANI_NET_SOCK_LAYER_H_
#define ZELANI_NET_SOCK_LAYER_H_

#include <stdint.h>

#include "net/bandwidth_limiter.h"
#include "net/net_operation.h"
#include "net/sock_callbacks.h"
#include "net/socket_address.h"

constexpr uint32_t kSockConnectTimeoutMs = 8000;
constexpr uint32_t kSockLookupTimeoutMs = 300000;
constexpr uint32_t kSockRecvSomeTimeoutMs = 60000;
constexpr uint32_t kSockRecvExactTimeoutMs = 600000;

// Run by the network thread's start-up and shut-down. The shut-down closes
// every socket with name lookups in flight.
int sock_layer_init();
int sock_layer_uninit();

// type 1 stream (TCP), 2 datagram (UDP); *out is -1 on failure.
int sock_create(int* out, int type);
// The same as sock_create: a tunnel is chosen by the transport mode, not
// by the socket.
int sock_create_tunnel(int* out, int type);
// Posts a connect with an 8000 ms time-out. 12290 for a null address or
// callback, 12289 when no callback record is left.
int sock_connect(int socket, const SocketAddress* address, SockConnectCallback callback,
                 void* user);
// A host of 2 characters or fewer: 12290. A dotted address connects at
// once; a name goes to the name-lookup thread first (300000 ms), whose
// answer is then connected. `port` is in host order.
int sock_connect_host(int socket, const char* host, uint16_t port, SockConnectCallback callback,
                      void* user);
// The same with the connect's time-out of the caller's; 0 keeps 8000 ms.
int sock_connect_timed(int socket, const SocketAddress* address, uint32_t timeout_ms,
                       SockConnectCallback callback, void* user);
int sock_connect_host_timed(int socket, const char* host, uint16_t port, uint32_t timeout_ms,
                            SockConnectCallback callback, void* user);
// By the socket's transport mode: plain through the limiter, or through the
// tunnel; -1 for an unknown mode. 12290 for a null callback or data or a
// send of 0 bytes.
int sock_send(int socket, const void* data, uint32_t length, SockStreamCallback callback,
              void* user);
// Exactly `length` bytes (600000 ms), or whatever has arrived, at most
// `length` (60000 ms). A peer that closes ends the receive with 2249 and
// the bytes received so far.
int sock_recv_exact(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                    void* user);
int sock_recv_some(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                   void* user);
// Either receive (`partial` 1: whatever has arrived) with a time-out of the
// caller's; 0 keeps the usual one. A tunnel keeps its own time-outs.
int sock_recv_timed(int socket, void* buffer, uint32_t length, uint32_t partial,
                    uint32_t timeout_ms, SockStreamCallback callback, void* user);
// Plain transfers through the limiter.
int sock_send_queued(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                     void* user);
int sock_recv_queued(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                     void* user, uint32_t partial, uint32_t timeout_ms = 0);
// Posting a released limiter request to the poller; 12289 (1624 for a
// datagram send) when no callback record is left.
int sock_post_send(BwSendRequest* request);
int sock_post_recv(BwRecvRequest* request);
int sock_post_sendto(BwSendRequest* request);
int sock_post_recvfrom(BwRecvRequest* request);
// The same transfers posted directly, past the limiter.
int sock_send_plain(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                    void* user);
int sock_recv_exact_plain(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                          void* user);
int sock_recv_some_plain(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                         void* user);
// The poller's operations of the socket, plus its name lookups in flight,
// plus its requests held by the limiter.
int sock_count_pending(int socket, uint16_t kind, uint32_t* count);
// Every outstanding operation of the socket comes back with -2.
int sock_cancel_all(int socket, uint16_t kind);
// Forgets the socket's transport mode and closes it.
int sock_close(int socket);

// The callback of every socket operation and of a name lookup.
int sock_on_complete(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);
int sock_on_lookup_done(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);

#endif  // ZELANI_NET_SOCK_LAYER_H_
