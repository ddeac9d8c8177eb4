// The message connection: the one long TCP connection to the message
// server. It queues the frames the session gives it, connects when there is
// something to send, writes each data frame as a 64-byte header and an
// AES-128 body keyed by that header, keeps the connection alive with "SOOG"
// every period (30 s unless the opener says otherwise), splits the received
// stream back into frames, and reports every frame and every failure
// through its event callback. A failure resets the connection to idle and
// drops every frame it held, the one being written and those queued behind
// it alike: none of them is carried over to the next connection. The next
// frame to send, or the next keep-alive tick, opens it again.
//
// A connection opened with kConnFlagSigninFirst begins with its sign-in:
// until a sign-in begun on the socket in use has been answered with
// success (conn_signed_in_handler), it takes no frame other than a sign-in
// (21512), so the first frame written on every socket is a sign-in and no
// other goes out before one succeeds. Keep-alives are not frames and still
// go. Each new socket starts closed again.
//
// Everything here runs on the network thread. The synchronous calls of the
// layer's public interface run the handlers below there: each receives its
// call's argument block, stores its result in the block's head and sets
// the block's event (net_sync_call_finish).
//
// No buffer that a socket operation still reads or writes is freed: the
// socket records of net/conn_socket.h own them.
//
// At most one keep-alive is queued or in flight. A connection whose peer
// accepted and then stopped reading is found by the keep-alive rule: a
// send still on the socket at two ticks in a row counts as an unanswered
// keep-alive, so three such ticks fail the connection.
#ifndef ZELANI_NET_MESSAGE_CONNECTION_H_
#define ZELANI_NET_MESSAGE_CONNECTION_H_

#include <stdint.h>

#include "net/conn_socket.h"
#include "net/net_inbox.h"

typedef uint32_t ConnectionId;
struct MessageConnection;

// How a connection reports: event 0 with a received frame (its body, the
// frame's sequence, whether it was pushed), or a failure event with no
// data and the connection itself in `sequence_or_connection`. The value is
// pointer-sized since it may carry the connection.
typedef int (*ConnEventCallback)(int event, ConnectionId id, const void* data, uint32_t length,
                                 uintptr_t sequence_or_connection, int is_push);

constexpr uint32_t kConnKindTcp = 1024;
// Beside the frame flags (net/frame_header.h): nothing but sign-ins until
// a sign-in succeeds on the socket in use.
constexpr uint32_t kConnFlagSigninFirst = 4;
// How many sign-ins begun on one socket are remembered for their answer.
constexpr uint32_t kConnSigninsKept = 4;
constexpr uint32_t kConnMaxHost = 128;
constexpr uint32_t kConnMaxQueued = 50;  // a queue holding more refuses the next item
constexpr uint32_t kConnKeepAlivePeriodMs = 30000;
constexpr uint8_t kConnMaxUnanswered = 3;
// How long a close waits for the cancelled operations of its socket.
constexpr uint32_t kConnCloseWaitMs = 2000;

enum ConnState : uint32_t {
  CONN_IDLE = 0,
  CONN_CONNECTING = 1,
  CONN_CONNECTED = 2,
  CONN_CANCELLING = 3,  // inside a reset or close: the socket's operations are being cancelled
  CONN_SOCKET_CLOSED = 4,
  CONN_FAILED = 5,
};

struct ConnOpenCall {
  NetSyncCall call;
  const char* host;
  uint16_t port;
  uint32_t flags;
  uint32_t user_id;
  ConnectionId* out;
  ConnEventCallback event_callback;
  // The keep-alive period and the time-outs of the connect and of the two
  // receives (between frames, inside one); 0 for the usual 30 s, 8 s, 60 s
  // and 600 s.
  uint32_t keepalive_period_ms = 0;
  uint32_t connect_timeout_ms = 0;
  uint32_t recv_some_timeout_ms = 0;
  uint32_t recv_exact_timeout_ms = 0;
};

struct ConnSendCall {
  NetSyncCall call;
  ConnectionId id;
  uint32_t sequence;
  const void* data;
  uint32_t length;
  bool signin = false;  // the frame of a sign-in
};

struct ConnCloseCall {
  NetSyncCall call;
  ConnectionId id;
};

int conn_list_init();
// Destroys every listed connection.
int conn_list_uninit();

// Handlers of net_conn_open, net_conn_send and net_conn_close; the
// argument is the call's block. Open fails with 21505 for a host longer
// than 128 characters; send with 21506 for an unknown id, 21510 when more
// than 50 items wait and 21512 for a frame other than a sign-in on a
// connection that begins with its sign-in and has not signed in. Close
// finishes its call once the connection's socket has nothing outstanding
// (at most kConnCloseWaitMs later).
void conn_open_handler(void* block);
void conn_send_handler(void* block);
void conn_close_handler(void* block);
// Removes the item of `sequence` that is not yet begun, the first queued
// one or the one in flight waiting for its connect, so it is never sent;
// an item whose bytes are on the socket already is left alone. Runs
// directly on the network thread.
int conn_forget_handler(ConnectionId id, uint32_t sequence);
// The sign-in of `sequence` was answered with success: the connection is
// signed in, when that sign-in was begun on the socket in use (0). 21512
// when it was not (an answer that belongs to an earlier socket, or to no
// sign-in), 21506 for an unknown id. Runs directly on the network thread.
int conn_signed_in_handler(ConnectionId id, uint32_t sequence);

// The sequence of the item in flight, 0 when there is none.
uint32_t conn_in_flight_sequence(const MessageConnection* connection);
// Back to idle after a failure has been reported: the socket goes, and so
// do the item in flight and every queued item.
int conn_reset(MessageConnection* connection);

#endif  // ZELANI_NET_MESSAGE_CONNECTION_H_
