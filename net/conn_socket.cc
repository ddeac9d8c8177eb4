/*
 * Keeps a socket's record and buffers alive until the last operation posted on it has called back.
 * conn_socket_let_go clears the owner, then either frees the record at once or parks it on
 * g_released and cancels its operations. From there conn_socket_returned counts the callbacks
 * down, and the one that reaches zero frees everything. A close waiting for that is finished by
 * the release itself, by close_wait_expired or by the list's tear-down, whichever comes first.
 */
#include "net/conn_socket.h"

#include <string.h>

#include <atomic>

#include "net/linked_list.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"
#include "net/sock_layer.h"

namespace {

// Sockets let go of with operations outstanding.
LinkedList g_released;
std::atomic<uint32_t> g_released_count{0};

void socket_release(ConnSocket* s) {
  // A record let go with nothing outstanding was never listed, so the count drops only when the
  // list really held it.
  if (list_remove(&g_released, s)) g_released_count.fetch_sub(1, std::memory_order_relaxed);
  sock_close(s->fd);
  send_item_free(s->sending);
  sd_free(s->receiving);
  // The timer has this record as its context, so it is stopped before the record is freed.
  if (s->close_timer != kNoTimer) net_timer_stop(s->close_timer);
  if (s->close_call != nullptr) net_sync_call_finish(s->close_call, 0);
  sd_free(s);
}

bool is_released(const ConnSocket* s) { return list_find(&g_released, s) != nullptr; }

// A close does not wait for ever on callbacks that might never come.
int close_wait_expired(OpTarget* target, int result, int, uint32_t, OperationId) {
  if (result != ERR_FAILED) return 0;
  ConnSocket* s = static_cast<ConnSocket*>(target->context);
  // The pointer is looked up before any field is read, so a record that has left the list is not
  // touched.
  if (!is_released(s)) return 0;
  s->close_timer = kNoTimer;
  if (s->close_call != nullptr) net_sync_call_finish(s->close_call, 0);
  // Cleared so that a later socket_release does not finish the same call twice. The record itself
  // stays listed for its callbacks.
  s->close_call = nullptr;
  return 0;
}

}  // namespace

int send_item_new(const void* data, uint32_t length, uint32_t sequence, bool keepalive, SendItem** out) {
  void* mem = nullptr;
  int rc = sd_malloc(sizeof(SendItem), &mem);
  if (rc != 0) return rc;
  SendItem* item = static_cast<SendItem*>(mem);
  memset(item, 0, sizeof(*item));
  item->sequence = sequence;
  item->keepalive = keepalive;
  if (!keepalive) {
    void* copy = nullptr;
    // A body of 5 bytes takes 6: five are copied and the last stays zero. An empty body still gets
    // one byte.
    rc = sd_malloc(length + 1, &copy);
    if (rc != 0) {
      sd_free(item);
      return rc;
    }
    memset(copy, 0, length + 1);
    if (length != 0) memcpy(copy, data, length);
    item->data = static_cast<uint8_t*>(copy);
    item->length = length;
  }
  *out = item;
  return 0;
}

void send_item_free(SendItem* item) {
  if (item == nullptr) return;
  sd_free(item->data);
  sd_free(item);
}

int conn_socket_list_init() {
  list_init(&g_released);
  g_released_count.store(0, std::memory_order_relaxed);
  return 0;
}

int conn_socket_list_uninit() {
  // Their buffers are not freed under the poller; a close waiting for one
  // returns now, since nothing will call it back later.
  for (ListNode* node = list_first(&g_released); node != list_end(&g_released); node = node->next) {
    ConnSocket* s = static_cast<ConnSocket*>(node->data);
    if (s->close_call != nullptr) net_sync_call_finish(s->close_call, 0);
    s->close_call = nullptr;
  }
  list_clear(&g_released);
  return 0;
}

int conn_socket_open(MessageConnection* owner, ConnSocket** out) {
  int fd = -1;
  int rc = sock_create(&fd, 1);
  if (rc != 0) return rc;
  void* mem = nullptr;
  rc = sd_malloc(sizeof(ConnSocket), &mem);
  if (rc != 0) {
    sock_close(fd);
    return rc;
  }
  ConnSocket* s = static_cast<ConnSocket*>(mem);
  *s = ConnSocket{fd, owner, 0, nullptr, nullptr, nullptr, kNoTimer};
  *out = s;
  return 0;
}

bool conn_socket_let_go(ConnSocket* s) {
  // From here on conn_socket_returned answers false for each callback of this socket.
  s->owner = nullptr;
  if (s->outstanding == 0) {
    socket_release(s);
    return false;
  }
  if (list_push_back(&g_released, s) == 0) g_released_count.fetch_add(1, std::memory_order_relaxed);
  sock_cancel_all(s->fd, kDeviceTcp);
  return true;
}

bool conn_socket_returned(ConnSocket* s) {
  // With no owner and 2 outstanding, the first callback leaves 1 and the second frees the record.
  // After false the caller must not use the socket again.
  if (s->outstanding > 0) --s->outstanding;
  if (s->owner != nullptr) return true;
  if (s->outstanding == 0) socket_release(s);
  return false;
}

void conn_socket_finish_when_gone(ConnSocket* s, NetSyncCall* call, uint32_t wait_ms) {
  s->close_call = call;
  if (net_timer_start(close_wait_expired, 1, wait_ms, 0, s, &s->close_timer) != 0) {
    // Without a timer the call still ends with the last callback or at tear-down.
    s->close_timer = kNoTimer;
  }
}

uint32_t conn_released_sockets() { return g_released_count.load(std::memory_order_relaxed); }
