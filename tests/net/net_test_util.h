// Helpers for the tests that run the network thread: a fixture that starts
// and stops the layer, running code on the network thread, and a record of
// callback results that a test can wait on with a deadline.
#ifndef ZELANI_TESTS_NET_NET_TEST_UTIL_H_
#define ZELANI_TESTS_NET_NET_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "net/net_inbox.h"
#include "net/net_layer.h"

// Deadline of every wait; only a hang reaches it.
constexpr int kNetDeadlineMs = 30000;

class NetLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_init(), 0); }
  void TearDown() override { EXPECT_EQ(net_uninit(), 0); }
};

struct FunctionCall {
  NetSyncCall call;
  std::function<int()>* function;
};

inline void run_function(void* block) {
  FunctionCall* call = static_cast<FunctionCall*>(block);
  net_sync_call_finish(&call->call, (*call->function)());
}

// Runs `function` on the network thread; its result, or the call's error.
inline int RunOnNet(std::function<int()> function) {
  FunctionCall block = {{}, &function};
  return net_call_sync(run_function, &block.call);
}

// Items pushed from callbacks on the network thread, read by the test.
template <typename T>
class Recorder {
 public:
  void Push(const T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
    cv_.notify_all();
  }
  // True once `n` items are there; false at the deadline.
  bool WaitFor(size_t n, int deadline_ms = kNetDeadlineMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(deadline_ms),
                        [&] { return items_.size() >= n; });
  }
  std::vector<T> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

#endif  // ZELANI_TESTS_NET_NET_TEST_UTIL_H_
