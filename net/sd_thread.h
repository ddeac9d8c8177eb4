// Threads of the network layer, their state words and the layer's fatal
// status.
#ifndef ZELANI_NET_SD_THREAD_H_
#define ZELANI_NET_SD_THREAD_H_

#include <stdint.h>

#include <atomic>

#include "platform/os_event.h"
#include "platform/os_thread.h"

typedef int (*SdThreadMain)(void* arg);

struct SdThread {
  os_thread thread;
};

// Starts `main(arg)` on a joinable thread. A non-zero `stack_size` is a
// minimum, 0 the system default. With a null `out` the thread runs
// detached. 0 or the system error.
int sd_create_thread(SdThreadMain main, uint32_t stack_size, void* arg, SdThread* out);
// Waits for a thread started with a handle to end.
int sd_join_thread(SdThread* thread);

int sd_sleep(uint32_t ms);

// The state of one layer thread. The starter sets kThreadNotStarted before
// creating the thread, the thread sets kThreadRunning as its first act and
// kThreadStopped as its last; the stopper sets kThreadStopAsked.
enum ThreadStateValue : int {
  kThreadNotStarted = 0,
  kThreadRunning = 1,
  kThreadStopAsked = 2,
  kThreadStopping = 3,
  kThreadStopped = 4,
};
typedef std::atomic<int> ThreadState;

int thread_set_stopped(ThreadState* state);
// Waits until the state is kThreadStopped, at most 500 times 20 ms. While
// the state is kThreadStopAsked the wake event, when given, is set each
// round so that a thread waiting on it notices the request. 0 also when the
// wait ran out.
int thread_wait_stopped(ThreadState* state, const os_event* wake);

// The code with which a layer thread ended; 0 while none has failed.
int net_set_fatal_status(int code);
int net_fatal_status();

#endif  // ZELANI_NET_SD_THREAD_H_
