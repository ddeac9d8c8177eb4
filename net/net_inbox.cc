/*
 * Carries work from posting threads to the one thread that empties the inbox, through a queue of
 * operation records and a queue of calls held in a fixed table of slots. Posters append under the
 * inbox lock and the taking side pops without it, so only one thread may take. Both queues wake
 * that thread through the operation queue's event. Initialization opens the inbox last, and
 * closing it comes first in the shutdown, before the queues are drained and released.
 */
#include "net/net_inbox.h"

#include <string.h>

#include <atomic>

#include "net/event_queue.h"
#include "net/net_errors.h"
#include "net/op_params.h"
#include "net/ring_queue.h"
#include "net/sd_lock.h"

namespace {

constexpr int kOperationNodes = 16;
// Waits are cut into short steps after which the condition is tested again, so a wake-up that went
// to another poster, or a close, delays a poster by one step at most.
constexpr int kWaitStepMs = 20;

struct Inbox {
  Inbox() {
    sd_init_lock(&lock);
    sd_init_lock(&slot_lock);
  }
  SdLock lock;  // guards `open` and the producer side of both queues
  bool open = false;
  // The events are created by the first successful init and kept over later closes and reopenings.
  bool events_made = false;
  EventQueue operations;
  RingQueue calls;
  // Both events live as long as the process: a poster may still be waiting
  // on one while the inbox closes.
  SdEvent space;      // auto-reset; set whenever a call is taken
  SdLock slot_lock;   // guards the slot table and its free chain
  SdEvent slot_free;  // auto-reset; set whenever a slot is returned
  CallSlot slots[kCallSlots];
  int free_head = -1;
};

Inbox g_inbox;
// Not reset by an init, so ids carry on when the inbox is reopened.
std::atomic<uint32_t> g_last_id{0};

// Links slot i to i + 1 and ends the chain with -1. The caller holds slot_lock.
void chain_free_slots() {
  for (int i = 0; i < kCallSlots; ++i) {
    g_inbox.slots[i] = {nullptr, nullptr, nullptr, i + 1 < kCallSlots ? i + 1 : -1};
  }
  g_inbox.free_head = 0;
}

int take_slot(CallSlot** out) {
  for (;;) {
    sd_lock(&g_inbox.slot_lock);
    // This takes the inbox lock inside slot_lock. The opposite nesting could deadlock, so
    // slot_lock must not be taken while the inbox lock is held.
    bool open = net_inbox_is_open();
    int index = g_inbox.free_head;
    if (open && index >= 0) g_inbox.free_head = g_inbox.slots[index].next_free;
    sd_unlock(&g_inbox.slot_lock);
    if (!open) return ERR_FAILED;
    if (index >= 0) {
      *out = &g_inbox.slots[index];
      return 0;
    }
    os_event_wait(&g_inbox.slot_free, kWaitStepMs);
  }
}

// A failed post does not signal `sync`, so its poster must go by the returned code and not wait
// for the call to finish.
int post_slot(NetCallFunction function, void* argument, NetSyncCall* sync) {
  if (function == nullptr) return ERR_NO_CALLBACK;
  CallSlot* slot = nullptr;
  int rc = take_slot(&slot);
  if (rc != 0) return rc;
  slot->function = function;
  slot->argument = argument;
  slot->sync = sync;
  for (;;) {
    sd_lock(&g_inbox.lock);
    rc = g_inbox.open ? ring_push(&g_inbox.calls, slot) : ERR_FAILED;
    // The call ring has no wake-up event of its own. The event is set before the lock is released,
    // while the inbox cannot yet be closed and its queues torn down.
    if (rc == 0) os_event_set(&g_inbox.operations.post_event);
    sd_unlock(&g_inbox.lock);
    if (rc != ERR_QUEUE_FULL) break;
    // The slot is kept during the wait, which happens outside the lock so that other posters and a
    // close can proceed.
    os_event_wait(&g_inbox.space, kWaitStepMs);
  }
  if (rc != 0) net_call_slot_release(slot);
  return rc;
}

// Appends a record to the operation queue; the record is freed when the
// inbox is closed.
int put_operation(NetOperation* op) {
  // Both callers already hold this lock through an InboxGuard, so SdLock has to allow the same
  // thread to enter twice. On failure the record still belongs to the caller.
  sd_lock(&g_inbox.lock);
  int rc = g_inbox.open ? event_queue_put(&g_inbox.operations, op) : ERR_FAILED;
  sd_unlock(&g_inbox.lock);
  return rc;
}

void free_record(NetOperation* op) {
  // A cancel request is told by its marker callback and carries no parameter block to free.
  if (op->callback != cancel_one_marker() && op->callback != cancel_device_marker()) {
    op_param_free(op->target.code, op->target.params);
  }
  op_dealloc(op);
}

// Holds the inbox lock while the record is made and queued, so that the
// pools cannot go away underneath: the thread closes the inbox under the
// same lock before it frees them.
class InboxGuard {
 public:
  InboxGuard() { sd_lock(&g_inbox.lock); }
  ~InboxGuard() { sd_unlock(&g_inbox.lock); }
  InboxGuard(const InboxGuard&) = delete;
  InboxGuard& operator=(const InboxGuard&) = delete;
};

// A cancel is a record in the same queue as the operations, appended behind those already posted;
// 0 means only that the request was queued.
int post_cancel(NetTimerCallback marker, OperationId id, intptr_t handle, uint16_t kind) {
  InboxGuard guard;
  if (!g_inbox.open) return ERR_FAILED;
  NetOperation* op = nullptr;
  int rc = op_alloc(&op);
  if (rc != 0) return rc;
  memset(op, 0, sizeof(*op));
  op->callback = marker;
  op->id = id;
  op->target.device_handle = handle;
  op->target.marker = 2;
  op->target.kind = kind;
  rc = put_operation(op);
  if (rc != 0) op_dealloc(op);
  return rc;
}

}  // namespace

int net_sync_call_finish(NetSyncCall* call, int result) {
  // The result is stored before the event is set, since the waiter may read and discard the block
  // as soon as it wakes.
  call->result = result;
  return sd_set_event(&call->done);
}

int net_inbox_init() {
  if (!g_inbox.events_made) {
    int rc = sd_create_event(&g_inbox.space);
    if (rc != 0) return rc;
    rc = sd_create_event(&g_inbox.slot_free);
    if (rc != 0) {
      // With events_made still false, the next init creates both events again.
      sd_destroy_event(&g_inbox.space);
      return rc;
    }
    g_inbox.events_made = true;
  }
  int rc = event_queue_init(&g_inbox.operations, kOperationNodes);
  if (rc != 0) return rc;
  rc = ring_init(&g_inbox.calls, kCallSlots);
  if (rc == 0) rc = ring_reserve(&g_inbox.calls, kCallSlots);
  if (rc != 0) {
    ring_uninit(&g_inbox.calls);
    event_queue_uninit(&g_inbox.operations);
    return rc;
  }
  sd_lock(&g_inbox.slot_lock);
  // The chain is rebuilt before `open` is set, so the first poster to find the inbox open also
  // finds its slots ready.
  chain_free_slots();
  sd_unlock(&g_inbox.slot_lock);
  sd_lock(&g_inbox.lock);
  g_inbox.open = true;
  sd_unlock(&g_inbox.lock);
  return 0;
}

int net_inbox_uninit(int status) {
  sd_lock(&g_inbox.lock);
  bool was_open = g_inbox.open;
  // Cleared under the lock: a poster has either queued its work already, to be drained below, or
  // finds the inbox closed. A second call returns 0 without touching the queues.
  g_inbox.open = false;
  sd_unlock(&g_inbox.lock);
  if (!was_open) return 0;
  // Nothing is posted any more: both queues have this thread to themselves.
  CallSlot* slot = nullptr;
  // The functions are not run. A synchronous poster is released with `status`, and each call taken
  // also sets `space`, so posters held up by a full ring wake and give up.
  while (net_inbox_take_call(&slot) == 0 && slot != nullptr) {
    if (slot->sync != nullptr) net_sync_call_finish(slot->sync, status);
    net_call_slot_release(slot);
  }
  NetOperation* op = nullptr;
  while (net_inbox_take_operation(&op) == 0 && op != nullptr) free_record(op);
  ring_uninit(&g_inbox.calls);
  event_queue_uninit(&g_inbox.operations);
  // Posters waiting for a slot see the closed inbox.
  os_event_set(&g_inbox.slot_free);
  return 0;
}

const SdEvent* net_inbox_event() { return &g_inbox.operations.wait_event; }

// Only a snapshot: the inbox may close right after, which is why post_slot tests `open` again
// under the lock when it pushes.
bool net_inbox_is_open() {
  sd_lock(&g_inbox.lock);
  bool open = g_inbox.open;
  sd_unlock(&g_inbox.lock);
  return open;
}

int net_inbox_take_operation(NetOperation** out) {
  void* taken = nullptr;
  int rc = event_queue_take_keep(&g_inbox.operations, &taken);
  *out = static_cast<NetOperation*>(taken);
  return rc;
}

int net_inbox_take_call(CallSlot** out) {
  void* taken = nullptr;
  int rc = ring_pop(&g_inbox.calls, &taken);
  *out = static_cast<CallSlot*>(taken);
  if (rc == 0 && taken != nullptr) os_event_set(&g_inbox.space);
  return rc;
}

// Clears the slot, so the function, argument and sync block must be read out beforehand. With
// free_head at 5, returning slot 3 makes 3 the head and 5 its successor.
int net_call_slot_release(CallSlot* slot) {
  if (slot < g_inbox.slots || slot >= g_inbox.slots + kCallSlots) return ERR_OUT_OF_MEMORY;
  sd_lock(&g_inbox.slot_lock);
  slot->function = nullptr;
  slot->argument = nullptr;
  slot->sync = nullptr;
  slot->next_free = g_inbox.free_head;
  g_inbox.free_head = static_cast<int>(slot - g_inbox.slots);
  sd_unlock(&g_inbox.slot_lock);
  return os_event_set(&g_inbox.slot_free);
}

int net_post_operation(const OpTarget* target, NetTimerCallback callback, int16_t repeats,
                       uint32_t timeout_ms, OperationId* out) {
  if (callback == nullptr) return ERR_NO_CALLBACK;
  if (target == nullptr) return ERR_INVALID_ARG;
  // A device kind and a code that are both non-zero must share a bit: kind 2 with code 4 is
  // refused, kind 2 with code 6 passes. A zero in either skips the test.
  if (target->kind != 0 && target->code != 0 && (target->kind & target->code) == 0)
    return ERR_BAD_OPERATION;
  InboxGuard guard;
  if (!g_inbox.open) return ERR_FAILED;
  NetOperation* op = nullptr;
  int rc = op_alloc(&op);
  if (rc != 0) return net_public_code(rc);
  memset(op, 0, sizeof(*op));
  op->callback = callback;
  op->repeats = repeats;
  op->timeout_ms = timeout_ms;
  op->target = *target;
  op->target.ops_left = 0;
  // The structure copy brought the caller's pointer along; it is replaced by the record's own
  // block, so free_record never frees the caller's.
  op->target.params = nullptr;
  rc = op_param_copy(target->code, target->params, &op->target.params);
  if (rc != 0) {
    op_dealloc(op);
    return net_public_code(rc);
  }
  op->id = operation_id_next();
  // Written before the record is queued, so the caller's variable holds the id before the callback
  // can run on the other thread.
  if (out != nullptr) *out = op->id;
  rc = put_operation(op);
  if (rc != 0) free_record(op);
  return net_public_code(rc);
}

int net_post_call(NetCallFunction function, void* argument) {
  return post_slot(function, argument, nullptr);
}

int net_post_sync_call(NetCallFunction function, NetSyncCall* block) {
  // The block is both the function's argument and the thing to be signalled. Only its address is
  // queued, so it must stay alive until it is finished.
  return post_slot(function, block, block);
}

int net_cancel_operation(OperationId id) { return post_cancel(cancel_one_marker(), id, 0, 0); }

int net_cancel_device(intptr_t handle, uint16_t kind) {
  return post_cancel(cancel_device_marker(), 0, handle, kind);
}

int net_timer_start(NetTimerCallback callback, int16_t repeats, uint32_t period_ms,
                    intptr_t user_value, void* context, OperationId* out) {
  OpTarget target;
  memset(&target, 0, sizeof(target));
  // The user value travels in the handle field and the period as the operation's time-out; a timer
  // has no parameter block.
  target.device_handle = user_value;
  target.marker = 2;
  target.kind = kDeviceNone;
  target.code = kOpTimer;
  target.context = context;
  return net_post_operation(&target, callback, repeats, period_ms, out);
}

// Only queues the request, so the callback may still run until the taking thread has handled it.
int net_timer_stop(OperationId id) { return net_cancel_operation(id); }

OperationId operation_id_next() {
  OperationId id;
  do {
    // After 0xFFFFFFFF the sum wraps to 0, which is skipped, and the next id is 1. Relaxed order
    // is enough because only uniqueness matters.
    id = g_last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

void operation_id_set_last(OperationId id) { g_last_id.store(id, std::memory_order_relaxed); }
