// A recursive mutex: the owner may take it again without blocking itself.
#ifndef ZELANI_PLATFORM_OS_MUTEX_H_
#define ZELANI_PLATFORM_OS_MUTEX_H_

#include <pthread.h>

struct os_mutex {
  pthread_mutex_t m;
};

int os_mutex_init(os_mutex* mutex);
int os_mutex_lock(os_mutex* mutex);
int os_mutex_unlock(os_mutex* mutex);
int os_mutex_destroy(os_mutex* mutex);

// Holds a mutex for the life of a scope.
class OsMutexLock {
 public:
  explicit OsMutexLock(os_mutex* mutex) : mutex_(mutex) { os_mutex_lock(mutex_); }
  ~OsMutexLock() { os_mutex_unlock(mutex_); }
  OsMutexLock(const OsMutexLock&) = delete;
  OsMutexLock& operator=(const OsMutexLock&) = delete;

 private:
  os_mutex* mutex_;
};

#endif  // ZELANI_PLATFORM_OS_MUTEX_H_
