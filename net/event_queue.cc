/*
 * Couples a ring with an event: puts append and then signal, takes pop and then reset. Both kinds
 * of take share one routine and differ only in the pop they pass in.
 */
#include "net/event_queue.h"

namespace {

int take(EventQueue* queue, void** out, int (*pop)(RingQueue*, void**)) {
  // An empty queue is a success with null, and the event is left as it was.
  if (ring_count(&queue->ring) == 0) {
    *out = nullptr;
    return 0;
  }
  int rc = pop(&queue->ring, out);
  if (rc != 0) return rc;
  // A put landing between the pop and this reset loses its signal but not its element, so the
  // consumer must go on taking until it gets null.
  return os_event_reset(&queue->wait_event);
}

}  // namespace

int event_queue_init(EventQueue* queue, int capacity) {
  int rc = ring_init(&queue->ring, capacity);
  if (rc != 0) return rc;
  rc = os_event_create(true, &queue->post_event);
  if (rc != 0) {
    ring_uninit(&queue->ring);
    return rc;
  }
  // Both names refer to one event, so only post_event is closed.
  queue->wait_event = queue->post_event;
  return 0;
}

int event_queue_uninit(EventQueue* queue) {
  os_event_close(&queue->post_event);
  queue->wait_event = queue->post_event;
  return ring_uninit(&queue->ring);
}

int event_queue_put(EventQueue* queue, void* data) {
  int rc = ring_push_grow(&queue->ring, data);
  if (rc != 0) return rc;
  return os_event_set(&queue->post_event);
}

int event_queue_put_bounded(EventQueue* queue, void* data) {
  int rc = ring_push(&queue->ring, data);
  if (rc != 0) return rc;
  return os_event_set(&queue->post_event);
}

int event_queue_take(EventQueue* queue, void** out) { return take(queue, out, ring_pop); }

int event_queue_take_keep(EventQueue* queue, void** out) { return take(queue, out, ring_pop_keep); }
