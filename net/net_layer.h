// The public interface of the network layer, which the message-server
// session calls. net_init starts the layer and its network thread;
// connections are opened, fed, closed and told to forget a queued frame
// through it, and every received frame or failure of any connection
// reaches the one event callback of the process, on the network thread.
//
// The synchronous calls (open, send, close) run their handler on the
// network thread and wait for it; one facade lock serialises them for
// their whole duration. They must not be made on the network thread
// itself, which would wait for its own work: there they fail at once.
#ifndef ZELANI_NET_NET_LAYER_H_
#define ZELANI_NET_NET_LAYER_H_

#include <stdint.h>

#include "net/message_connection.h"
#include "net/net_inbox.h"

// (connection, sequence, event, data, length, context, is_push); runs on
// the network thread. Event 0 is a received frame; 0x6401 a failed
// connection, 0x6403 one the server closed (sequence kSequencePeerClosed).
typedef int (*NetEventCallback)(ConnectionId id, uint32_t sequence, int event, const void* data,
                                uint32_t length, void* context, int is_push);

// 0, 3672 when the layer runs already, or the error that kept the network
// thread from starting.
int net_init();
// Stops the network thread and waits for it to end before the layer's
// pools and allocator go.
int net_uninit();
bool net_is_started();
int net_set_event_callback(NetEventCallback callback, void* context);

// -1 while the layer is not started, the fatal status while one is
// recorded; else the handler's result.
int net_conn_open(const char* host, uint16_t port, uint32_t flags, uint32_t user_id,
                  ConnectionId* out);
// `signin` marks the frame of a sign-in (see kConnFlagSigninFirst).
int net_conn_send(ConnectionId id, uint32_t sequence, const void* data, uint32_t length, bool signin = false);
// Both run on the calling thread, which must be the network thread.
int net_conn_forget(ConnectionId id, uint32_t sequence);
// The sign-in of `sequence` was answered with success; see
// conn_signed_in_handler.
int net_conn_signed_in(ConnectionId id, uint32_t sequence);
int net_conn_close(ConnectionId id);

// Runs handler(block) on the network thread and waits for it: the
// handler's result, or the failing step's code. -1 on the network thread
// itself; the thread's status when it ends before the handler ran.
int net_call_sync(NetCallFunction handler, NetSyncCall* block);

// The event callback of every connection; passes events on to the
// registered NetEventCallback and resets a connection after a failure.
int net_conn_event_relay(int event, ConnectionId id, const void* data, uint32_t length,
                         uintptr_t sequence_or_connection, int is_push);

// The network thread's start-up and shut-down steps.
int net_on_thread_start(void* argument);
int net_on_thread_stop(void* argument);

// Seconds since 1970-01-01 00:00 UTC; -1 when the clock cannot be read.
int sd_time(uint32_t* out);
// The tick count in milliseconds; 0.
int sd_time_ms(uint32_t* out);

#endif  // ZELANI_NET_NET_LAYER_H_
