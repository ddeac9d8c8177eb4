#include "download/head_buffer_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/net_test_util.h"

namespace {

// The network thread's start-up makes the pool and its shut-down destroys
// it; beyond its 16 buffers the pool serves more from the heap.
TEST(HeadBufferPoolTest, LivesWithTheNetworkThread) {
  void* buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(pipe_head_buffer_alloc(&buffer), -1);
  EXPECT_EQ(buffer, nullptr);
  ASSERT_EQ(net_init(), 0);
  std::vector<void*> taken;
  for (uint32_t i = 0; i < kHeadBufferCount + 4; ++i) {
    void* b = nullptr;
    ASSERT_EQ(pipe_head_buffer_alloc(&b), 0);
    ASSERT_NE(b, nullptr);
    memset(b, 0xAB, kHeadBufferSize);
    taken.push_back(b);
  }
  for (void* b : taken) EXPECT_EQ(pipe_head_buffer_free(b), 0);
  EXPECT_EQ(pipe_head_buffer_free(nullptr), 0);
  EXPECT_EQ(net_uninit(), 0);
  EXPECT_EQ(pipe_head_buffer_alloc(&buffer), -1);
}

}  // namespace
