// The BandwidthLimiter: every TCP send and receive of the socket interface
// waits in its queue for its direction and is released to the socket
// poller in arrival order, within a per-second byte allowance derived from
// a download and an upload limit. Without a limit (the default, which
// nothing changes) each request is released at once. A head request that
// is too large for the allowance is refused up to 10 times in a row and
// then released anyway, so a large request holds back those behind it but
// never stalls them for good.
//
// Once a second (every fifth tick of its 200 ms timer) the limiter
// measures the rates from the socket layer's byte counters: a direction
// that ran below its limit gets its limit plus a tenth for the next
// second, one that did not gets nothing.
//
// The process-wide limiter (the bw_ calls) lives from sock_layer_init to
// sock_layer_uninit; a BandwidthLimiter record with hooks of its own
// serves tests. Everything here runs on the network thread.
#ifndef ZELANI_NET_BANDWIDTH_LIMITER_H_
#define ZELANI_NET_BANDWIDTH_LIMITER_H_

#include <stdint.h>

#include "net/element_pool.h"
#include "net/linked_list.h"
#include "net/net_operation.h"
#include "net/sock_callbacks.h"
#include "net/speed_meter.h"

constexpr int64_t kBwNoLimit = -1;
constexpr uint32_t kBwTimerMs = 200;
constexpr uint32_t kBwMaxRefusals = 10;

// A queued send or receive. A datagram request (kind 2048) calls its
// datagram callback, any other its stream callback.
struct BwRequest {
  int socket;
  int16_t kind;
  bool cancelled;
  void* buffer;
  uint32_t length;
  SockStreamCallback stream_callback;
  SockDatagramCallback datagram_callback;
  void* user;
  uint32_t partial;      // a receive: whatever has arrived
  bool has_destination;  // a send: `destination` holds the copied address
  SocketAddress destination;
  uint32_t timeout_ms;  // a receive: 0 for the usual time-out of its kind
};
typedef BwRequest BwRecvRequest;
typedef BwRequest BwSendRequest;

// What the limiter does with a released request and where it reads its
// figures. A post that fails makes the limiter call the request's callback
// with the error.
struct BwHooks {
  int (*post_recv)(BwRequest* request);
  int (*post_send)(BwRequest* request);
  uint32_t (*pending)(int socket, uint16_t kind);
  uint32_t (*bytes_received)();
  uint32_t (*bytes_sent)();
};

struct BwDirection {
  int64_t limit;  // bytes per second, or kBwNoLimit
  uint32_t allowance;
  LinkedList queue;
  uint32_t refusals;
  SpeedMeter meter;
  uint32_t last_total;  // the byte counters' sum at the last measurement
  ElementPool* pool;
};

struct BandwidthLimiter {
  BwDirection recv;
  BwDirection send;
  uint32_t recv_chunk;
  uint32_t ticks;
  const BwHooks* hooks;
};

int bw_limiter_init(BandwidthLimiter* limiter, const BwHooks* hooks);
// Frees every queued request without calling it back; their sockets stay
// open for whoever owns them to close.
int bw_limiter_uninit(BandwidthLimiter* limiter);
// KB/s, -1 for none.
int bw_limiter_set_limits(BandwidthLimiter* limiter, int32_t download_kbs, int32_t upload_kbs);
// The pool's code when no request record can be had; nothing is queued.
int bw_limiter_queue_recv(BandwidthLimiter* limiter, int socket, int16_t kind, void* buffer,
                          uint32_t length, SockStreamCallback stream_callback,
                          SockDatagramCallback datagram_callback, void* user, uint32_t partial,
                          uint32_t timeout_ms = 0);
int bw_limiter_queue_send(BandwidthLimiter* limiter, int socket, int16_t kind, const void* data,
                          uint32_t length, const SocketAddress* destination,
                          SockStreamCallback stream_callback,
                          SockDatagramCallback datagram_callback, void* user);
int bw_limiter_release_recv(BandwidthLimiter* limiter);
int bw_limiter_release_send(BandwidthLimiter* limiter);
uint32_t bw_limiter_count_queued(const BandwidthLimiter* limiter, int socket, int16_t kind);
// The next release calls each of them back with -2 and 0 bytes done.
int bw_limiter_cancel_queued(BandwidthLimiter* limiter, int socket, int16_t kind);
// Takes them off and frees them without calling them back, for an owner
// that goes away with its socket; returns how many there were.
uint32_t bw_limiter_forget_queued(BandwidthLimiter* limiter, int socket, int16_t kind);
// One 200 ms tick.
int bw_limiter_tick(BandwidthLimiter* limiter);

// The process-wide limiter; bw_init starts its timer.
int bw_init();
int bw_uninit();
int bw_set_limits(int32_t download_kbs, int32_t upload_kbs);
uint32_t bw_get_recv_chunk();
int bw_queue_recv(int socket, int16_t kind, void* buffer, uint32_t length,
                  SockStreamCallback callback, void* user, uint32_t partial, uint32_t timeout_ms = 0);
int bw_queue_send(int socket, int16_t kind, const void* data, uint32_t length,
                  const SocketAddress* destination, SockStreamCallback callback, void* user);
int bw_release_recv();
int bw_release_send();
int bw_count_queued(int socket, int16_t kind, uint32_t* out);
int bw_cancel_queued(int socket, int16_t kind);
uint32_t bw_forget_queued(int socket, int16_t kind);
int bw_on_timer(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);

#endif  // ZELANI_NET_BANDWIDTH_LIMITER_H_
