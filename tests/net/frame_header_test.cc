/*
 * Pins the 64-byte frame header to its wire format, along with the length and key rules of frames
 * built on it. The tests work downwards: whole frames from frame_build_data against known bytes,
 * then the header read and written alone, then the cursor calls for single fields. Build copies a
 * finished frame into a string and frees the original. Expected bytes are spelled out or computed
 * by OpenSSL, so a mistake made alike in reading and writing still shows.
 */
#include "net/frame_header.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "net/frame_cipher.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"
#include "pb_protocol_frame.pb.h"
#include "tests/net/openssl_ref.h"
#include "tests/peer/known_frames.h"
#include "tests/schema/hex.h"

namespace {

using zl_test::ToHex;

std::string Str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string Build(const FrameHeader& header, uint32_t flags, const std::string& body) {
  uint8_t* frame = nullptr;
  uint32_t length = 0;
  // EXPECT_EQ, because ASSERT_EQ returns without a value and cannot be used in a function that
  // returns a string.
  EXPECT_EQ(frame_build_data(&header, flags, reinterpret_cast<const uint8_t*>(body.data()),
                             static_cast<uint32_t>(body.size()), &frame, &length),
            0);
  std::string out = Str(frame, length);
  sd_free(frame);
  return out;
}

TEST(FrameHeaderTest, SignoutFrameByteForByte) {
  PB_Protocol_Frame::RequestProtocolFrame request;
  request.set_cmd_key(1);
  request.set_ver(4.1f);
  request.set_fc(5);
  const std::string body = request.SerializeAsString();
  // The plain body is compared first, so a difference in serialization is not mistaken for one in
  // the header or the encryption.
  ASSERT_EQ(ToHex(body), ToHex(Str(known_frames::kSignoutBody, sizeof(known_frames::kSignoutBody))));

  FrameHeader header;
  ASSERT_EQ(frame_header_init_request(&header, known_frames::kSignoutUser, known_frames::kSignoutDevice,
                                      known_frames::kSignoutSequence),
            0);
  // The body key comes from the header bytes, so the same user, device, sequence and body give the
  // same frame each time.
  EXPECT_EQ(ToHex(Build(header, kFrameFlagEncrypted, body)),
            ToHex(Str(known_frames::kSignoutFrame, sizeof(known_frames::kSignoutFrame))));
}

// "SOOF", 0, 77, 0, 0, the device id, 10001, 0, 7, 0, 5, twenty zeros, 32;
// then 20 bytes and twelve pad bytes of 12, under the MD5 of the first 60.
TEST(FrameHeaderTest, TwentyByteBodyLayout) {
  FrameHeader header;
  frame_header_init_request(&header, 10001, 0x0badcafe, 7);
  const std::string body = "twenty bytes of body";
  ASSERT_EQ(body.size(), 20u);
  const std::string frame = Build(header, kFrameFlagEncrypted, body);
  // 20 bytes pad to (20 / 16 + 1) * 16 = 32, and the header's last word, 0x20, announces that
  // padded size and not the 20.
  ASSERT_EQ(frame.size(), 64u + 32u);
  EXPECT_EQ(ToHex(frame.substr(0, 64)),
            "53 4f 4f 46 00 00 00 4d 00 00 00 00 00 00 00 0b ad ca fe 00 00 27 11 00 00 00 00 00 00 00 "
            "07 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 20");
  // An MD5 is 16 bytes, just the key size used here. The four header bytes left out are the body
  // length, so the key does not depend on it.
  const std::string key = ossl::md5(frame.substr(0, 60));
  // Decrypting with padding off keeps the twelve 0x0c bytes in view instead of stripping them.
  EXPECT_EQ(ToHex(ossl::aes_ecb(key, frame.substr(64), false, false)),
            ToHex(body + std::string(12, '\x0c')));
}

TEST(FrameHeaderTest, BodyLengthAsSent) {
  FrameHeader header;
  frame_header_init_request(&header, 1, 2, 3);
  // Encrypted bodies grow to the next whole block, so 0 becomes 16 and 16 becomes 32. Without the
  // flag the length stays as it is, and an empty body leaves a bare header.
  const struct {
    size_t plain;
    uint32_t flags;
    size_t sent;
  } kCases[] = {{0, kFrameFlagEncrypted, 16}, {15, kFrameFlagEncrypted, 16}, {16, kFrameFlagEncrypted, 32},
                {20, kFrameFlagEncrypted, 32}, {20, 0, 20},                   {0, 0, 0}};
  for (const auto& c : kCases) {
    const std::string body(c.plain, 'b');
    const std::string frame = Build(header, c.flags, body);
    FrameHeader read;
    ASSERT_EQ(frame_header_read(reinterpret_cast<const uint8_t*>(frame.data()), 64, &read), 0);
    // The header carries the length on the wire, so a reader can find the frame's end before
    // decrypting anything.
    EXPECT_EQ(read.body_len, c.sent) << c.plain;
    EXPECT_EQ(frame.size(), 64 + c.sent) << c.plain;
    // What a sender measures before anything is built.
    EXPECT_EQ(frame_data_length(c.flags, c.plain), frame.size()) << c.plain;
    if (c.flags == 0) {
      EXPECT_EQ(frame.substr(64), body);
    }
  }
  // A body whose padded length would not fit the header's 32 bits.
  EXPECT_EQ(frame_data_length(kFrameFlagEncrypted, UINT32_MAX - 79), UINT64_MAX);
  // The largest body that fits: 4294967215 pads to 4294967216, and the 64-byte header makes
  // 4294967280. One byte more pads to 4294967232, and the header brings that to exactly 2^32,
  // which is reported as UINT64_MAX.
  EXPECT_EQ(frame_data_length(kFrameFlagEncrypted, UINT32_MAX - 80), uint64_t{UINT32_MAX - 80} / 16 * 16 + 80);
}

// Every field distinct and non-zero, so a swapped or misplaced field shows.
TEST(FrameHeaderTest, EveryFieldRoundTripsAtItsOffset) {
  FrameHeader h;
  memcpy(h.magic_quote, "ABCD", 4);
  // From here the bytes count up from 0x01, each equal to its offset in the frame minus 3: version
  // starts at offset 4 with 0x01, and body_len ends at offset 63 with 0x3c.
  h.version = 0x0102;
  h.msg_type = 0x0304;
  h.service_id = 0x0506;
  h.call_level = 0x07;
  h.session_id = 0x08090a0b0c0d0e0fULL;
  h.route_id = 0x10111213;
  h.reserve = 0x14151617;
  h.seq_id = 0x18191a1b;
  h.ignore_session_id = 0x1c1d1e1f20212223ULL;
  h.client_type = 0x24;
  for (int i = 0; i < 20; ++i) h.reserve_head[i] = static_cast<uint8_t>(0x25 + i);
  // Far above the receiver's frame limit, yet read back with 0 below: reading a header does not
  // judge the size it announces.
  h.body_len = 0x393a3b3c;
  uint8_t bytes[64];
  ASSERT_EQ(frame_header_write(&h, bytes, sizeof(bytes)), 0);
  std::string expected = "ABCD";
  for (int b = 1; b <= 0x3c; ++b) expected.push_back(static_cast<char>(b));
  EXPECT_EQ(ToHex(Str(bytes, 64)), ToHex(expected));

  FrameHeader back;
  ASSERT_EQ(frame_header_read(bytes, sizeof(bytes), &back), 0);
  uint8_t again[64];
  // Writing the header out again also covers the fields that are not compared one by one below,
  // reserve_head among them.
  frame_header_write(&back, again, sizeof(again));
  EXPECT_EQ(ToHex(Str(again, 64)), ToHex(expected));
  EXPECT_EQ(back.session_id, h.session_id);
  EXPECT_EQ(back.ignore_session_id, h.ignore_session_id);
  EXPECT_EQ(back.body_len, h.body_len);
}

TEST(FrameHeaderTest, ShortBuffersFailWith1424AndLeaveTheCursor) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Lambdas without captures convert to plain function pointers, so one table can drive the five
  // calls despite their different value types.
  const struct {
    uint32_t width;
    int (*read)(const uint8_t**, uint32_t*);
    int (*write)(uint8_t**, uint32_t*);
  } kFields[] = {
      {4, [](const uint8_t** c, uint32_t* l) { uint8_t m[4]; return frame_read_magic(c, l, m); },
       [](uint8_t** c, uint32_t* l) { return frame_write_magic(c, l, kFrameMagic); }},
      {1, [](const uint8_t** c, uint32_t* l) { uint8_t v; return frame_read_u8(c, l, &v); },
       [](uint8_t** c, uint32_t* l) { return frame_write_u8(c, l, 1); }},
      {2, [](const uint8_t** c, uint32_t* l) { uint16_t v; return frame_read_u16(c, l, &v); },
       [](uint8_t** c, uint32_t* l) { return frame_write_u16(c, l, 1); }},
      {4, [](const uint8_t** c, uint32_t* l) { uint32_t v; return frame_read_u32(c, l, &v); },
       [](uint8_t** c, uint32_t* l) { return frame_write_u32(c, l, 1); }},
      {8, [](const uint8_t** c, uint32_t* l) { uint64_t v; return frame_read_u64(c, l, &v); },
       [](uint8_t** c, uint32_t* l) { return frame_write_u64(c, l, 1); }},
  };
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.width);
    // Only the last pass has enough bytes: for width 4, 0 to 3 left must fail and 4 must succeed
    // and leave 0.
    for (uint32_t left = 0; left <= f.width; ++left) {
      const uint8_t* rc = bytes;
      uint32_t rl = left;
      uint8_t* wc = bytes;
      uint32_t wl = left;
      const bool fits = left == f.width;
      EXPECT_EQ(f.read(&rc, &rl), fits ? 0 : ERR_SHORT_BUFFER);
      EXPECT_EQ(f.write(&wc, &wl), fits ? 0 : ERR_SHORT_BUFFER);
      // A failed call moves neither the cursor nor the count, so a caller is never left partway
      // into a field.
      EXPECT_EQ(rc, bytes + (fits ? f.width : 0));
      EXPECT_EQ(rl, fits ? 0u : left);
      EXPECT_EQ(wc, bytes + (fits ? f.width : 0));
    }
  }
  uint8_t header[64] = {};
  FrameHeader h;
  EXPECT_EQ(frame_header_read(header, 63, &h), ERR_SHORT_BUFFER);
  EXPECT_EQ(frame_header_write(&h, header, 63), ERR_SHORT_BUFFER);
  // The keyed form needs only the 60 bytes that go into the key: 59 is too short, and 60 is enough
  // although a full header takes 64.
  EXPECT_EQ(frame_header_write_keyed(&h, header, 59), ERR_SHORT_BUFFER);
  EXPECT_EQ(frame_header_write_keyed(&h, header, 60), 0);
}

TEST(FrameHeaderTest, IntegersAreBigEndian) {
  uint8_t bytes[8];
  uint8_t* c = bytes;
  uint32_t left = 8;
  frame_write_u64(&c, &left, 0x0102030405060708ULL);
  EXPECT_EQ(ToHex(Str(bytes, 8)), "01 02 03 04 05 06 07 08");
  const uint8_t* r = bytes;
  left = 8;
  uint16_t v16;
  uint32_t v32;
  // The two reads share one cursor: the first takes 01 02 and the second goes on with 03 04 05 06,
  // so a wrong advance would show in v32.
  frame_read_u16(&r, &left, &v16);
  frame_read_u32(&r, &left, &v32);
  EXPECT_EQ(v16, 0x0102);
  EXPECT_EQ(v32, 0x03040506u);
}

}  // namespace
