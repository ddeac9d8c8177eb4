// libFuzzer target: the chunk decoder on a bare pipe record, driven the way
// the pipe reads a chunked body (the bytes with the head, then size lines
// of a few bytes into the line buffer and chunk data straight into the
// receive buffer), with cuts and buffer sizes that the input chooses.
//
// Any input: the counts stay inside their buffers. An input whose first
// byte is odd is taken as a body instead: it is encoded in chunks of sizes
// the input gives, cut at random, and must decode unchanged.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/http_chunk.h"

namespace {

// Reads choices from the input's tail.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Next(uint32_t limit) {
    if (limit == 0) return 0;
    uint32_t v = size_ > 0 ? data_[--size_] : 7;
    return v % limit;
  }
  size_t left() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

void check(const DownloadPipe& pipe, const ChunkState& chunk) {
  if (chunk.line_length >= sizeof(chunk.line)) abort();
  if (chunk.held > sizeof(chunk.hold)) abort();
  if (pipe.body.buffer_bytes > pipe.body.wanted) abort();
  if (chunk.state == CHUNK_DATA && chunk.chunk_taken > chunk.chunk_size) abort();
  if (chunk.state > CHUNK_LAST) abort();
}

// Decodes `stream` into *out; 0 once the last chunk was seen.
int decode(const std::string& stream, Choices* choices, std::string* out) {
  static char buffer[4096];
  DownloadPipe pipe;
  memset(&pipe, 0, sizeof(pipe));
  ChunkState chunk;
  memset(&chunk, 0, sizeof(chunk));
  pipe.head_parsed = 1;
  pipe.body.chunk = &chunk;
  pipe.body.expected_body = ~0ULL;
  pipe.body.buffer = buffer;
  // The first buffer takes the bytes that came with the head, as a range's
  // buffer does; later ones hold at least what can be held.
  pipe.body.wanted = 1024 + choices->Next(sizeof(buffer) - 1024);
  size_t pos = 0;
  auto deliver = [&] {
    out->append(buffer, pipe.body.buffer_bytes);
    pipe.body.buffer_bytes = 0;
    pipe.body.wanted = sizeof(chunk.hold) + choices->Next(sizeof(buffer) - sizeof(chunk.hold));
  };
  auto flush_hold = [&] {
    if (chunk.held == 0) return true;
    if (pipe.body.buffer_bytes + chunk.held > pipe.body.wanted) return false;
    memcpy(buffer + pipe.body.buffer_bytes, chunk.hold, chunk.held);
    pipe.body.buffer_bytes += chunk.held;
    chunk.held = 0;
    return true;
  };
  // The bytes that came with the head.
  size_t carry = choices->Next(1024);
  if (carry > stream.size()) carry = stream.size();
  int rc = http_chunk_parse(&pipe, stream.data(), static_cast<uint32_t>(carry));
  if (rc != 0) return rc;
  pos = carry;
  check(pipe, chunk);
  for (int rounds = 0; rounds < 100000; ++rounds) {
    if (pipe.body.buffer_bytes == pipe.body.wanted) deliver();
    if (!flush_hold()) {
      deliver();
      if (!flush_hold()) abort();
    }
    if (chunk.state == CHUNK_LAST) {
      deliver();
      return 0;
    }
    size_t rest = stream.size() - pos;
    if (rest == 0) return DL_ERR_BAD_CHUNK;  // truncated
    if (chunk.state == CHUNK_SIZE_LINE) {
      uint32_t k = chunk.line_length;
      uint32_t room = k != 0 ? kChunkLineLimit - k : 8;
      uint32_t n = 1 + choices->Next(room);
      if (n > rest) n = static_cast<uint32_t>(rest);
      memcpy(chunk.line + k, stream.data() + pos, n);
      pos += n;
      chunk.line_length += n;
      rc = http_chunk_parse(&pipe, chunk.line, chunk.line_length);
      if (rc != 0) return rc;
    } else {
      uint32_t n = chunk.chunk_size - chunk.chunk_taken;
      uint32_t room = pipe.body.wanted - pipe.body.buffer_bytes;
      if (n > room) n = room;
      if (n > rest) n = static_cast<uint32_t>(rest);
      if (n > 1) n = 1 + choices->Next(n);
      memcpy(buffer + pipe.body.buffer_bytes, stream.data() + pos, n);
      pos += n;
      pipe.body.buffer_bytes += n;
      chunk.chunk_taken += n;
      if (chunk.chunk_taken == chunk.chunk_size) {
        chunk.state = CHUNK_SIZE_LINE;
        chunk.chunk_taken = 0;
        chunk.chunk_size = 0;
      }
    }
    check(pipe, chunk);
  }
  abort();  // no progress
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t half = (size - 1) / 2;
  Choices choices(data + 1 + half, size - 1 - half);
  std::string input(reinterpret_cast<const char*>(data + 1), half);
  std::string out;
  if ((data[0] & 1) == 0) {
    decode(input, &choices, &out);
    return 0;
  }
  // Encode the body in chunks of chosen sizes, with an extension now and
  // then, and the last chunk.
  std::string stream;
  size_t pos = 0;
  while (pos < input.size()) {
    size_t n = 1 + choices.Next(300);
    if (n > input.size() - pos) n = input.size() - pos;
    char line[32];
    snprintf(line, sizeof(line), choices.Next(4) == 0 ? "%zX;x\r\n" : "%zx\r\n", n);
    stream += line;
    stream.append(input, pos, n);
    stream += "\r\n";
    pos += n;
  }
  stream += "0\r\n\r\n";
  if (decode(stream, &choices, &out) != 0) abort();
  if (out != input) abort();
  return 0;
}
