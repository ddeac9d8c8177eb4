// Runs of 64 KB blocks and the arithmetic between byte positions and
// blocks, including the cut at the end of the file.
#ifndef ZELANI_DOWNLOAD_BLOCK_SPAN_H_
#define ZELANI_DOWNLOAD_BLOCK_SPAN_H_

#include <stdint.h>

// [first, count]: in the block arithmetic a block number and a number of
// blocks; the range lists keep the same pair as [start, length] of any unit.
struct BlockSpan {
  uint32_t first;
  uint32_t count;
};

// 65536.
uint32_t range_block_size();
// block x 65536.
uint64_t range_block_offset(uint32_t block);
// count x 65536; with a file size other than 0, cut at the end of the file,
// and 0 for a span that starts at or past it.
uint64_t range_span_bytes(const BlockSpan* span, uint64_t file_size);
// The blocks that hold bytes offset .. offset + length - 1 of a file of
// `file_size` bytes: [0, 0] for an offset at or past the end, the length cut
// at the end; a length of 0 gives no blocks.
BlockSpan range_bytes_to_blocks(uint64_t offset, uint64_t length, uint64_t file_size);

#endif  // ZELANI_DOWNLOAD_BLOCK_SPAN_H_
