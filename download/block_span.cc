#include "download/block_span.h"

namespace {

// A fixed setting of the engine.
constexpr uint32_t kBlockSize = 65536;

}  // namespace

uint32_t range_block_size() { return kBlockSize; }

uint64_t range_block_offset(uint32_t block) { return static_cast<uint64_t>(block) * kBlockSize; }

uint64_t range_span_bytes(const BlockSpan* span, uint64_t file_size) {
  if (span == nullptr) return 0;
  uint64_t start = range_block_offset(span->first);
  uint64_t length = static_cast<uint64_t>(span->count) * kBlockSize;
  if (file_size == 0) return length;
  // A span beyond the end holds no byte of the file; its length must not
  // wrap to an enormous one.
  if (start >= file_size) return 0;
  if (length > file_size - start) length = file_size - start;
  return length;
}

BlockSpan range_bytes_to_blocks(uint64_t offset, uint64_t length, uint64_t file_size) {
  if (offset >= file_size) return BlockSpan{0, 0};
  if (length > file_size - offset) length = file_size - offset;
  uint64_t first = offset / kBlockSize;
  if (length == 0) return BlockSpan{static_cast<uint32_t>(first), 0};
  uint64_t last = (offset + length - 1) / kBlockSize;
  return BlockSpan{static_cast<uint32_t>(first), static_cast<uint32_t>(last - first + 1)};
}
