// Joinable threads with a minimum stack size.
#ifndef ZELANI_PLATFORM_OS_THREAD_H_
#define ZELANI_PLATFORM_OS_THREAD_H_

#include <pthread.h>
#include <stddef.h>

struct os_thread {
  pthread_t id;
};

typedef void* (*os_thread_main)(void* arg);

// The smallest stack any thread gets: the system resolver needs this much.
constexpr size_t kOsThreadMinStack = 256 * 1024;

// Starts `main(arg)` on a new thread. A non-zero `stack_size` is a minimum;
// 0 takes the system default (still at least kOsThreadMinStack). With a null
// `out` the thread is detached, since nobody could join it. 0 or an errno
// value.
int os_thread_create(os_thread_main main, size_t stack_size, void* arg, os_thread* out);

// Waits for the thread to end; 0 or an errno value.
int os_thread_join(os_thread* thread);

void os_sleep_ms(unsigned ms);

#endif  // ZELANI_PLATFORM_OS_THREAD_H_
