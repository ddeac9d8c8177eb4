// The decoder of chunked bodies. It runs over bytes that did not go
// straight into the receive buffer: the body bytes that came with the head
// and the short reads of size lines. Chunk data goes into the receive
// buffer, or, when it does not fit, into an 8-byte hold; a size line cut by
// the end of the bytes stays in the line buffer for the next read.
#ifndef ZELANI_DOWNLOAD_HTTP_CHUNK_H_
#define ZELANI_DOWNLOAD_HTTP_CHUNK_H_

#include <stdint.h>

struct BodyState;
struct ChunkState;
struct DownloadPipe;

// Longest size line, its line end included.
constexpr uint32_t kChunkLineLimit = 11;
// Significant hexadecimal digits of a chunk size.
constexpr uint32_t kChunkSizeDigits = 8;

// 0; 9251 for a size line without 1 to 8 significant digits or longer than
// the limit; 9239 or 9247 for data that fits neither the buffer nor the
// hold; 9217 without a chunk state.
int http_chunk_parse(DownloadPipe* pipe, const char* data, uint32_t length);

// A zeroed state from the platform allocator; 0 or its code.
int pipe_chunk_state_alloc(ChunkState** out);
int pipe_chunk_state_free(BodyState* body);

#endif  // ZELANI_DOWNLOAD_HTTP_CHUNK_H_
