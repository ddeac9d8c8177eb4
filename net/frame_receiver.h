// Splits the byte stream of the message connection back into frames. The
// receiver owns the receive buffer; the connection reads into it where a
// step says, adds what arrived to `held`, and steps again until a step asks
// for more bytes:
//
//   for (;;) {
//     int rc = frame_rx_step(&rx, flags, &step);
//     if (rc != 0) -> fail the connection with rc
//     FRAME_STEP_READ:       read up to frame_rx_room(&rx) bytes at frame_rx_end(&rx)
//     FRAME_STEP_READ_EXACT: read exactly step.missing bytes at frame_rx_end(&rx)
//     FRAME_STEP_KEEPALIVE:  an echo "SOOG" was taken off; count it and step again
//     FRAME_STEP_FRAME:      deliver step.header and step.body (sd_free() it) and step again
//   }
//
// A frame (header and body, after an HTTP head when there is one) may be
// at most 1,048,576 bytes. The buffer starts at 1024 bytes, grows to exactly
// a frame that does not fit, and goes back to 1024 bytes once nothing is
// held; one byte always stays free behind the data of an open-ended read.
#ifndef ZELANI_NET_FRAME_RECEIVER_H_
#define ZELANI_NET_FRAME_RECEIVER_H_

#include <stdint.h>

#include "net/frame_header.h"

constexpr uint32_t kFrameRxInitialCapacity = 1024;

struct FrameReceiver {
  uint8_t* buffer;    // null until the first read
  uint32_t capacity;  // size of the buffer
  uint32_t held;      // bytes received and not yet taken off
};

enum FrameStepKind : int {
  FRAME_STEP_READ = 0,
  FRAME_STEP_READ_EXACT = 1,
  FRAME_STEP_KEEPALIVE = 2,
  FRAME_STEP_FRAME = 3,
};

struct FrameStep {
  int kind;
  uint32_t missing;     // READ_EXACT: the bytes the frame in progress still needs
  bool dropped;         // READ: fewer than 64 bytes that began no frame were dropped
  FrameHeader header;   // FRAME: the received header
  uint8_t* body;        // FRAME: the plaintext body (null when empty), the caller's to sd_free()
  uint32_t body_length;
  bool is_push;         // FRAME: msg_type 78
};

// A receiver with no buffer yet and a capacity of 1024.
int frame_rx_init(FrameReceiver* rx);
// Frees the buffer; the receiver can be initialised again.
int frame_rx_release(FrameReceiver* rx);
// Starts a fresh read: drops whatever is held and gives the receiver a
// zeroed 1024-byte buffer (a grown one is replaced). 1025 without memory.
int frame_rx_fresh(FrameReceiver* rx);
// Where the next read lands, and how much an open-ended read may take.
inline uint8_t* frame_rx_end(FrameReceiver* rx) { return rx->buffer + rx->held; }
inline uint32_t frame_rx_room(const FrameReceiver* rx) {
  return rx->buffer ? rx->capacity - rx->held - 1 : 0;
}
// Looks at the held bytes and takes off at most one keep-alive or frame.
// With kFrameFlagEncrypted in `flags` the body is decrypted under the key
// of its header. Fails with 21511 for a frame over the limit, 64 or more
// bytes that begin with neither magic, or a body that does not decrypt to
// at least one byte; with 1025 when the buffer cannot grow.
int frame_rx_step(FrameReceiver* rx, uint32_t flags, FrameStep* step);

#endif  // ZELANI_NET_FRAME_RECEIVER_H_
