// A pipe's range bookkeeping: its current range and its two range lists,
// kept in the owner's stored form (encode_range and decode_range convert).
// Each returns 0 or the list's or owner's code.
#ifndef ZELANI_DOWNLOAD_PIPE_RANGES_H_
#define ZELANI_DOWNLOAD_PIPE_RANGES_H_

#include <stdint.h>

#include "download/block_span.h"

struct DownloadPipe;

// [0, 0] when the stored range's second word is 0, else its decoded form.
int pipe_get_current_range(DownloadPipe* pipe, BlockSpan* out);
int pipe_set_current_range(DownloadPipe* pipe, const BlockSpan* span);
// The first block of the current range (0 when empty); a negative code
// when reading it fails, returned through *out's absence.
int pipe_current_range_start(DownloadPipe* pipe, uint32_t* out);
int pipe_add_file_range(DownloadPipe* pipe, const BlockSpan* span);
uint32_t pipe_file_range_count(DownloadPipe* pipe);
int pipe_clear_file_ranges(DownloadPipe* pipe);
int pipe_add_request_range(DownloadPipe* pipe, const BlockSpan* span);
uint32_t pipe_request_range_count(DownloadPipe* pipe);
int pipe_clear_request_ranges(DownloadPipe* pipe);
// [0, 0] when the list is empty, else its first run decoded.
int pipe_first_request_range(DownloadPipe* pipe, BlockSpan* out);
int pipe_subtract_request_range(DownloadPipe* pipe, const BlockSpan* span);
int pipe_clear_ranges(DownloadPipe* pipe);
DownloadPipe* pipe_set_buffer_wait(DownloadPipe* pipe, uint32_t value);
// Stores the value in the second u32 of a source reference.
int pipe_source_set_state(void* source, uint32_t value);

// Blocks one current range (and one receive buffer) covers: at least 1,
// 4 unless set.
uint32_t pipe_max_request_blocks();
void pipe_set_max_request_blocks(uint32_t blocks);

#endif  // ZELANI_DOWNLOAD_PIPE_RANGES_H_
