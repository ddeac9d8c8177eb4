/*
 * Keeps the blocks a pipe is working on: the current range, the file ranges and the request
 * ranges. Spans pass through the owner's encode_range before they are stored and through
 * decode_range when they are read, so the stored words mean something only to the owner. The limit
 * on blocks per current range is one value shared by all pipes.
 */
#include "download/pipe_ranges.h"

#include <string.h>

#include "download/download_pipe.h"

namespace {

uint32_t g_max_request_blocks = 4;

// The lists hold stored ranges; a span is encoded on the way in and
// decoded on the way out. Without an owner nothing can be encoded, so
// nothing is stored.
int encode(DownloadPipe* pipe, const BlockSpan* span, BlockSpan* out) {
  // The result borrows BlockSpan only as a carrier for the list calls: its two fields hold the
  // owner's stored words, not a block number and a count. They are filled even when encoding
  // fails, so callers test the code first.
  StoredRange stored = {0, 0};
  int rc = pipe_cb_encode_range(pipe, span, &stored);
  out->first = stored.first;
  out->count = stored.second;
  return rc;
}

int decode(DownloadPipe* pipe, const RangeNode* node, BlockSpan* out) {
  StoredRange stored = {node->start, node->length};
  return pipe_cb_decode_range(pipe, &stored, out);
}

}  // namespace

int pipe_get_current_range(DownloadPipe* pipe, BlockSpan* out) {
  out->first = 0;
  out->count = 0;
  // A zero second word marks an empty range, which is answered without asking the owner; the
  // caller sees success with count 0.
  if (pipe->current_range.second == 0) return 0;
  return pipe_cb_decode_range(pipe, &pipe->current_range, out);
}

int pipe_set_current_range(DownloadPipe* pipe, const BlockSpan* span) {
  // Encoded into a local first, so a failed encode leaves the old current range in place.
  StoredRange stored = {0, 0};
  int rc = pipe_cb_encode_range(pipe, span, &stored);
  if (rc != 0) return rc;
  pipe->current_range = stored;
  return 0;
}

int pipe_current_range_start(DownloadPipe* pipe, uint32_t* out) {
  BlockSpan span;
  // The start is written even when decoding fails, so the code has to be tested before the value
  // is used. A start of 0 can also mean an empty range.
  int rc = pipe_get_current_range(pipe, &span);
  *out = span.first;
  return rc;
}

int pipe_add_file_range(DownloadPipe* pipe, const BlockSpan* span) {
  BlockSpan stored;
  int rc = encode(pipe, span, &stored);
  if (rc != 0) return rc;
  return range_list_add(&pipe->file_ranges, &stored, nullptr, nullptr);
}

uint32_t pipe_file_range_count(DownloadPipe* pipe) { return container_count(&pipe->file_ranges); }

int pipe_clear_file_ranges(DownloadPipe* pipe) { return range_list_clear(&pipe->file_ranges); }

int pipe_add_request_range(DownloadPipe* pipe, const BlockSpan* span) {
  BlockSpan stored;
  int rc = encode(pipe, span, &stored);
  if (rc != 0) return rc;
  return range_list_add(&pipe->request_ranges, &stored, nullptr, nullptr);
}

uint32_t pipe_request_range_count(DownloadPipe* pipe) {
  return container_count(&pipe->request_ranges);
}

int pipe_clear_request_ranges(DownloadPipe* pipe) { return range_list_clear(&pipe->request_ranges); }

int pipe_first_request_range(DownloadPipe* pipe, BlockSpan* out) {
  out->first = 0;
  out->count = 0;
  RangeNode* node = nullptr;
  container_first(&pipe->request_ranges, &node);
  // An empty list is not an error here; pipe_prepare_request_range tells it by count 0 and turns
  // it into DL_ERR_EMPTY_RUN.
  if (node == nullptr) return 0;
  return decode(pipe, node, out);
}

int pipe_subtract_request_range(DownloadPipe* pipe, const BlockSpan* span) {
  BlockSpan stored;
  int rc = encode(pipe, span, &stored);
  if (rc != 0) return rc;
  return range_list_subtract(&pipe->request_ranges, &stored, nullptr, nullptr);
}

int pipe_clear_ranges(DownloadPipe* pipe) {
  pipe_clear_file_ranges(pipe);
  return pipe_clear_request_ranges(pipe);
}

DownloadPipe* pipe_set_buffer_wait(DownloadPipe* pipe, uint32_t value) {
  pipe->buffer_wait_mark = value;
  return pipe;
}

int pipe_source_set_state(void* source, uint32_t value) {
  // The source is untyped, so the value is copied to bytes 4 to 7; a non-null source must have at
  // least 8 bytes.
  if (source != nullptr) memcpy(static_cast<char*>(source) + sizeof(uint32_t), &value, sizeof(value));
  return 0;
}

uint32_t pipe_max_request_blocks() { return g_max_request_blocks; }

// A limit of 0 becomes 1, since it would otherwise cut each new current range down to no blocks.
void pipe_set_max_request_blocks(uint32_t blocks) { g_max_request_blocks = blocks == 0 ? 1 : blocks; }
