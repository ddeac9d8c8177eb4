/*
 * Moves operations between the network thread and a worker, with the operation's state and device
 * count recording where it stands. A post raises the count, the worker fetches the entry and hands
 * it back through device_queue_complete, and device_queue_take_completion lowers the count again.
 * Cancelling either posts the operation a second time or blanks its waiting request, which then
 * returns through the cancelled list instead of the worker.
 */
#include "net/device_queue.h"

#include "net/net_errors.h"
#include "net/ring_queue.h"

namespace {

constexpr int kQueueNodes = 16;

// What a blanked request-queue entry holds.
void* const kBlanked = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

}  // namespace

int op_check_idle(const NetOperation* op) {
  uint8_t state = op_state_load(op);
  if ((state == kOpDispatched && op->device_count == 0) || op_state_on_device(state)) return 0;
  return ERR_DEVICE_STATE;
}

int op_check_active(const NetOperation* op) {
  return op_state_on_device(op_state_load(op)) ? 0 : ERR_DEVICE_STATE;
}

int device_queue_init(DeviceQueue* queue) {
  int rc = event_queue_init(&queue->requests, kQueueNodes);
  if (rc != 0) return rc;
  rc = event_queue_init(&queue->completions, kQueueNodes);
  if (rc == 0) {
    // The bounded put does not grow this ring, so its nodes are reserved up front.
    rc = ring_reserve(&queue->completions.ring, kQueueNodes);
    if (rc != 0) event_queue_uninit(&queue->completions);
  }
  if (rc == 0) {
    rc = sd_create_event(&queue->space_event);
    if (rc != 0) event_queue_uninit(&queue->completions);
  }
  // The failing steps above have already undone the completion queue, which leaves only the
  // requests to release.
  if (rc != 0) {
    event_queue_uninit(&queue->requests);
    return rc;
  }
  list_init(&queue->cancelled);
  sd_init_lock(&queue->lock);
  return 0;
}

int device_queue_uninit(DeviceQueue* queue) {
  list_clear(&queue->cancelled);
  sd_uninit_lock(&queue->lock);
  sd_destroy_event(&queue->space_event);
  event_queue_uninit(&queue->completions);
  return event_queue_uninit(&queue->requests);
}

int device_queue_post(DeviceQueue* queue, NetOperation* op, RingNode** node) {
  if (op_state_load(op) != kOpDispatched || op->device_count != 0) return ERR_DEVICE_STATE;
  // Count and state are set before the put, since the worker may take the operation the moment it
  // is in the ring. A failed put restores both.
  ++op->device_count;
  op_state_store(op, kOpQueued);
  int rc = event_queue_put(&queue->requests, op);
  if (rc != 0) {
    --op->device_count;
    op_state_store(op, kOpDispatched);
    return rc;
  }
  if (node != nullptr) {
    void* first = nullptr;
    container_first(&queue->requests.ring, &first);
    *node = static_cast<RingNode*>(first);
  }
  return ring_adjust_on_post(&queue->requests.ring);
}

int device_queue_post_cancel(DeviceQueue* queue, NetOperation* op, uint8_t state) {
  if (op_check_active(op) != 0) return ERR_DEVICE_STATE;
  op_state_store(op, state);
  // An operation posted once now has a count of 2 and needs two takes before it can be posted
  // again.
  ++op->device_count;
  int rc = event_queue_put(&queue->requests, op);
  if (rc != 0) {
    --op->device_count;
    return rc;
  }
  return ring_adjust_on_post(&queue->requests.ring);
}

int device_queue_cancel_queued(DeviceQueue* queue, NetOperation* op, uint8_t state, RingNode* node) {
  if (op_check_active(op) != 0) return ERR_DEVICE_STATE;
  int rc = 0;
  if (op_state_load(op) == kOpQueued && node != nullptr) {
    sd_lock(&queue->lock);
    // The worker may have taken it since the first look.
    if (op_state_load(op) == kOpQueued && node->data == op) {
      // The node stays in the ring because only the worker removes entries; its fetch skips the
      // blank. If the list cannot take the operation, the entry is restored and the state left
      // alone. The count is unchanged, as the operation still comes back once.
      node->data = kBlanked;
      rc = list_push_back(&queue->cancelled, op);
      if (rc != 0) node->data = op;
    }
    sd_unlock(&queue->lock);
  }
  if (rc != 0) return rc;
  op_state_store(op, state);
  return 0;
}

int device_queue_take_completion(DeviceQueue* queue, NetOperation** out) {
  void* taken = nullptr;
  int rc = list_pop_front(&queue->cancelled, &taken);
  if (rc != 0) return rc;
  if (taken == nullptr) {
    rc = event_queue_take(&queue->completions, &taken);
    if (rc != 0) return rc;
  }
  *out = static_cast<NetOperation*>(taken);
  if (taken == nullptr) return 0;
  --(*out)->device_count;
  ring_adjust_on_take(&queue->completions.ring);
  // Set even after a cancelled operation, which frees no ring space; a worker woken by it simply
  // tries again.
  return sd_set_event(&queue->space_event);
}

int device_queue_complete(DeviceQueue* queue, int result, NetOperation* op) {
  // Stored before the put, so the result is in place when the network thread takes the operation.
  // It must fit in 16 bits.
  op->result = static_cast<int16_t>(result);
  for (;;) {
    int rc = event_queue_put_bounded(&queue->completions, op);
    if (rc != ERR_QUEUE_FULL) return rc;
    rc = sd_wait_event(&queue->space_event);
    if (rc != 0) return rc;
  }
}

int device_queue_fetch(DeviceQueue* queue, NetOperation** out) {
  void* taken = nullptr;
  int rc = event_queue_take_keep(&queue->requests, &taken);
  *out = static_cast<NetOperation*>(taken);
  return rc;
}

int device_queue_fetch_locked(DeviceQueue* queue, NetOperation** out) {
  *out = nullptr;
  sd_lock(&queue->lock);
  int rc;
  for (;;) {
    void* taken = nullptr;
    rc = event_queue_take_keep(&queue->requests, &taken);
    if (rc != 0 || taken == nullptr) break;
    if (taken == kBlanked) continue;
    NetOperation* op = static_cast<NetOperation*>(taken);
    // An operation in a cancel state keeps that state, so the worker can recognise it.
    if (op_state_load(op) == kOpQueued) op_state_store(op, kOpRunning);
    *out = op;
    break;
  }
  sd_unlock(&queue->lock);
  return rc;
}
