#include "net/net_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "net/linked_list.h"
#include "net/name_lookup.h"
#include "net/net_errors.h"
#include "net/net_inbox.h"
#include "net/net_layer.h"
#include "net/op_params.h"
#include "net/ring_queue.h"
#include "net/sd_thread.h"
#include "net/slab_allocator.h"
#include "net/timer_wheel.h"
#include "net_test_util.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

// The arguments of one callback plus the tick at which it was recorded, so that the spacing
// between callbacks can be checked afterwards.
struct Fired {
  int result;
  int remaining;
  uint32_t ms;
  OperationId id;
  uint32_t tick;
};

typedef Recorder<Fired> FiredLog;

// The target's context is the log handed to start_timer, so a log must stay alive until the last
// callback of its timer has run.
int record_fired(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id) {
  static_cast<FiredLog*>(target->context)->Push({result, remaining, ms, id, os_tick_ms()});
  return 0;
}

int start_timer(FiredLog* log, int16_t repeats, uint32_t period_ms, OperationId* id) {
  return net_timer_start(record_fired, repeats, period_ms, 0, log, id);
}

// Polls a figure of the network thread until it reaches `want`.
bool wait_for_records(int want) {
  // Elapsed time is an unsigned difference, which stays right when the tick counter wraps: from
  // 0xFFFFFFF0 to 0x10 gives 32.
  uint32_t start = os_tick_ms();
  while (op_records_in_use() != want) {
    if (os_tick_ms() - start > static_cast<uint32_t>(kNetDeadlineMs)) return false;
    os_sleep_ms(1);
  }
  return true;
}

TEST_F(NetLayerTest, RepeatingTimerKeepsItsPeriodAndStopsWithOneCancel) {
  // Taken before the timer exists, so a return to this figure shows that the timer's record has
  // been released.
  int baseline = op_records_in_use();
  FiredLog log;
  OperationId id = 0;
  ASSERT_EQ(start_timer(&log, -1, 1000, &id), 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(log.WaitFor(3));
  ASSERT_EQ(net_timer_stop(id), 0);
  // The fourth item may be one more tick that got in ahead of the stop, so it does not prove the
  // end. The wait for the record count does.
  ASSERT_TRUE(log.WaitFor(4));
  ASSERT_TRUE(wait_for_records(baseline));
  // A round trip through the loop: nothing is left to call back.
  ASSERT_EQ(RunOnNet([] { return 0; }), 0);

  std::vector<Fired> fired = log.Items();
  ASSERT_GE(fired.size(), 4u);
  // The last item is the cancel and the ones before it are ticks, however many ran before the stop
  // took effect.
  size_t ticks = fired.size() - 1;
  uint32_t previous = 0;
  for (size_t i = 0; i < ticks; ++i) {
    // A time-out that ran its full length reports ERR_FAILED, so for a timer this is the normal
    // tick; ERR_CANCELLED marks a stop.
    EXPECT_EQ(fired[i].result, ERR_FAILED);
    EXPECT_EQ(fired[i].remaining, -1);
    EXPECT_EQ(fired[i].ms, 1000u);
    EXPECT_EQ(fired[i].id, id);
    if (i > 0) {
      // Only a lower bound, with 10 ms of slack below the period of 1000, because a busy machine
      // may delay a tick by any amount.
      EXPECT_GE(fired[i].tick - previous, 990u) << "tick " << i;
    }
    previous = fired[i].tick;
  }
  EXPECT_EQ(fired.back().result, ERR_CANCELLED);
  EXPECT_EQ(fired.back().remaining, 0);
}

TEST_F(NetLayerTest, ZeroTimeoutCompletesAtOnceAndZeroRepeatsNeverRuns) {
  int baseline = op_records_in_use();
  FiredLog at_once, never;
  ASSERT_EQ(start_timer(&at_once, 1, 0, nullptr), 0);
  // Zero repeats are accepted with 0 but give no callback. The silence can be asserted below
  // because by then no record is left that could still call back.
  ASSERT_EQ(start_timer(&never, 0, 10, nullptr), 0);
  ASSERT_TRUE(at_once.WaitFor(1));
  ASSERT_TRUE(wait_for_records(baseline));
  ASSERT_EQ(RunOnNet([] { return 0; }), 0);
  ASSERT_EQ(at_once.Size(), 1u);
  EXPECT_EQ(at_once.Items()[0].result, ERR_FAILED);
  EXPECT_EQ(at_once.Items()[0].ms, 0u);
  EXPECT_EQ(never.Size(), 0u);
}

TEST_F(NetLayerTest, TimersKeepTickingAfterAFatalStatus) {
  // Set while the layer runs: timers go on as before, while opening a connection and sending
  // return this status.
  net_set_fatal_status(ERR_POLLER_BAD_STATE);
  FiredLog log;
  ASSERT_EQ(start_timer(&log, 2, 20, nullptr), 0);
  ASSERT_TRUE(log.WaitFor(2));
  for (const Fired& f : log.Items()) EXPECT_EQ(f.result, ERR_FAILED);
  ConnectionId id = 0;
  EXPECT_EQ(net_conn_open("127.0.0.1", 8080, 2, 1, &id), ERR_POLLER_BAD_STATE);
  EXPECT_EQ(net_conn_send(1, 1, "x", 1), ERR_POLLER_BAD_STATE);
  net_set_fatal_status(0);
}

struct Relayed {
  ConnectionId id;
  uint32_t sequence;
  int event;
  const void* data;
  uint32_t length;
  void* context;
  int is_push;
};

// Has no lock, because the relay test calls net_conn_event_relay on its own thread and reads the
// entries straight after, without a wait.
std::vector<Relayed> g_relayed;
int record_relayed(ConnectionId id, uint32_t sequence, int event, const void* data, uint32_t length,
                   void* context, int is_push) {
  g_relayed.push_back({id, sequence, event, data, length, context, is_push});
  return 0;
}

TEST(NetRelay, ConnectionEventsReachTheRegisteredCallback) {
  int context = 0;
  ASSERT_EQ(net_set_event_callback(record_relayed, &context), 0);
  const char frame[] = "body";
  g_relayed.clear();
  net_conn_event_relay(0, 7, frame, 4, 42, 1);
  net_conn_event_relay(0x6403, 7, nullptr, 0, 0, 0);
  net_conn_event_relay(0x6401, 7, nullptr, 0, 0, 0);
  // The callback is taken out before the checks, because its context is a local that is gone when
  // the test returns.
  net_set_event_callback(nullptr, nullptr);
  ASSERT_EQ(g_relayed.size(), 3u);
  // A frame keeps its sequence, here 42. Event 0x6403 is relayed with 0xFFFFFFFF although 0 was
  // passed in, while 0x6401 keeps its 0.
  const Relayed want[] = {
      {7, 42, 0, frame, 4, &context, 1},
      {7, 0xFFFFFFFFu, 0x6403, nullptr, 0, &context, 0},
      {7, 0, 0x6401, nullptr, 0, &context, 0},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_relayed[i].id, want[i].id);
    EXPECT_EQ(g_relayed[i].sequence, want[i].sequence);
    EXPECT_EQ(g_relayed[i].event, want[i].event);
    // Compares addresses, not bytes: the callback must receive the very pointer that was given to
    // the relay.
    EXPECT_EQ(g_relayed[i].data, want[i].data);
    EXPECT_EQ(g_relayed[i].length, want[i].length);
    EXPECT_EQ(g_relayed[i].context, want[i].context);
    EXPECT_EQ(g_relayed[i].is_push, want[i].is_push);
  }
}

TEST_F(NetLayerTest, PostingChecksItsArguments) {
  OpTarget target = {};
  target.marker = 2;
  EXPECT_EQ(net_post_operation(&target, nullptr, 1, 10, nullptr), ERR_NO_CALLBACK);
  target.kind = kDeviceFile;
  target.code = kOpRecv;  // 1027 shares no bit with 512
  EXPECT_EQ(net_post_operation(&target, record_fired, 1, 10, nullptr), ERR_BAD_OPERATION);
  // Without a device, code 0x20C is refused too, even with a parameter block in place.
  target.kind = kDeviceNone;
  target.code = 0x20C;
  char block[8] = {};
  target.params = block;
  EXPECT_EQ(net_post_operation(&target, record_fired, 1, 10, nullptr), ERR_BAD_OPERATION);
  EXPECT_EQ(net_post_call(nullptr, nullptr), ERR_NO_CALLBACK);
}

TEST_F(NetLayerTest, OperationIdsSkipZero) {
  // The next id is 0xFFFFFFFF and the one after it would wrap to 0, so the second timer gets 1.
  operation_id_set_last(0xFFFFFFFEu);
  FiredLog log;
  OperationId first = 0, second = 0;
  // A minute is long enough that neither timer ticks here, so the two items awaited at the end are
  // the cancels.
  ASSERT_EQ(start_timer(&log, 1, 60000, &first), 0);
  ASSERT_EQ(start_timer(&log, 1, 60000, &second), 0);
  EXPECT_EQ(first, 0xFFFFFFFFu);
  EXPECT_EQ(second, 1u);
  net_timer_stop(first);
  net_timer_stop(second);
  ASSERT_TRUE(log.WaitFor(2));
}

// A clock the cancel tests move by hand, so that timers fall due exactly
// when a case wants them to.
std::atomic<uint32_t> g_fake_now{0};
// Called by the layer while the test thread moves the clock, which is why the value is atomic.
uint32_t fake_now() { return g_fake_now.load(); }

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake_now = 0xFFFFF000u;  // the wrap falls inside the tests
    timer_wheel_set_tick_source(fake_now);
    ASSERT_EQ(net_init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(net_uninit(), 0);
    timer_wheel_set_tick_source(nullptr);
  }
  // Moves the clock and lets the network thread see it.
  void Advance(uint32_t ms) {
    g_fake_now += ms;
    ASSERT_EQ(RunOnNet([] { return 0; }), 0);
  }
  // Runs `function` on the network thread once everything this thread
  // posted before has been dispatched. A round trip alone does not promise
  // that: a pass that has read its operations already takes a call posted
  // after them, and dispatches them only once the call has returned, when
  // the test may have moved the clock on or looked for their effect.
  static int RunAfterPosted(std::function<int()> function) {
    return RunOnNet([&] {
      int rc = net_dispatch_posted();
      return rc != 0 ? rc : function();
    });
  }
};

// Context of a timer whose callback stops another one. The other id must be filled in before the
// first timer can fire.
struct StopOther {
  FiredLog log;
  OperationId other = 0;
};

int stop_other_then_record(OpTarget* target, int result, int remaining, uint32_t ms,
                           OperationId id) {
  StopOther* s = static_cast<StopOther*>(target->context);
  // Stops the other timer only on a real time-out, not when this timer is itself cancelled.
  if (result == ERR_FAILED) net_timer_stop(s->other);
  s->log.Push({result, remaining, ms, id, 0});
  return 0;
}

TEST_F(ManualClockTest, CancelFindsTheOperationWhereverItWaits) {
  int baseline = op_records_in_use();

  // In the wheel: stopped before it falls due.
  FiredLog in_wheel;
  OperationId id = 0;
  ASSERT_EQ(start_timer(&in_wheel, -1, 5000, &id), 0);
  ASSERT_EQ(net_timer_stop(id), 0);
  ASSERT_TRUE(in_wheel.WaitFor(1));

  // In the due list: two timers fall due together and the first one's
  // callback stops the second before its turn.
  StopOther due;
  FiredLog second;
  ASSERT_EQ(RunOnNet([&] {
              int rc = net_timer_start(stop_other_then_record, 1, 100, 0, &due, nullptr);
              if (rc == 0) rc = start_timer(&second, 1, 100, &due.other);
              // Filed now, against this clock reading: once this call
              // returns, the test moves the clock on.
              if (rc == 0) rc = net_dispatch_posted();
              return rc;
            }),
            0);
  Advance(200);
  ASSERT_TRUE(due.log.WaitFor(1));
  ASSERT_TRUE(second.WaitFor(1));

  // In the local list: a zero time-out cancelled before its completion.
  FiredLog local;
  ASSERT_EQ(RunOnNet([&] {
              OperationId zero = 0;
              int rc = start_timer(&local, 1, 0, &zero);
              if (rc == 0) rc = net_cancel_operation(zero);
              return rc;
            }),
            0);
  ASSERT_TRUE(local.WaitFor(1));

  // Unknown: nothing to call back and nothing remembered.
  ASSERT_EQ(net_cancel_operation(0x7654321u), 0);

  ASSERT_TRUE(wait_for_records(baseline));
  EXPECT_EQ(RunAfterPosted([] { return net_pending_cancel_count(); }), 0);

  const struct {
    const char* where;
    FiredLog* log;
    int result;
  } cases[] = {
      {"wheel", &in_wheel, ERR_CANCELLED},
      {"due list, the stopper", &due.log, ERR_FAILED},
      {"due list, the stopped", &second, ERR_CANCELLED},
      {"local list", &local, ERR_CANCELLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    std::vector<Fired> fired = c.log->Items();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].result, c.result);
    EXPECT_EQ(fired[0].remaining, 0);
  }
}

TEST_F(ManualClockTest, TimerFiresAcrossTheTickWrap) {
  FiredLog log;
  ASSERT_EQ(start_timer(&log, 3, 1000, nullptr), 0);
  ASSERT_EQ(RunAfterPosted([] { return 0; }), 0);
  for (int i = 0; i < 3; ++i) {
    Advance(990);
    EXPECT_EQ(log.Size(), static_cast<size_t>(i));
    Advance(10);
    ASSERT_TRUE(log.WaitFor(static_cast<size_t>(i) + 1));
  }
  for (const Fired& f : log.Items()) EXPECT_EQ(f.result, ERR_FAILED);
}

// A resolver that holds each lookup until the test lets it go.
std::promise<void>* g_entered = nullptr;
std::shared_future<void> g_release;
int held_resolver(const char*, uint32_t* address) {
  // A promise can be set only once, so each round needs a fresh one and exactly one resolver call.
  g_entered->set_value();
  // Bounded, so that a test that fails before the release cannot hold the lookup thread for good.
  g_release.wait_for(std::chrono::milliseconds(kNetDeadlineMs));
  *address = 0x0100007F;
  return 0;
}

// Puts the held resolver in before the layer starts and takes it out after the layer has stopped,
// so no lookup sees it change.
class HeldLookupTest : public ManualClockTest {
 protected:
  void SetUp() override {
    name_lookup_set_resolver(held_resolver);
    ManualClockTest::SetUp();
  }
  void TearDown() override {
    ManualClockTest::TearDown();
    name_lookup_set_resolver(nullptr);
  }
};

// An operation whose time-out has passed while its device still runs it
// comes back as a time-out, or as a cancel when one was asked meanwhile;
// the remembered cancel is forgotten with it.
TEST_F(HeldLookupTest, CancelDuringADeviceTimeOutTurnsItIntoACancel) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    std::promise<void> entered, release;
    g_entered = &entered;
    g_release = release.get_future().share();
    FiredLog log;
    uint32_t address = 0;
    // A name of its own each time: the lookup thread caches answers.
    char host[] = "held-0.example";
    host[5] = cancel ? '1' : '0';
    LookupBlock block = {host, sizeof(host), &address, 1};
    OpTarget target = {0, 2, kDeviceNone, kOpNameLookup, 0, &block, &log};
    OperationId id = 0;
    ASSERT_EQ(net_post_operation(&target, record_fired, 1, 100, &id), 0);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::milliseconds(kNetDeadlineMs)),
              std::future_status::ready);
    // A timer filed against the same clock reading as the lookup, due
    // after the lookup's time-out: the pass that gives both up times the
    // lookup out before it runs the timer's callback, so once the timer has
    // fired the lookup is held as timed out. The clock's move alone does not
    // say so, since the loop reads its inbox (where a cancel may already
    // wait) before it expires timers.
    FiredLog due;
    ASSERT_EQ(start_timer(&due, 1, 150, nullptr), 0);
    ASSERT_EQ(RunAfterPosted([] { return 0; }), 0);
    Advance(200);  // the time-out falls while the resolver holds the lookup
    ASSERT_TRUE(due.WaitFor(1));
    if (cancel) {
      ASSERT_EQ(net_cancel_operation(id), 0);
      EXPECT_EQ(RunAfterPosted([] { return net_pending_cancel_count(); }), 1);
    }
    EXPECT_EQ(log.Size(), 0u);
    release.set_value();
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Items()[0].result, cancel ? ERR_CANCELLED : ERR_FAILED);
    EXPECT_EQ(RunOnNet([] { return net_pending_cancel_count(); }), 0);
  }
}

// The call must stay the first member: callers pass its address and the handler casts that back to
// the whole block.
struct Echo {
  NetSyncCall call;
  int value;
  bool on_network_thread;
};

void echo_handler(void* block) {
  Echo* echo = static_cast<Echo*>(block);
  echo->on_network_thread = net_on_network_thread();
  // Finishing comes last, because it lets the caller go on and the block lives on the caller's
  // stack.
  net_sync_call_finish(&echo->call, echo->value * 3);
}

TEST_F(NetLayerTest, SyncCallsFromManyThreadsEachGetTheirOwnResult) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 1000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kCalls; ++i) {
        // No two calls send the same value, so a result that reaches the wrong caller shows:
        // thread 2, call 5 sends 2005 and must get 6015.
        Echo echo = {{}, t * kCalls + i, false};
        int rc = net_call_sync(echo_handler, &echo.call);
        if (rc != echo.value * 3 || !echo.on_network_thread) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(NetLayerTest, SyncCallOnTheNetworkThreadFailsAtOnce) {
  int inner = 0;
  ASSERT_EQ(RunOnNet([&] {
              Echo echo = {{}, 1, false};
              // Waiting here would block the very loop that has to run the handler, so the call
              // must be refused instead.
              inner = net_call_sync(echo_handler, &echo.call);
              return 0;
            }),
            0);
  EXPECT_EQ(inner, ERR_FAILED);
}

TEST(NetLayerLife, ConnectionCallsNeedAStartedLayer) {
  ConnectionId id = 0;
  EXPECT_EQ(net_conn_open("127.0.0.1", 8080, 2, 1, &id), ERR_FAILED);
  EXPECT_EQ(net_conn_send(1, 1, "x", 1), ERR_FAILED);
  EXPECT_EQ(net_conn_close(1), ERR_FAILED);
  ASSERT_EQ(net_init(), 0);
  // A second start is refused and leaves the running layer as it was.
  EXPECT_EQ(net_init(), ERR_THREAD_RUNNING);
  EXPECT_TRUE(net_thread_is_running());
  ASSERT_EQ(net_uninit(), 0);
  EXPECT_FALSE(net_thread_is_running());
  EXPECT_EQ(net_conn_open("127.0.0.1", 8080, 2, 1, &id), ERR_FAILED);
  Echo echo = {{}, 1, false};
  EXPECT_EQ(net_call_sync(echo_handler, &echo.call), ERR_FAILED);
  // The layer starts again after a stop.
  ASSERT_EQ(net_init(), 0);
  EXPECT_EQ(net_call_sync(echo_handler, &echo.call), 3);
  ASSERT_EQ(net_uninit(), 0);
}

int fail_start(void*) { return ERR_OUT_OF_MEMORY; }
void do_nothing(void*) {}

TEST(NetLayerLife, StartUpFailureIsReportedAndRecorded) {
  ASSERT_EQ(slab_allocator_init(), 0);
  ASSERT_EQ(ring_pool_init(), 0);
  ASSERT_EQ(list_pool_init(), 0);
  // The pools are brought up by hand because net_init offers no way to pass in a failing start
  // function. Its error is both returned and kept as the fatal status.
  EXPECT_EQ(net_thread_start(fail_start, nullptr, nullptr, nullptr), ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(net_thread_is_running());
  EXPECT_EQ(net_fatal_status(), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(net_post_call(do_nothing, nullptr), ERR_FAILED);
  // Comes before the pools go, so that nothing of the thread can still be using them.
  net_thread_join();
  // The status outlives the thread; the tests after this one start clean.
  net_set_fatal_status(0);
  list_pool_uninit();
  ring_pool_uninit();
  slab_allocator_uninit();
}

// The inbox alone: a synchronous call still queued when the inbox closes
// is completed with the status instead of waiting for ever.
TEST(NetInbox, ClosingCompletesWaitingSyncCalls) {
  ASSERT_EQ(slab_allocator_init(), 0);
  ASSERT_EQ(ring_pool_init(), 0);
  ASSERT_EQ(list_pool_init(), 0);
  ASSERT_EQ(net_pools_init(), 0);
  ASSERT_EQ(net_inbox_init(), 0);
  Echo echo = {{}, 5, false};
  // net_call_sync is bypassed here, so the test creates the completion event itself and destroys
  // it once the waiter has joined.
  ASSERT_EQ(sd_create_event(&echo.call.done), 0);
  // A start value that differs from the 0 of a successful wait, so a wait that never returned
  // would show.
  std::atomic<int> waited{-100};
  std::thread waiter([&] {
    EXPECT_EQ(net_post_sync_call(echo_handler, &echo.call), 0);
    waited = os_event_wait(&echo.call.done, kNetDeadlineMs);
  });
  // The call is queued once the event of the operation queue is set.
  ASSERT_EQ(os_event_wait(net_inbox_event(), kNetDeadlineMs), 0);
  // No network thread is running, so closing the inbox is the only thing that can complete the
  // queued call.
  ASSERT_EQ(net_inbox_uninit(ERR_OUT_OF_MEMORY), 0);
  waiter.join();
  EXPECT_EQ(waited.load(), 0);
  EXPECT_EQ(echo.call.result, ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(echo.on_network_thread);  // the handler never ran
  EXPECT_EQ(net_post_call(do_nothing, nullptr), ERR_FAILED);
  sd_destroy_event(&echo.call.done);
  net_pools_uninit();
  list_pool_uninit();
  ring_pool_uninit();
  slab_allocator_uninit();
}

}  // namespace
