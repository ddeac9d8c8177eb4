// DeviceQueue: how the network thread hands NetOperation records to an I/O
// thread and gets them back. Requests flow through an unbounded queue to
// the worker, completions through a bounded one back; a worker whose
// completion queue is full waits on the space event, which every take sets.
// Every post (a cancel-post included) comes back as exactly one completion
// taken from the same queue; the operation's device count says how many are
// still to come.
//
// The request ring has the network thread as its one producer and the
// worker as its one consumer; the completion ring the other way round. The
// queue lock serialises only device_queue_fetch_locked against
// device_queue_cancel_queued, so an operation is either blanked before the
// worker takes it or taken (running) before the cancel looks. Only queues
// read with device_queue_fetch_locked may be blanked.
#ifndef ZELANI_NET_DEVICE_QUEUE_H_
#define ZELANI_NET_DEVICE_QUEUE_H_

#include "net/event_queue.h"
#include "net/linked_list.h"
#include "net/net_operation.h"
#include "net/sd_event.h"
#include "net/sd_lock.h"

struct RingNode;

struct DeviceQueue {
  EventQueue requests;     // network thread to worker; grows on demand
  EventQueue completions;  // worker to network thread; bounded
  SdEvent space_event;     // auto-reset; set whenever a completion is taken
  LinkedList cancelled;    // blanked operations, to be taken back first
  SdLock lock;
};

int device_queue_init(DeviceQueue* queue);
int device_queue_uninit(DeviceQueue* queue);

// The event a worker waits on, and the one the network thread waits on.
inline const SdEvent* device_queue_request_event(const DeviceQueue* queue) {
  return &queue->requests.wait_event;
}
inline const SdEvent* device_queue_completion_event(const DeviceQueue* queue) {
  return &queue->completions.wait_event;
}

// Network thread. Requires an idle operation (state 0, device count 0),
// else 2148. The request node that holds it goes to *node when given.
int device_queue_post(DeviceQueue* queue, NetOperation* op, RingNode** node);
// Requires state 1 or 2, else 2148. Sets `state` (3 or 4) and posts the
// operation once more so that the worker sees the change.
int device_queue_post_cancel(DeviceQueue* queue, NetOperation* op, uint8_t state);
// Requires state 1 or 2, else 2148. An operation the worker has not taken
// yet is blanked out of the request queue (`node` is the one
// device_queue_post gave) and comes back through the cancelled list; in
// every case the state becomes `state`.
int device_queue_cancel_queued(DeviceQueue* queue, NetOperation* op, uint8_t state, RingNode* node);
// First a cancelled operation, else the oldest completion; *out is null
// when there is none.
int device_queue_take_completion(DeviceQueue* queue, NetOperation** out);

// Worker. Stores the result and appends the operation to the completion
// queue, waiting for space as long as it is full.
int device_queue_complete(DeviceQueue* queue, int result, NetOperation* op);
// The next request without the lock; *out is null when there is none.
int device_queue_fetch(DeviceQueue* queue, NetOperation** out);
// The next request under the lock, skipping blanked entries; a queued
// operation becomes running.
int device_queue_fetch_locked(DeviceQueue* queue, NetOperation** out);

// 0 for an idle operation (state 0, count 0) or one on the device (state 1
// or 2); else 2148.
int op_check_idle(const NetOperation* op);
int op_check_active(const NetOperation* op);

#endif  // ZELANI_NET_DEVICE_QUEUE_H_
