/*
 * Checks the thread, lock and wake-up helpers with real threads. In the main test the Worker's
 * state goes from not started through running, stop asked and stopping to stopped; worker and test
 * each store their own steps and wait for the other's. Worker objects live on the test's stack, so
 * their threads are joined before the test returns.
 */
#include "net/sd_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "net/sd_lock.h"

namespace {

struct Worker {
  ThreadState state{kThreadNotStarted};
  SdCond wake;
  SdLock lock;
  int counter = 0;
  size_t stack = 0;
};

int WorkerMain(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &w->stack);
  pthread_attr_destroy(&attr);
  // Ends the test's polling loop. The stack size was stored before it and is read after the join.
  w->state.store(kThreadRunning);
  // Wait for the stop request, woken through the signal.
  while (w->state.load() != kThreadStopAsked) sd_cond_wait(&w->wake);
  w->state.store(kThreadStopping);
  thread_set_stopped(&w->state);
  return 0;
}

TEST(SdThread, StartWakeAndStop) {
  Worker w;
  ASSERT_EQ(sd_cond_init(&w.wake), 0);
  SdThread t;
  ASSERT_EQ(sd_create_thread(WorkerMain, 0x8000, &w, &t), 0);
  while (w.state.load() == kThreadNotStarted) sd_sleep(1);
  // Stored before the wake event is handed over: a worker woken earlier would find no request and
  // wait again.
  w.state.store(kThreadStopAsked);
  EXPECT_EQ(thread_wait_stopped(&w.state, &w.wake.event), 0);
  EXPECT_EQ(w.state.load(), kThreadStopped);
  EXPECT_EQ(sd_join_thread(&t), 0);
  EXPECT_GE(w.stack, 0x8000u);  // a minimum
  EXPECT_GE(w.stack, kOsThreadMinStack);
  sd_cond_uninit(&w.wake);
}

TEST(SdThread, WithoutHandleStillRuns) {
  // Static, because without a handle there is nothing to join and the thread could outlive the
  // test's stack frame.
  static std::atomic<int> ran{0};
  ran = 0;
  ASSERT_EQ(sd_create_thread([](void*) { return ran.store(1), 0; }, 0, nullptr, nullptr), 0);
  for (int i = 0; i < 5000 && ran.load() == 0; ++i) sd_sleep(1);
  EXPECT_EQ(ran.load(), 1);
}

TEST(SdThread, LockIsRecursiveAndExcludes) {
  Worker w;
  ASSERT_EQ(sd_init_lock(&w.lock), 0);
  sd_lock(&w.lock);
  sd_lock(&w.lock);  // the owner may enter again
  sd_unlock(&w.lock);
  sd_unlock(&w.lock);
  auto add = [](void* arg) {
    Worker* x = static_cast<Worker*>(arg);
    for (int i = 0; i < 100000; ++i) {
      sd_lock(&x->lock);
      // A plain int: lost updates would leave the total below 200000 if the lock failed to
      // exclude.
      ++x->counter;
      sd_unlock(&x->lock);
    }
    return 0;
  };
  SdThread a, b;
  ASSERT_EQ(sd_create_thread(add, 0, &w, &a), 0);
  ASSERT_EQ(sd_create_thread(add, 0, &w, &b), 0);
  sd_join_thread(&a);
  sd_join_thread(&b);
  EXPECT_EQ(w.counter, 200000);
  sd_uninit_lock(&w.lock);
}

TEST(SdThread, FatalStatus) {
  EXPECT_EQ(net_fatal_status(), 0);
  net_set_fatal_status(2750);
  EXPECT_EQ(net_fatal_status(), 2750);
  // The status outlives the test, so it is put back to 0.
  net_set_fatal_status(0);
}

}  // namespace
