// The records that own what a message connection's socket operations use:
// the send item (a frame to send, or the keep-alive) and the socket record
// that every socket callback receives in place of the connection.
//
// A connection can let go of its socket while operations on it are still
// outstanding (a reset, a close). The socket record then keeps the send
// item and the receive buffer those operations use, waits on the released
// list for its last cancelled callback, and only then closes the socket
// and frees them, so that no buffer is freed while the poller may touch it.
// Everything here runs on the network thread, except the count of
// released sockets.
#ifndef ZELANI_NET_CONN_SOCKET_H_
#define ZELANI_NET_CONN_SOCKET_H_

#include <stdint.h>

#include "net/net_inbox.h"
#include "net/net_operation.h"

struct MessageConnection;

// Operation ids are never 0, so 0 can mark "no timer" without ever
// naming a live one.
constexpr OperationId kNoTimer = 0;

struct SendItem {
  uint8_t* data;  // the body as queued; the whole frame once built
  uint32_t length;
  uint32_t sequence;
  bool keepalive;
  bool signin;  // a sign-in: the one frame a connection may begin with
  bool built;
  bool wrapped;  // the HTTP head is in front already
};

// A data item holds a zero-filled copy of one byte more than `data`, so a
// body is always terminated; a keep-alive holds nothing until built.
int send_item_new(const void* data, uint32_t length, uint32_t sequence, bool keepalive, SendItem** out);
void send_item_free(SendItem* item);

struct ConnSocket {
  int fd;
  MessageConnection* owner;  // null once the connection let go
  uint32_t outstanding;      // operations posted whose callback has not come
  SendItem* sending;         // the item a send in progress reads
  uint8_t* receiving;        // the buffer a receive in progress writes
  NetSyncCall* close_call;   // a close that waits for the socket to go
  OperationId close_timer;
};

// Run by the connection list's set-up and tear-down. The tear-down leaves
// sockets still waiting to the poller, which closes them when it stops,
// and finishes every close that waits for one.
int conn_socket_list_init();
int conn_socket_list_uninit();

// A new TCP socket owned by `owner`.
int conn_socket_open(MessageConnection* owner, ConnSocket** out);
// The owner lets go. Without operations outstanding the socket is closed
// and freed at once (false); otherwise they are cancelled and the record
// waits on the released list for their callbacks (true).
bool conn_socket_let_go(ConnSocket* socket);
// A socket callback came back: true while a connection still owns the
// socket. A released socket goes with its last callback.
bool conn_socket_returned(ConnSocket* socket);
// Finishes `call` once the released socket has gone, or after at most
// `wait_ms` if its callbacks do not come.
void conn_socket_finish_when_gone(ConnSocket* socket, NetSyncCall* call, uint32_t wait_ms);

// The sockets let go of that still wait for their cancelled operations;
// any thread.
uint32_t conn_released_sockets();

#endif  // ZELANI_NET_CONN_SOCKET_H_
