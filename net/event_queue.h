// A ring queue joined to a manual-reset event so that one thread can wait
// for another's posts. The consumer waits on the event, then takes until
// the queue is empty: each successful take resets the event and each put
// sets it again, so a put that races with a take is never lost.
#ifndef ZELANI_NET_EVENT_QUEUE_H_
#define ZELANI_NET_EVENT_QUEUE_H_

#include "net/ring_queue.h"
#include "platform/os_event.h"

struct EventQueue {
  RingQueue ring;
  os_event post_event;  // set by producers
  os_event wait_event;  // waited on and reset by the consumer; the same event
};

int event_queue_init(EventQueue* queue, int capacity);
int event_queue_uninit(EventQueue* queue);
// Appends, growing the ring, and sets the event.
int event_queue_put(EventQueue* queue, void* data);
// Appends to the bounded ring; 1124 when full, without touching the event.
int event_queue_put_bounded(EventQueue* queue, void* data);
// ring_pop; resets the event when an element was taken.
int event_queue_take(EventQueue* queue, void** out);
// ring_pop_keep; resets the event when an element was taken.
int event_queue_take_keep(EventQueue* queue, void** out);

#endif  // ZELANI_NET_EVENT_QUEUE_H_
