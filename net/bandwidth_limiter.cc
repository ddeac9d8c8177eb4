#include "net/bandwidth_limiter.h"

#include <string.h>

#include "net/net_errors.h"
#include "net/net_inbox.h"
#include "net/sock_layer.h"
#include "net/socket_ops.h"

namespace {

constexpr uint32_t kRequestPool = 32;
constexpr uint32_t kUnlimitedChunk = 0x40000;
constexpr uint32_t kChunkStep = 8192;
constexpr uint32_t kTicksPerMeasure = 5;

// Reports a request that was cancelled or could not be posted, with 0 bytes done. The caller has
// already taken the record off the queue and frees it after this returns, so the callback may
// queue or cancel other requests.
void call_back(const BandwidthLimiter* limiter, BwRequest* request, int result) {
  uint32_t pending = limiter->hooks->pending(request->socket, static_cast<uint16_t>(request->kind));
  if (request->kind == kDeviceUdp) {
    if (request->datagram_callback != nullptr) {
      request->datagram_callback(result, pending, request->buffer, 0, nullptr, request->user);
    }
  } else if (request->stream_callback != nullptr) {
    request->stream_callback(result, pending, request->buffer, 0, request->user);
  }
}

// Any negative figure means no limit, not just -1. The product is taken in 64 bits because 2097152
// KB/s is already 2^31 bytes, too large for an int.
int64_t bytes_per_second(int32_t kbs) { return kbs < 0 ? kBwNoLimit : int64_t{kbs} * 1024; }

// Gives a new limit one second's worth of bytes at once, without waiting for the next measurement.
// The 0 stored for an unlimited direction holds nothing back, since release does not look at the
// allowance then.
void set_allowance(BwDirection* d) {
  d->allowance = d->limit == kBwNoLimit
                     ? 0
                     : static_cast<uint32_t>(d->limit > UINT32_MAX ? UINT32_MAX : d->limit);
}

// Works from the head until the queue is empty or the head is refused. The head is fetched anew on
// each pass because a callback may have changed the queue. A cancelled request costs no allowance,
// and a failed post goes to the request's callback, not into the return value.
int release(BandwidthLimiter* limiter, BwDirection* d, int (*post)(BwRequest*)) {
  for (;;) {
    ListNode* head = list_first(&d->queue);
    if (head == list_end(&d->queue)) return 0;
    BwRequest* request = static_cast<BwRequest*>(head->data);
    if (request->cancelled) {
      list_erase(&d->queue, head);
      call_back(limiter, request, ERR_CANCELLED);
      sd_pool_free(d->pool, request);
      continue;
    }
    if (d->limit != kBwNoLimit) {
      // The comparison is strict: with 1000 bytes left, a request of 999 passes and one of 1000 is
      // refused. After ten refusals the eleventh attempt posts the request and leaves the
      // allowance as it was.
      if (request->length < d->allowance) {
        d->allowance -= request->length;
      } else if (d->refusals < kBwMaxRefusals) {
        ++d->refusals;
        return 0;
      }
    }
    d->refusals = 0;
    list_erase(&d->queue, head);
    // The record returns to the pool right after the post, whatever its result, so a post hook
    // must copy what it needs and not keep the pointer.
    int rc = post(request);
    // A request that could not be posted is not silently lost.
    if (rc != 0) call_back(limiter, request, net_public_code(rc));
    sd_pool_free(d->pool, request);
  }
}

// Copies the caller's fields into a pooled record, but the data buffer only by pointer, so that
// buffer must stay valid while the request waits. If the list cannot take the record, it goes back
// to the pool and the error is returned.
int queue(BwDirection* d, const BwRequest& fields) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(d->pool, &mem);
  if (rc != 0) return rc;
  BwRequest* request = static_cast<BwRequest*>(mem);
  *request = fields;
  rc = list_push_back(&d->queue, request);
  if (rc != 0) sd_pool_free(d->pool, request);
  return rc;
}

// Cancelled requests still count until a release removes them.
uint32_t count(const BwDirection* d, int socket, int16_t kind) {
  uint32_t n = 0;
  LinkedList* list = const_cast<LinkedList*>(&d->queue);
  for (ListNode* node = list_first(list); node != list_end(list); node = node->next) {
    const BwRequest* request = static_cast<const BwRequest*>(node->data);
    if (request->socket == socket && request->kind == kind) ++n;
  }
  return n;
}

// Only marks the matching requests; their callbacks run from release when each reaches the head,
// so none runs inside this call.
void cancel(BwDirection* d, int socket, int16_t kind) {
  for (ListNode* node = list_first(&d->queue); node != list_end(&d->queue); node = node->next) {
    BwRequest* request = static_cast<BwRequest*>(node->data);
    if (request->socket == socket && request->kind == kind) request->cancelled = true;
  }
}

uint32_t forget(BwDirection* d, int socket, int16_t kind) {
  uint32_t n = 0;
  ListNode* node = list_first(&d->queue);
  while (node != list_end(&d->queue)) {
    ListNode* next = node->next;
    BwRequest* request = static_cast<BwRequest*>(node->data);
    if (request->socket == socket && request->kind == kind) {
      list_erase(&d->queue, node);
      sd_pool_free(d->pool, request);
      ++n;
    }
    node = next;
  }
  return n;
}

void measure(BwDirection* d, uint32_t total) {
  // The unsigned difference stays right when the 32-bit counter wraps: from 4294967000 to 704
  // gives 1000 bytes. The meter is fed even without a limit, so a limit set later starts from a
  // measured rate.
  speed_meter_add(&d->meter, total - d->last_total);
  d->last_total = total;
  uint32_t rate = 0;
  speed_meter_rate(&d->meter, &rate);
  if (d->limit == kBwNoLimit) return;
  // Unspent allowance is replaced, not added to. With a limit of 102400, a rate of 90000 gives
  // 112640 bytes, and a rate of 102400 gives 0.
  d->allowance = rate < d->limit ? static_cast<uint32_t>(d->limit + d->limit / 10) : 0;
}

int direction_init(BwDirection* d, uint32_t total) {
  list_init(&d->queue);
  d->refusals = 0;
  d->limit = kBwNoLimit;
  d->allowance = 0;
  // Starting from the present total keeps bytes moved before this point out of the first
  // measurement.
  d->last_total = total;
  speed_meter_init(&d->meter);
  return sd_create_pool(sizeof(BwRequest), kRequestPool, &d->pool);
}

void direction_uninit(BwDirection* d) {
  void* item = nullptr;
  while (list_pop_front(&d->queue, &item) == 0 && item != nullptr) sd_pool_free(d->pool, item);
  // The records live in the pool, so it is destroyed after the queue has been emptied.
  if (d->pool != nullptr) sd_destroy_pool(d->pool);
  d->pool = nullptr;
}

// The process-wide limiter and its hooks into the socket layer.

int post_recv(BwRequest* request) {
  return request->kind == kDeviceUdp ? sock_post_recvfrom(request) : sock_post_recv(request);
}

int post_send(BwRequest* request) {
  return request->kind == kDeviceUdp ? sock_post_sendto(request) : sock_post_send(request);
}

uint32_t pending(int socket, uint16_t kind) {
  uint32_t n = 0;
  sock_count_pending(socket, kind, &n);
  return n;
}

uint32_t received() { return io_tcp_bytes_received() + io_udp_bytes_received(); }
uint32_t sent() { return io_tcp_bytes_sent() + io_udp_bytes_sent(); }

const BwHooks kSocketHooks = {post_recv, post_send, pending, received, sent};

BandwidthLimiter g_limiter;
// 0 means that no timer is running.
OperationId g_timer = 0;

}  // namespace

int bw_limiter_init(BandwidthLimiter* limiter, const BwHooks* hooks) {
  memset(limiter, 0, sizeof(*limiter));
  limiter->hooks = hooks;
  limiter->recv_chunk = kUnlimitedChunk;
  int rc = direction_init(&limiter->recv, hooks->bytes_received());
  if (rc == 0) rc = direction_init(&limiter->send, hooks->bytes_sent());
  if (rc != 0) bw_limiter_uninit(limiter);
  return rc;
}

int bw_limiter_uninit(BandwidthLimiter* limiter) {
  direction_uninit(&limiter->recv);
  direction_uninit(&limiter->send);
  return 0;
}

int bw_limiter_set_limits(BandwidthLimiter* limiter, int32_t download_kbs, int32_t upload_kbs) {
  limiter->recv.limit = bytes_per_second(download_kbs);
  limiter->send.limit = bytes_per_second(upload_kbs);
  int64_t limit = limiter->recv.limit;
  if (limit == kBwNoLimit) {
    limiter->recv_chunk = kUnlimitedChunk;
  } else if (limit < 2 * kChunkStep) {
    limiter->recv_chunk = kChunkStep;
  } else {
    // Half a second's bytes, rounded down to a multiple of 8192: 100 KB/s is 102400 bytes, half is
    // 51200, and the chunk becomes 49152. Limits below 16384 were handled above, so the result is
    // not 0.
    int64_t half = limit / 2 / kChunkStep * kChunkStep;
    limiter->recv_chunk =
        half > UINT32_MAX ? UINT32_MAX / kChunkStep * kChunkStep : static_cast<uint32_t>(half);
  }
  set_allowance(&limiter->recv);
  set_allowance(&limiter->send);
  return 0;
}

int bw_limiter_queue_recv(BandwidthLimiter* limiter, int socket, int16_t kind, void* buffer,
                          uint32_t length, SockStreamCallback stream_callback,
                          SockDatagramCallback datagram_callback, void* user, uint32_t partial,
                          uint32_t timeout_ms) {
  BwRequest fields = {socket, kind,    false, buffer,   length,    stream_callback, datagram_callback,
                      user,   partial, false, {0, 0, 0}, timeout_ms};
  return queue(&limiter->recv, fields);
}

int bw_limiter_queue_send(BandwidthLimiter* limiter, int socket, int16_t kind, const void* data,
                          uint32_t length, const SocketAddress* destination,
                          SockStreamCallback stream_callback,
                          SockDatagramCallback datagram_callback, void* user) {
  BwRequest fields = {socket,
                      kind,
                      false,
                      const_cast<void*>(data),
                      length,
                      stream_callback,
                      datagram_callback,
                      user,
                      0,
                      destination != nullptr,
                      {0, 0, 0},
                      0};
  // The address is copied, so the caller's may go away while the send waits; the data is not.
  if (destination != nullptr) fields.destination = *destination;
  return queue(&limiter->send, fields);
}

int bw_limiter_release_recv(BandwidthLimiter* limiter) {
  return release(limiter, &limiter->recv, limiter->hooks->post_recv);
}

int bw_limiter_release_send(BandwidthLimiter* limiter) {
  return release(limiter, &limiter->send, limiter->hooks->post_send);
}

uint32_t bw_limiter_count_queued(const BandwidthLimiter* limiter, int socket, int16_t kind) {
  return count(&limiter->recv, socket, kind) + count(&limiter->send, socket, kind);
}

int bw_limiter_cancel_queued(BandwidthLimiter* limiter, int socket, int16_t kind) {
  cancel(&limiter->recv, socket, kind);
  cancel(&limiter->send, socket, kind);
  return 0;
}

uint32_t bw_limiter_forget_queued(BandwidthLimiter* limiter, int socket, int16_t kind) {
  return forget(&limiter->recv, socket, kind) + forget(&limiter->send, socket, kind);
}

int bw_limiter_tick(BandwidthLimiter* limiter) {
  // Measuring comes before the releases so that they spend the new allowance. The other four ticks
  // of each five release from what is left and add to the refusals of a head that is held back.
  if (++limiter->ticks % kTicksPerMeasure == 0) {
    measure(&limiter->recv, limiter->hooks->bytes_received());
    measure(&limiter->send, limiter->hooks->bytes_sent());
  }
  bw_limiter_release_recv(limiter);
  return bw_limiter_release_send(limiter);
}

int bw_init() {
  int rc = bw_limiter_init(&g_limiter, &kSocketHooks);
  if (rc != 0) return rc;
  rc = net_timer_start(bw_on_timer, -1, kBwTimerMs, 0, nullptr, &g_timer);
  // Without its timer the limiter is taken down again, so a failed start leaves no pools behind.
  if (rc != 0) {
    bw_limiter_uninit(&g_limiter);
    g_timer = 0;
  }
  return rc;
}

int bw_uninit() {
  bw_limiter_uninit(&g_limiter);
  if (g_timer != 0) net_timer_stop(g_timer);
  g_timer = 0;
  return 0;
}

int bw_set_limits(int32_t download_kbs, int32_t upload_kbs) {
  return bw_limiter_set_limits(&g_limiter, download_kbs, upload_kbs);
}

uint32_t bw_get_recv_chunk() { return g_limiter.recv_chunk; }

int bw_queue_recv(int socket, int16_t kind, void* buffer, uint32_t length,
                  SockStreamCallback callback, void* user, uint32_t partial, uint32_t timeout_ms) {
  return bw_limiter_queue_recv(&g_limiter, socket, kind, buffer, length, callback, nullptr, user,
                               partial, timeout_ms);
}

int bw_queue_send(int socket, int16_t kind, const void* data, uint32_t length,
                  const SocketAddress* destination, SockStreamCallback callback, void* user) {
  return bw_limiter_queue_send(&g_limiter, socket, kind, data, length, destination, callback,
                               nullptr, user);
}

int bw_release_recv() { return bw_limiter_release_recv(&g_limiter); }
int bw_release_send() { return bw_limiter_release_send(&g_limiter); }

int bw_count_queued(int socket, int16_t kind, uint32_t* out) {
  *out = bw_limiter_count_queued(&g_limiter, socket, kind);
  return 0;
}

int bw_cancel_queued(int socket, int16_t kind) {
  return bw_limiter_cancel_queued(&g_limiter, socket, kind);
}

uint32_t bw_forget_queued(int socket, int16_t kind) {
  return bw_limiter_forget_queued(&g_limiter, socket, kind);
}

int bw_on_timer(OpTarget*, int result, int, uint32_t, OperationId) {
  // The limiter's queues and pools may already be gone when the timer reports its cancellation,
  // because bw_uninit frees them before it stops the timer.
  if (result == ERR_CANCELLED) return 0;
  return bw_limiter_tick(&g_limiter);
}
