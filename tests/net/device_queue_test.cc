/*
 * Drives a device queue, which carries operation records to a worker on one ring and brings them
 * back on a second. The test thread posts and takes completions, while the worker side, a real
 * thread or the test itself, fetches and completes. The tests follow two fields of the record: its
 * state, and device_count, which goes up with a post and down when a completion is taken. Cancels
 * are tried on queued and on running requests.
 */
#include "net/device_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device_test_util.h"
#include "net/net_errors.h"
#include "net/ring_queue.h"

namespace {

class DeviceQueueTest : public DevicePoolsTest {
 protected:
  void SetUp() override {
    DevicePoolsTest::SetUp();
    ASSERT_EQ(device_queue_init(&queue_), 0);
    g_queue = &queue_;
  }
  void TearDown() override {
    device_queue_uninit(&queue_);
    DevicePoolsTest::TearDown();
  }

  static int Take(NetOperation** out) { return device_queue_take_completion(g_queue, out); }

  std::vector<NetOperation*> TakeAll(size_t n) {
    return take_completions(Take, *device_queue_completion_event(&queue_), n);
  }

  // Take has to fit TakeCompletion, a plain function pointer without a context argument, so the
  // queue under test is reached through this static pointer.
  static DeviceQueue* g_queue;
  DeviceQueue queue_;
};

DeviceQueue* DeviceQueueTest::g_queue = nullptr;

TEST_F(DeviceQueueTest, StateChecks) {
  const struct {
    uint8_t state;
    uint8_t count;
    int idle;
    int active;
  } cases[] = {
      {kOpDispatched, 0, 0, ERR_DEVICE_STATE},
      {kOpDispatched, 1, ERR_DEVICE_STATE, ERR_DEVICE_STATE},
      {kOpQueued, 1, 0, 0},
      {kOpRunning, 1, 0, 0},
      {kOpCancelled, 0, ERR_DEVICE_STATE, ERR_DEVICE_STATE},
      {kOpTimedOut, 1, ERR_DEVICE_STATE, ERR_DEVICE_STATE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " count " << int(c.count));
    NetOperation op = make_op(kOpNameLookup, nullptr);
    op.state = c.state;
    op.device_count = c.count;
    EXPECT_EQ(op_check_idle(&op), c.idle);
    EXPECT_EQ(op_check_active(&op), c.active);
    // Only the first row, idle with no post outstanding, could really be posted, so it is left
    // out. A queued or running record passes both checks and must still be refused, or it would be
    // on the queue twice.
    if (c.idle != 0 || c.active == 0) {
      EXPECT_EQ(device_queue_post(&queue_, &op, nullptr), ERR_DEVICE_STATE);
    }
    if (c.active != 0) {
      EXPECT_EQ(device_queue_post_cancel(&queue_, &op, kOpCancelled), ERR_DEVICE_STATE);
      EXPECT_EQ(device_queue_cancel_queued(&queue_, &op, kOpCancelled, nullptr), ERR_DEVICE_STATE);
    }
    EXPECT_EQ(op.device_count, c.count);
  }
}

// Requests and completions between the network thread (here) and a worker,
// in order and without loss, with either fetch.
TEST_F(DeviceQueueTest, RequestsAndCompletionsPassInOrder) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked fetch" : "plain fetch");
    constexpr int kOps = 3000;
    std::vector<NetOperation> ops(kOps);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      const SdEvent* ready = device_queue_request_event(&queue_);
      int expected = 0;
      while (!stop.load()) {
        // The timeout lets the worker notice stop even when no request arrives.
        os_event_wait(ready, 100);
        for (;;) {
          NetOperation* op = nullptr;
          ASSERT_EQ(locked ? device_queue_fetch_locked(&queue_, &op) : device_queue_fetch(&queue_, &op), 0);
          if (op == nullptr) break;
          EXPECT_EQ(op - ops.data(), expected++);
          // Only the locked fetch marks the record as running; the plain one leaves it queued.
          EXPECT_EQ(op_state_load(op), locked ? kOpRunning : kOpQueued);
          // The handle holds the operation's index, so sending it back as the result ties each
          // completion to its post; 3000 operations stay below the 30000 wrap.
          ASSERT_EQ(device_queue_complete(&queue_, static_cast<int>(op->target.device_handle), op), 0);
        }
      }
    });
    int posted = 0;
    int taken = 0;
    uint32_t start = os_tick_ms();
    while (taken < kOps && os_tick_ms() - start < static_cast<uint32_t>(kDeadlineMs)) {
      // Bursts of varying size keep both rings busy.
      for (int burst = posted % 37; burst >= 0 && posted < kOps; --burst, ++posted) {
        // The burst runs posted % 37 + 1 times: from 0 the total goes 1, 3, 7, 15, 31, 63, and
        // then 63 % 37 = 26 adds 27 to make 90.
        ops[posted] = make_op(kOpNameLookup, nullptr, posted % 30000);
        ASSERT_EQ(device_queue_post(&queue_, &ops[posted], nullptr), 0);
      }
      NetOperation* op = nullptr;
      while (Take(&op) == 0 && op != nullptr) {
        ASSERT_EQ(op, &ops[taken]);
        EXPECT_EQ(op->result, taken % 30000);
        EXPECT_EQ(op->device_count, 0);
        ++taken;
      }
      if (posted == kOps) os_event_wait(device_queue_completion_event(&queue_), 100);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(taken, kOps);
  }
}

TEST_F(DeviceQueueTest, FullCompletionQueueHoldsTheWorker) {
  constexpr int kOps = 17;
  NetOperation ops[kOps];
  for (int i = 0; i < kOps; ++i) {
    ops[i] = make_op(kOpNameLookup, nullptr);
    ASSERT_EQ(device_queue_post(&queue_, &ops[i], nullptr), 0);
  }
  std::atomic<int> completed{0};
  std::thread worker([&] {
    NetOperation* op = nullptr;
    while (device_queue_fetch(&queue_, &op) == 0 && op != nullptr) {
      EXPECT_EQ(device_queue_complete(&queue_, 0, op), 0);
      ++completed;
    }
  });
  // The completion ring takes 16 records; the worker then blocks inside the seventeenth complete
  // call, before it can count it.
  ASSERT_TRUE(wait_until([&] { return completed.load() == 16; }));
  EXPECT_EQ(ring_count(&queue_.completions.ring), 16);
  EXPECT_EQ(completed.load(), 16);

  NetOperation* op = nullptr;
  // Taking one record frees a slot, which lets the blocked call return.
  ASSERT_EQ(Take(&op), 0);
  EXPECT_EQ(op, &ops[0]);
  ASSERT_TRUE(wait_until([&] { return completed.load() == kOps; }));
  worker.join();
  std::vector<NetOperation*> rest = TakeAll(kOps - 1);
  ASSERT_EQ(rest.size(), static_cast<size_t>(kOps - 1));
  for (int i = 1; i < kOps; ++i) EXPECT_EQ(rest[i - 1], &ops[i]);
}

TEST_F(DeviceQueueTest, CancelOfQueuedRequestComesBackFirst) {
  NetOperation a = make_op(kOpNameLookup, nullptr);
  NetOperation b = make_op(kOpNameLookup, nullptr);
  NetOperation c = make_op(kOpNameLookup, nullptr);
  RingNode* node[3];
  NetOperation* ops[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(device_queue_post(&queue_, ops[i], &node[i]), 0);
  EXPECT_EQ(node[1]->data, &b);

  // The worker takes a; b is cancelled while still queued, a while running.
  NetOperation* got = nullptr;
  ASSERT_EQ(device_queue_fetch_locked(&queue_, &got), 0);
  ASSERT_EQ(got, &a);
  EXPECT_EQ(a.state, kOpRunning);
  // Cancelling b puts it on the completion ring at once, without the worker. a has already been
  // fetched, so its cancel only changes the state, and the record comes back when the worker
  // completes it, with result 5.
  ASSERT_EQ(device_queue_cancel_queued(&queue_, &b, kOpCancelled, node[1]), 0);
  ASSERT_EQ(device_queue_cancel_queued(&queue_, &a, kOpTimedOut, node[0]), 0);
  EXPECT_EQ(b.state, kOpCancelled);
  EXPECT_EQ(a.state, kOpTimedOut);
  ASSERT_EQ(device_queue_complete(&queue_, 5, &a), 0);

  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(got, &b);
  EXPECT_EQ(b.device_count, 0);
  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(got, &a);
  EXPECT_EQ(a.result, 5);

  // The worker never sees b.
  ASSERT_EQ(device_queue_fetch_locked(&queue_, &got), 0);
  EXPECT_EQ(got, &c);
  ASSERT_EQ(device_queue_fetch_locked(&queue_, &got), 0);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(device_queue_complete(&queue_, 0, &c), 0);
  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(got, &c);
  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(got, nullptr);
}

TEST_F(DeviceQueueTest, CancelPostComesBackAsSecondCompletion) {
  NetOperation op = make_op(kOpRecv, nullptr);
  ASSERT_EQ(device_queue_post(&queue_, &op, nullptr), 0);
  NetOperation* got = nullptr;
  ASSERT_EQ(device_queue_fetch(&queue_, &got), 0);
  // The plain fetch does not set this state, so the test does it in the worker's place.
  op_state_store(&op, kOpRunning);
  // Posts the same record a second time, raising the count from 1 to 2. It then owes two
  // completions, and the record must stay alive until both have been taken.
  ASSERT_EQ(device_queue_post_cancel(&queue_, &op, kOpCancelled), 0);
  EXPECT_EQ(op.device_count, 2);
  EXPECT_EQ(op.state, kOpCancelled);
  ASSERT_EQ(device_queue_fetch(&queue_, &got), 0);
  EXPECT_EQ(got, &op);
  ASSERT_EQ(device_queue_complete(&queue_, ERR_FAILED, &op), 0);
  ASSERT_EQ(device_queue_complete(&queue_, ERR_FAILED, &op), 0);
  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(op.device_count, 1);
  ASSERT_EQ(Take(&got), 0);
  EXPECT_EQ(op.device_count, 0);
}

}  // namespace
