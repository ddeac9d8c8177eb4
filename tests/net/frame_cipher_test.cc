/*
 * Checks the frame cipher against OpenSSL's AES-ECB, with fixed seeds so that a failing input
 * comes up again on the next run. Run turns the out-pointer calling style into an Output value,
 * which lets the tests compare code, bytes and nullness together. Buffers the cipher hands back
 * are copied first and then released with sd_free. One test takes the implementations through the
 * calls that name a cipher; the rest go through the default calls and settle padding, partial
 * blocks and null input.
 */
#include "net/frame_cipher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "net/aes.h"
#include "net/slab_allocator.h"
#include "tests/net/openssl_ref.h"
#include "tests/schema/hex.h"

namespace {

using zl_test::ToHex;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Output {
  int rc;
  std::string bytes;
  bool null;
};

using CipherFn = int (*)(const uint8_t*, uint32_t, const uint8_t*, uint8_t**, uint32_t*);

Output Run(CipherFn fn, const std::string& data, const std::string& key) {
  // Neither starting value is a proper result, so a call that leaves its outputs unset cannot pass
  // for one that returned null and 0.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t length = 99;
  // Initialisers in braces run left to right, so fn has written out before the third one compares
  // it with null.
  Output r{fn(Bytes(data), static_cast<uint32_t>(data.size()), Bytes(key), &out, &length), "",
           out == nullptr};
  if (out) r.bytes.assign(reinterpret_cast<char*>(out), length);
  if (r.null) {
    EXPECT_EQ(length, 0u);
  }
  sd_free(out);
  return r;
}

Output Encrypt(const std::string& data, const std::string& key) { return Run(frame_encrypt, data, key); }
Output Decrypt(const std::string& data, const std::string& key) { return Run(frame_decrypt, data, key); }

std::string RandomBytes(std::mt19937* rng, size_t n) {
  std::string s(n, '\0');
  // Each byte keeps the low 8 bits of one draw.
  for (char& c : s) c = static_cast<char>((*rng)());
  return s;
}

TEST(FrameCipherTest, MatchesOpenSslEcbWithPkcs7AndRoundTrips) {
  std::mt19937 rng(197);
  std::vector<size_t> lengths;
  // 0 to 64 takes in every remainder modulo 16 and the exact multiples, where padding adds a whole
  // block.
  for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  lengths.push_back(1000);
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    const std::string key = RandomBytes(&rng, 16);
    const std::string data = RandomBytes(&rng, n);
    Output enc = Encrypt(data, key);
    ASSERT_EQ(enc.rc, 0);
    // Padding is added even to whole blocks: 15 bytes give (0 + 1) * 16 = 16, and 16 bytes give (1
    // + 1) * 16 = 32.
    EXPECT_EQ(enc.bytes.size(), (n / 16 + 1) * 16);
    EXPECT_EQ(enc.bytes.size(), frame_encrypted_size(static_cast<uint32_t>(n)));
    EXPECT_EQ(ToHex(enc.bytes), ToHex(ossl::aes_ecb(key, data, true, true)));
    Output dec = Decrypt(enc.bytes, key);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(ToHex(dec.bytes), ToHex(data));
  }
}

// Random keys and lengths through each block cipher implementation the
// processor can run, and through the whole-buffer form: OpenSSL's bytes
// every time, and back.
TEST(FrameCipherTest, EveryImplementationMatchesOpenSsl) {
  std::vector<const AesCipher*> ciphers{aes_portable_cipher()};
  // A null processor cipher leaves the portable one to run alone.
  if (aes_processor_cipher() != nullptr) ciphers.push_back(aes_processor_cipher());
  std::mt19937 rng(1024);
  std::uniform_int_distribution<size_t> length(0, 5000);
  for (int round = 0; round < 60; ++round) {
    // The first three rounds use 65536, 131073 and 196610 bytes: a whole number of blocks, then
    // one and two bytes over. Later rounds draw their length.
    const size_t n = round < 3 ? size_t{65536} * (round + 1) + round : length(rng);
    const std::string key = RandomBytes(&rng, 16);
    const std::string data = RandomBytes(&rng, n);
    const std::string want = ossl::aes_ecb(key, data, true, true);
    for (const AesCipher* cipher : ciphers) {
      SCOPED_TRACE(std::string(cipher->name) + " length " + std::to_string(n));
      uint8_t* out = nullptr;
      uint32_t out_length = 0;
      ASSERT_EQ(frame_encrypt_with(cipher, Bytes(data), static_cast<uint32_t>(n), Bytes(key), &out,
                                   &out_length),
                0);
      const std::string encrypted(reinterpret_cast<char*>(out), out_length);
      sd_free(out);
      EXPECT_TRUE(encrypted == want);

      // Here the caller owns the output and must size it for the padding, so there is nothing to
      // free.
      std::string into(frame_encrypted_size(static_cast<uint32_t>(n)), '\0');
      ASSERT_EQ(frame_encrypt_into_with(cipher, Bytes(data), static_cast<uint32_t>(n), Bytes(key),
                                        reinterpret_cast<uint8_t*>(&into[0])),
                0);
      EXPECT_TRUE(into == want);

      ASSERT_EQ(frame_decrypt_with(cipher, Bytes(encrypted), out_length, Bytes(key), &out,
                                   &out_length),
                0);
      // An empty plaintext comes back as a null pointer, so a string is built from out only when
      // there is one.
      const std::string decrypted =
          out ? std::string(reinterpret_cast<char*>(out), out_length) : std::string();
      sd_free(out);
      EXPECT_TRUE(decrypted == data);
    }
  }
}

TEST(FrameCipherTest, EmptyInputIsOneBlockOfSixteens) {
  const std::string key(16, '\x5a');
  Output enc = Encrypt("", key);
  ASSERT_EQ(enc.rc, 0);
  // The reference runs with its own padding off over a pad block written by hand, which checks the
  // pad bytes themselves.
  EXPECT_EQ(ToHex(enc.bytes), ToHex(ossl::aes_ecb(key, std::string(16, '\x10'), true, false)));
}

TEST(FrameCipherTest, DecryptRefusesPartialBlocksAndNull) {
  const std::string key(16, '\x01');
  // Zero is a multiple of 16 but is refused too: even an empty plaintext encrypts to one block.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{33}}) {
    Output dec = Decrypt(std::string(n, '\x33'), key);
    EXPECT_EQ(dec.rc, kFrameNotWholeBlocks) << n;
    EXPECT_TRUE(dec.null);
  }
  uint8_t* out = nullptr;
  uint32_t length = 0;
  // Null input has its own code, -1, although 16 is a whole block; encrypting refuses null even at
  // length 0.
  EXPECT_EQ(frame_decrypt(nullptr, 16, Bytes(key), &out, &length), -1);
  EXPECT_EQ(frame_encrypt(nullptr, 0, Bytes(key), &out, &length), -1);
}

// The last plaintext byte alone decides the length: pad bytes before it
// are not compared, and a count of 0 or above 16 leaves nothing.
TEST(FrameCipherTest, PadCountDecidesLength) {
  const std::string key = std::string("0123456789abcdef");
  // With 32 bytes decrypted, a last byte of 0x03 leaves 32 - 3 = 29 and 0x10 leaves 16. 0x11 is
  // 17, over a block, so it leaves 0 and not 15.
  const struct {
    uint8_t last;
    size_t expected;
  } kCases[] = {{0x00, 0}, {0x80, 0}, {0x11, 0}, {0xff, 0}, {0x01, 31}, {0x03, 29}, {0x10, 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.last));
    // The 0x77 filler never equals the pad count, so a decrypt that compared the other pad bytes
    // would fail the 0x03 and 0x10 cases.
    std::string plain(32, '\x77');
    plain[31] = static_cast<char>(c.last);
    Output dec = Decrypt(ossl::aes_ecb(key, plain, true, false), key);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.bytes.size(), c.expected);
    // Nothing left is still success: the code is 0 and only the null pointer tells.
    EXPECT_EQ(dec.null, c.expected == 0);
    EXPECT_EQ(dec.bytes, plain.substr(0, c.expected));
  }
}

}  // namespace
