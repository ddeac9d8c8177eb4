/*
 * Turns frame headers into bytes and back, and builds whole data frames. The header functions pass
 * one cursor and one count of bytes left through a chain of field calls, so the order of those
 * calls is the wire layout and must be the same in the writer and the reader. The first failure
 * ends the chain, and its code is returned. Building a frame writes the header first, because the
 * body key is computed from the written bytes.
 */
#include "net/frame_header.h"

#include <string.h>

#include "net/aes.h"
#include "net/frame_cipher.h"
#include "net/md5.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

const uint8_t kFrameMagic[4] = {'S', 'O', 'O', 'F'};
const uint8_t kKeepAliveMagic[4] = {'S', 'O', 'O', 'G'};

namespace {

// Emits the highest byte first: 0x0102 with width 2 gives 01, then 02. The room is checked before
// anything is written, so a failure leaves the cursor, the count and the buffer as they were.
int write_be(uint8_t** cursor, uint32_t* left, uint64_t value, uint32_t width) {
  if (!cursor || !*cursor || !left) return ERR_INVALID_ARG;
  if (*left < width) return ERR_SHORT_BUFFER;
  for (uint32_t i = 0; i < width; ++i) {
    (*cursor)[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  }
  *cursor += width;
  *left -= width;
  return 0;
}

// Each byte shifts the earlier ones up by 8 bits, so 01 02 becomes 0x0102 whatever the byte order
// of the machine. A failure changes neither the cursor nor the value.
int read_be(const uint8_t** cursor, uint32_t* left, uint64_t* value, uint32_t width) {
  if (!cursor || !*cursor || !left || !value) return ERR_INVALID_ARG;
  if (*left < width) return ERR_SHORT_BUFFER;
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v = v << 8 | (*cursor)[i];
  *value = v;
  *cursor += width;
  *left -= width;
  return 0;
}

}  // namespace

int frame_write_magic(uint8_t** cursor, uint32_t* left, const uint8_t* magic) {
  if (!cursor || !*cursor || !left || !magic) return ERR_INVALID_ARG;
  if (*left < 4) return ERR_SHORT_BUFFER;
  memcpy(*cursor, magic, 4);
  *cursor += 4;
  *left -= 4;
  return 0;
}

int frame_write_u8(uint8_t** cursor, uint32_t* left, uint8_t value) {
  return write_be(cursor, left, value, 1);
}
int frame_write_u16(uint8_t** cursor, uint32_t* left, uint16_t value) {
  return write_be(cursor, left, value, 2);
}
int frame_write_u32(uint8_t** cursor, uint32_t* left, uint32_t value) {
  return write_be(cursor, left, value, 4);
}
int frame_write_u64(uint8_t** cursor, uint32_t* left, uint64_t value) {
  return write_be(cursor, left, value, 8);
}

// Copies the four bytes without comparing them; telling a data frame from a keep-alive is left to
// the caller.
int frame_read_magic(const uint8_t** cursor, uint32_t* left, uint8_t* magic) {
  if (!cursor || !*cursor || !left || !magic) return ERR_INVALID_ARG;
  if (*left < 4) return ERR_SHORT_BUFFER;
  memcpy(magic, *cursor, 4);
  *cursor += 4;
  *left -= 4;
  return 0;
}

int frame_read_u8(const uint8_t** cursor, uint32_t* left, uint8_t* value) {
  uint64_t v = 0;
  int rc = read_be(cursor, left, &v, 1);
  // The narrow readers go through a 64-bit temporary and store the value on success, so a short
  // buffer leaves the caller's field untouched.
  if (rc == 0) *value = static_cast<uint8_t>(v);
  return rc;
}
int frame_read_u16(const uint8_t** cursor, uint32_t* left, uint16_t* value) {
  uint64_t v = 0;
  int rc = read_be(cursor, left, &v, 2);
  if (rc == 0) *value = static_cast<uint16_t>(v);
  return rc;
}
int frame_read_u32(const uint8_t** cursor, uint32_t* left, uint32_t* value) {
  uint64_t v = 0;
  int rc = read_be(cursor, left, &v, 4);
  if (rc == 0) *value = static_cast<uint32_t>(v);
  return rc;
}
int frame_read_u64(const uint8_t** cursor, uint32_t* left, uint64_t* value) {
  return read_be(cursor, left, value, 8);
}

int frame_header_init_request(FrameHeader* header, uint32_t user_id, uint32_t device_id,
                              uint32_t sequence) {
  if (!header) return ERR_INVALID_ARG;
  // Clearing the whole record first gives every field not set below its 0, the reserved bytes
  // included.
  memset(header, 0, sizeof(*header));
  memcpy(header->magic_quote, kFrameMagic, 4);
  header->msg_type = kFrameTypeRequest;
  // The 32-bit device id is widened into the 64-bit session field, while the user id goes into the
  // route field. The parameters come in the opposite order.
  header->session_id = device_id;
  header->route_id = user_id;
  header->seq_id = sequence;
  header->client_type = kFrameClientType;
  return 0;
}

// The widths add up to kFrameKeyedSize, 60 bytes; a field added or resized here would shift
// body_len and change the body key. With a short buffer the fields that fitted have already been
// written.
int frame_header_write_keyed(const FrameHeader* header, uint8_t* out, uint32_t size) {
  if (!header || !out) return ERR_INVALID_ARG;
  uint8_t* p = out;
  uint32_t left = size;
  int rc = frame_write_magic(&p, &left, header->magic_quote);
  if (rc == 0) rc = frame_write_u16(&p, &left, header->version);
  if (rc == 0) rc = frame_write_u16(&p, &left, header->msg_type);
  if (rc == 0) rc = frame_write_u16(&p, &left, header->service_id);
  if (rc == 0) rc = frame_write_u8(&p, &left, header->call_level);
  if (rc == 0) rc = frame_write_u64(&p, &left, header->session_id);
  if (rc == 0) rc = frame_write_u32(&p, &left, header->route_id);
  if (rc == 0) rc = frame_write_u32(&p, &left, header->reserve);
  if (rc == 0) rc = frame_write_u32(&p, &left, header->seq_id);
  if (rc == 0) rc = frame_write_u64(&p, &left, header->ignore_session_id);
  if (rc == 0) rc = frame_write_u8(&p, &left, header->client_type);
  for (uint32_t i = 0; rc == 0 && i < sizeof(header->reserve_head); ++i) {
    rc = frame_write_u8(&p, &left, header->reserve_head[i]);
  }
  return rc;
}

int frame_header_write(const FrameHeader* header, uint8_t* out, uint32_t size) {
  int rc = frame_header_write_keyed(header, out, size);
  if (rc != 0) return rc;
  uint8_t* p = out + kFrameKeyedSize;
  // Cannot wrap, because the call above succeeds only with at least 60 bytes. A size of 62 leaves
  // 2 here, too few for body_len, and fails after the first 60 bytes are written.
  uint32_t left = size - kFrameKeyedSize;
  return frame_write_u32(&p, &left, header->body_len);
}

// Checks nothing but the room: the magic, the type and body_len are stored as they came, so the
// caller must test them before relying on body_len. After a failure the header may be partly
// filled.
int frame_header_read(const uint8_t* data, uint32_t size, FrameHeader* header) {
  if (!data || !header) return ERR_INVALID_ARG;
  const uint8_t* p = data;
  uint32_t left = size;
  int rc = frame_read_magic(&p, &left, header->magic_quote);
  if (rc == 0) rc = frame_read_u16(&p, &left, &header->version);
  if (rc == 0) rc = frame_read_u16(&p, &left, &header->msg_type);
  if (rc == 0) rc = frame_read_u16(&p, &left, &header->service_id);
  if (rc == 0) rc = frame_read_u8(&p, &left, &header->call_level);
  if (rc == 0) rc = frame_read_u64(&p, &left, &header->session_id);
  if (rc == 0) rc = frame_read_u32(&p, &left, &header->route_id);
  if (rc == 0) rc = frame_read_u32(&p, &left, &header->reserve);
  if (rc == 0) rc = frame_read_u32(&p, &left, &header->seq_id);
  if (rc == 0) rc = frame_read_u64(&p, &left, &header->ignore_session_id);
  if (rc == 0) rc = frame_read_u8(&p, &left, &header->client_type);
  for (uint32_t i = 0; rc == 0 && i < sizeof(header->reserve_head); ++i) {
    rc = frame_read_u8(&p, &left, &header->reserve_head[i]);
  }
  if (rc == 0) rc = frame_read_u32(&p, &left, &header->body_len);
  return rc;
}

// Takes the header in its written form, not a FrameHeader. Both sides must hash the same 60 bytes,
// so no field before body_len may change once the key is made; body_len itself has no part in it.
// The key buffer needs room for the 16 bytes of the digest.
int frame_body_key(const uint8_t* header_bytes, uint8_t* key) {
  if (!header_bytes || !key) return ERR_INVALID_ARG;
  Md5Context md5;
  md5_init(&md5);
  md5_update(&md5, header_bytes, kFrameKeyedSize);
  return md5_final(&md5, key);
}

uint64_t frame_data_length(uint32_t flags, uint64_t length) {
  // Beyond this the padded length would not fit the header's 32 bits.
  if (length > UINT32_MAX - kFrameHeaderSize - kAesBlockSize) return UINT64_MAX;
  const uint32_t body = static_cast<uint32_t>(length);
  // The sum is made in 64 bits. A body of 100 bytes gives 164 plain, or 176 encrypted, since
  // padding brings it to 112.
  return kFrameHeaderSize + uint64_t{(flags & kFrameFlagEncrypted) != 0 ? frame_encrypted_size(body) : body};
}

int frame_build_data(const FrameHeader* header, uint32_t flags, const uint8_t* body,
                     uint32_t length, uint8_t** out, uint32_t* out_length) {
  if (!header || !out || !out_length || (!body && length != 0)) return ERR_INVALID_ARG;
  *out = nullptr;
  *out_length = 0;
  const bool encrypt = (flags & kFrameFlagEncrypted) != 0;
  const uint64_t total = frame_data_length(flags, length);
  if (total == UINT64_MAX) return ERR_INVALID_ARG;
  // Fits in 32 bits, because frame_data_length has already refused longer bodies. kFrameMaxSize is
  // not checked here, so a caller has to compare the length with it.
  const uint32_t body_len = static_cast<uint32_t>(total - kFrameHeaderSize);
  void* block = nullptr;
  if (sd_malloc(kFrameHeaderSize + body_len, &block) != 0) return ERR_NO_ROOM;
  uint8_t* frame = static_cast<uint8_t*>(block);

  // The length is set in a copy, which leaves the caller's header unchanged.
  FrameHeader sent = *header;
  sent.body_len = body_len;
  frame_header_write(&sent, frame, kFrameHeaderSize);
  if (encrypt) {
    uint8_t key[kFrameKeySize];
    frame_body_key(frame, key);
    // An empty body may come with a null pointer, which the cipher refuses, so it gets this byte's
    // address instead; with length 0 the byte is not read. The encrypted frame is then 80 bytes,
    // the header and one block of padding.
    static const uint8_t kNothing[1] = {0};
    frame_encrypt_into(length ? body : kNothing, length, key, frame + kFrameHeaderSize);
  } else if (length != 0) {
    memcpy(frame + kFrameHeaderSize, body, length);
  }
  *out = frame;
  *out_length = kFrameHeaderSize + body_len;
  return 0;
}
