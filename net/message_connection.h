// What the network layer's public interface needs of the message
// connection: the list of connections, the handlers that the synchronous
// calls run on the network thread, and the reset after a failure report.
// Each handler receives its call's argument block, stores its result in
// the block's head and sets the block's event (net_sync_call_finish).
#ifndef ZELANI_NET_MESSAGE_CONNECTION_H_
#define ZELANI_NET_MESSAGE_CONNECTION_H_

#include <stdint.h>

#include "net/net_inbox.h"

typedef uint32_t ConnectionId;
struct MessageConnection;

// How a connection reports: event 0 with a received frame (its body, the
// frame's sequence, whether it was pushed), or a failure event with no
// data and the connection itself in `sequence_or_connection`. The value is
// pointer-sized since it may carry the connection.
typedef int (*ConnEventCallback)(int event, ConnectionId id, const void* data, uint32_t length,
                                 uintptr_t sequence_or_connection, int is_push);

struct ConnOpenCall {
  NetSyncCall call;
  const char* host;
  uint16_t port;
  uint32_t flags;
  uint32_t user_id;
  ConnectionId* out;
  ConnEventCallback event_callback;
};

struct ConnSendCall {
  NetSyncCall call;
  ConnectionId id;
  uint32_t sequence;
  const void* data;
  uint32_t length;
};

struct ConnCloseCall {
  NetSyncCall call;
  ConnectionId id;
};

int conn_list_init();
int conn_list_uninit();

// Handlers of net_conn_open, net_conn_send and net_conn_close; the
// argument is the call's block.
void conn_open_handler(void* block);
void conn_send_handler(void* block);
void conn_close_handler(void* block);
// Runs directly on the network thread.
int conn_forget_handler(ConnectionId id, uint32_t sequence);

// The sequence of the item in flight, 0 when there is none.
uint32_t conn_in_flight_sequence(const MessageConnection* connection);
int conn_reset(MessageConnection* connection);

#endif  // ZELANI_NET_MESSAGE_CONNECTION_H_
