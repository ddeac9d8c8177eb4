/*
 * Turns a raw byte stream into keep-alives and frames, doing no I/O of its own. frame_rx_step
 * judges the bytes at the front of the buffer: it either asks for more, or hands out one item and
 * moves the rest to the front. Between calls there is only the buffer, its capacity and `held`, so
 * an unfinished frame is examined again from its first byte each time. frame_rx_init has to come
 * first, and the caller must add what it read to `held` before stepping again.
 */
#include "net/frame_receiver.h"

#include <string.h>

#include "net/frame_cipher.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

// The offset behind the first "\r\n\r\n", or -1 when the head is not complete.
int64_t http_body_offset(const uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    if (memcmp(data + i, "\r\n\r\n", 4) == 0) return i + 4;
  }
  return -1;
}

// Takes the first `count` held bytes off.
void take_off(FrameReceiver* rx, uint32_t count) {
  // The two ranges may overlap, hence memmove. When `count` covers everything held, only the
  // counter changes.
  if (count < rx->held) memmove(rx->buffer, rx->buffer + count, rx->held - count);
  rx->held -= count;
}

int grow(FrameReceiver* rx, uint32_t size) {
  if (size <= rx->capacity) return 0;
  void* block = nullptr;
  if (sd_malloc(size, &block) != 0) return ERR_NO_ROOM;
  uint8_t* bigger = static_cast<uint8_t*>(block);
  if (rx->held) memcpy(bigger, rx->buffer, rx->held);
  // The old block goes only after the copy, and a failed allocation leaves the receiver as it was.
  // Pointers into the old buffer are dead from here on.
  sd_free(rx->buffer);
  rx->buffer = bigger;
  rx->capacity = size;
  return 0;
}

// An open-ended read needs room behind the held bytes; a full buffer that
// still holds no whole head or frame can only be junk.
int read_more(FrameReceiver* rx, FrameStep* step) {
  if (frame_rx_room(rx) == 0) return ERR_BAD_FRAME;
  step->kind = FRAME_STEP_READ;
  return 0;
}

int take_frame(FrameReceiver* rx, uint32_t flags, uint32_t head, uint32_t total, FrameStep* step) {
  const uint8_t* header_bytes = rx->buffer + head;
  frame_header_read(header_bytes, kFrameHeaderSize, &step->header);
  const uint8_t* body = header_bytes + kFrameHeaderSize;
  const uint32_t body_len = step->header.body_len;
  if (flags & kFrameFlagEncrypted) {
    uint8_t key[kFrameKeySize];
    frame_body_key(header_bytes, key);
    uint8_t* plain = nullptr;
    uint32_t plain_length = 0;
    if (frame_decrypt(body, body_len, key, &plain, &plain_length) != 0) return ERR_BAD_FRAME;
    if (plain_length == 0) return ERR_BAD_FRAME;  // bad pad count, or nothing inside
    step->body = plain;
    step->body_length = plain_length;
  } else if (body_len != 0) {
    void* block = nullptr;
    if (sd_malloc(body_len, &block) != 0) return ERR_NO_ROOM;
    step->body = static_cast<uint8_t*>(block);
    memcpy(step->body, body, body_len);
    step->body_length = body_len;
  }
  step->is_push = step->header.msg_type == kFrameTypePush;
  step->kind = FRAME_STEP_FRAME;
  // Only now may the held bytes move, since the header, the key and the body were all read from
  // the buffer. The error returns above leave the frame held.
  take_off(rx, total);
  return 0;
}

}  // namespace

int frame_rx_init(FrameReceiver* rx) {
  if (!rx) return ERR_INVALID_ARG;
  rx->buffer = nullptr;
  rx->capacity = kFrameRxInitialCapacity;
  rx->held = 0;
  return 0;
}

int frame_rx_release(FrameReceiver* rx) {
  if (!rx) return ERR_INVALID_ARG;
  sd_free(rx->buffer);
  return frame_rx_init(rx);
}

int frame_rx_fresh(FrameReceiver* rx) {
  if (!rx) return ERR_INVALID_ARG;
  rx->held = 0;
  // The release also sets the buffer to null, which makes the block below allocate one of the
  // initial size.
  if (rx->buffer && rx->capacity > kFrameRxInitialCapacity) frame_rx_release(rx);
  if (!rx->buffer) {
    void* block = nullptr;
    if (sd_malloc(kFrameRxInitialCapacity, &block) != 0) return ERR_NO_ROOM;
    rx->buffer = static_cast<uint8_t*>(block);
    rx->capacity = kFrameRxInitialCapacity;
  }
  memset(rx->buffer, 0, rx->capacity);
  return 0;
}

int frame_rx_step(FrameReceiver* rx, uint32_t flags, FrameStep* step) {
  if (!rx || !step) return ERR_INVALID_ARG;
  memset(step, 0, sizeof(*step));
  if (rx->held == 0) {
    int rc = frame_rx_fresh(rx);
    if (rc != 0) return rc;
    return read_more(rx, step);
  }

  uint32_t head = 0;
  if (flags & kFrameFlagHttp) {
    int64_t offset = http_body_offset(rx->buffer, rx->held);
    if (offset < 0) return read_more(rx, step);
    head = static_cast<uint32_t>(offset);
  }
  const uint8_t* at = rx->buffer + head;
  const uint32_t available = rx->held - head;

  // Tested before the header size: a keep-alive has only 4 bytes and would otherwise be taken for
  // the start of a short frame.
  if (available >= 4 && memcmp(at, kKeepAliveMagic, 4) == 0) {
    // An HTTP head belongs to the echo it carried.
    take_off(rx, head + 4);
    step->kind = FRAME_STEP_KEEPALIVE;
    return 0;
  }
  if (available < kFrameHeaderSize) {
    // Fewer than 4 bytes cannot be told apart from the start of either magic yet, so they are
    // kept.
    if (available < 4 || memcmp(at, kFrameMagic, 4) == 0) return read_more(rx, step);
    // Too short to be a frame and no frame's start: stray bytes, dropped.
    rx->held = 0;
    step->dropped = true;
    return read_more(rx, step);
  }
  if (memcmp(at, kFrameMagic, 4) != 0) return ERR_BAD_FRAME;

  FrameHeader header;
  frame_header_read(at, available, &header);
  // Summed in 64 bits, so a huge body_len cannot wrap round below the limit. A 100-byte HTTP head,
  // the 64-byte header and a 2000-byte body give 2164; with 1000 bytes held, 1164 are missing.
  const uint64_t total = uint64_t{head} + kFrameHeaderSize + header.body_len;
  if (total > kFrameMaxSize) return ERR_BAD_FRAME;
  if (rx->held < total) {
    int rc = grow(rx, static_cast<uint32_t>(total));
    if (rc != 0) return rc;
    step->kind = FRAME_STEP_READ_EXACT;
    step->missing = static_cast<uint32_t>(total) - rx->held;
    return 0;
  }
  return take_frame(rx, flags, head, static_cast<uint32_t>(total), step);
}
