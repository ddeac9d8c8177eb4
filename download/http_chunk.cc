#include "download/http_chunk.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "net/slab_allocator.h"
#include "net/speed_meter.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Chunk data: into the receive buffer as far as it fits what is asked,
// the rest into the hold. Once bytes are held, later data queues behind
// them, so the order stays.
int take_data(DownloadPipe* pipe, const char* data, uint32_t n) {
  BodyState* body = &pipe->body;
  ChunkState* chunk = body->chunk;
  uint32_t fit = 0;
  if (chunk->held == 0 && body->buffer != nullptr) {
    uint64_t room = body->wanted > body->buffer_bytes ? body->wanted - body->buffer_bytes : 0;
    uint64_t left = body->expected_body - body->body_received;
    if (left < room) room = left;
    fit = room < n ? static_cast<uint32_t>(room) : n;
    memcpy(static_cast<char*>(body->buffer) + body->buffer_bytes, data, fit);
    body->buffer_bytes += fit;
    body->body_received += fit;
  }
  uint32_t rest = n - fit;
  if (rest > sizeof(chunk->hold) - chunk->held) return DL_ERR_WRONG_CONTENT;
  memcpy(chunk->hold + chunk->held, data + fit, rest);
  chunk->held += rest;
  return 0;
}

// One size line (without its line feed): 1 to 8 significant digits, then
// anything up to the line end (an extension) is skipped.
int read_size(const char* line, uint32_t length, uint32_t* size) {
  uint32_t i = 0;
  uint32_t digits = 0;
  uint32_t significant = 0;
  uint32_t value = 0;
  for (; i < length; ++i) {
    int v = hex_value(line[i]);
    if (v < 0) break;
    ++digits;
    if (significant == 0 && v == 0) continue;
    if (++significant > kChunkSizeDigits) return DL_ERR_BAD_CHUNK;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  if (digits == 0) return DL_ERR_BAD_CHUNK;
  *size = value;
  return 0;
}

}  // namespace

int http_chunk_parse(DownloadPipe* pipe, const char* data, uint32_t length) {
  ChunkState* chunk = pipe->body.chunk;
  if (chunk == nullptr) return DL_ERR_PIPE_INTERNAL;
  if (data == nullptr) return 0;
  uint32_t pos = 0;
  while (pos < length && chunk->state != CHUNK_LAST) {
    if (chunk->state == CHUNK_DATA) {
      uint32_t n = length - pos;
      if (n > chunk->chunk_size - chunk->chunk_taken) n = chunk->chunk_size - chunk->chunk_taken;
      int rc = take_data(pipe, data + pos, n);
      if (rc != 0) return rc;
      chunk->chunk_taken += n;
      pos += n;
      if (chunk->chunk_taken == chunk->chunk_size) {
        chunk->state = CHUNK_SIZE_LINE;
        chunk->chunk_taken = 0;
        chunk->chunk_size = 0;
      }
      continue;
    }
    const char* line = data + pos;
    uint32_t rest = length - pos;
    const char* feed = static_cast<const char*>(memchr(line, '\n', rest));
    if (feed == nullptr) {
      // A size line cut by the end of the bytes waits for the next read.
      if (rest >= kChunkLineLimit) return DL_ERR_BAD_CHUNK;
      memmove(chunk->line, line, rest);
      memset(chunk->line + rest, 0, sizeof(chunk->line) - rest);
      chunk->line_length = rest;
      return 0;
    }
    uint32_t line_length = static_cast<uint32_t>(feed - line);
    if (line_length + 1 > kChunkLineLimit) return DL_ERR_BAD_CHUNK;
    pos += line_length + 1;
    if (line_length > 0 && line[line_length - 1] == '\r') --line_length;
    // The line end after a chunk's data.
    if (line_length == 0) continue;
    uint32_t size = 0;
    int rc = read_size(line, line_length, &size);
    if (rc != 0) return rc;
    if (size == 0) {
      chunk->state = CHUNK_LAST;
      break;
    }
    chunk->chunk_size = size;
    chunk->chunk_taken = 0;
    chunk->state = CHUNK_DATA;
  }
  chunk->line_length = 0;
  memset(chunk->line, 0, sizeof(chunk->line));
  return 0;
}

int pipe_chunk_state_alloc(ChunkState** out) {
  void* block = nullptr;
  int rc = sd_malloc(sizeof(ChunkState), &block);
  if (rc != 0) return rc;
  memset(block, 0, sizeof(ChunkState));
  *out = static_cast<ChunkState*>(block);
  return 0;
}

int pipe_chunk_state_free(BodyState* body) {
  if (body->chunk != nullptr) sd_free(body->chunk);
  body->chunk = nullptr;
  return 0;
}
