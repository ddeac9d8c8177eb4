#include "net/message_connection.h"

#include <stdio.h>
#include <string.h>

#include "net/device_id.h"
#include "net/frame_header.h"
#include "net/frame_receiver.h"
#include "net/linked_list.h"
#include "net/net_errors.h"
#include "net/sd_inet.h"
#include "net/slab_allocator.h"
#include "net/sock_layer.h"

namespace {

constexpr uint32_t kHttpHeadSize = 1024;

}  // namespace

struct MessageConnection {
  ConnectionId id;
  uint32_t kind;
  uint32_t flags;
  uint32_t user_id;
  OperationId keepalive_timer;
  uint32_t keepalive_period_ms;
  uint8_t unanswered;
  uint32_t state;
  ConnSocket* socket;
  uint32_t address;  // network order; 0: connect by host name
  uint16_t port;
  char* host;
  LinkedList queue;  // SendItem*, oldest first
  SendItem* in_flight;
  FrameReceiver rx;
  uint32_t failure_event;
  uintptr_t last_sequence;  // while a failure is reported: the connection itself
  ConnEventCallback event_callback;
  uint32_t connect_timeout_ms;  // 0: the socket layer's usual time-outs
  uint32_t recv_some_timeout_ms;
  uint32_t recv_exact_timeout_ms;
  uint32_t send_serial;    // counts the sends posted, never 0
  uint32_t watched_send;   // the send on the socket at the last tick, 0: none
  // With kConnFlagSigninFirst: whether a sign-in succeeded on the socket in
  // use, and the sequences of the last sign-ins begun on it (0: none). All
  // go with the socket.
  bool signed_in;
  uint8_t signin_next;
  uint32_t signins[kConnSigninsKept];
};

namespace {

LinkedList g_connections;
ConnectionId g_last_id = 0;

void free_queue(MessageConnection* c) {
  for (ListNode* node = list_first(&c->queue); node != list_end(&c->queue); node = node->next) {
    send_item_free(static_cast<SendItem*>(node->data));
  }
  list_clear(&c->queue);
}

MessageConnection* conn_find(ConnectionId id, bool unlink) {
  for (ListNode* node = list_first(&g_connections); node != list_end(&g_connections); node = node->next) {
    MessageConnection* c = static_cast<MessageConnection*>(node->data);
    if (c->id != id) continue;
    if (unlink) list_erase(&g_connections, node);
    return c;
  }
  return nullptr;
}

// Lets go of the socket. One with operations outstanding has them
// cancelled and keeps the buffers they use until the last callback; the
// answer is then true.
bool conn_close_socket(MessageConnection* c) {
  // Whatever signed the old socket in signs no later one in.
  c->signed_in = false;
  c->signin_next = 0;
  memset(c->signins, 0, sizeof(c->signins));
  ConnSocket* s = c->socket;
  if (s == nullptr) return false;
  c->socket = nullptr;
  if (s->receiving != nullptr) {
    frame_rx_init(&c->rx);
  } else {
    c->rx.held = 0;
  }
  if (s->sending != nullptr && c->in_flight == s->sending) c->in_flight = nullptr;
  c->watched_send = 0;
  const bool waiting = conn_socket_let_go(s);
  c->state = waiting ? CONN_CANCELLING : CONN_SOCKET_CLOSED;
  return waiting;
}

// The connection's steps.

void conn_send_next(MessageConnection* c);
void conn_parse_frames(MessageConnection* c);
int conn_on_connected(int result, uint32_t pending, void* user);
int conn_on_sent(int result, uint32_t pending, void* buffer, uint32_t done, void* user);
int conn_on_received(int result, uint32_t pending, void* buffer, uint32_t done, void* user);

int conn_fail(MessageConnection* c, int code) {
  c->state = CONN_FAILED;
  c->unanswered = 0;
  c->last_sequence = reinterpret_cast<uintptr_t>(c);
  c->failure_event = code == ERR_PEER_CLOSED ? EVENT_PEER_CLOSED : EVENT_CONNECTION_LOST;
  if (c->event_callback != nullptr) {
    c->event_callback(static_cast<int>(c->failure_event), c->id, nullptr, 0, c->last_sequence, 0);
  } else {
    conn_reset(c);
  }
  return 0;
}

void conn_drop_in_flight(MessageConnection* c) {
  SendItem* item = c->in_flight;
  if (item == nullptr) return;
  c->in_flight = nullptr;
  // A send still reads it: the socket frees it once the send is back.
  if (c->socket != nullptr && c->socket->sending == item) return;
  send_item_free(item);
}

int conn_connect(MessageConnection* c) {
  if (c->kind != kConnKindTcp) return ERR_NOT_TCP;
  ConnSocket* s = nullptr;
  int rc = conn_socket_open(c, &s);
  if (rc != 0) return rc;
  c->socket = s;
  if (c->host != nullptr) {
    rc = sock_connect_host_timed(s->fd, c->host, c->port, c->connect_timeout_ms, conn_on_connected, s);
  } else {
    SocketAddress to = {kAddressFamilyIpv4, sd_htons(c->port), c->address};
    rc = sock_connect_timed(s->fd, &to, c->connect_timeout_ms, conn_on_connected, s);
  }
  if (rc != 0) return rc;
  ++s->outstanding;
  c->state = CONN_CONNECTING;
  return 0;
}

int conn_http_wrap(MessageConnection* c, SendItem* item) {
  char head[kHttpHeadSize];
  int n = snprintf(head, sizeof(head),
                   "POST http://%s:%u/ HTTP/1.1\r\nContent-Length: %u\r\nContent-Type: "
                   "application/octet-stream\r\nConnection: Close\r\n\r\n",
                   c->host != nullptr ? c->host : "", static_cast<unsigned>(c->port),
                   static_cast<unsigned>(item->length));
  if (n < 0 || static_cast<uint32_t>(n) >= sizeof(head)) return ERR_NO_ROOM;
  void* mem = nullptr;
  int rc = sd_malloc(static_cast<uint32_t>(n) + item->length, &mem);
  if (rc != 0) return rc;
  uint8_t* wrapped = static_cast<uint8_t*>(mem);
  memcpy(wrapped, head, static_cast<size_t>(n));
  memcpy(wrapped + n, item->data, item->length);
  sd_free(item->data);
  item->data = wrapped;
  item->length += static_cast<uint32_t>(n);
  item->wrapped = true;
  return 0;
}

int conn_build_frame(MessageConnection* c) {
  SendItem* item = c->in_flight;
  ConnSocket* s = c->socket;
  if (!item->built) {
    if (item->keepalive) {
      void* mem = nullptr;
      int rc = sd_malloc(sizeof(kKeepAliveMagic), &mem);
      if (rc != 0) return rc;
      memcpy(mem, kKeepAliveMagic, sizeof(kKeepAliveMagic));
      item->data = static_cast<uint8_t*>(mem);
      item->length = sizeof(kKeepAliveMagic);
    } else {
      FrameHeader header;
      frame_header_init_request(&header, c->user_id, device_id_current(c->user_id), item->sequence);
      uint8_t* frame = nullptr;
      uint32_t length = 0;
      int rc = frame_build_data(&header, c->flags, item->data, item->length, &frame, &length);
      if (rc != 0) return rc;
      sd_free(item->data);
      item->data = frame;
      item->length = length;
    }
    item->built = true;
  }
  if ((c->flags & kFrameFlagHttp) != 0 && !item->wrapped) {
    int rc = conn_http_wrap(c, item);
    if (rc != 0) return rc;
  }
  // Only an answer to a sign-in begun on this socket signs it in.
  if (item->signin && !item->keepalive) c->signins[c->signin_next++ % kConnSigninsKept] = item->sequence;
  // Counted before it is posted: a send the limiter cannot post comes back
  // failed within sock_send, and may take the socket with it.
  ++s->outstanding;
  s->sending = item;
  if (++c->send_serial == 0) c->send_serial = 1;
  int rc = sock_send(s->fd, item->data, item->length, conn_on_sent, s);
  if (rc != 0) {
    --s->outstanding;
    s->sending = nullptr;
  }
  return rc;
}

void conn_send_next(MessageConnection* c) {
  if (c->in_flight == nullptr) {
    void* next = nullptr;
    list_pop_front(&c->queue, &next);
    if (next == nullptr) return;
    c->in_flight = static_cast<SendItem*>(next);
  }
  int rc = 0;
  if (c->state == CONN_IDLE) {
    rc = conn_connect(c);
  } else if (c->state == CONN_CONNECTED && c->socket->sending == nullptr) {
    rc = conn_build_frame(c);
  }
  if (rc != 0) conn_fail(c, rc);
}

bool has_keepalive(MessageConnection* c) {
  if (c->in_flight != nullptr && c->in_flight->keepalive) return true;
  for (ListNode* node = list_first(&c->queue); node != list_end(&c->queue); node = node->next) {
    if (static_cast<SendItem*>(node->data)->keepalive) return true;
  }
  return false;
}

// One keep-alive at most waits or travels: more would say nothing new and
// could fill the queue while a connect or a send hangs.
int conn_queue_keepalive(MessageConnection* c) {
  int rc = 0;
  if (!has_keepalive(c)) {
    SendItem* item = nullptr;
    rc = list_size(&c->queue) > kConnMaxQueued ? static_cast<int>(ERR_SEND_QUEUE_FULL)
                                                : send_item_new(nullptr, 0, 0, true, &item);
    if (rc == 0) rc = list_push_back(&c->queue, item);
    if (rc != 0) send_item_free(item);
  }
  // Nothing in flight: the connection is idle, and the keep-alive opens it.
  if (c->in_flight == nullptr) conn_send_next(c);
  return rc;
}

int conn_keepalive_tick(OpTarget* target, int result, int, uint32_t, OperationId id) {
  if (result != ERR_FAILED) return 0;
  MessageConnection* c = conn_find(static_cast<ConnectionId>(target->device_handle), false);
  if (c == nullptr || c->keepalive_timer != id) return 0;
  // A send that has not come back since the last tick waits on a peer that
  // does not read; it counts as a keep-alive without an answer.
  if (c->socket != nullptr && c->socket->sending != nullptr) {
    if (c->watched_send == c->send_serial && c->unanswered < 0xFF) ++c->unanswered;
    c->watched_send = c->send_serial;
  } else {
    c->watched_send = 0;
  }
  if (c->unanswered < kConnMaxUnanswered) {
    conn_queue_keepalive(c);
    return 0;
  }
  net_timer_stop(c->keepalive_timer);
  c->keepalive_timer = kNoTimer;
  conn_drop_in_flight(c);
  conn_fail(c, ERR_FAILED);
  return 0;
}

void conn_keepalive_start(MessageConnection* c) {
  OperationId id = kNoTimer;
  if (net_timer_start(conn_keepalive_tick, -1, c->keepalive_period_ms, static_cast<intptr_t>(c->id), c, &id) != 0) {
    id = kNoTimer;
  }
  c->keepalive_timer = id;
}

int conn_post_receive(MessageConnection* c, uint32_t length, bool partial) {
  ConnSocket* s = c->socket;
  uint8_t* at = frame_rx_end(&c->rx);
  // Counted before it is posted, as a send is.
  ++s->outstanding;
  s->receiving = c->rx.buffer;
  int rc = sock_recv_timed(s->fd, at, length, partial ? 1 : 0,
                           partial ? c->recv_some_timeout_ms : c->recv_exact_timeout_ms, conn_on_received, s);
  if (rc != 0) {
    --s->outstanding;
    s->receiving = nullptr;
  }
  return rc;
}

void conn_deliver(MessageConnection* c, const FrameStep* step) {
  if (c->event_callback == nullptr) return;
  c->event_callback(0, c->id, step->body, step->body_length, c->last_sequence, step->is_push ? 1 : 0);
}

void conn_parse_frames(MessageConnection* c) {
  for (;;) {
    FrameStep step;
    int rc = frame_rx_step(&c->rx, c->flags, &step);
    if (rc != 0) {
      conn_fail(c, rc);
      return;
    }
    if (step.kind == FRAME_STEP_KEEPALIVE) {
      if (c->unanswered > 0) --c->unanswered;
      continue;
    }
    if (step.kind == FRAME_STEP_FRAME) {
      c->last_sequence = step.header.seq_id;
      conn_deliver(c, &step);
      sd_free(step.body);
      if (c->state != CONN_CONNECTED) return;
      continue;
    }
    rc = step.kind == FRAME_STEP_READ ? conn_post_receive(c, frame_rx_room(&c->rx), true)
                                      : conn_post_receive(c, step.missing, false);
    if (rc != 0) conn_fail(c, rc);
    return;
  }
}

// A fresh read: whatever is held is dropped.
void conn_receive(MessageConnection* c) {
  c->rx.held = 0;
  if (c->state != CONN_CONNECTED) return;
  conn_parse_frames(c);
}

int conn_create(uint32_t flags, MessageConnection** out) {
  void* mem = nullptr;
  int rc = sd_malloc(sizeof(MessageConnection), &mem);
  if (rc != 0) return rc;
  MessageConnection* c = static_cast<MessageConnection*>(mem);
  memset(c, 0, sizeof(*c));
  if (++g_last_id == 0) ++g_last_id;
  c->id = g_last_id;
  c->kind = kConnKindTcp;
  c->flags = flags;
  c->state = CONN_IDLE;
  c->keepalive_timer = kNoTimer;
  list_init(&c->queue);
  frame_rx_init(&c->rx);
  device_id_clear();
  *out = c;
  return 0;
}

// Frees the connection now; its socket, if operations are outstanding,
// goes when they are back, and only then is `close_call` finished.
void conn_destroy(MessageConnection* c, NetSyncCall* close_call) {
  ConnSocket* s = c->socket;
  if (conn_close_socket(c) && close_call != nullptr) {
    conn_socket_finish_when_gone(s, close_call, kConnCloseWaitMs);
    close_call = nullptr;
  }
  if (c->keepalive_timer != kNoTimer) net_timer_stop(c->keepalive_timer);
  free_queue(c);
  send_item_free(c->in_flight);
  sd_free(c->host);
  frame_rx_release(&c->rx);
  device_id_clear();
  sd_free(c);
  if (close_call != nullptr) net_sync_call_finish(close_call, 0);
}

int conn_open(const ConnOpenCall* call) {
  size_t host_length = call->host != nullptr ? strlen(call->host) : 0;
  if (host_length > kConnMaxHost) return ERR_HOST_TOO_LONG;
  MessageConnection* c = nullptr;
  int rc = conn_create(call->flags, &c);
  if (rc != 0) return rc;
  c->port = call->port;
  if (call->host != nullptr) {
    void* mem = nullptr;
    rc = sd_malloc(static_cast<uint32_t>(host_length) + 1, &mem);
    if (rc != 0) {
      conn_destroy(c, nullptr);
      return rc;
    }
    memcpy(mem, call->host, host_length + 1);
    c->host = static_cast<char*>(mem);
  }
  c->keepalive_period_ms = call->keepalive_period_ms != 0 ? call->keepalive_period_ms : kConnKeepAlivePeriodMs;
  c->user_id = call->user_id;
  c->event_callback = call->event_callback;
  c->connect_timeout_ms = call->connect_timeout_ms;
  c->recv_some_timeout_ms = call->recv_some_timeout_ms;
  c->recv_exact_timeout_ms = call->recv_exact_timeout_ms;
  // A timer that does not start is started again by the next send.
  conn_keepalive_start(c);
  rc = list_push_back(&g_connections, c);
  if (rc != 0) {
    conn_destroy(c, nullptr);
    return rc;
  }
  if (call->out != nullptr) *call->out = c->id;
  return 0;
}

// The keep-alive timer, stopped by three unanswered keep-alives, starts
// again with the next send.
void conn_keepalive_resume(MessageConnection* c) {
  if (c->keepalive_timer != kNoTimer) return;
  conn_keepalive_start(c);
  c->unanswered = 0;
}

int conn_send(const ConnSendCall* call) {
  MessageConnection* c = conn_find(call->id, false);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  // Taken only behind a successful sign-in, whether the socket is
  // connected, still connecting or not yet made: what a failure dropped is
  // not sent again, and what comes before the sign-in is not sent at all.
  if ((c->flags & kConnFlagSigninFirst) != 0 && !call->signin && !c->signed_in) return ERR_NOT_SIGNED_IN;
  if (list_size(&c->queue) > kConnMaxQueued) {
    if (c->in_flight == nullptr) conn_send_next(c);
    conn_keepalive_resume(c);
    return ERR_SEND_QUEUE_FULL;
  }
  if (call->data == nullptr && call->length != 0) return ERR_INVALID_ARG;
  SendItem* item = nullptr;
  int rc = send_item_new(call->data, call->length, call->sequence, false, &item);
  if (rc == 0) item->signin = call->signin;
  if (rc == 0) rc = list_push_back(&c->queue, item);
  if (rc != 0) {
    send_item_free(item);
    return rc;
  }
  if (c->in_flight == nullptr) {
    conn_send_next(c);
  } else if (c->in_flight->keepalive && c->state != CONN_CONNECTED) {
    // Data goes first while the connection is still being made; the
    // keep-alive is not on the socket yet.
    conn_drop_in_flight(c);
    conn_send_next(c);
  }
  conn_keepalive_resume(c);
  return 0;
}

int conn_on_connected(int result, uint32_t, void* user) {
  ConnSocket* s = static_cast<ConnSocket*>(user);
  if (!conn_socket_returned(s)) return 0;
  MessageConnection* c = s->owner;
  if (result == ERR_CANCELLED) return conn_reset(c);
  // The item in flight goes with the reset that follows the report.
  if (result != 0) return conn_fail(c, result);
  c->state = CONN_CONNECTED;
  c->failure_event = 0;
  conn_send_next(c);
  if (c->state == CONN_CONNECTED) conn_receive(c);
  return 0;
}

int conn_on_sent(int result, uint32_t, void*, uint32_t, void* user) {
  ConnSocket* s = static_cast<ConnSocket*>(user);
  SendItem* item = s->sending;
  if (!conn_socket_returned(s)) return 0;
  s->sending = nullptr;
  MessageConnection* c = s->owner;
  if (item != c->in_flight) {
    // Dropped while the socket still read it.
    send_item_free(item);
    item = nullptr;
  }
  if (result == ERR_CANCELLED) return conn_reset(c);
  if (result != 0) return conn_fail(c, result);
  c->failure_event = 0;
  if (item != nullptr) {
    if (item->keepalive && c->unanswered < 0xFF) ++c->unanswered;
    send_item_free(item);
    c->in_flight = nullptr;
  }
  conn_send_next(c);
  return 0;
}

int conn_on_received(int result, uint32_t, void*, uint32_t done, void* user) {
  ConnSocket* s = static_cast<ConnSocket*>(user);
  if (!conn_socket_returned(s)) return 0;
  s->receiving = nullptr;
  MessageConnection* c = s->owner;
  if (result == ERR_FAILED) {
    // A time-out in the middle of a frame leaves the stream out of step.
    if (c->rx.held > 0) return conn_fail(c, ERR_FAILED);
    conn_receive(c);
    return 0;
  }
  if (result == ERR_CANCELLED) return 0;
  if (result != 0) return conn_fail(c, result);
  c->rx.held += done;
  conn_parse_frames(c);
  return 0;
}

}  // namespace

int conn_list_init() {
  list_init(&g_connections);
  return conn_socket_list_init();
}

int conn_list_uninit() {
  void* data = nullptr;
  while (list_pop_front(&g_connections, &data) == 0 && data != nullptr) {
    conn_destroy(static_cast<MessageConnection*>(data), nullptr);
  }
  return conn_socket_list_uninit();
}

void conn_open_handler(void* block) {
  ConnOpenCall* call = static_cast<ConnOpenCall*>(block);
  net_sync_call_finish(&call->call, conn_open(call));
}

void conn_send_handler(void* block) {
  ConnSendCall* call = static_cast<ConnSendCall*>(block);
  net_sync_call_finish(&call->call, conn_send(call));
}

void conn_close_handler(void* block) {
  ConnCloseCall* call = static_cast<ConnCloseCall*>(block);
  MessageConnection* c = conn_find(call->id, true);
  if (c == nullptr) {
    net_sync_call_finish(&call->call, ERR_NO_SUCH_CONNECTION);
    return;
  }
  conn_destroy(c, &call->call);
}

int conn_forget_handler(ConnectionId id, uint32_t sequence) {
  MessageConnection* c = conn_find(id, false);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  // The item in flight while the connect is made has not begun: it goes
  // too. The connect, once made, takes the next queued item.
  SendItem* waiting = c->in_flight;
  if (waiting != nullptr && !waiting->keepalive && waiting->sequence == sequence &&
      (c->socket == nullptr || c->socket->sending != waiting)) {
    c->in_flight = nullptr;
    send_item_free(waiting);
    return 0;
  }
  for (ListNode* node = list_first(&c->queue); node != list_end(&c->queue); node = node->next) {
    SendItem* item = static_cast<SendItem*>(node->data);
    if (item->keepalive || item->sequence != sequence) continue;
    list_erase(&c->queue, node);
    send_item_free(item);
    break;
  }
  return 0;
}

int conn_signed_in_handler(ConnectionId id, uint32_t sequence) {
  MessageConnection* c = conn_find(id, false);
  if (c == nullptr) return ERR_NO_SUCH_CONNECTION;
  if (c->state != CONN_CONNECTED || sequence == kSequenceNone) return ERR_NOT_SIGNED_IN;
  for (uint32_t begun : c->signins) {
    if (begun != sequence) continue;
    c->signed_in = true;
    return 0;
  }
  return ERR_NOT_SIGNED_IN;
}

uint32_t conn_in_flight_sequence(const MessageConnection* c) {
  return c != nullptr && c->in_flight != nullptr ? c->in_flight->sequence : 0;
}

int conn_reset(MessageConnection* c) {
  if (c == nullptr) return ERR_INVALID_ARG;
  if (c->state == CONN_IDLE && c->failure_event == 0) return 0;
  conn_close_socket(c);
  c->state = CONN_IDLE;
  device_id_clear();
  c->failure_event = 0;
  c->unanswered = 0;
  c->rx.held = 0;
  // Nothing a failed connection held goes out on the next one: the next
  // socket begins afresh, with its sign-in where the opener asks for one.
  send_item_free(c->in_flight);  // null when the socket keeps it for its send
  c->in_flight = nullptr;
  free_queue(c);
  return 0;
}

