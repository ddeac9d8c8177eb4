// The socket poller: the I/O thread that carries out socket operations on
// non-blocking sockets. An operation is tried at once when nothing waits
// before it on its side of the socket (read: accept, recv, recvfrom;
// write: send, sendto, connect); otherwise, or when it would block, it
// waits in the socket's queue for that side, and the socket sits in the
// poller's EventSet for the sides it waits on. One ready entry is handled
// per wake-up, so one busy socket cannot starve the request queue. The set
// bounds the poller at 63 sockets with queued operations; further requests
// wait until a socket leaves it.
//
// Each socket with operations on the poller has a PollerSocket. Its
// reference count and list of operations belong to the network thread,
// which creates and frees the record; its queues belong to the poller.
// Every posted operation's device link names its PollerSocket.
#ifndef ZELANI_NET_SOCKET_POLLER_H_
#define ZELANI_NET_SOCKET_POLLER_H_

#include <stdint.h>

#include "net/net_operation.h"
#include "net/sd_event.h"

// Starts the thread; its completion event goes to *out. 0, 3672 while the
// thread of an earlier start still runs, or the failing step's code.
int socket_poller_start(SdEvent* out);
// Stops the thread, closes every socket that still has operations on the
// poller and frees the records; 2751 when the thread did not end in time
// (its records are then left alone).
int socket_poller_stop();

// Network thread. 2148 unless the operation is idle.
int socket_poller_post(NetOperation* op);
// 2148 unless the operation is on the device; 2149 without a PollerSocket.
int socket_poller_cancel(NetOperation* op, uint8_t state);
// Cancels (state 3) every operation of the socket; an operation that the
// poller holds is first taken out of the timer wheel.
int socket_poller_cancel_socket(intptr_t socket);
// Cancels every operation of every socket.
int socket_poller_cancel_everything();
// Null in *out when there is none. The target's ops_left word receives the
// number of the socket's operations still on the poller.
int socket_poller_take_completion(NetOperation** out);
int socket_poller_count_ops(intptr_t socket, int* out);
// Operations of all sockets still on the poller.
int socket_poller_total_ops();

#endif  // ZELANI_NET_SOCKET_POLLER_H_
