#include "net/timer_wheel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "net/net_errors.h"

namespace {

// The wheel never looks into an operation; these stand in for them.
struct FakeOp {
  int id;
};
NetOperation* Op(FakeOp* f) { return reinterpret_cast<NetOperation*>(f); }
int IdOf(const NetOperation* op) { return reinterpret_cast<const FakeOp*>(op)->id; }
int MatchId(const NetOperation* a, const NetOperation* b) { return IdOf(a) == IdOf(b) ? 0 : 1; }

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

class WheelTest : public ::testing::Test {
 public:
  void Start(uint32_t now) {
    g_now = now;
    timer_wheel_set_tick_source(FakeClock);
    ASSERT_EQ(list_pool_init(), 0);
    ASSERT_EQ(timer_wheel_init(), 0);
    list_init(&due_);
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    list_clear(&due_);
    timer_wheel_uninit();
    list_pool_uninit();
    timer_wheel_set_tick_source(nullptr);
  }
  int16_t Add(FakeOp* op, uint32_t timeout) {
    int16_t slot = 99;
    EXPECT_EQ(timer_wheel_add(timeout, Op(op), &slot), 0);
    return slot;
  }
  // Moves the clock and collects; the ids that fell due. The wheel reads
  // the clock at least every 2^30 ms, as a 32-bit tick count must be read.
  std::set<int> Advance(uint32_t ms) {
    do {
      uint32_t step = ms < (1u << 30) ? ms : (1u << 30);
      g_now += step;
      ms -= step;
      timer_wheel_update_clock();
    } while (ms > 0);
    timer_wheel_collect(&due_);
    std::set<int> ids;
    void* op = nullptr;
    for (list_pop_front(&due_, &op); op != nullptr; list_pop_front(&due_, &op)) {
      ids.insert(IdOf(static_cast<NetOperation*>(op)));
    }
    return ids;
  }
  LinkedList due_;
  bool started_ = false;
};

TEST_F(WheelTest, EdgeCasesFallDueAtTheirTick) {
  const struct {
    const char* name;
    uint32_t start;    // clock at the add
    uint32_t timeout;
    uint32_t quiet;    // ms after the add at which it is not yet due
    uint32_t due;      // ms after the add at which it is collected
  } kCases[] = {
      {"5 ms added 7 ms past a tick", 1000007, 5, 2, 3},
      {"shorter than the next tick", 1000005, 3, 0, 0},
      {"0 ms", 1000000, 0, 0, 0},
      {"1000 ms: the cursor's slot, one turn", 1000000, 1000, 999, 1000},
      {"2500 ms", 1000003, 2500, 2496, 2497},
      {"near 2^32 without overflow", 1000007, 0xFFFFFFFEu, 0xFFFFFFFCu, 0xFFFFFFFDu},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start(c.start);
    FakeOp op{1};
    Add(&op, c.timeout);
    if (c.quiet < c.due) {
      EXPECT_TRUE(Advance(c.quiet).empty());
    }
    EXPECT_EQ(Advance(c.due - (c.quiet < c.due ? c.quiet : 0)), std::set<int>{1});
    EXPECT_TRUE(Advance(5000).empty());
    TearDown();
    started_ = false;
  }
}

TEST_F(WheelTest, LongTimeoutLandsOnTheCursorsSlot) {
  Start(500000);
  FakeOp a{1};
  int16_t slot = Add(&a, 1000);
  FakeOp b{2};
  EXPECT_EQ(Add(&b, 0), slot);  // same slot: a full turn apart
  EXPECT_EQ(Advance(0), std::set<int>{2});
  EXPECT_TRUE(Advance(990).empty());
  EXPECT_EQ(Advance(10), std::set<int>{1});
}

TEST_F(WheelTest, StallCollectsEverythingPastInOneCall) {
  Start(200000);
  std::vector<FakeOp> ops = {{1}, {2}, {3}, {4}, {5}, {6}};
  const uint32_t kTimeouts[] = {50, 500, 990, 2000, 2990, 3010};
  for (size_t i = 0; i < ops.size(); ++i) Add(&ops[i], kTimeouts[i]);
  // 2000 ms lands on the cursor's slot two turns ahead: due exactly when
  // the stall ends there.
  EXPECT_EQ(Advance(2000), (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(Advance(990), std::set<int>{5});
  EXPECT_TRUE(Advance(19).empty());
  EXPECT_EQ(Advance(1), std::set<int>{6});
}

TEST_F(WheelTest, RemovalFromASharedBucket) {
  Start(300000);
  FakeOp a{1}, b{2}, c{3};
  int16_t slot = Add(&a, 1000);
  EXPECT_EQ(Add(&b, 1000), slot);
  EXPECT_EQ(Add(&c, 2000), slot);  // the next bucket in the chain
  NetOperation* found = nullptr;
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, slot, &found), 0);
  EXPECT_EQ(found, Op(&a));
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, slot, &found), 0);
  EXPECT_EQ(found, nullptr);
  // With the shared bucket freed its turns pass to the next one.
  EXPECT_EQ(timer_wheel_remove(Op(&b), MatchId, kTimerSlotAny, &found), 0);
  EXPECT_EQ(found, Op(&b));
  EXPECT_TRUE(Advance(1000).empty());
  EXPECT_TRUE(Advance(990).empty());
  EXPECT_EQ(Advance(10), std::set<int>{3});
}

TEST_F(WheelTest, OperationsWithoutTimeout) {
  Start(0);
  FakeOp a{1}, b{2};
  EXPECT_EQ(Add(&a, kTimerNoTimeout), kTimerSlotNone);
  EXPECT_EQ(Add(&b, 10), 1);
  EXPECT_EQ(Advance(100000), std::set<int>{2});
  NetOperation* found = nullptr;
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, 100, &found), ERR_TIMER_SLOT);
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, -3, nullptr), ERR_TIMER_SLOT);
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, 5, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, kTimerSlotAny, &found), 0);
  EXPECT_EQ(found, Op(&a));
  EXPECT_EQ(timer_wheel_remove(Op(&a), MatchId, kTimerSlotNone, &found), 0);
  EXPECT_EQ(found, nullptr);
}

TEST_F(WheelTest, ClockMovingBackIsIgnored) {
  Start(10000);
  FakeOp a{1};
  Add(&a, 100);
  g_now = 9000;
  timer_wheel_update_clock();
  EXPECT_EQ(timer_wheel_now(), 10000u);
  EXPECT_TRUE(Advance(1095).empty());  // 10095
  EXPECT_EQ(Advance(5), std::set<int>{1});
  EXPECT_EQ(timer_wheel_now(), 10100u);
}

// Random adds and removals against a model: an operation added at clock a
// with time-out t falls due at the last multiple of 10 ms not later than
// a + t, counted on a clock that runs on past the 32-bit wrap.
void RunModel(WheelTest* test, uint32_t start, unsigned seed, std::vector<FakeOp>* ops) {
  std::mt19937 rng(seed);
  uint64_t clock = start;
  struct Live {
    uint64_t due_tick;
    int16_t slot;
  };
  std::map<int, Live> live;
  ops->resize(4000);
  int next = 0;
  for (int step = 0; step < 3000; ++step) {
    int adds = static_cast<int>(rng() % 3);
    for (int k = 0; k < adds && next < static_cast<int>(ops->size()); ++k) {
      FakeOp* op = &(*ops)[next];
      op->id = next++;
      uint32_t timeout = rng() % 5001;
      int16_t slot = 0;
      ASSERT_EQ(timer_wheel_add(timeout, Op(op), &slot), 0);
      live[op->id] = {(clock + timeout) / 10, slot};
    }
    if (!live.empty() && rng() % 4 == 0) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      FakeOp probe{it->first};
      NetOperation* found = nullptr;
      int16_t slot = rng() % 2 ? it->second.slot : kTimerSlotAny;
      ASSERT_EQ(timer_wheel_remove(Op(&probe), MatchId, slot, &found), 0);
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(IdOf(found), it->first);
      live.erase(it);
    }
    uint32_t ms = rng() % 50 == 0 ? 500 + rng() % 3000 : rng() % 30;
    clock += ms;
    std::set<int> got = test->Advance(ms);
    std::set<int> want;
    for (auto it = live.begin(); it != live.end();) {
      if (it->second.due_tick <= clock / 10) {
        want.insert(it->first);
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    ASSERT_EQ(got, want) << "step " << step << " clock " << clock;
  }
}

TEST_F(WheelTest, MatchesModel) {
  Start(1234567);
  std::vector<FakeOp> ops;
  RunModel(this, 1234567, 11, &ops);
}

TEST_F(WheelTest, MatchesModelAcrossTheClockWrap) {
  const uint32_t start = 0xFFFFFFFFu - 40000;
  Start(start);
  std::vector<FakeOp> ops;
  RunModel(this, start, 12, &ops);
  EXPECT_LT(g_now, start);  // the clock did wrap
}

}  // namespace
