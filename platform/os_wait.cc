/*
 * Polls a set of descriptors until one is signalled, clearing an auto-reset event by reading its
 * counter before reporting it. Each turn works out the time left anew, so interruptions and
 * signals lost to other waiters do not extend the limit.
 */
#include "platform/os_wait.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include "platform/os_time.h"

int os_wait_any(const os_waitable* items, int count, int timeout_ms, int* index) {
  if (count < 0 || count > kOsWaitMax) return EINVAL;
  struct pollfd fds[kOsWaitMax];
  for (int i = 0; i < count; ++i) fds[i] = {items[i].fd, items[i].events, 0};
  uint32_t start = os_tick_ms();
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms >= 0) {
      // Unsigned subtraction holds across the wrap: from 4294967290 to 10 is 16 ms. With a limit
      // of 1000 and 300 spent, 700 remain.
      uint32_t spent = os_tick_ms() - start;
      left = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    int n = poll(fds, static_cast<nfds_t>(count), left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ETIMEDOUT;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].revents & POLLNVAL) return EBADF;
      if (items[i].auto_reset) {
        uint64_t value;
        // Another waiter may have taken the signal first: then it is not ours.
        if (read(fds[i].fd, &value, sizeof(value)) != sizeof(value)) {
          if (errno != EAGAIN) return errno;
          // If no later item is ready either, the outer loop polls again.
          continue;
        }
      }
      *index = i;
      return 0;
    }
  }
}
