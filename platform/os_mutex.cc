/*
 * Wraps a recursive pthread mutex and passes on the pthread error numbers; each successful lock
 * needs its own unlock before another thread can enter.
 */
#include "platform/os_mutex.h"

int os_mutex_init(os_mutex* mutex) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(&mutex->m, &attr);
  // The mutex does not depend on the attributes once it is made.
  pthread_mutexattr_destroy(&attr);
  return rc;
}

int os_mutex_lock(os_mutex* mutex) { return pthread_mutex_lock(&mutex->m); }

int os_mutex_unlock(os_mutex* mutex) { return pthread_mutex_unlock(&mutex->m); }

int os_mutex_destroy(os_mutex* mutex) { return pthread_mutex_destroy(&mutex->m); }
