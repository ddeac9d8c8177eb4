/*
 * Wraps system mutexes and auto-reset events.
 */
#include "net/sd_lock.h"

int sd_init_lock(SdLock* lock) { return os_mutex_init(&lock->mutex); }

int sd_uninit_lock(SdLock* lock) {
  os_mutex_destroy(&lock->mutex);
  return 0;
}

int sd_lock(SdLock* lock) {
  os_mutex_lock(&lock->mutex);
  return 0;
}

int sd_unlock(SdLock* lock) {
  os_mutex_unlock(&lock->mutex);
  return 0;
}

int sd_cond_init(SdCond* cond) { return os_event_create(false, &cond->event); }

// A signal sent before the wait is kept, but several before one wait release it once.
int sd_cond_signal(SdCond* cond) { return os_event_set(&cond->event); }

// Releases no lock, so the caller must not hold one the signaller needs.
int sd_cond_wait(SdCond* cond) { return os_event_wait(&cond->event, -1); }

int sd_cond_uninit(SdCond* cond) {
  os_event_close(&cond->event);
  return 0;
}
