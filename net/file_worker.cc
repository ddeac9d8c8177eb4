/*
 * Runs file operations on two threads, each with its own queue. A posted operation goes to the
 * worker picked by file_op_is_sized_open; that worker fetches it, runs its body and completes it
 * with the result on the same queue, from which the completion is taken. A cancel picks the worker
 * by the same test, so an operation's code and wanted size must not change while it is posted.
 */
#include "net/file_worker.h"

#include "net/file_ops.h"
#include "net/io_thread.h"
#include "net/net_errors.h"
#include "net/op_body.h"

namespace {

constexpr uint32_t kWorkerStackSize = 0x8000;
constexpr int kPlainWorker = 0;
constexpr int kSizedOpenWorker = 1;

IoThread g_workers[2];

int fetch(int index, NetOperation** op) {
  DeviceQueue* queue = &g_workers[index].queue;
  return index == kSizedOpenWorker ? device_queue_fetch_locked(queue, op) : device_queue_fetch(queue, op);
}

// Runs the operation's body until it is finished or no longer wanted.
int run(NetOperation* op) {
  uint8_t state = op_state_load(op);
  if (state == kOpCancelled) return ERR_CANCELLED;
  if (state == kOpTimedOut) return ERR_FAILED;
  int flag = 1;
  int result;
  // The body is first called with flag 1. If it sets the flag to 0 it is called again, unless the
  // operation has left the device state in the meantime.
  do {
    result = io_run_operation(&op->target, &flag);
  } while (flag == 0 && op_state_on_device(op_state_load(op)));
  return result;
}

int file_worker_main(void* arg) {
  int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  IoThread* io = &g_workers[index];
  io_thread_set_running(io);
  while (io_thread_wait_requests(io)) {
    for (;;) {
      NetOperation* op = nullptr;
      int rc = fetch(index, &op);
      if (rc != 0) return io_thread_end(io, rc);
      if (op == nullptr) break;
      // Checked before each operation, so a stop need not wait for the rest of the queue.
      if (!io_thread_running(io)) return io_thread_end(io, 0);
      // A body's failure is just the operation's result; a failing queue call ends the thread.
      rc = device_queue_complete(&io->queue, run(op), op);
      if (rc != 0) return io_thread_end(io, rc);
    }
  }
  return io_thread_end(io, 0);
}

int start(int index, SdEvent* out) {
  // The index itself travels in the pointer, so no argument object has to outlive this call.
  return io_thread_start(&g_workers[index], file_worker_main, kWorkerStackSize,
                         reinterpret_cast<void*>(static_cast<intptr_t>(index)), out);
}

}  // namespace

int file_worker_start(SdEvent* out1, SdEvent* out2) {
  int rc = start(kPlainWorker, out1);
  if (rc != 0) return rc;
  rc = start(kSizedOpenWorker, out2);
  if (rc != 0) io_thread_stop(&g_workers[kPlainWorker]);
  return rc;
}

int file_workers_stop() {
  // The second worker is stopped even when the first stop fails; the first error wins.
  int first = io_thread_stop(&g_workers[kPlainWorker]);
  int second = io_thread_stop(&g_workers[kSizedOpenWorker]);
  return first != 0 ? first : second;
}

bool file_op_is_sized_open(const NetOperation* op) {
  if (op->target.code != kOpFileOpen || op->target.params == nullptr) return false;
  return static_cast<const FileOpenBlock*>(op->target.params)->wanted_size != 0;
}

int file_workers_post(NetOperation* op) {
  if (!file_op_is_sized_open(op)) return device_queue_post(&g_workers[kPlainWorker].queue, op, nullptr);
  RingNode* node = nullptr;
  int rc = device_queue_post(&g_workers[kSizedOpenWorker].queue, op, &node);
  // A cancel hands this node back to the queue to name the queued entry.
  if (rc == 0) op->device_link = node;
  return rc;
}

int file_workers_cancel(NetOperation* op, uint8_t state) {
  if (file_op_is_sized_open(op)) {
    return device_queue_cancel_queued(&g_workers[kSizedOpenWorker].queue, op, state,
                                      static_cast<RingNode*>(op->device_link));
  }
  if (op_check_active(op) != 0) return ERR_DEVICE_STATE;
  // Just the state changes here; the operation still has to come back as a completion of worker 0.
  op_state_store(op, state);
  return 0;
}

int file_workers_take_completion(NetOperation** out) {
  int rc = device_queue_take_completion(&g_workers[kSizedOpenWorker].queue, out);
  if (rc != 0 || *out != nullptr) return rc;
  return device_queue_take_completion(&g_workers[kPlainWorker].queue, out);
}
