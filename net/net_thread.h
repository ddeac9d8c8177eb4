// The network thread. It owns every socket, connection and timer of the
// layer: it dispatches the operations posted to its inbox into the timer
// wheel and to the I/O thread of their device, takes their completions
// back, runs their callbacks, re-arms them while repeats remain and frees
// them after that. It runs the posted function calls too. Nothing it owns
// needs a lock, since no other thread touches it.
//
// One pass of its loop dispatches what was posted, expires timers, drains
// completions (at most 100 socket, 10 file, 100 lookup, 10 local and 10
// call completions at a time, repeated while any source had work) and
// then waits at most 10 ms for any of its five events.
//
// An operation's callback gets 0 or its device's result, -1 for a time-out
// and -2 for a cancel; a cancelled timer is called once more with -2. A
// time-out of a device operation is reported as the recorded fatal status
// while one is recorded; a timer's period always comes as -1, so that the
// layer above keeps its ticks.
#ifndef ZELANI_NET_NET_THREAD_H_
#define ZELANI_NET_NET_THREAD_H_

#include <stdint.h>

#include "net/net_operation.h"

// The start-up and shut-down steps the thread runs around its loop.
typedef int (*NetThreadHook)(void* argument);

// 3672 unless the thread is not started or stopped. Starts the thread and
// waits until it runs or has given up: 0, the error that ended its
// start-up, or the error of creating it.
int net_thread_start(NetThreadHook on_start, void* start_argument, NetThreadHook on_stop,
                     void* stop_argument);
// Asks the thread to stop and waits for it at most 500 times 20 ms.
int net_thread_stop();
// Waits for the thread to end and releases it; 0 when there is none.
int net_thread_join();
bool net_thread_is_running();
// Whether the caller runs on the network thread.
bool net_on_network_thread();

// Network thread. Dispatches the posted operations first, then counts the
// socket's operations on the poller; 2058 unless kind is 1024 or 2048.
int net_count_socket_ops(intptr_t socket, uint16_t kind, int* out);
int net_dispatch_posted();
// Takes an operation that a device holds out of the timer wheel, so that
// a cancel by id still finds it while the device returns it.
void net_hold_for_device(NetOperation* op);
// The cancels remembered for operations a device still holds.
int net_pending_cancel_count();

#endif  // ZELANI_NET_NET_THREAD_H_
