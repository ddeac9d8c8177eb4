#include "net/aes.h"

#include <gtest/gtest.h>

#include <string>

#include "net/net_errors.h"
#include "tests/schema/hex.h"

namespace {

using zl_test::FromHex;
using zl_test::ToHex;

std::string Cipher(const std::string& key, const std::string& block, bool encrypt) {
  AesContext ctx;
  EXPECT_EQ(aes_init(&ctx, static_cast<uint32_t>(key.size()),
                     reinterpret_cast<const uint8_t*>(key.data())),
            0);
  uint8_t out[16];
  const auto* in = reinterpret_cast<const uint8_t*>(block.data());
  EXPECT_EQ(encrypt ? aes_encrypt_block(&ctx, in, out) : aes_decrypt_block(&ctx, in, out), 0);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// FIPS-197 Appendix B and the three Appendix C examples.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
  uint32_t rounds;
};
const Vector kVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32", 10},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", 14},
};

TEST(AesTest, StandardVectorsAllKeySizes) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.key);
    const std::string key = FromHex(v.key);
    EXPECT_EQ(ToHex(Cipher(key, FromHex(v.plain), true)), ToHex(FromHex(v.cipher)));
    EXPECT_EQ(ToHex(Cipher(key, FromHex(v.cipher), false)), ToHex(FromHex(v.plain)));
    AesContext ctx;
    aes_init(&ctx, static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()));
    EXPECT_EQ(ctx.nb, 4u);
    EXPECT_EQ(ctx.nk, key.size() / 4);
    EXPECT_EQ(ctx.nr, v.rounds);
  }
}

TEST(AesTest, KeyExpansionLastRoundKey) {
  // FIPS-197 Appendix A.1: w[40..43] of the AES-128 example key.
  const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  AesContext ctx;
  ASSERT_EQ(aes_init(&ctx, 16, reinterpret_cast<const uint8_t*>(key.data())), 0);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(ctx.round_keys + 160), 16)),
            ToHex(FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6")));
}

TEST(AesTest, InPlaceBlock) {
  const std::string key = FromHex(kVectors[1].key);
  std::string block = FromHex(kVectors[1].plain);
  AesContext ctx;
  aes_init(&ctx, 16, reinterpret_cast<const uint8_t*>(key.data()));
  auto* p = reinterpret_cast<uint8_t*>(&block[0]);
  aes_encrypt_block(&ctx, p, p);
  EXPECT_EQ(ToHex(block), ToHex(FromHex(kVectors[1].cipher)));
  aes_decrypt_block(&ctx, p, p);
  EXPECT_EQ(ToHex(block), ToHex(FromHex(kVectors[1].plain)));
}

TEST(AesTest, RefusesOtherKeyLengthsAndNulls) {
  const uint8_t key[32] = {};
  AesContext ctx;
  for (uint32_t length : {0u, 8u, 15u, 17u, 20u, 33u}) {
    EXPECT_EQ(aes_init(&ctx, length, key), ERR_INVALID_ARG) << length;
  }
  EXPECT_EQ(aes_init(nullptr, 16, key), ERR_INVALID_ARG);
  EXPECT_EQ(aes_init(&ctx, 16, nullptr), ERR_INVALID_ARG);
}

}  // namespace
