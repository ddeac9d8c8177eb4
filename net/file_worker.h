// The two file workers: threads that run file operations (codes 520 to 523)
// off the network thread. Worker 1 takes the opens with a wanted size,
// which may have to grow a file, and reads its queue under the lock so that
// such an open cancelled before it started comes straight back; worker 0
// takes every other file operation and sees a cancel when it next looks at
// the operation. A cancelled operation that a worker has not started is
// completed without running.
#ifndef ZELANI_NET_FILE_WORKER_H_
#define ZELANI_NET_FILE_WORKER_H_

#include "net/net_operation.h"
#include "net/sd_event.h"

// Starts worker 0, then worker 1; their completion events go to *out1 and
// *out2. 0, 3672 while a worker of an earlier start still runs, or the
// failing step's code (worker 0 is stopped again when worker 1 fails).
int file_worker_start(SdEvent* out1, SdEvent* out2);
// Stops worker 0, then worker 1: 0, or 2751 when one of them did not end in
// time (its records are then left alone).
int file_workers_stop();

// An open (code 520) with a wanted size.
bool file_op_is_sized_open(const NetOperation* op);
int file_workers_post(NetOperation* op);
// 2148 unless the operation is on a device.
int file_workers_cancel(NetOperation* op, uint8_t state);
// A completion of worker 1 if there is one, else of worker 0.
int file_workers_take_completion(NetOperation** out);

#endif  // ZELANI_NET_FILE_WORKER_H_
