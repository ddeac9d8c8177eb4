// The owner of a download pipe and the thirteen slots through which pipe
// and owner call each other. The pipe calls its owner only through the
// invokers below: with no owner, or with a null slot, an invoker calls
// nothing and gives 0; otherwise it passes its arguments to the slot in the
// same order and returns the slot's result unchanged. Everything here runs
// on the network thread; the table and the owner have no lock.
#ifndef ZELANI_DOWNLOAD_PIPE_OWNER_H_
#define ZELANI_DOWNLOAD_PIPE_OWNER_H_

#include <stdint.h>

#include "download/block_span.h"

struct DownloadPipe;

// A span as the owner stores it in the pipe's current range and range
// lists; the owner's encode_range and decode_range convert.
struct StoredRange {
  uint32_t first;
  uint32_t second;
};

struct ManagerCallbackTable {
  // Called by the owner: gives a record a run of blocks.
  int (*assign_range)(void* record, const BlockSpan* span);
  // 0, or an error the pipe returns.
  int (*decode_range)(DownloadPipe* pipe, const StoredRange* stored, BlockSpan* out);
  int (*encode_range)(DownloadPipe* pipe, const BlockSpan* span, StoredRange* out);
  // The file's size; 0 when the owner does not know it.
  uint64_t (*get_file_size)(DownloadPipe* pipe);
  // 0 accepts the size; 6160 asks the pipe to check again after 1000 ms;
  // anything else makes the pipe fail.
  int (*report_file_size)(DownloadPipe* pipe, uint64_t size);
  // 0: the buffer is given, *size the granted size (the wanted size on
  // entry); else none now, and the pipe asks again later.
  int (*get_buffer)(DownloadPipe* pipe, void** buffer, uint32_t* size);
  int (*release_buffer)(DownloadPipe* pipe, void** buffer, uint32_t size);
  // 0 accepts the filled buffer; anything else is the pipe's error.
  int (*put_data)(DownloadPipe* pipe, const BlockSpan* span, void** buffer, uint32_t length,
                  uint32_t buffer_size, void* source);
  void (*reserved_8)();
  int (*need_range)(DownloadPipe* pipe);
  // 1: check bodies for HTML error pages; 2: do not; else the pipe decides.
  int (*query_html_check)(DownloadPipe* pipe);
  void (*reserved_11)();
  int (*head_received)(DownloadPipe* pipe, void** buffer, uint32_t length);
};

// What the pipe reads of its owner; an owner's own record begins with it.
struct PipeOwner {
  uint32_t kind;
  uint32_t words[2];  // not read by the engine
  ManagerCallbackTable* callbacks;
};

// The kind of a pipe without an owner.
constexpr uint32_t kNoOwnerKind = 6;

int pipe_cb_decode_range(DownloadPipe* pipe, const StoredRange* stored, BlockSpan* out);
int pipe_cb_encode_range(DownloadPipe* pipe, const BlockSpan* span, StoredRange* out);
uint64_t pipe_cb_get_file_size(DownloadPipe* pipe);
int pipe_cb_report_file_size(DownloadPipe* pipe, uint64_t size);
int pipe_cb_get_buffer(DownloadPipe* pipe, void** buffer, uint32_t* size);
int pipe_cb_release_buffer(DownloadPipe* pipe, void** buffer, uint32_t size);
int pipe_cb_put_data(DownloadPipe* pipe, const BlockSpan* span, void** buffer, uint32_t length,
                     uint32_t buffer_size, void* source);
int pipe_cb_need_range(DownloadPipe* pipe);
int pipe_cb_query_html_check(DownloadPipe* pipe);
int pipe_cb_head_received(DownloadPipe* pipe, void** buffer, uint32_t length);

// The owner's kind, or 6 for a pipe without an owner.
uint32_t pipe_owner_kind(const DownloadPipe* pipe);

// The one shared operation that does nothing: 0.
int dm_cb_stub(void* a, void* b, void* c);

#endif  // ZELANI_DOWNLOAD_PIPE_OWNER_H_
