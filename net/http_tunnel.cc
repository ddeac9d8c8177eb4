/*
 * Carries a socket's sends and receives over HTTP requests, driven by completion callbacks. A send
 * passes through start_post, on_post_head and on_post_body; a receive is moved on by deliver,
 * which parses heads, hands out body bytes and calls send_get when no response is due. Both
 * directions share one TunnelState: send_state tells whether a request is going out, and
 * after_request resumes what had to wait for it. Callbacks are given the socket number instead of
 * the state and look the state up again, because a user callback may have closed the socket in
 * between.
 */
#include "net/http_tunnel.h"

#include <string.h>

#include "net/net_errors.h"
#include "net/net_operation.h"
#include "net/sd_format.h"
#include "net/sd_inet.h"
#include "net/sd_socket.h"
#include "net/sock_layer.h"
#include "net/transport_mode.h"

namespace {

const char kPostHead[] =
    "POST /p2p/index.html HTTP/1.1\r\nHost: %s:%u\r\nContent-Length: %u\r\nContent-Type: "
    "application/octet-stream\r\nConnection: Close\r\n\r\n";
const char kGetHead[] =
    "GET /p2p/index.html HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: "
    "application/octet-stream\r\nConnection: "
    "Close\r\n\r\n";
const char kLengthField[] = "Content-Length:";

void* user_of(int socket) { return reinterpret_cast<void*>(static_cast<intptr_t>(socket)); }
int socket_of(void* user) { return static_cast<int>(reinterpret_cast<intptr_t>(user)); }

// The tunnel state of a socket, null when it has gone.
TunnelState* state_of(int socket) {
  TransportMode* mode = nullptr;
  transport_mode_get(socket, &mode);
  return mode != nullptr && mode->kind == kTransportTunnel ? &mode->tunnel : nullptr;
}

uint32_t pending_of(int socket) {
  uint32_t n = 0;
  sock_count_pending(socket, kDeviceTcp, &n);
  return n;
}

void build_head(TunnelState* t, bool post, uint32_t body_length) {
  SocketAddress peer = {0, 0, 0};
  sd_getpeername(t->socket, &peer);
  // Holds the 15 characters of the longest dotted IPv4 address and the terminator.
  char host[16];
  sd_inet_ntoa(peer.address, host, sizeof(host));
  host[sizeof(host) - 1] = '\0';
  // Swaps the two bytes of the port: a stored 0x5000 becomes 0x0050, printed as 80.
  unsigned port = static_cast<unsigned>(((peer.port & 0xFF) << 8) | (peer.port >> 8));
  int n = post ? sd_snprintf(t->head, kTunnelRequestHeadSize, kPostHead, host, port, body_length)
               : sd_snprintf(t->head, kTunnelRequestHeadSize, kGetHead, host, port);
  t->head_length = static_cast<uint32_t>(n);
}

void deliver(TunnelState* t);
void start_post(TunnelState* t);
int on_post_head(int result, uint32_t pending, void* buffer, uint32_t done, void* user);

void finish_receive(TunnelState* t, int result) {
  // Cleared first, so that the callback can start the next receive. The callback may also close
  // the socket, so `t` must be looked up again before any use after this call.
  t->receiving = false;
  t->recv_callback(result, pending_of(t->socket), t->buffer, t->delivered, t->recv_user);
}

// After a request has gone out: a parked send goes next, then whatever a
// receive waits for.
void after_request(TunnelState* t) {
  if (t->has_parked) {
    t->has_parked = false;
    t->send = t->parked;
    start_post(t);
    return;
  }
  if (t->receiving) deliver(t);
}

int on_post_body(int result, uint32_t, void*, uint32_t, void* user) {
  TunnelState* t = state_of(socket_of(user));
  if (t == nullptr) return 0;
  // The state turns idle and the send is copied before the callback runs, because the callback may
  // call tunnel_send, which overwrites t->send.
  t->send_state = kTunnelIdle;
  TunnelSend send = t->send;
  send.callback(result, pending_of(t->socket), const_cast<void*>(send.data),
                result == 0 ? send.length : 0, send.user);
  // The callback may have closed the socket.
  if ((t = state_of(socket_of(user))) != nullptr) after_request(t);
  return 0;
}

int on_post_head(int result, uint32_t, void*, uint32_t, void* user) {
  TunnelState* t = state_of(socket_of(user));
  if (t == nullptr) return 0;
  int rc = result;
  if (rc == 0) rc = sock_send_queued(t->socket, t->send.data, t->send.length, on_post_body, user);
  // A failed head skips the body but ends in the same function, so the user's callback still runs,
  // with a length of 0.
  if (rc != 0) on_post_body(rc, 0, nullptr, 0, user);
  return 0;
}

void start_post(TunnelState* t) {
  t->send_state = kTunnelPostInFlight;
  build_head(t, true, t->send.length);
  int rc = sock_send_queued(t->socket, t->head, t->head_length, on_post_head, user_of(t->socket));
  // A head that cannot be queued is handled like one that failed later. The user's callback can
  // therefore run before tunnel_send returns, and tunnel_send still answers 0.
  if (rc != 0) on_post_head(rc, 0, nullptr, 0, user_of(t->socket));
}

int on_get_sent(int result, uint32_t, void*, uint32_t, void* user) {
  TunnelState* t = state_of(socket_of(user));
  if (t == nullptr) return 0;
  t->send_state = kTunnelIdle;
  if (result != 0) {
    if (t->receiving) finish_receive(t, result);
  } else {
    // From here on deliver reads a response instead of sending another GET.
    t->get_out = true;
  }
  if ((t = state_of(socket_of(user))) != nullptr) after_request(t);
  return 0;
}

void send_get(TunnelState* t) {
  t->send_state = kTunnelGetInFlight;
  build_head(t, false, 0);
  int rc = sock_send_queued(t->socket, t->head, t->head_length, on_get_sent, user_of(t->socket));
  if (rc != 0) on_get_sent(rc, 0, nullptr, 0, user_of(t->socket));
}

int on_read(int result, uint32_t, void*, uint32_t done, void* user) {
  TunnelState* t = state_of(socket_of(user));
  if (t == nullptr) return 0;
  t->reading = false;
  if (result != 0) {
    if (t->receiving) finish_receive(t, result);
    return 0;
  }
  // The phase cannot change while a read is out, so it still tells where the bytes went: into
  // `response` for a head, into the caller's buffer for a body.
  if (t->recv_phase == 0) {
    t->held += done;
  } else {
    t->delivered += done;
    t->content_left -= done;
  }
  deliver(t);
  return 0;
}

void read_more(TunnelState* t, void* into, uint32_t room) {
  t->reading = true;
  int rc = sock_recv_queued(t->socket, into, room, on_read, user_of(t->socket), 1);
  if (rc != 0) on_read(rc, 0, nullptr, 0, user_of(t->socket));
}

void consume(TunnelState* t, uint32_t n) {
  memmove(t->response, t->response + n, t->held - n);
  t->held -= n;
}

// Moves the receive on as far as the bytes at hand allow, then asks for
// what it needs next.
void deliver(TunnelState* t) {
  while (t->receiving && !t->reading) {
    // Tested first, so a receive of length 0 ends without any request. Asked for 100 bytes when a
    // response brings 40, a partial receive ends with those 40, while an exact one goes on to the
    // next response.
    if (t->delivered == t->length || (t->partial != 0 && t->delivered != 0)) {
      finish_receive(t, 0);
      return;
    }
    if (t->recv_phase == 0) {
      uint32_t head_size = 0;
      uint32_t content = 0;
      int rc = tunnel_parse_head(t->response, t->held, &head_size, &content);
      if (rc == 0) {
        // Body bytes that came along with the head stay in `response`: 128 held bytes with a
        // 100-byte head leave 28.
        consume(t, head_size);
        t->content_left = content;
        t->recv_phase = 1;
      } else if (rc != 1) {
        finish_receive(t, rc);
        return;
      } else if (t->held == kTunnelResponseHeadSize) {
        // The head fills the buffer without ending. This has to be ruled out before the read
        // below, which would have no room left.
        finish_receive(t, ERR_SHORT_BUFFER);
        return;
      } else if (!t->get_out) {
        // While another request is going out nothing is sent; its completion comes back here
        // through after_request.
        if (t->send_state == kTunnelIdle) send_get(t);
        return;
      } else {
        read_more(t, t->response + t->held, kTunnelResponseHeadSize - t->held);
        return;
      }
    }
    // A response with a Content-Length of 0 also ends up here, so an empty answer leads to another
    // GET while the receive stays open.
    if (t->content_left == 0) {
      // This response is used up; the next one needs a new GET.
      t->recv_phase = 0;
      t->get_out = false;
      continue;
    }
    uint32_t room = t->length - t->delivered;
    // The cap keeps bytes of a following response out of the caller's buffer.
    if (room > t->content_left) room = t->content_left;
    char* into = static_cast<char*>(t->buffer) + t->delivered;
    // Held bytes left the socket earlier than anything a new read could bring, so they must be
    // handed out first to keep the order.
    if (t->held > 0) {
      uint32_t n = t->held < room ? t->held : room;
      memcpy(into, t->response, n);
      consume(t, n);
      t->delivered += n;
      t->content_left -= n;
      continue;
    }
    read_more(t, into, room);
  }
}

int start_receive(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                  void* user, uint32_t partial) {
  if (callback == nullptr || buffer == nullptr) return ERR_SOCK_ARGUMENT;
  TunnelState* t = state_of(socket);
  if (t == nullptr) return ERR_FAILED;
  if (t->receiving) return ERR_DEVICE_STATE;
  t->receiving = true;
  t->buffer = buffer;
  t->length = length;
  t->partial = partial;
  t->delivered = 0;
  t->recv_callback = callback;
  t->recv_user = user;
  // Bytes left over from an earlier response may be enough, in which case the callback runs before
  // this function returns.
  deliver(t);
  return 0;
}

}  // namespace

int tunnel_state_init(TunnelState* state, int socket) {
  // All zero is the valid start: idle, reading a head, nothing held and no GET out.
  memset(state, 0, sizeof(*state));
  state->socket = socket;
  return 0;
}

int tunnel_parse_head(const char* text, uint32_t size, uint32_t* head_size,
                      uint32_t* content_length) {
  uint32_t end = 0;
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    if (memcmp(text + i, "\r\n\r\n", 4) == 0) {
      end = i + 4;
      break;
    }
  }
  if (end == 0) return 1;
  // The terminator is not part of the match, which leaves 15 characters.
  const uint32_t field = sizeof(kLengthField) - 1;
  for (uint32_t i = 0; i + field <= end; ++i) {
    // Compared byte for byte, so upper and lower case matter. The first match decides, and the
    // outputs are written only on success.
    if (memcmp(text + i, kLengthField, field) != 0) continue;
    uint32_t p = i + field;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    uint32_t value = 0;
    uint32_t digits = 0;
    while (p < end && text[p] >= '0' && text[p] <= '9') {
      // Seven digits give at most 9999999, so `value` cannot overflow. Leading zeros count as
      // digits too.
      if (++digits > kTunnelLengthDigits) return ERR_INVALID_ARG;
      value = value * 10 + static_cast<uint32_t>(text[p] - '0');
      ++p;
    }
    // The number must be followed directly by the line end: "12\r\n" passes, "12 \r\n" does not.
    if (digits == 0 || p + 2 > end || text[p] != '\r' || text[p + 1] != '\n')
      return ERR_INVALID_ARG;
    *head_size = end;
    *content_length = value;
    return 0;
  }
  return ERR_INVALID_ARG;
}

int tunnel_send(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                void* user) {
  if (callback == nullptr || data == nullptr || length == 0) return ERR_SOCK_ARGUMENT;
  TunnelState* t = state_of(socket);
  if (t == nullptr) return ERR_FAILED;
  TunnelSend send = {data, length, callback, user};
  if (t->send_state != kTunnelIdle) {
    // There is room for one waiting send. It keeps only the pointer, so the caller's data must
    // stay valid after this call returns.
    if (t->has_parked) return ERR_DEVICE_STATE;
    t->parked = send;
    t->has_parked = true;
    return 0;
  }
  t->send = send;
  start_post(t);
  return 0;
}

int tunnel_recv_exact(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                      void* user) {
  return start_receive(socket, buffer, length, callback, user, 0);
}

int tunnel_recv_some(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                     void* user) {
  return start_receive(socket, buffer, length, callback, user, 1);
}
