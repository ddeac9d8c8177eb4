// A ring queue of opaque pointers on a circle of pooled nodes, with
// adaptive sizing. The read cursor's successor is the guard, which holds no
// element; the oldest element sits after the guard and the write cursor is
// the node of the newest one (the guard itself when the ring is empty).
// Besides its counted element nodes the ring always keeps the two nodes
// that ring_init made.
//
// A ring has no lock. It serves one producing and one consuming thread when
// the calls are paired so that every head field has a single writer:
// - request rings: ring_push_grow and ring_adjust_on_post produce,
//   ring_pop_keep consumes;
// - completion rings: ring_push produces, ring_pop and ring_adjust_on_take
//   consume.
// The 16-bit counters wrap; a ring stays below 32768 elements.
#ifndef ZELANI_NET_RING_QUEUE_H_
#define ZELANI_NET_RING_QUEUE_H_

#include <stdint.h>

#include <atomic>

struct RingNode {
  void* data;
  RingNode* next;
};

struct RingQueue {
  std::atomic<RingNode*> read;
  std::atomic<RingNode*> write;
  std::atomic<int16_t> pushed;         // elements ever appended
  std::atomic<int16_t> popped;         // elements ever taken
  std::atomic<int16_t> nodes_added;    // element nodes ever linked in
  std::atomic<int16_t> nodes_removed;  // element nodes ever freed
  std::atomic<int16_t> high_mark;      // capacity = high mark - base mark
  std::atomic<int16_t> base_mark;
  uint16_t shrink_streak;  // consecutive adjustments that found the ring sparse
  uint16_t grow_streak;    // consecutive adjustments that found it (nearly) full
};

// The node pool, made once before any ring is used; making it again does
// nothing.
int ring_pool_init();
int ring_pool_uninit();

// An empty ring of at least 2 capacity and no element node yet, so that
// ring_push refuses until nodes are reserved or grown.
int ring_init(RingQueue* ring, int capacity);
// Grows the ring to `n` (at least 2) element nodes and sets the capacity to n.
int ring_reserve(RingQueue* ring, int n);
// Appends; 1124 when every element node is taken.
int ring_push(RingQueue* ring, void* data);
// Appends, adding a node when every one is taken; 1124 only at 32767
// elements, the most a ring can count.
int ring_push_grow(RingQueue* ring, void* data);
// Takes the oldest element (null in *out when empty), freeing one node
// while the ring holds more elements or nodes than its capacity.
int ring_pop(RingQueue* ring, void** out);
// Takes the oldest element and keeps every node.
int ring_pop_keep(RingQueue* ring, void** out);
// Frees spare nodes down to the capacity.
int ring_trim(RingQueue* ring);
int ring_adjust_on_post(RingQueue* ring);
int ring_adjust_on_take(RingQueue* ring);
int ring_uninit(RingQueue* ring);
// The write cursor node.
int container_first(const RingQueue* ring, void** out);

int ring_count(const RingQueue* ring);
int ring_node_count(const RingQueue* ring);
int ring_capacity(const RingQueue* ring);

#endif  // ZELANI_NET_RING_QUEUE_H_
