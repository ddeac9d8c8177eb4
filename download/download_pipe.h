// The HTTP download connection: fetches runs of 64 KB blocks of one
// resource for its owner. Only the network thread touches a pipe.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_

#include <stdint.h>

#include "download/block_span.h"
#include "download/pipe_owner.h"
#include "download/range_list.h"

// The kind word of every pipe record.
constexpr uint32_t kPipeKind = 202;

struct DownloadPipe {
  uint32_t kind;          // kPipeKind
  uint32_t connect_tick;  // when the current connection was made; 0 for none
  uint32_t speed;         // kept by the creator or owner
  uint32_t range_word;
  uint32_t state;  // 0 idle, 1 connecting, 4 connected, 5 failed
  RangeList file_ranges;
  RangeList request_ranges;
  StoredRange current_range;
  uint32_t buffer_wait_mark;
  uint32_t activity_tick;
  void* source;      // handed back with every delivery
  PipeOwner* owner;  // null for none
};

// Asks the pipe for a run of blocks.
int pipe_request_range(DownloadPipe* pipe, const BlockSpan* span);

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_PIPE_H_
