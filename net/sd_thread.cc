/*
 * Starts, joins and stops the layer's threads and keeps one process-wide fatal status. State words
 * and status are stored with release and loaded with acquire, so a reader that sees a new value
 * also sees what the writer did before it.
 */
#include "net/sd_thread.h"

#include <errno.h>

#include <new>

namespace {

struct ThreadStart {
  SdThreadMain main;
  void* arg;
};

void* thread_trampoline(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  // The start block belongs to the new thread; it is copied and freed first, so it does not stay
  // allocated while main runs.
  delete static_cast<ThreadStart*>(p);
  start.main(start.arg);
  return nullptr;
}

std::atomic<int> g_fatal_status{0};

}  // namespace

int sd_create_thread(SdThreadMain main, uint32_t stack_size, void* arg, SdThread* out) {
  ThreadStart* start = new (std::nothrow) ThreadStart{main, arg};
  if (start == nullptr) return ENOMEM;
  int rc = os_thread_create(thread_trampoline, stack_size, start, out ? &out->thread : nullptr);
  // The trampoline did not run, so the block is still owned here.
  if (rc != 0) delete start;
  return rc;
}

int sd_join_thread(SdThread* thread) { return os_thread_join(&thread->thread); }

int sd_sleep(uint32_t ms) {
  os_sleep_ms(ms);
  return 0;
}

int thread_set_stopped(ThreadState* state) {
  state->store(kThreadStopped, std::memory_order_release);
  return 0;
}

int thread_wait_stopped(ThreadState* state, const os_event* wake) {
  // 500 rounds of 20 ms make about 10 seconds at most.
  for (int i = 0; i < 500; ++i) {
    int s = state->load(std::memory_order_acquire);
    if (s == kThreadStopped) return 0;
    if (s == kThreadStopAsked && wake != nullptr) os_event_set(wake);
    sd_sleep(20);
  }
  return 0;
}

int net_set_fatal_status(int code) {
  g_fatal_status.store(code, std::memory_order_release);
  return 0;
}

int net_fatal_status() { return g_fatal_status.load(std::memory_order_acquire); }
