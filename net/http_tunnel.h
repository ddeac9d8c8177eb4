// The HTTP tunnel transport: for a socket in tunnel mode each send becomes
// a POST carrying the data, and data is fetched with GET requests whose
// responses carry it in their bodies. One request is in flight at a time;
// a send made while a GET is out waits for it, and a GET for a receive
// waits for a POST in flight. Nothing selects the tunnel.
//
// Response heads are read into a 128-byte buffer. A head that does not
// end within it (1424), or whose Content-Length is missing or longer than
// 7 digits (1624), ends the receive with that error; so does a failed
// request or transfer. Bytes after one response's body are kept for the
// next response.
#ifndef ZELANI_NET_HTTP_TUNNEL_H_
#define ZELANI_NET_HTTP_TUNNEL_H_

#include <stdint.h>

#include "net/sock_callbacks.h"

constexpr uint32_t kTunnelRequestHeadSize = 256;
constexpr uint32_t kTunnelResponseHeadSize = 128;
constexpr uint32_t kTunnelLengthDigits = 7;

enum TunnelSendState { kTunnelIdle = 0, kTunnelPostInFlight = 1, kTunnelGetInFlight = 2 };

struct TunnelSend {
  const void* data;
  uint32_t length;
  SockStreamCallback callback;
  void* user;
};

struct TunnelState {
  int socket;
  int send_state;
  char head[kTunnelRequestHeadSize];
  uint32_t head_length;
  TunnelSend send;    // the POST in flight
  TunnelSend parked;  // a send waiting for the GET in flight
  bool has_parked;
  int recv_phase;  // 0 reading a response head, 1 its body
  char response[kTunnelResponseHeadSize];
  uint32_t held;          // unread bytes in `response`
  uint32_t content_left;  // of the current response's body
  bool receiving;
  void* buffer;
  uint32_t length;
  uint32_t partial;
  uint32_t delivered;
  SockStreamCallback recv_callback;
  void* recv_user;
  bool get_out;  // a GET was sent and its response is not used up
  bool reading;  // a read of the socket is under way
};

int tunnel_state_init(TunnelState* state, int socket);

int tunnel_send(int socket, const void* data, uint32_t length, SockStreamCallback callback,
                void* user);
int tunnel_recv_exact(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                      void* user);
int tunnel_recv_some(int socket, void* buffer, uint32_t length, SockStreamCallback callback,
                     void* user);

// Finds the end of the head in `text` (`size` bytes) and its
// Content-Length: 0 with the head's size and the length, 1 when the head
// is not complete yet, 1624 for a missing or unfit length.
int tunnel_parse_head(const char* text, uint32_t size, uint32_t* head_size,
                      uint32_t* content_length);

#endif  // ZELANI_NET_HTTP_TUNNEL_H_
