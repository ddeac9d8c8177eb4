/*
 * Checks the MD5 code against published digests, against OpenSSL on pseudo-random data, and at the
 * level of a single block transform. Two helpers do the hashing: one starts a fresh context, the
 * other continues with the caller's, which lets a test reuse a context after it was finalized.
 * Input is split into chunks of varying size, since the result must not depend on how the data was
 * divided.
 */
#include "net/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/net/openssl_ref.h"
#include "tests/schema/hex.h"

namespace {

using zl_test::FromHex;
using zl_test::ToHex;

// The chunk must not be 0, or the loop would never advance. With 200 bytes and a chunk of 63 the
// updates take 63, 63, 63 and 11 bytes; empty data goes straight to md5_final.
std::string Digest(Md5Context* ctx, const std::string& data, size_t chunk) {
  for (size_t i = 0; i < data.size(); i += chunk) {
    size_t n = std::min(chunk, data.size() - i);
    EXPECT_EQ(md5_update(ctx, reinterpret_cast<const uint8_t*>(data.data()) + i,
                         static_cast<uint32_t>(n)),
              0);
  }
  uint8_t digest[kMd5DigestSize];
  EXPECT_EQ(md5_final(ctx, digest), 0);
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

std::string Digest(const std::string& data, size_t chunk = 1u << 20) {
  Md5Context ctx;
  md5_init(&ctx);
  return Digest(&ctx, data, chunk);
}

TEST(Md5Test, ReferenceSuite) {
  const struct {
    const char* text;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToHex(Digest(c.text)), ToHex(FromHex(c.digest)));
    EXPECT_EQ(ToHex(Digest(c.text, 1)), ToHex(FromHex(c.digest)));
  }
}

// Lengths around the 56 and 64-byte boundaries of the pad, fed in chunks
// that straddle the buffered block.
TEST(Md5Test, MatchesOpenSslAcrossBlockBoundaries) {
  // The fixed seed gives the same data on every run.
  std::mt19937 rng(1321);
  for (size_t length = 0; length <= 200; ++length) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // A chunk of length + 1 passes the data in one update and stays nonzero at length 0.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, length + 1}) {
      ASSERT_EQ(ToHex(Digest(data, chunk)), ToHex(ossl::md5(data)))
          << "length " << length << " chunk " << chunk;
    }
  }
}

TEST(Md5Test, FinalLeavesContextReady) {
  Md5Context ctx;
  md5_init(&ctx);
  const std::string first = Digest(&ctx, "message digest", 3);
  // No md5_init in between: md5_final itself must have restored the starting state.
  EXPECT_EQ(ToHex(Digest(&ctx, "abc", 3)), ToHex(FromHex("900150983cd24fb0d6963f7d28e17f72")));
  EXPECT_EQ(ToHex(first), ToHex(FromHex("f96b697d7cb7938d525a2f31aaf161d0")));
}

TEST(Md5Test, TransformIsOneBlockOfCompression) {
  // The digest of 55 bytes is the transform of its single padded block.
  const std::string data(55, 'x');
  // 55 data bytes, the 0x80 marker and 8 length bytes fill exactly 64.
  std::string block = data + '\x80' + std::string(8, '\0');
  // 55 * 8 is 440, or 0x1B8, so byte 56 is 0xB8 and byte 57 is 0x01.
  block[56] = static_cast<char>((55 * 8) & 0xff);  // the bit count, little-endian
  block[57] = static_cast<char>((55 * 8) >> 8);
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  ASSERT_EQ(md5_transform(state, reinterpret_cast<const uint8_t*>(block.data())), 0);
  std::string digest;
  for (uint32_t w : state) {
    // Lowest byte first: 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 4; ++i) digest.push_back(static_cast<char>(w >> (8 * i)));
  }
  EXPECT_EQ(ToHex(digest), ToHex(ossl::md5(data)));
}

}  // namespace
