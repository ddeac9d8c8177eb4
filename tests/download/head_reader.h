// Reads a response head the way a pipe does: bytes arrive in pieces into
// the head buffer, each read is parsed, and an unfinished head is prepared
// for the next read.
#ifndef ZELANI_TESTS_DOWNLOAD_HEAD_READER_H_
#define ZELANI_TESTS_DOWNLOAD_HEAD_READER_H_

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "download/download_errors.h"
#include "download/head_buffer_pool.h"
#include "download/response_head.h"

// Takes a buffer for a reset head; false when the pool gives none.
inline bool HeadStart(ResponseHead* head) {
  http_head_reset(head);
  void* buffer = nullptr;
  if (pipe_head_buffer_alloc(&buffer) != 0) return false;
  memset(buffer, 0, kHeadBufferSize);
  head->buffer = static_cast<char*>(buffer);
  head->buffer_size = kHeadBufferSize;
  return true;
}

// Feeds reads from `next` (which fills up to `room` bytes and returns how
// many, 0 at the end) until the head is parsed or fails. 9229 when the
// bytes end before the head does.
inline int HeadRead(ResponseHead* head, const std::function<size_t(char*, size_t)>& next) {
  for (;;) {
    size_t room = head->buffer_size - 1 - head->head_bytes;
    size_t n = next(head->buffer + head->head_bytes, room);
    if (n == 0) return DL_ERR_HEAD_INCOMPLETE;
    head->head_bytes += static_cast<uint32_t>(n);
    int rc = http_parse_response_head(head);
    if (rc != DL_ERR_HEAD_INCOMPLETE) return rc;
    rc = http_head_normalise(head);
    if (rc != 0) return rc;
  }
}

// The bytes of `data` in reads cut at the given sizes (the last size
// repeats), each at most the room left.
inline int HeadReadPieces(ResponseHead* head, const std::string& data,
                          const std::vector<size_t>& cuts) {
  size_t pos = 0;
  size_t index = 0;
  return HeadRead(head, [&](char* out, size_t room) -> size_t {
    if (pos >= data.size()) return 0;
    size_t want = cuts.empty() ? data.size() : cuts[index < cuts.size() ? index : cuts.size() - 1];
    ++index;
    size_t n = want;
    if (n == 0) n = 1;
    if (n > room) n = room;
    if (n > data.size() - pos) n = data.size() - pos;
    memcpy(out, data.data() + pos, n);
    pos += n;
    return n;
  });
}

#endif  // ZELANI_TESTS_DOWNLOAD_HEAD_READER_H_
