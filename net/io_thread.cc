/*
 * Runs the life of a worker thread that is fed through a device queue. The two sides meet in the
 * atomic `state`: the worker reports itself running, a stop request replaces that value, and
 * io_thread_end announces the end. The worker loops on io_thread_wait_requests until it gets false
 * and then has to call io_thread_end, without which a stop cannot succeed.
 */
#include "net/io_thread.h"

#include "net/net_errors.h"

namespace {

constexpr uint32_t kStartStepMs = 20;
constexpr int kStopRounds = 500;
constexpr uint32_t kStopStepMs = 20;

int load(const IoThread* io) { return io->state.load(std::memory_order_acquire); }

void discard_completions(IoThread* io) {
  NetOperation* op = nullptr;
  do {
    if (device_queue_take_completion(&io->queue, &op) != 0) return;
  } while (op != nullptr);
}

void release(IoThread* io) {
  // The set holds the queue's request event, so it goes before the queue.
  sd_wait_set_destroy(io->set);
  io->set = nullptr;
  device_queue_uninit(&io->queue);
}

}  // namespace

int io_thread_start(IoThread* io, SdThreadMain main, uint32_t stack_size, void* arg,
                    SdEvent* completion_event) {
  if (io->started) {
    // A thread left behind by a stop that gave up still runs on the old
    // records, which stay as they are.
    if (load(io) != kThreadStopped) return ERR_THREAD_RUNNING;
    sd_join_thread(&io->thread);
    io->started = false;
  }
  int rc = device_queue_init(&io->queue);
  if (rc != 0) return rc;
  rc = sd_wait_set_create(&io->set);
  if (rc == 0) rc = sd_wait_set_add(io->set, device_queue_request_event(&io->queue));
  if (rc == 0) {
    // Stored before the thread exists; a later store could overwrite the running state set by the
    // worker.
    io->state.store(kThreadNotStarted, std::memory_order_release);
    rc = sd_create_thread(main, stack_size, arg, &io->thread);
  }
  if (rc != 0) {
    release(io);
    return rc;
  }
  io->started = true;
  while (load(io) == kThreadNotStarted) sd_sleep(kStartStepMs);
  *completion_event = *device_queue_completion_event(&io->queue);
  return 0;
}

int io_thread_stop(IoThread* io) {
  if (!io->started) return 0;
  int expected = kThreadRunning;
  // Only a running thread is asked. A plain store could overwrite the stopped state of a thread
  // that ended by itself, and the wait below would then run out.
  io->state.compare_exchange_strong(expected, kThreadStopAsked, std::memory_order_acq_rel);
  // Completions are taken away while waiting, so that a worker blocked on a
  // full completion queue gets on to see the request.
  for (int i = 0; i < kStopRounds && load(io) != kThreadStopped; ++i) {
    discard_completions(io);
    // Set again in each round, because the worker may have reset the event.
    sd_set_event(device_queue_request_event(&io->queue));
    sd_sleep(kStopStepMs);
  }
  if (load(io) != kThreadStopped) return ERR_THREAD_STUCK;
  // Catches completions that arrived after the last round, before the queue goes away.
  discard_completions(io);
  sd_join_thread(&io->thread);
  io->started = false;
  release(io);
  return 0;
}

void io_thread_set_running(IoThread* io) { io->state.store(kThreadRunning, std::memory_order_release); }

bool io_thread_running(const IoThread* io) { return load(io) == kThreadRunning; }

bool io_thread_wait_requests(IoThread* io) {
  if (!io_thread_running(io)) return false;
  if (event_set_wait(io->set, -1) == 0) {
    net_set_fatal_status(ERR_FAILED);
    return false;
  }
  // Reset before the state is read again: a stop asked earlier shows in the state, a later one
  // sets the event anew.
  sd_reset_event_handle(*device_queue_request_event(&io->queue));
  return io_thread_running(io);
}

int io_thread_end(IoThread* io, int code) {
  if (code != 0) net_set_fatal_status(code);
  io->state.store(kThreadStopping, std::memory_order_release);
  return thread_set_stopped(&io->state);
}
