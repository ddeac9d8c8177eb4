// The frame protocol of the message connection. A data frame is a 64-byte
// header, every integer big-endian, followed by the body; a keep-alive is
// the four bytes "SOOG" alone, which the server echoes. With encrypted
// bodies the key of each frame is the MD5 digest of its header's first 60
// bytes, so it is never sent or stored.
//
// Header fields are written and read one by one through bounded cursors
// (never by laying a record over the bytes), so the layout is exactly the
// table below whatever the compiler does with FrameHeader.
#ifndef ZELANI_NET_FRAME_HEADER_H_
#define ZELANI_NET_FRAME_HEADER_H_

#include <stdint.h>

constexpr uint32_t kFrameHeaderSize = 64;
constexpr uint32_t kFrameKeyedSize = 60;      // the bytes the body key is derived from
constexpr uint32_t kFrameMaxSize = 0x100000;  // header and body of one frame, received or sent
constexpr uint16_t kFrameTypeRequest = 77;
constexpr uint16_t kFrameTypePush = 78;
constexpr uint8_t kFrameClientType = 5;
extern const uint8_t kFrameMagic[4];      // "SOOF"
extern const uint8_t kKeepAliveMagic[4];  // "SOOG"

// Connection flags that shape the frames.
constexpr uint32_t kFrameFlagHttp = 1;       // each item wrapped in an HTTP POST
constexpr uint32_t kFrameFlagEncrypted = 2;  // AES-128 bodies

struct FrameHeader {                //  offset  size
  uint8_t magic_quote[4];           //  0       4
  uint16_t version;                 //  4       2
  uint16_t msg_type;                //  6       2
  uint16_t service_id;              //  8       2
  uint8_t call_level;               //  10      1
  uint64_t session_id;              //  11      8   the device id
  uint32_t route_id;                //  19      4   the user id
  uint32_t reserve;                 //  23      4
  uint32_t seq_id;                  //  27      4
  uint64_t ignore_session_id;       //  31      8
  uint8_t client_type;              //  39      1
  uint8_t reserve_head[20];         //  40      20
  uint32_t body_len;                //  60      4   after encryption
};

// Bounded cursor writers and readers: each advances *cursor and lowers
// *left by the field's width, or fails with 1424 when fewer bytes are left.
int frame_write_magic(uint8_t** cursor, uint32_t* left, const uint8_t* magic);
int frame_write_u8(uint8_t** cursor, uint32_t* left, uint8_t value);
int frame_write_u16(uint8_t** cursor, uint32_t* left, uint16_t value);
int frame_write_u32(uint8_t** cursor, uint32_t* left, uint32_t value);
int frame_write_u64(uint8_t** cursor, uint32_t* left, uint64_t value);
int frame_read_magic(const uint8_t** cursor, uint32_t* left, uint8_t* magic);
int frame_read_u8(const uint8_t** cursor, uint32_t* left, uint8_t* value);
int frame_read_u16(const uint8_t** cursor, uint32_t* left, uint16_t* value);
int frame_read_u32(const uint8_t** cursor, uint32_t* left, uint32_t* value);
int frame_read_u64(const uint8_t** cursor, uint32_t* left, uint64_t* value);

// A request header as sent: "SOOF", type 77, the device id, the user id,
// the sequence, client type 5, every other field 0 (body_len included).
int frame_header_init_request(FrameHeader* header, uint32_t user_id, uint32_t device_id,
                              uint32_t sequence);
// The 60 bytes before body_len, or all 64; 1424 when `size` is short.
int frame_header_write_keyed(const FrameHeader* header, uint8_t* out, uint32_t size);
int frame_header_write(const FrameHeader* header, uint8_t* out, uint32_t size);
// Reads all 64 bytes; 1424 when fewer are given.
int frame_header_read(const uint8_t* data, uint32_t size, FrameHeader* header);

// The body key: MD5 of the header's first 60 bytes as they travel.
int frame_body_key(const uint8_t* header_bytes, uint8_t* key);

// The length of the data frame frame_build_data makes of a body of `length`
// bytes under `flags`, header included: what the receiving side measures
// against kFrameMaxSize. UINT64_MAX for a body no frame can carry.
uint64_t frame_data_length(uint32_t flags, uint64_t length);

// Builds a whole data frame in one new buffer (released with sd_free()): the
// header with body_len set to the body's length as sent, then the body,
// encrypted under the header's key when `flags` has kFrameFlagEncrypted.
// header->body_len is ignored. 0, 1624, or 1025 when no memory is left.
int frame_build_data(const FrameHeader* header, uint32_t flags, const uint8_t* body,
                     uint32_t length, uint8_t** out, uint32_t* out_length);

#endif  // ZELANI_NET_FRAME_HEADER_H_
