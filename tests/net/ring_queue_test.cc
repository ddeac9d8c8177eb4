/*
 * Tests a ring queue for its bounds, its resizing and its order between one producer and one
 * consumer, and then an event queue built on such a ring. Elements are small integers carried as
 * pointers, counted from 1, because a pop from an empty ring succeeds and yields null. A ring's
 * capacity and the number of nodes it holds are separate figures, and many of the checks are about
 * how they drift apart and meet again. The fixture starts the slab allocator before the ring pool
 * and stops them in reverse.
 */
#include "net/ring_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/event_queue.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(slab_allocator_init(), 0);
    ASSERT_EQ(ring_pool_init(), 0);
  }
  void TearDown() override {
    ring_pool_uninit();
    slab_allocator_uninit();
  }
};

TEST_F(RingTest, BoundedAndGrowingPushes) {
  RingQueue r;
  ASSERT_EQ(ring_init(&r, 16), 0);
  // Initialising sets the capacity but supplies no nodes, so a bounded push finds the ring full
  // until some are reserved.
  EXPECT_EQ(ring_push(&r, P(1)), ERR_QUEUE_FULL);
  ASSERT_EQ(ring_reserve(&r, 16), 0);
  for (uintptr_t i = 1; i <= 16; ++i) ASSERT_EQ(ring_push(&r, P(i)), 0);
  EXPECT_EQ(ring_push(&r, P(17)), ERR_QUEUE_FULL);
  ASSERT_EQ(ring_push_grow(&r, P(17)), 0);
  EXPECT_EQ(ring_node_count(&r), 17);
  void* first = nullptr;
  container_first(&r, &first);
  // The container's first node holds the newest element, although that element is popped last.
  EXPECT_EQ(static_cast<RingNode*>(first)->data, P(17));
  for (uintptr_t i = 1; i <= 17; ++i) {
    void* v = nullptr;
    // This kind of pop keeps the node for reuse, which is why the count is still 17 once the ring
    // is empty.
    ASSERT_EQ(ring_pop_keep(&r, &v), 0);
    ASSERT_EQ(v, P(i));
  }
  void* v = P(1);
  EXPECT_EQ(ring_pop(&r, &v), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(ring_node_count(&r), 17);
  ring_uninit(&r);
}

TEST_F(RingTest, GrowingRingStopsWhereItsCountsWouldWrap) {
  RingQueue r;
  ASSERT_EQ(ring_init(&r, 16), 0);
  // 32767 elements are the most a ring can count. The next push is refused, and a single pop makes
  // room again.
  for (uintptr_t i = 1; i <= 32767; ++i) ASSERT_EQ(ring_push_grow(&r, P(i)), 0);
  EXPECT_EQ(ring_push_grow(&r, P(0)), ERR_QUEUE_FULL);
  EXPECT_EQ(ring_count(&r), 32767);
  void* v = nullptr;
  ASSERT_EQ(ring_pop(&r, &v), 0);
  EXPECT_EQ(v, P(1));
  EXPECT_EQ(ring_push_grow(&r, P(32768)), 0);
  ring_uninit(&r);
}

TEST_F(RingTest, SizingTable) {
  enum Op { kPop, kTakeAdjust, kPostAdjust };
  // Pushing 20 onto 16 nodes makes 20, and four pops give four back. A full ring grows by half,
  // from 16 to 24. A shrink on the take side lowers only the capacity, from 16 to 8, and keeps the
  // nodes, while one on the post side frees nodes as well.
  const struct {
    const char* name;
    int nodes;     // reserved nodes (capacity 16 unless reserved otherwise)
    int elements;  // pushed with ring_push_grow
    Op op;
    int calls;
    int nodes_after;
    int capacity_after;
  } kCases[] = {
      // Takes give back one node each while elements or nodes exceed the capacity.
      {"pop over capacity", 16, 20, kPop, 4, 16, 16},
      {"pop at capacity", 16, 16, kPop, 4, 16, 16},
      // Twelve consecutive adjustments resize the ring, eleven do not.
      {"full completion ring, 11 calls", 16, 16, kTakeAdjust, 11, 16, 16},
      {"full completion ring, 12 calls", 16, 16, kTakeAdjust, 12, 24, 24},
      {"nearly full completion ring", 16, 15, kTakeAdjust, 12, 24, 24},
      {"quarter full completion ring", 16, 4, kTakeAdjust, 12, 16, 8},
      {"half full completion ring", 16, 8, kTakeAdjust, 12, 16, 16},
      {"sparse request ring, 11 calls", 16, 2, kPostAdjust, 11, 16, 16},
      {"sparse request ring, 12 calls", 16, 2, kPostAdjust, 12, 8, 8},
      {"half full request ring", 16, 8, kPostAdjust, 12, 16, 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RingQueue r;
    ASSERT_EQ(ring_init(&r, 16), 0);
    ASSERT_EQ(ring_reserve(&r, c.nodes), 0);
    for (int i = 0; i < c.elements; ++i) ASSERT_EQ(ring_push_grow(&r, P(i + 1)), 0);
    // Runs on through both loops, so the order is checked across the resize and not just after it.
    int popped = 0;
    for (int i = 0; i < c.calls; ++i) {
      if (c.op == kPop) {
        void* v = nullptr;
        ASSERT_EQ(ring_pop(&r, &v), 0);
        ASSERT_EQ(v, P(++popped));
      } else if (c.op == kTakeAdjust) {
        ring_adjust_on_take(&r);
      } else {
        ring_adjust_on_post(&r);
      }
    }
    EXPECT_EQ(ring_node_count(&r), c.nodes_after);
    EXPECT_EQ(ring_capacity(&r), c.capacity_after);
    // Whatever the resizing, the elements come out in order.
    void* v = nullptr;
    for (ring_pop(&r, &v); v != nullptr; ring_pop(&r, &v)) ASSERT_EQ(v, P(++popped));
    EXPECT_EQ(popped, c.elements);
    ring_uninit(&r);
  }
}

TEST_F(RingTest, ShrunkCompletionRingFreesNodesOnTakes) {
  RingQueue r;
  ASSERT_EQ(ring_init(&r, 16), 0);
  ASSERT_EQ(ring_reserve(&r, 16), 0);
  for (int i = 0; i < 4; ++i) ring_push(&r, P(i + 1));
  // Twelve adjustments at a quarter full halve the capacity to 8 but leave all 16 nodes.
  for (int i = 0; i < 12; ++i) ring_adjust_on_take(&r);
  ASSERT_EQ(ring_capacity(&r), 8);
  void* v = nullptr;
  // Each pop frees one node while there are more than 8, so four pops leave 12; the trim then
  // frees the other four at once.
  for (int i = 0; i < 4; ++i) ring_pop(&r, &v);
  EXPECT_EQ(ring_node_count(&r), 12);
  ring_trim(&r);
  EXPECT_EQ(ring_node_count(&r), 8);
  ring_uninit(&r);
}

// One producer and one consumer, paired as the device queues pair them.
// The producer keeps the ring below the 32768 elements it can count.
void Stress(bool completion_pairing) {
  constexpr uintptr_t kItems = 1000000;
  RingQueue r;
  ASSERT_EQ(ring_init(&r, 16), 0);
  ASSERT_EQ(ring_reserve(&r, 16), 0);
  // Either side can set this to stop the other, which would otherwise spin on a ring that no
  // longer moves.
  std::atomic<bool> failed{false};
  std::thread producer([&] {
    for (uintptr_t i = 1; i <= kItems && !failed;) {
      if (completion_pairing) {
        // Here the producer only does bounded pushes, so a full ring is normal and is tried again;
        // the consumer does the resizing.
        if (ring_push(&r, P(i)) == 0) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      } else if (ring_count(&r) > 20000) {
        std::this_thread::yield();
      } else if (ring_push_grow(&r, P(i)) != 0) {
        failed = true;
      } else {
        ring_adjust_on_post(&r);
        ++i;
      }
    }
  });
  uintptr_t expected = 1;
  while (expected <= kItems && !failed) {
    void* v = nullptr;
    if (completion_pairing) {
      ring_pop(&r, &v);
      ring_adjust_on_take(&r);
    } else {
      // In this pairing the producer grows and shrinks the ring, so the consumer must leave the
      // nodes in place.
      ring_pop_keep(&r, &v);
    }
    if (v == nullptr) {
      std::this_thread::yield();
      continue;
    }
    if (v != P(expected)) {
      ADD_FAILURE() << "item " << expected << " came as " << reinterpret_cast<uintptr_t>(v);
      failed = true;
    }
    ++expected;
  }
  producer.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(ring_count(&r), 0);
  ring_uninit(&r);
}

TEST_F(RingTest, RequestPairingLosesNothing) { Stress(false); }

TEST_F(RingTest, CompletionPairingLosesNothing) { Stress(true); }

TEST_F(RingTest, EventQueueWakesForEveryPut) {
  EventQueue q;
  ASSERT_EQ(event_queue_init(&q, 16), 0);
  void* v = P(1);
  EXPECT_EQ(event_queue_take(&q, &v), 0);
  EXPECT_EQ(v, nullptr);
  // A wait of 0 only polls: the event must be unset on a new queue, and a refused put must not set
  // it.
  EXPECT_EQ(os_event_wait(&q.wait_event, 0), ETIMEDOUT);
  EXPECT_EQ(event_queue_put_bounded(&q, P(1)), ERR_QUEUE_FULL);
  EXPECT_EQ(os_event_wait(&q.wait_event, 0), ETIMEDOUT);

  constexpr uintptr_t kItems = 200000;
  std::atomic<bool> failed{false};
  std::thread producer([&] {
    for (uintptr_t i = 1; i <= kItems && !failed; ++i) {
      while (ring_count(&q.ring) > 20000) std::this_thread::yield();
      if (event_queue_put(&q, P(i)) != 0) failed = true;
      // Gives the consumer chances to empty the queue and go back to waiting, so that later puts
      // have to wake it.
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  uintptr_t expected = 1;
  while (expected <= kItems && !failed) {
    // A lost wake-up shows as a wait that runs out with items still to come.
    if (os_event_wait(&q.wait_event, 10000) != 0) {
      ADD_FAILURE() << "no wake-up for item " << expected;
      failed = true;
    }
    // One wake-up may stand for several puts, so the queue is emptied each time; taking a single
    // item per wait could leave items behind with no event to announce them.
    for (event_queue_take_keep(&q, &v); v != nullptr; event_queue_take_keep(&q, &v)) {
      if (v != P(expected)) failed = true;
      ++expected;
    }
  }
  producer.join();
  EXPECT_FALSE(failed);
  // Ends one past the last item, at 200001, which shows that none was lost.
  EXPECT_EQ(expected, kItems + 1);
  event_queue_uninit(&q);
}

}  // namespace
