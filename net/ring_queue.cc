/*
 * Passes pointers from a producer to a consumer without a lock by the order of its stores: data
 * and links first, the cursor next, the counter last. The two sides judge each other's progress
 * from counter differences, which give the elements, nodes and capacity. The adjust calls watch
 * those figures over many calls and move the capacity, and a take or a trim then brings the node
 * count down to it. The pool must exist before ring_init, and rings must be uninitialised before
 * the pool is destroyed.
 */
#include "net/ring_queue.h"

#include "net/element_pool.h"
#include "net/net_errors.h"

namespace {

constexpr uint32_t kRingPoolCount = 256;
ElementPool* g_ring_pool = nullptr;

constexpr std::memory_order kAcq = std::memory_order_acquire;
constexpr std::memory_order kRel = std::memory_order_release;

// The cast back to 16 bits keeps the difference right across a wrap: -32768 minus 32767 is -65535,
// which becomes 1.
int16_t diff(int16_t a, int16_t b) { return static_cast<int16_t>(a - b); }

// This is a load and a store, not one atomic step, so two threads must not bump the same counter.
void bump(std::atomic<int16_t>& counter) {
  counter.store(static_cast<int16_t>(counter.load(kAcq) + 1), kRel);
}

// Each side reads the other side's counter first: the taken count before the
// node counts, so that a node freed by the consumer is never seen as spare.
int16_t elements(const RingQueue* r) {
  int16_t popped = r->popped.load(kAcq);
  return diff(r->pushed.load(kAcq), popped);
}

int16_t nodes(const RingQueue* r) { return diff(r->nodes_added.load(kAcq), r->nodes_removed.load(kAcq)); }

int16_t capacity(const RingQueue* r) { return diff(r->high_mark.load(kAcq), r->base_mark.load(kAcq)); }

int node_alloc(RingNode** out) {
  void* mem = nullptr;
  int rc = sd_pool_alloc(g_ring_pool, &mem);
  *out = static_cast<RingNode*>(mem);
  if (*out != nullptr) (*out)->data = nullptr;
  return rc;
}

void node_free(RingNode* node) { sd_pool_free(g_ring_pool, node); }

int take(RingQueue* r, void** out, bool may_free) {
  *out = nullptr;
  int16_t count = elements(r);
  if (count == 0) return 0;
  // The acquire load of the pushed count in elements() makes the producer's links and data visible
  // before they are followed here.
  RingNode* reader = r->read.load(kAcq);
  RingNode* guard = reader->next;
  RingNode* oldest = guard->next;
  *out = oldest->data;
  int16_t cap = capacity(r);
  // With capacity 4 and 6 nodes, this take frees one node and leaves 5.
  if (may_free && (count > cap || nodes(r) > cap)) {
    // The node just read becomes the guard and the old guard is freed.
    reader->next = oldest;
    node_free(guard);
    // Counted before the popped count, so that a producer that sees the element gone also sees its
    // node gone.
    bump(r->nodes_removed);
  } else {
    // The node just read becomes the guard, and the old read node turns into a spare.
    r->read.store(guard, kRel);
  }
  bump(r->popped);
  return 0;
}

}  // namespace

int ring_pool_init() {
  if (g_ring_pool != nullptr) return 0;
  return sd_create_pool(sizeof(RingNode), kRingPoolCount, &g_ring_pool);
}

int ring_pool_uninit() {
  sd_destroy_pool(g_ring_pool);
  g_ring_pool = nullptr;
  return 0;
}

int ring_init(RingQueue* r, int cap) {
  if (cap < 2) cap = 2;
  // The cursors stay null until both nodes exist, so ring_uninit after a failed init returns at
  // once.
  r->read.store(nullptr, kRel);
  r->write.store(nullptr, kRel);
  r->pushed.store(0, kRel);
  r->popped.store(0, kRel);
  r->nodes_added.store(0, kRel);
  r->nodes_removed.store(0, kRel);
  r->high_mark.store(static_cast<int16_t>(cap), kRel);
  r->base_mark.store(0, kRel);
  r->shrink_streak = 0;
  r->grow_streak = 0;
  RingNode* first;
  int rc = node_alloc(&first);
  if (rc != 0) return rc;
  RingNode* second;
  rc = node_alloc(&second);
  if (rc != 0) {
    node_free(first);
    return rc;
  }
  first->next = second;
  second->next = first;
  r->read.store(first, kRel);
  r->write.store(second, kRel);
  return 0;
}

int ring_reserve(RingQueue* r, int n) {
  if (n < 2) n = 2;
  if (n > INT16_MAX) n = INT16_MAX;
  while (nodes(r) < n) {
    RingNode* node;
    int rc = node_alloc(&node);
    if (rc != 0) return rc;
    // The new node goes between the read node and the guard, and the read cursor moves onto it, so
    // the guard and the elements keep their places.
    RingNode* reader = r->read.load(kAcq);
    node->next = reader->next;
    reader->next = node;
    r->read.store(node, kRel);
    bump(r->nodes_added);
  }
  // After a failed allocation this is not reached: nodes already added stay, but the capacity is
  // unchanged.
  r->high_mark.store(static_cast<int16_t>(r->base_mark.load(kAcq) + n), kRel);
  return 0;
}

int ring_push(RingQueue* r, void* data) {
  int16_t count = elements(r);
  // Past 32767 elements the counts would wrap: refuse rather than corrupt.
  if (count >= nodes(r) || count == INT16_MAX) return ERR_QUEUE_FULL;
  // A count below the node count means that this node is a spare and not the read node.
  RingNode* next = r->write.load(kAcq)->next;
  next->data = data;
  r->write.store(next, kRel);
  bump(r->pushed);
  return 0;
}

int ring_push_grow(RingQueue* r, void* data) {
  int16_t count = elements(r);
  if (count >= nodes(r) && count < INT16_MAX) {
    RingNode* node;
    int rc = node_alloc(&node);
    if (rc != 0) return rc;
    // Linked right after the write cursor, the new node is the one ring_push fills next.
    RingNode* writer = r->write.load(kAcq);
    node->next = writer->next;
    writer->next = node;
    bump(r->nodes_added);
  }
  return ring_push(r, data);
}

int ring_pop(RingQueue* r, void** out) { return take(r, out, true); }

int ring_pop_keep(RingQueue* r, void** out) { return take(r, out, false); }

int ring_trim(RingQueue* r) {
  for (;;) {
    int16_t count = elements(r);
    int16_t cap = capacity(r);
    // Nodes in use are kept even above the capacity; only those between the write and read cursors
    // are unlinked.
    int16_t keep = count > cap ? count : cap;
    if (nodes(r) <= keep) return 0;
    RingNode* writer = r->write.load(kAcq);
    RingNode* spare = writer->next;
    writer->next = spare->next;
    node_free(spare);
    bump(r->nodes_removed);
  }
}

int ring_adjust_on_take(RingQueue* r) {
  int16_t count = elements(r);
  int16_t n = nodes(r);
  if (n != 0 && count < n - 1) {
    if (2 * count < n) {
      r->grow_streak = 0;
      // The old value is tested, so the twelfth sparse call in a row acts. With 16 nodes the
      // capacity becomes 8; the nodes themselves go later, one for each ring_pop.
      if (r->shrink_streak++ > 10) {
        int16_t half = n / 2 > 2 ? n / 2 : 2;
        r->base_mark.store(static_cast<int16_t>(r->high_mark.load(kAcq) - half), kRel);
        r->shrink_streak = 0;
      }
    } else {
      r->grow_streak = 0;
      r->shrink_streak = 0;
    }
    return 0;
  }
  r->shrink_streak = 0;
  if (r->grow_streak++ > 10) {
    // 4 nodes become 6, while 1 node computes to 1 and needs the extra step. A failed reserve
    // keeps the streak, so the next full call tries again.
    int grown = n * 3 / 2;
    if (grown <= n) grown = n + 1;
    if (ring_reserve(r, grown) == 0) r->grow_streak = 0;
  }
  return 0;
}

int ring_adjust_on_post(RingQueue* r) {
  int16_t n = nodes(r);
  if (2 * elements(r) < n) {
    if (r->shrink_streak++ > 10) {
      int16_t half = n / 2 > 2 ? n / 2 : 2;
      r->high_mark.store(static_cast<int16_t>(r->base_mark.load(kAcq) + half), kRel);
      // The consumer on this side uses ring_pop_keep, which frees nothing, so the surplus is freed
      // here.
      ring_trim(r);
      r->shrink_streak = 0;
    }
  } else {
    r->shrink_streak = 0;
  }
  return 0;
}

int ring_uninit(RingQueue* r) {
  RingNode* start = r->read.load(kAcq);
  if (start == nullptr) return 0;
  RingNode* node = start;
  // The circle has no null end; the walk stops on returning to its start. Data pointers still
  // queued are not released.
  do {
    RingNode* next = node->next;
    node_free(node);
    node = next;
  } while (node != start);
  r->read.store(nullptr, kRel);
  r->write.store(nullptr, kRel);
  return 0;
}

int container_first(const RingQueue* r, void** out) {
  *out = r->write.load(kAcq);
  return 0;
}

int ring_count(const RingQueue* r) { return elements(r); }

int ring_node_count(const RingQueue* r) { return nodes(r); }

int ring_capacity(const RingQueue* r) { return capacity(r); }
