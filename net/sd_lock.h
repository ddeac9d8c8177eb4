// Locks and signals of the network layer: recursive critical sections and
// an auto-reset event for one thread to wake another.
#ifndef ZELANI_NET_SD_LOCK_H_
#define ZELANI_NET_SD_LOCK_H_

#include "platform/os_event.h"
#include "platform/os_mutex.h"

struct SdLock {
  os_mutex mutex;
};

int sd_init_lock(SdLock* lock);
int sd_uninit_lock(SdLock* lock);
int sd_lock(SdLock* lock);
int sd_unlock(SdLock* lock);

// A record with one event field, used as a wake-up signal.
struct SdCond {
  os_event event;
};

// Creates the auto-reset, unsignalled event; 0 or the system error.
int sd_cond_init(SdCond* cond);
int sd_cond_signal(SdCond* cond);
// Waits without time-out; 0 when signalled, else the system error.
int sd_cond_wait(SdCond* cond);
int sd_cond_uninit(SdCond* cond);

#endif  // ZELANI_NET_SD_LOCK_H_
