// The network thread's inbox, and posting to it from any thread. Other
// threads reach the network thread only through here: operation records go
// into the operation queue, function calls into a bounded ring of call
// slots, and either wakes the thread through the operation queue's event.
//
// The inbox is open while the network thread runs. When the thread ends,
// normally or through a fatal error, it closes the inbox: posted operations
// are dropped, every synchronous call still waiting is completed with the
// thread's status, and later posts fail.
#ifndef ZELANI_NET_NET_INBOX_H_
#define ZELANI_NET_NET_INBOX_H_

#include <stdint.h>

#include "net/net_operation.h"
#include "net/sd_event.h"

typedef void (*NetCallFunction)(void* argument);

// The head of the argument block of a synchronous call: the event that the
// handler sets when it is done and the result it stores.
struct NetSyncCall {
  SdEvent done;
  int result;
};

// Called by a handler of a synchronous call as its last act.
int net_sync_call_finish(NetSyncCall* call, int result);

struct CallSlot {
  NetCallFunction function;
  void* argument;
  NetSyncCall* sync;  // completed with the status when the inbox closes first
  int next_free;      // index of the next free slot, -1 for none
};

constexpr int kCallSlots = 16;

// Network thread.
int net_inbox_init();
// Closes the inbox and releases its queues. `status` goes to every
// synchronous call still waiting.
int net_inbox_uninit(int status);
const SdEvent* net_inbox_event();
// Null in *out when the queue is empty.
int net_inbox_take_operation(NetOperation** out);
int net_inbox_take_call(CallSlot** out);
// Returns a slot to the free chain; 1026 for a slot outside the table.
int net_call_slot_release(CallSlot* slot);
bool net_inbox_is_open();

// Any thread. A post while the inbox is closed fails with -1.
//
// Posts an operation on `target`: `repeats` completions (-1 for ever), each
// after `timeout_ms` at the latest (0xFFFFFFFF: none, 0: at once). The
// parameter block is copied. 2050 without a callback, 2049 for a kind and
// code that share no bit; else 0 or the failing step's code, and nothing
// is posted.
int net_post_operation(const OpTarget* target, NetTimerCallback callback, int16_t repeats,
                       uint32_t timeout_ms, OperationId* out);
// Runs function(argument) on the network thread; 2050 without a function.
int net_post_call(NetCallFunction function, void* argument);
// The same for a synchronous call, whose block is completed with the
// thread's status should the thread end before it runs.
int net_post_sync_call(NetCallFunction function, NetSyncCall* block);
int net_cancel_operation(OperationId id);
// Every operation of a socket; kind 1024 or 2048.
int net_cancel_device(intptr_t handle, uint16_t kind);
// A timer: its callback gets -1 each period and -2 once when stopped. The
// user value is the target's device handle.
int net_timer_start(NetTimerCallback callback, int16_t repeats, uint32_t period_ms,
                    intptr_t user_value, void* context, OperationId* out);
int net_timer_stop(OperationId id);

// The operation id counter: pre-incremented, skipping 0. A test sets the
// last id handed out.
OperationId operation_id_next();
void operation_id_set_last(OperationId id);

// The callback values of cancel records.
inline NetTimerCallback cancel_one_marker() {
  return reinterpret_cast<NetTimerCallback>(static_cast<intptr_t>(-1));
}
inline NetTimerCallback cancel_device_marker() {
  return reinterpret_cast<NetTimerCallback>(static_cast<intptr_t>(-2));
}

#endif  // ZELANI_NET_NET_INBOX_H_
