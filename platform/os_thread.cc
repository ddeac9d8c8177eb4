/*
 * Builds a thread's attributes, starts the thread from them and drops them again; also joins
 * threads and sleeps for a full interval despite signals.
 */
#include "platform/os_thread.h"

#include <errno.h>
#include <time.h>

int os_thread_create(os_thread_main main, size_t stack_size, void* arg, os_thread* out) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  size_t size = stack_size;
  if (size == 0) pthread_attr_getstacksize(&attr, &size);
  if (size < kOsThreadMinStack) size = kOsThreadMinStack;
  // Rounds up to whole units of 4096 bytes: 300000 becomes 303104, while 262144 stays.
  size = (size + 4095) & ~static_cast<size_t>(4095);
  rc = pthread_attr_setstacksize(&attr, size);
  if (rc == 0 && out == nullptr) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  if (rc == 0) rc = pthread_create(&id, &attr, main, arg);
  pthread_attr_destroy(&attr);
  if (rc == 0 && out != nullptr) out->id = id;
  return rc;
}

int os_thread_join(os_thread* thread) { return pthread_join(thread->id, nullptr); }

void os_sleep_ms(unsigned ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep writes the time still to go into ts, so the next turn sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
