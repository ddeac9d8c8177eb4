// libFuzzer target: the receive side of the frame protocol over any byte
// stream, cut into reads by the input itself, once with encrypted bodies
// and once without. Whatever arrives, each step either fails the
// connection with a code or hands back a keep-alive or a frame that lies
// within the stream, and the buffer never holds more than it has room for.
//
// Input: one byte of mode (bit 0: each item behind an HTTP head), then
// reads, each a length byte L and the L bytes of the read (L 0: a read of
// 256 bytes); a read that is longer than the step asks for is handed over
// in as many steps as it takes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/frame_header.h"
#include "net/frame_receiver.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

std::vector<std::string> Reads(const uint8_t* data, size_t size) {
  std::vector<std::string> reads;
  size_t at = 0;
  while (at < size) {
    size_t length = data[at] == 0 ? 256 : data[at];
    ++at;
    if (length > size - at) length = size - at;
    reads.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return reads;
}

void Receive(const std::vector<std::string>& reads, uint32_t flags, size_t stream_size) {
  FrameReceiver rx;
  Check(frame_rx_init(&rx) == 0);
  size_t read = 0, pos = 0, delivered = 0;
  for (;;) {
    FrameStep step;
    const int rc = frame_rx_step(&rx, flags, &step);
    if (rc != 0) {
      Check(rc == ERR_BAD_FRAME || rc == ERR_NO_ROOM);
      break;
    }
    Check(rx.held <= rx.capacity && rx.capacity <= kFrameMaxSize + 1);
    if (step.kind == FRAME_STEP_KEEPALIVE) {
      delivered += 4;
      continue;
    }
    if (step.kind == FRAME_STEP_FRAME) {
      // A plain body is the bytes announced; a decrypted one is shorter.
      Check((flags & kFrameFlagEncrypted) ? step.body_length <= step.header.body_len
                                          : step.body_length == step.header.body_len);
      Check((step.body == nullptr) == (step.body_length == 0));
      if (step.body_length) {
        // Every byte of the body can be read.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < step.body_length; ++i) sum = static_cast<uint8_t>(sum + step.body[i]);
        (void)sum;
      }
      Check(step.is_push == (step.header.msg_type == kFrameTypePush));
      delivered += kFrameHeaderSize + step.header.body_len;
      Check(delivered <= stream_size);
      sd_free(step.body);
      continue;
    }
    Check(step.kind == FRAME_STEP_READ || step.kind == FRAME_STEP_READ_EXACT);
    while (read < reads.size() && pos == reads[read].size()) ++read, pos = 0;
    if (read == reads.size()) break;
    const uint32_t limit = step.kind == FRAME_STEP_READ_EXACT ? step.missing : frame_rx_room(&rx);
    Check(limit > 0 && rx.held + limit <= rx.capacity);
    size_t n = reads[read].size() - pos;
    if (n > limit) n = limit;
    memcpy(frame_rx_end(&rx), reads[read].data() + pos, n);
    rx.held += static_cast<uint32_t>(n);
    pos += n;
  }
  frame_rx_release(&rx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t http = (data[0] & 1) ? kFrameFlagHttp : 0;
  const std::vector<std::string> reads = Reads(data + 1, size - 1);
  size_t stream_size = 0;
  for (const std::string& r : reads) stream_size += r.size();
  Receive(reads, http | kFrameFlagEncrypted, stream_size);
  Receive(reads, http, stream_size);
  return 0;
}
