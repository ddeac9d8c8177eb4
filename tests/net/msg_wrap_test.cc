/*
 * Checks the state a command keeps about itself: its id, its cancel flag, and the send tick from
 * which its age is measured.
 */
#include "net/msg_wrap.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TestCommand : public MsgWrap {
 public:
  int Serialize(uint8_t*, uint32_t*) override { return 0; }
  int OnResult(int, const uint8_t*, uint32_t) override { return 0; }
};

TEST(MsgWrap, NewObject) {
  TestCommand c;
  EXPECT_EQ(c.GetId(), 0);
  EXPECT_FALSE(c.IsCancelled());
}

TEST(MsgWrap, ExpiryAcrossTickWrap) {
  const struct {
    uint32_t stamp;
    uint32_t elapsed;
    bool expired;
  } cases[] = {
      {1000, 29999, false},
      {1000, 30000, true},
      {0xFFFFFF00u, 29999, false},
      {0xFFFFFF00u, 30000, true},
      {0xFFFFFFFFu, 45000, true},
  };
  // Age is the unsigned difference of ticks, so the wrap does no harm: 0xFFFFFF00 + 30000 wraps to
  // 29744, and 29744 minus the stamp is 30000 again, which already counts as expired.
  for (const auto& c : cases) {
    TestCommand cmd;
    cmd.StampSendTime(c.stamp);
    uint32_t now = c.stamp + c.elapsed;
    EXPECT_EQ(cmd.IsExpired(30000, now), c.expired) << c.stamp << "+" << c.elapsed;
    // Expiry restamps; a miss leaves the stamp alone.
    EXPECT_EQ(cmd.send_tick(), c.expired ? now : c.stamp);
  }
}

TEST(MsgWrap, CancelIsSeenAcrossThreads) {
  TestCommand c;
  std::thread t([&c] { c.Cancel(); });
  t.join();
  EXPECT_TRUE(c.IsCancelled());
  std::atomic<bool> seen{false};
  TestCommand d;
  std::thread reader([&] {
    while (!d.IsCancelled()) std::this_thread::yield();
    seen = true;
  });
  // The reader may start before or after this call; it must end either way.
  d.Cancel();
  reader.join();
  EXPECT_TRUE(seen);
}

}  // namespace
