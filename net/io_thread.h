// The frame shared by the I/O threads of the name lookup and the file
// workers: a DeviceQueue for requests and completions, an EventSet holding
// the request event, the thread and its state word. Start and stop run on
// the network thread, the rest on the I/O thread.
//
// A stop waits a bounded time. A thread that has not ended by then (one
// blocked in the system resolver, say) is left running on records that
// stay alive: nothing it may still touch is freed, and the stop reports
// 2751. Such a thread ends by itself once its call returns; until it has,
// a new start answers 3672.
#ifndef ZELANI_NET_IO_THREAD_H_
#define ZELANI_NET_IO_THREAD_H_

#include "net/device_queue.h"
#include "net/event_set.h"
#include "net/sd_thread.h"

struct IoThread {
  ThreadState state;
  SdThread thread;
  DeviceQueue queue;
  EventSet* set;
  bool started;  // a thread was started and not joined yet
};

// Creates the queue and the set, starts main(arg) with `stack_size` and
// waits in 20 ms steps until the thread has left state 0. The completion
// event goes to *completion_event. 0, 3672, or the failing step's code.
int io_thread_start(IoThread* io, SdThreadMain main, uint32_t stack_size, void* arg,
                    SdEvent* completion_event);
// Asks the thread to stop, discarding the completions it still delivers,
// and waits for it at most 500 times 20 ms. Then joins it and releases the
// set and the queue: 0. Or gives up: 2751.
int io_thread_stop(IoThread* io);

// I/O thread side.
void io_thread_set_running(IoThread* io);
bool io_thread_running(const IoThread* io);
// Waits for the request event and resets it; false when the thread is to
// end (stop asked, or the wait failed, which is recorded as fatal).
bool io_thread_wait_requests(IoThread* io);
// Records a failure code (0: none) as the layer's fatal status and marks
// the thread stopped. The thread must touch nothing of `io` after it.
int io_thread_end(IoThread* io, int code);

#endif  // ZELANI_NET_IO_THREAD_H_
