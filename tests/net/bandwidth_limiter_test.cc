#include "net/bandwidth_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "net/linked_list.h"
#include "net/net_errors.h"
#include "net/rb_tree_map.h"
#include "net/slab_allocator.h"
#include "net/speed_meter.h"
#include "net/transport_mode.h"

namespace {

// Milliseconds, as an unsigned 32-bit count that wraps to 0 like the tick source it replaces.
std::atomic<uint32_t> g_now{0};
uint32_t fake_now() { return g_now.load(); }

struct Posted {
  bool send;
  int socket;
  void* buffer;
  uint32_t length;
};

struct Called {
  int result;
  void* buffer;
  uint32_t done;
};

std::vector<Posted> g_posted;
std::vector<Called> g_called;
uint32_t g_received = 0;
uint32_t g_sent = 0;
int g_post_result = 0;

// Records the request and transfers nothing. The return value is the post's outcome: 0 accepts it,
// and a test sets g_post_result to an error to make it fail.
int post_recv(BwRequest* r) {
  g_posted.push_back({false, r->socket, r->buffer, r->length});
  return g_post_result;
}
int post_send(BwRequest* r) {
  g_posted.push_back({true, r->socket, r->buffer, r->length});
  return g_post_result;
}
uint32_t no_pending(int, uint16_t) { return 0; }
// The running totals the limiter reads through its hooks. Tests add to them to imitate traffic, as
// the recording hooks do not change them.
uint32_t received() { return g_received; }
uint32_t sent() { return g_sent; }

const BwHooks kHooks = {post_recv, post_send, no_pending, received, sent};

int on_done(int result, uint32_t, void* buffer, uint32_t done, void*) {
  g_called.push_back({result, buffer, done});
  return 0;
}

class LimiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    // The fake clock goes in before the limiter is initialised, so that no reading of the real
    // clock is mixed with the fake one.
    speed_meter_set_tick_source(fake_now);
    g_posted.clear();
    g_called.clear();
    g_received = g_sent = 0;
    g_post_result = 0;
    ASSERT_EQ(slab_allocator_init(), 0);
    ASSERT_EQ(list_pool_init(), 0);
    ASSERT_EQ(bw_limiter_init(&limiter_, &kHooks), 0);
  }
  void TearDown() override {
    bw_limiter_uninit(&limiter_);
    list_pool_uninit();
    slab_allocator_uninit();
    speed_meter_set_tick_source(nullptr);
  }

  void QueueRecv(int socket, char* buffer, uint32_t length) {
    // A failed ASSERT here leaves just this helper, not the test that called it.
    ASSERT_EQ(bw_limiter_queue_recv(&limiter_, socket, kDeviceTcp, buffer, length, on_done, nullptr,
                                    nullptr, 0),
              0);
  }

  // One second of ticks.
  void Second() {
    for (int i = 0; i < 5; ++i) {
      // The clock moves before the tick, so each tick sees its full interval as elapsed. Five of
      // them make the second.
      g_now += kBwTimerMs;
      bw_limiter_tick(&limiter_);
    }
  }

  BandwidthLimiter limiter_;
  // Eight bytes each, although requests claim up to 100000: the hooks store the pointer and never
  // touch the memory, so these serve as distinct addresses.
  char buffers_[16][8];
};

TEST_F(LimiterTest, WithoutLimitsEveryRequestGoesAtOnceInOrder) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(bw_limiter_queue_send(&limiter_, 7, kDeviceTcp, buffers_[i], 100000, nullptr, on_done,
                                    nullptr, nullptr),
              0);
    // One release follows each queued request, and the size check shows that it posts exactly that
    // one.
    ASSERT_EQ(bw_limiter_release_send(&limiter_), 0);
    ASSERT_EQ(g_posted.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(g_posted[i].buffer, buffers_[i]);
    EXPECT_TRUE(g_posted[i].send);
  }
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 7, kDeviceTcp), 0u);
  EXPECT_EQ(limiter_.recv_chunk, 0x40000u);
}

TEST_F(LimiterTest, LimitsGiveBytesPerSecondAndTheReceiveChunk) {
  // Limits are given in units of 1024 bytes. The expected chunks equal half the limit rounded down
  // to a multiple of 8192, but at least 8192: 102400 / 2 = 51200 gives 49152, while 15360 / 2 =
  // 7680 is raised to 8192.
  const struct {
    int32_t kbs;
    int64_t limit;
    uint32_t chunk;
  } cases[] = {
      {-1, kBwNoLimit, 0x40000}, {10, 10240, 8192},    {15, 15360, 8192},
      {16, 16384, 8192},         {100, 102400, 49152}, {1024, 1048576, 524288},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbs);
    bw_limiter_set_limits(&limiter_, c.kbs, c.kbs);
    EXPECT_EQ(limiter_.recv.limit, c.limit);
    EXPECT_EQ(limiter_.send.limit, c.limit);
    EXPECT_EQ(limiter_.recv_chunk, c.chunk);
    // A new limit grants a full second's allowance at once. Without a limit the allowance is 0, so
    // a zero means blocked only when read together with the limit.
    EXPECT_EQ(limiter_.recv.allowance, c.limit < 0 ? 0u : static_cast<uint32_t>(c.limit));
  }
}

TEST_F(LimiterTest, LargeHeadIsRefusedTenTimesThenReleasedAndHoldsBackTheRest) {
  bw_limiter_set_limits(&limiter_, 10, -1);
  QueueRecv(1, buffers_[0], 20000);
  // This one would fit the allowance of 10240, but it has to wait behind the larger head of the
  // queue.
  QueueRecv(1, buffers_[1], 10);
  for (int attempt = 1; attempt <= 10; ++attempt) {
    bw_limiter_release_recv(&limiter_);
    ASSERT_EQ(g_posted.size(), 0u) << attempt;
  }
  bw_limiter_release_recv(&limiter_);
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].length, 20000u);
  EXPECT_EQ(g_posted[1].length, 10u);
  // The large request was let through without charging the allowance.
  EXPECT_EQ(limiter_.recv.allowance, 10240u - 10u);
}

TEST_F(LimiterTest, CancelledRequestsComeBackInQueueOrderWithNothingDone) {
  // The limit of 1 allows 1024 bytes, so the 5000-byte requests stay queued and can be cancelled.
  bw_limiter_set_limits(&limiter_, 1, 1);
  QueueRecv(5, buffers_[0], 5000);
  QueueRecv(5, buffers_[2], 5000);
  QueueRecv(6, buffers_[1], 5000);
  ASSERT_EQ(bw_limiter_queue_send(&limiter_, 5, kDeviceTcp, buffers_[3], 5000, nullptr, on_done,
                                  nullptr, nullptr),
            0);
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 5, kDeviceTcp), 3u);
  bw_limiter_cancel_queued(&limiter_, 5, kDeviceTcp);
  bw_limiter_release_recv(&limiter_);
  bw_limiter_release_send(&limiter_);
  ASSERT_EQ(g_called.size(), 3u);
  // Both receives come before the send. buffers_[1] is absent because it belongs to socket 6,
  // whose request must survive the cancel.
  const char* order[] = {buffers_[0], buffers_[2], buffers_[3]};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_called[i].result, ERR_CANCELLED);
    EXPECT_EQ(g_called[i].buffer, order[i]);
    EXPECT_EQ(g_called[i].done, 0u);
  }
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 5, kDeviceTcp), 0u);
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 6, kDeviceTcp), 1u);
  EXPECT_TRUE(g_posted.empty());
}

// What the stop does for an owner that goes with its socket: that socket's
// requests leave the queues uncalled, in both directions; the others stay
// and keep their order.
TEST_F(LimiterTest, ForgottenRequestsLeaveWithoutACallback) {
  bw_limiter_set_limits(&limiter_, 0, 0);
  QueueRecv(5, buffers_[0], 5000);
  QueueRecv(6, buffers_[1], 5000);
  QueueRecv(5, buffers_[2], 5000);
  ASSERT_EQ(bw_limiter_queue_send(&limiter_, 5, kDeviceTcp, buffers_[3], 5000, nullptr, on_done,
                                  nullptr, nullptr),
            0);
  ASSERT_EQ(bw_limiter_queue_recv(&limiter_, 5, kDeviceUdp, buffers_[4], 5000, nullptr, nullptr,
                                  nullptr, 0),
            0);
  EXPECT_EQ(bw_limiter_forget_queued(&limiter_, 5, kDeviceTcp), 3u);
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 5, kDeviceTcp), 0u);
  EXPECT_EQ(bw_limiter_count_queued(&limiter_, 5, kDeviceUdp), 1u);
  EXPECT_EQ(bw_limiter_forget_queued(&limiter_, 5, kDeviceTcp), 0u);
  bw_limiter_set_limits(&limiter_, -1, -1);
  bw_limiter_release_recv(&limiter_);
  bw_limiter_release_send(&limiter_);
  EXPECT_TRUE(g_called.empty());
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].buffer, buffers_[1]);
  EXPECT_EQ(g_posted[1].buffer, buffers_[4]);
}

TEST_F(LimiterTest, FailedPostCallsBackWithTheError) {
  g_post_result = ERR_SOCK_NO_RECORD;
  QueueRecv(3, buffers_[0], 10);
  // The post fails inside this call, and the callback has to carry the hook's own error code with
  // zero bytes done.
  bw_limiter_release_recv(&limiter_);
  ASSERT_EQ(g_called.size(), 1u);
  EXPECT_EQ(g_called[0].result, ERR_SOCK_NO_RECORD);
  EXPECT_EQ(g_called[0].done, 0u);
}

TEST_F(LimiterTest, AllowanceFollowsTheMeasuredRate) {
  bw_limiter_set_limits(&limiter_, -1, 100);
  const uint32_t limit = 102400;
  // Half the limit: the next second allows the limit and a tenth.
  g_sent += limit / 2;
  Second();
  EXPECT_EQ(limiter_.send.allowance, limit + limit / 10);
  // Far above it: nothing for the next second.
  g_sent += 10 * limit;
  Second();
  EXPECT_EQ(limiter_.send.allowance, 0u);
}

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override { speed_meter_set_tick_source(fake_now); }
  void TearDown() override { speed_meter_set_tick_source(nullptr); }
  uint32_t Rate() {
    // The odd start value makes a rate that was never written stand out from a real 0.
    uint32_t rate = 0xDEAD;
    speed_meter_rate(&meter_, &rate);
    return rate;
  }
  SpeedMeter meter_;
};

TEST_F(MeterTest, RatesOverTheWindowAndAcrossTheTickWrap) {
  for (uint32_t start : {1000u, 0xFFFFFFFFu - 700u}) {
    SCOPED_TRACE(start);
    // Starting on a slot boundary makes the elapsed times exact. With 500 ms slots the second
    // start becomes 4294966500, and the step of 2500 below carries the clock past 2^32 to 2204.
    g_now = start - start % kSpeedSlotMs;
    speed_meter_init(&meter_);
    speed_meter_add(&meter_, 1000);
    // The slot in progress counts as a full 500 ms, so 1000 bytes give 2000 per second, even with
    // no time elapsed.
    EXPECT_EQ(Rate(), 1000u * 1000 / 500);
    g_now += 500;
    speed_meter_add(&meter_, 1000);
    EXPECT_EQ(Rate(), 2000u * 1000 / 1000);
    // The window holds six slots at most: older bytes drop out of it.
    g_now += 2500;
    // The first 1000 bytes have now left the window and the second 1000 are spread over 3000 ms,
    // giving 333. One more slot drops those as well.
    EXPECT_EQ(Rate(), 1000u * 1000 / 3000);
    g_now += 500;
    EXPECT_EQ(Rate(), 0u);
  }
}

TEST(TransportMode, EverySocketIsPlainUnlessRegistered) {
  ASSERT_EQ(slab_allocator_init(), 0);
  ASSERT_EQ(map_pair_pool_init(), 0);
  ASSERT_EQ(map_pool_init(), 0);
  ASSERT_EQ(transport_mode_init(), 0);
  // A non-null start value, so the null checks below prove that the call wrote the result. An
  // unregistered socket, even -1, is reported as success with a null mode.
  TransportMode* mode = reinterpret_cast<TransportMode*>(1);
  for (int socket : {0, 3, 1000, -1}) {
    ASSERT_EQ(transport_mode_get(socket, &mode), 0);
    EXPECT_EQ(mode, nullptr);
  }
  ASSERT_EQ(transport_mode_set(4, kTransportTunnel), 0);
  ASSERT_EQ(transport_mode_get(4, &mode), 0);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->kind, kTransportTunnel);
  transport_mode_forget(4);
  ASSERT_EQ(transport_mode_get(4, &mode), 0);
  EXPECT_EQ(mode, nullptr);
  // Keys are numbers carried in pointers and must compare as unsigned: read as signed, 0xFFFFFFFF
  // would be -1 and sort before 1.
  EXPECT_EQ(u32_compare(reinterpret_cast<void*>(1), reinterpret_cast<void*>(0xFFFFFFFFu)), -1);
  transport_mode_uninit();
  map_pool_uninit();
  map_pair_pool_uninit();
  slab_allocator_uninit();
}

}  // namespace
