/*
 * Runs the network thread's loop: dispatch posted records, expire timers, drain completions and
 * calls, then sleep up to 10 ms on five events. An operation with a non-zero time-out goes through
 * dispatch and arm into the timer wheel and, unless it is a timer, on to its device. Whichever
 * gives it back leads to op_complete, which runs the callback and then re-arms or frees the
 * record. The lists in g_net keep unfinished operations that have left the wheel where a cancel
 * can find them. Other threads follow progress through the atomic state.
 */
#include "net/net_thread.h"

#include <atomic>

#include "net/event_set.h"
#include "net/file_worker.h"
#include "net/linked_list.h"
#include "net/name_lookup.h"
#include "net/net_errors.h"
#include "net/net_inbox.h"
#include "net/op_params.h"
#include "net/sd_thread.h"
#include "net/socket_poller.h"
#include "net/timer_wheel.h"
#include "platform/os_time.h"

namespace {

constexpr uint32_t kNetStackSize = 0x40000;
constexpr uint32_t kStartStepMs = 20;
// The batch limits keep one busy source from starving the rest: after at most 100 socket
// completions the drain moves on to files, lookups, local completions, calls and timers.
constexpr int kSocketBatch = 100;
constexpr int kFileBatch = 10;
constexpr int kLookupBatch = 100;
constexpr int kLocalBatch = 10;
constexpr int kCallBatch = 10;
constexpr int kWaitMs = 10;
constexpr int kEventCount = 5;
// How long shut-down waits for the socket operations it cancelled.
constexpr uint32_t kQuiesceMs = 2000;

enum EventIndex { kInboxEvent, kSocketEvent, kFileEvent1, kFileEvent2, kLookupEvent };

struct NetThread {
  ThreadState state{kThreadNotStarted};
  // Final before the state leaves kThreadNotStarted, so the starter, which polls the state, never
  // reads it too early.
  std::atomic<int> start_result{0};
  SdThread thread;
  bool joinable = false;
  NetThreadHook on_start = nullptr;
  NetThreadHook on_stop = nullptr;
  void* start_argument = nullptr;
  void* stop_argument = nullptr;

  // What start-up has made, for the tear-down.
  bool pools = false, inbox = false, poller = false, files = false, lookup = false, wheel = false;
  SdEvent events[kEventCount];
  EventSet* set = nullptr;

  LinkedList due;                   // operations the wheel has just given up
  LinkedList local;                 // completions without a device, in state 3 or 4
  LinkedList pending_cancels;       // ids of cancels that reached a held operation
  LinkedList held;                  // operations a device holds outside the wheel
  NetOperation* current = nullptr;  // the operation whose callback runs
  // Set by cancel_one when a callback's own operation is cancelled; op_complete acts on it once
  // the callback has returned.
  bool cancel_current = false;
};

NetThread g_net;
thread_local bool t_on_network_thread = false;

int load_state() { return g_net.state.load(std::memory_order_acquire); }

// Both matchers return 0 for a match. This one works with a probe that has only its id filled in;
// match_record accepts just the very same record.
int match_id(const NetOperation* a, const NetOperation* b) { return a->id == b->id ? 0 : 1; }
int match_record(const NetOperation* a, const NetOperation* b) { return a == b ? 0 : 1; }

void* id_item(OperationId id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Only for lists of operations: pending_cancels holds bare ids, which must not be dereferenced.
NetOperation* find_op(LinkedList* list, OperationId id) {
  for (ListNode* node = list_first(list); node != list_end(list); node = node->next) {
    NetOperation* op = static_cast<NetOperation*>(node->data);
    if (op->id == id) return op;
  }
  return nullptr;
}

void add_held(NetOperation* op) {
  if (list_find(&g_net.held, op) == nullptr) list_push_back(&g_net.held, op);
}

bool is_timer(const NetOperation* op) {
  return op->target.kind == kDeviceNone && op->target.code == kOpTimer;
}

// What a time-out reports. A timer's period is always a tick.
int timeout_result(const NetOperation* op) {
  int fatal = net_fatal_status();
  return is_timer(op) || fatal == 0 ? ERR_FAILED : fatal;
}

// The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32 ms.
uint32_t elapsed_since(const NetOperation* op) {
  timer_wheel_update_clock();
  return timer_wheel_now() - op->start_tick;
}

// The record must be out of the wheel and the operation lists by now. cancel_one can append the
// same id more than once, hence the loop.
void free_op(NetOperation* op) {
  // A cancel remembered for it has nothing left to find.
  while (list_remove(&g_net.pending_cancels, id_item(op->id))) {
  }
  op_param_free(op->target.code, op->target.params);
  op_dealloc(op);
}

int device_post(NetOperation* op) {
  switch (op->target.kind) {
    case kDeviceFile:
      return file_workers_post(op);
    case kDeviceTcp:
    case kDeviceUdp:
      return socket_poller_post(op);
    default:
      return op->target.code == kOpNameLookup ? name_lookup_post(op) : 0;
  }
}

// Only asks the device to give up. The record stays in use until complete_device gets it back, so
// callers must not free it here.
int device_cancel(NetOperation* op, uint8_t state) {
  switch (op->target.kind) {
    case kDeviceFile:
      return file_workers_cancel(op, state);
    case kDeviceTcp:
    case kDeviceUdp:
      return socket_poller_cancel(op, state);
    default:
      return op->target.code == kOpNameLookup ? name_lookup_cancel(op, state) : ERR_WRONG_DEVICE;
  }
}

void dispatch(NetOperation* op);

// Runs the callback, then re-arms the operation while repeats remain and
// frees it after that.
void op_complete(NetOperation* op, int result, uint32_t ms) {
  // Callbacks can nest: one that calls net_count_socket_ops dispatches posted records, and a
  // record that fails to arm completes right there. The outer operation is therefore saved and
  // restored.
  NetOperation* outer = g_net.current;
  bool outer_cancel = g_net.cancel_current;
  g_net.current = op;
  g_net.cancel_current = false;
  // The callers have already counted this completion, so a callback that sees 0 remaining is
  // getting its last call.
  op->callback(&op->target, result, op->repeats, ms, op->id);
  bool cancelled = g_net.cancel_current;
  g_net.current = outer;
  g_net.cancel_current = outer_cancel;
  // A timer with 3 repeats that stops itself in its first callback has 2 left here; they become 0
  // and the local list delivers the final -2. With 0 left, the call just made was the last and the
  // cancel changes nothing.
  if (cancelled && op->repeats != 0) {
    // Stopped from within its own callback: one more call, with -2.
    op->repeats = 0;
    op_state_store(op, kOpCancelled);
    if (list_push_back(&g_net.local, op) != 0) free_op(op);
  } else if (op->repeats != 0) {
    dispatch(op);
  } else {
    free_op(op);
  }
  net_dispatch_posted();
}

// Ends an operation that could not be armed with the error.
void fail_op(NetOperation* op, int rc) {
  // With repeats at 0, op_complete frees the record instead of arming it again, which could fail
  // again without end.
  op->repeats = 0;
  op_complete(op, net_public_code(rc), 0);
}

void arm(NetOperation* op) {
  op->state = static_cast<uint8_t>(op->state & kOpCancelWhileDue);
  op->device_count = 0;
  op->result = 0;
  // Due at once: it skips the wheel and the device, and complete_local reports it as a time-out.
  // Clearing the repeats makes even an endless operation run once.
  if (op->timeout_ms == 0) {
    op->repeats = 0;
    op_state_store(op, kOpTimedOut);
    int rc = list_push_back(&g_net.local, op);
    if (rc != 0) fail_op(op, rc);
    return;
  }
  op->start_tick = timer_wheel_now();
  int rc = timer_wheel_add(op->timeout_ms, op, &op->slot);
  if (rc != 0) {
    fail_op(op, rc);
    return;
  }
  rc = device_post(op);
  if (rc != 0) {
    // The wheel must forget the record before fail_op frees it, or a later expiry would hand out
    // freed memory.
    timer_wheel_remove(op, match_record, op->slot, nullptr);
    fail_op(op, rc);
  }
}

void cancel_one(OperationId id) {
  NetOperation probe;
  probe.id = id;
  NetOperation* op = nullptr;
  // Taking it out of the wheel also means that it can no longer time out while the cancel is under
  // way.
  timer_wheel_remove(&probe, match_id, kTimerSlotAny, &op);
  if (op != nullptr) {
    // The I/O thread may be using the parameter block, so the callback has to wait until the
    // device returns the record.
    if (op_state_on_device(op_state_load(op))) {
      add_held(op);
      device_cancel(op, kOpCancelled);
    } else if (op->device_count != 0) {
      add_held(op);
    } else {
      op->repeats = 0;
      op_state_store(op, kOpCancelled);
      if (list_push_back(&g_net.local, op) != 0) fail_op(op, ERR_CANCELLED);
    }
    return;
  }
  // Reached when the callback of one expired operation cancels another from the same collection.
  // Setting repeats to 1 makes the countdown end at 0 even for an endless timer, and bit 7 turns
  // the result into -2.
  if ((op = find_op(&g_net.due, id)) != nullptr) {
    op->repeats = 1;
    op->state = static_cast<uint8_t>(op->state | kOpCancelWhileDue);
  } else if ((op = find_op(&g_net.local, id)) != nullptr) {
    // The completion is already queued; changing its state makes complete_local report -2 instead
    // of a time-out.
    op_state_store(op, kOpCancelled);
  } else if (g_net.current != nullptr && g_net.current->id == id) {
    g_net.cancel_current = true;
  } else if (find_op(&g_net.held, id) != nullptr) {
    // Its device is giving it back after a time-out: that becomes -2.
    list_push_back(&g_net.pending_cancels, id_item(id));
  }
  // Any other id belongs to an operation that has completed already.
}

// Takes over the record, which may be freed before this returns.
void dispatch(NetOperation* op) {
  if (op->callback == cancel_one_marker()) {
    cancel_one(op->id);
    // Not free_op: a cancel record carries the id of its victim, so free_op would erase the
    // pending cancel that cancel_one may just have stored.
    op_dealloc(op);
    return;
  }
  if (op->callback == cancel_device_marker()) {
    if (op->target.kind == kDeviceTcp || op->target.kind == kDeviceUdp) {
      socket_poller_cancel_socket(op->target.device_handle);
    }
    op_dealloc(op);
    return;
  }
  // A count of 0 or below -1 is dropped without calling the callback.
  if (op->repeats < 1 && op->repeats != -1) {
    free_op(op);
    return;
  }
  arm(op);
}

void complete_device(NetOperation* op) {
  // Another post to the device is still outstanding; the completion that finds the count at 0
  // finishes the operation.
  if (op->device_count != 0) return;
  list_remove(&g_net.held, op);
  timer_wheel_remove(op, match_record, op->slot, nullptr);
  int result;
  uint8_t state = op_state_load(op);
  bool cancel_asked =
      (op->state & kOpCancelWhileDue) != 0 || list_remove(&g_net.pending_cancels, id_item(op->id));
  // A cancel outranks both a time-out and a result the device stored meanwhile, and it ends all
  // repeats.
  if (state == kOpCancelled || (state == kOpTimedOut && cancel_asked)) {
    op->repeats = 0;
    result = ERR_CANCELLED;
  } else {
    if (op->repeats != -1) --op->repeats;
    result = state == kOpTimedOut ? timeout_result(op) : op->result;
  }
  op_state_store(op, kOpDispatched);
  op_complete(op, result, elapsed_since(op));
}

void complete_local(NetOperation* op) {
  uint8_t state = op_state_load(op);
  if (state == kOpCancelled) {
    op_complete(op, ERR_CANCELLED, elapsed_since(op));
  } else if (state == kOpTimedOut) {
    op_complete(op, timeout_result(op), 0);
  } else {
    free_op(op);
  }
}

void expire_timers() {
  timer_wheel_update_clock();
  // Everything expired moves to the due list first and is then popped one by one, so callbacks can
  // still cancel the entries behind them.
  timer_wheel_collect(&g_net.due);
  void* item = nullptr;
  while (list_pop_front(&g_net.due, &item) == 0 && item != nullptr) {
    NetOperation* op = static_cast<NetOperation*>(item);
    if (op_state_on_device(op_state_load(op))) {
      add_held(op);
      device_cancel(op, kOpTimedOut);
    } else if (op->device_count != 0) {
      // A post to the device has not been taken back, so the record must survive until
      // complete_device sees it.
      add_held(op);
    } else {
      if (op->repeats > 0) --op->repeats;
      bool cancelled = (op->state & kOpCancelWhileDue) != 0;
      // Reports the nominal period, not the measured time, which may be longer.
      op_complete(op, cancelled ? ERR_CANCELLED : timeout_result(op), op->timeout_ms);
    }
  }
}

void run_call(CallSlot* slot) {
  NetCallFunction function = slot->function;
  void* argument = slot->argument;
  function(argument);
  // Released only after the function has returned, so the slot cannot be reused while it runs. A
  // synchronous handler signals its caller itself, through net_sync_call_finish.
  net_call_slot_release(slot);
  net_dispatch_posted();
}

typedef int (*TakeCompletion)(NetOperation** out);

// Takes up to `batch` completions of one device; *any is set when one was
// taken.
int drain_device(TakeCompletion take, int batch, bool* any) {
  for (int i = 0; i < batch; ++i) {
    NetOperation* op = nullptr;
    int rc = take(&op);
    if (rc != 0) return rc;
    if (op == nullptr) break;
    *any = true;
    complete_device(op);
  }
  return 0;
}

// Repeats whole rounds until one takes nothing. Timers are checked in every round, so steady
// traffic cannot hold them back. An error from a queue ends the loop and with it the thread.
int drain_completions() {
  bool any;
  do {
    any = false;
    int rc = drain_device(socket_poller_take_completion, kSocketBatch, &any);
    if (rc == 0) rc = drain_device(file_workers_take_completion, kFileBatch, &any);
    if (rc == 0) rc = drain_device(name_lookup_take_completion, kLookupBatch, &any);
    if (rc != 0) return rc;
    for (int i = 0; i < kLocalBatch; ++i) {
      void* item = nullptr;
      list_pop_front(&g_net.local, &item);
      if (item == nullptr) break;
      any = true;
      complete_local(static_cast<NetOperation*>(item));
    }
    for (int i = 0; i < kCallBatch; ++i) {
      CallSlot* slot = nullptr;
      rc = net_inbox_take_call(&slot);
      if (rc != 0) return rc;
      if (slot == nullptr) break;
      any = true;
      run_call(slot);
    }
    expire_timers();
  } while (any);
  return 0;
}

int loop_pass() {
  int rc = net_dispatch_posted();
  if (rc != 0) return rc;
  expire_timers();
  rc = drain_completions();
  if (rc != 0) return rc;
  // The wait is not shortened for the next timer, so this limit also bounds how late an idle
  // thread notices an expiry or a stop request.
  event_set_wait(g_net.set, kWaitMs);
  // The reset comes before the next pass reads the queues: a post made earlier is found by that
  // pass, and one made later sets its event again.
  for (const SdEvent& event : g_net.events) sd_reset_event_handle(event);
  return 0;
}

// Cancels every socket operation and runs its callback, so that no buffer
// of a send or receive is released by the shut-down steps while the poller
// may still touch it.
void quiesce_sockets() {
  socket_poller_cancel_everything();
  uint32_t start = os_tick_ms();
  // The unsigned difference stays right when the tick count wraps, and the limit keeps a stuck
  // operation from blocking shut-down for good.
  while (socket_poller_total_ops() > 0 && os_tick_ms() - start < kQuiesceMs) {
    bool any = false;
    if (drain_device(socket_poller_take_completion, kSocketBatch, &any) != 0) break;
    net_dispatch_posted();
    if (!any) os_event_wait(&g_net.events[kSocketEvent], kWaitMs);
  }
}

// Each flag is set only after its step succeeds, so tear_down undoes exactly what was made when a
// later step fails.
int start_up() {
  list_init(&g_net.due);
  list_init(&g_net.local);
  list_init(&g_net.pending_cancels);
  list_init(&g_net.held);
  g_net.current = nullptr;
  int rc = net_pools_init();
  if (rc != 0) return rc;
  g_net.pools = true;
  rc = net_inbox_init();
  if (rc != 0) return rc;
  g_net.inbox = true;
  g_net.events[kInboxEvent] = *net_inbox_event();
  rc = socket_poller_start(&g_net.events[kSocketEvent]);
  if (rc != 0) return rc;
  g_net.poller = true;
  rc = file_worker_start(&g_net.events[kFileEvent1], &g_net.events[kFileEvent2]);
  if (rc != 0) return rc;
  g_net.files = true;
  rc = name_lookup_start(&g_net.events[kLookupEvent]);
  if (rc != 0) return rc;
  g_net.lookup = true;
  rc = timer_wheel_init();
  if (rc != 0) return rc;
  g_net.wheel = true;
  rc = sd_wait_set_create(&g_net.set);
  for (int i = 0; rc == 0 && i < kEventCount; ++i)
    rc = sd_wait_set_add(g_net.set, &g_net.events[i]);
  if (rc != 0) return rc;
  // Runs last because it may use the inbox, the devices and the wheel. If it fails, tear_down
  // skips the stop hook, so the start hook must undo its own steps.
  rc = g_net.on_start != nullptr ? g_net.on_start(g_net.start_argument) : 0;
  if (rc != 0) return rc;
  timer_wheel_update_clock();
  return 0;
}

// Undoes what start-up made. `status` goes to every synchronous call still
// waiting; the shut-down hook runs when start-up had completed.
void tear_down(int status, bool run_stop_hook) {
  // Must precede closing the inbox, after which net_dispatch_posted does nothing, and the stop
  // hook, which takes down layers that the callbacks may use.
  if (run_stop_hook) quiesce_sockets();
  if (g_net.inbox) net_inbox_uninit(status);
  g_net.inbox = false;
  if (run_stop_hook && g_net.on_stop != nullptr) g_net.on_stop(g_net.stop_argument);
  if (g_net.set != nullptr) sd_wait_set_destroy(g_net.set);
  g_net.set = nullptr;
  if (g_net.wheel) timer_wheel_uninit();
  if (g_net.lookup) name_lookup_stop();
  if (g_net.files) file_workers_stop();
  if (g_net.poller) socket_poller_stop();
  g_net.wheel = g_net.lookup = g_net.files = g_net.poller = false;
  list_clear(&g_net.due);
  list_clear(&g_net.local);
  list_clear(&g_net.pending_cancels);
  list_clear(&g_net.held);
  if (g_net.pools) net_pools_uninit();
  g_net.pools = false;
}

int net_thread_main(void*) {
  t_on_network_thread = true;
  int rc = start_up();
  if (rc != 0) {
    rc = net_public_code(rc);
    net_set_fatal_status(rc);
    tear_down(rc, false);
    // Stored after the tear-down and before the state changes, so the starter wakes to a finished
    // clean-up and a valid code.
    g_net.start_result.store(rc, std::memory_order_release);
    thread_set_stopped(&g_net.state);
    return 0;
  }
  // Releases net_thread_start, which sleeps until the state changes.
  g_net.state.store(kThreadRunning, std::memory_order_release);
  while (rc == 0 && load_state() == kThreadRunning) rc = loop_pass();
  if (rc != 0) net_set_fatal_status(net_public_code(rc));
  g_net.state.store(kThreadStopping, std::memory_order_release);
  // After an orderly stop, synchronous calls still waiting get -1; after a failure they get its
  // public code.
  tear_down(rc != 0 ? net_public_code(rc) : ERR_FAILED, true);
  thread_set_stopped(&g_net.state);
  return 0;
}

}  // namespace

int net_thread_start(NetThreadHook on_start, void* start_argument, NetThreadHook on_stop,
                     void* stop_argument) {
  int state = load_state();
  if (state != kThreadNotStarted && state != kThreadStopped) return ERR_THREAD_RUNNING;
  // An earlier thread may have ended by itself; it is joined before its handle is overwritten.
  net_thread_join();
  g_net.on_start = on_start;
  g_net.start_argument = start_argument;
  g_net.on_stop = on_stop;
  g_net.stop_argument = stop_argument;
  g_net.start_result.store(0, std::memory_order_relaxed);
  // A new thread starts without the failure of an earlier one.
  net_set_fatal_status(0);
  g_net.state.store(kThreadNotStarted, std::memory_order_release);
  int rc = sd_create_thread(net_thread_main, kNetStackSize, nullptr, &g_net.thread);
  if (rc != 0) {
    g_net.state.store(kThreadStopped, std::memory_order_release);
    return rc;
  }
  g_net.joinable = true;
  while (load_state() == kThreadNotStarted) sd_sleep(kStartStepMs);
  // After a failed start the thread is still joinable, so the caller has to join it, as net_init
  // does.
  return g_net.start_result.load(std::memory_order_acquire);
}

int net_thread_stop() {
  int expected = kThreadRunning;
  // Only a running thread is asked to stop; one already ending by itself keeps its state. The wait
  // below would never end on the network thread itself.
  g_net.state.compare_exchange_strong(expected, kThreadStopAsked, std::memory_order_acq_rel);
  if (!g_net.joinable) return 0;
  return thread_wait_stopped(&g_net.state, nullptr);
}

int net_thread_join() {
  if (!g_net.joinable) return 0;
  g_net.joinable = false;
  return sd_join_thread(&g_net.thread);
}

bool net_thread_is_running() { return load_state() == kThreadRunning; }

bool net_on_network_thread() { return t_on_network_thread; }

int net_count_socket_ops(intptr_t socket, uint16_t kind, int* out) {
  if (kind != kDeviceTcp && kind != kDeviceUdp) return ERR_WRONG_DEVICE;
  // Posted operations are dispatched first so that the count includes them.
  if (t_on_network_thread) net_dispatch_posted();
  return socket_poller_count_ops(socket, out);
}

// Can be re-entered through a callback; each record leaves the queue before its dispatch, so none
// is handled twice. On other threads, or with the inbox closed, it does nothing and returns 0.
int net_dispatch_posted() {
  if (!t_on_network_thread || !net_inbox_is_open()) return 0;
  timer_wheel_update_clock();
  for (;;) {
    NetOperation* op = nullptr;
    int rc = net_inbox_take_operation(&op);
    if (rc != 0) return rc;
    if (op == nullptr) return 0;
    dispatch(op);
  }
}

// From here the wheel cannot time the operation out, while cancel_one can still find it in the
// held list.
void net_hold_for_device(NetOperation* op) {
  timer_wheel_remove(op, match_record, op->slot, nullptr);
  add_held(op);
}

int net_pending_cancel_count() { return static_cast<int>(list_size(&g_net.pending_cancels)); }
