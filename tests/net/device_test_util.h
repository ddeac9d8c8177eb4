// Helpers for the tests of the device side: the pools an I/O queue needs,
// operation records, and waits with a deadline.
#ifndef ZELANI_TESTS_NET_DEVICE_TEST_UTIL_H_
#define ZELANI_TESTS_NET_DEVICE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "net/linked_list.h"
#include "net/net_operation.h"
#include "net/ring_queue.h"
#include "net/sd_event.h"
#include "net/slab_allocator.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

// Deadline of every wait in these tests; only a hang reaches it.
constexpr int kDeadlineMs = 30000;

class DevicePoolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(slab_allocator_init(), 0);
    ASSERT_EQ(ring_pool_init(), 0);
    ASSERT_EQ(list_pool_init(), 0);
  }
  void TearDown() override {
    list_pool_uninit();
    ring_pool_uninit();
    slab_allocator_uninit();
  }
};

inline NetOperation make_op(uint16_t code, void* params, intptr_t handle = -1) {
  NetOperation op;
  memset(&op, 0, sizeof(op));
  op.target.device_handle = handle;
  op.target.marker = 2;
  op.target.code = code;
  op.target.kind = static_cast<uint16_t>(code & 0xFF00);
  op.target.params = params;
  return op;
}

// Polls a condition that no event announces, until it holds or the deadline
// passes.
inline bool wait_until(const std::function<bool()>& condition, int deadline_ms = kDeadlineMs) {
  uint32_t start = os_tick_ms();
  while (!condition()) {
    if (os_tick_ms() - start > static_cast<uint32_t>(deadline_ms)) return false;
    os_sleep_ms(1);
  }
  return true;
}

typedef int (*TakeCompletion)(NetOperation** out);

// Takes `n` completions, waiting on the completion event between takes.
inline std::vector<NetOperation*> take_completions(TakeCompletion take, const SdEvent& event, size_t n) {
  std::vector<NetOperation*> got;
  uint32_t start = os_tick_ms();
  while (got.size() < n && os_tick_ms() - start < static_cast<uint32_t>(kDeadlineMs)) {
    NetOperation* op = nullptr;
    EXPECT_EQ(take(&op), 0);
    if (op != nullptr) {
      got.push_back(op);
      continue;
    }
    os_event_wait(&event, 100);
  }
  return got;
}

#endif  // ZELANI_TESTS_NET_DEVICE_TEST_UTIL_H_
