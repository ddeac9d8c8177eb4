/*
 * Tests the AES code against published vectors and against OpenSSL. The single-block functions are
 * reached through Cipher, which expands the key anew for each call. The multi-block functions are
 * reached through Context, which expands the key once, and Blocks, which runs data through one
 * entry of Implementations. Tests that loop over that list cover the portable code on every
 * machine and the processor's AES instructions where they exist. Keys and data are written as hex
 * and compared as hex, so a failure prints readable text.
 */
#include "net/aes.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "net/net_errors.h"
#include "tests/net/openssl_ref.h"
#include "tests/schema/hex.h"

namespace {

using zl_test::FromHex;
using zl_test::ToHex;

// The block must hold at least 16 bytes, since its size is not checked here. One context serves
// either direction.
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
  // The three texts are hex and go through FromHex before use. The expected round count is the key
  // length in 32-bit words plus 6: 4, 6 and 8 words give 10, 12 and 14.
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
    // The expected text also goes through FromHex and ToHex, so the case of the hex digits in the
    // table does not matter.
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
  // Each round key takes 16 bytes and the first one precedes round 1, so the key for round 10
  // starts at byte 160, which is word 40. An error in an earlier expansion step would carry
  // through to these bytes.
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(ctx.round_keys + 160), 16)),
            ToHex(FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6")));
}

TEST(AesTest, InPlaceBlock) {
  const std::string key = FromHex(kVectors[1].key);
  std::string block = FromHex(kVectors[1].plain);
  AesContext ctx;
  aes_init(&ctx, 16, reinterpret_cast<const uint8_t*>(key.data()));
  auto* p = reinterpret_cast<uint8_t*>(&block[0]);
  // Input and output are the same memory, so the function must not overwrite input bytes it still
  // needs. The decryption below then starts from the ciphertext left in the same buffer.
  aes_encrypt_block(&ctx, p, p);
  EXPECT_EQ(ToHex(block), ToHex(FromHex(kVectors[1].cipher)));
  aes_decrypt_block(&ctx, p, p);
  EXPECT_EQ(ToHex(block), ToHex(FromHex(kVectors[1].plain)));
}

TEST(AesTest, RefusesOtherKeyLengthsAndNulls) {
  const uint8_t key[32] = {};
  AesContext ctx;
  // The lengths are in bytes. 20 is a whole number of words but still no AES key size, and 33 is
  // longer than the array, so it has to be refused before the key is read.
  for (uint32_t length : {0u, 8u, 15u, 17u, 20u, 33u}) {
    EXPECT_EQ(aes_init(&ctx, length, key), ERR_INVALID_ARG) << length;
  }
  EXPECT_EQ(aes_init(nullptr, 16, key), ERR_INVALID_ARG);
  EXPECT_EQ(aes_init(&ctx, 16, nullptr), ERR_INVALID_ARG);
}

// Every implementation this processor can run: the portable one, and the
// one on the AES instructions when the processor has them.
std::vector<const AesCipher*> Implementations() {
  // The portable cipher is put in unconditionally, so the list is never empty and the loops over
  // it always test something.
  std::vector<const AesCipher*> all{aes_portable_cipher()};
  if (aes_processor_cipher() != nullptr) all.push_back(aes_processor_cipher());
  return all;
}

AesContext Context(const std::string& key) {
  AesContext ctx;
  EXPECT_EQ(aes_init(&ctx, static_cast<uint32_t>(key.size()),
                     reinterpret_cast<const uint8_t*>(key.data())),
            0);
  return ctx;
}

// `data` (whole blocks) through one implementation, out of place.
std::string Blocks(const AesCipher* cipher, const AesContext& ctx, const std::string& data,
                   bool encrypt) {
  // For empty data the block count is 0 and the address of out[0] is that of the string's
  // terminator, which is still valid to take. The count is data.size() / 16, so a trailing part
  // block would not be processed.
  std::string out(data.size(), '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  auto* o = reinterpret_cast<uint8_t*>(&out[0]);
  (encrypt ? cipher->encrypt_blocks : cipher->decrypt_blocks)(&ctx, in, o, data.size() / 16);
  return out;
}

TEST(AesTest, ChosenImplementation) {
  const AesCipher* chosen = aes_cipher();
  ASSERT_NE(chosen, nullptr);
  // The processor's version must win whenever it exists, and the next check wants a repeated call
  // to return the same object.
  EXPECT_EQ(chosen, aes_processor_cipher() != nullptr ? aes_processor_cipher() : aes_portable_cipher())
      << chosen->name;
  EXPECT_EQ(aes_cipher(), chosen);
  if (aes_processor_cipher() == nullptr) std::cout << "no AES instructions: portable only\n";
}

// The standard vectors through each implementation, one block and runs of
// blocks long enough for every grouping the implementations use, in place
// and out of place.
TEST(AesTest, StandardVectorsEveryImplementation) {
  for (const AesCipher* cipher : Implementations()) {
    for (const Vector& v : kVectors) {
      SCOPED_TRACE(std::string(cipher->name) + " " + v.key);
      const AesContext ctx = Context(FromHex(v.key));
      const std::string plain = FromHex(v.plain), encrypted = FromHex(v.cipher);
      // The lengths lie just below, at and just above eight, and 19 is two eights with three left
      // over, so both grouped blocks and leftovers are exercised.
      for (size_t blocks : {1, 7, 8, 9, 19}) {
        std::string run_plain, run_cipher;
        // Blocks are encrypted independently of each other, so repeating the plain block must give
        // the cipher block repeated as often. Blocks that differ within a run are left to the
        // random test below.
        for (size_t i = 0; i < blocks; ++i) run_plain += plain, run_cipher += encrypted;
        EXPECT_EQ(ToHex(Blocks(cipher, ctx, run_plain, true)), ToHex(run_cipher)) << blocks;
        EXPECT_EQ(ToHex(Blocks(cipher, ctx, run_cipher, false)), ToHex(run_plain)) << blocks;
        std::string in_place = run_plain;
        auto* p = reinterpret_cast<uint8_t*>(&in_place[0]);
        cipher->encrypt_blocks(&ctx, p, p, blocks);
        EXPECT_EQ(ToHex(in_place), ToHex(run_cipher)) << blocks;
        cipher->decrypt_blocks(&ctx, p, p, blocks);
        EXPECT_EQ(ToHex(in_place), ToHex(run_plain)) << blocks;
      }
    }
  }
}

// Random keys of the three sizes and random runs of blocks: every
// implementation gives OpenSSL's ECB bytes, and they agree with each other.
TEST(AesTest, ImplementationsAgreeWithOpenSsl) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(4145);
  // The byte distribution is over int because the standard does not allow char types there. The
  // block count may be 0, so empty runs are tried as well.
  std::uniform_int_distribution<int> byte(0, 255), blocks(0, 40);
  const size_t key_sizes[] = {16, 24, 32};
  for (int round = 0; round < 150; ++round) {
    // The round number picks the key size in turn, which gives each size 50 of the 150 rounds.
    std::string key(key_sizes[round % 3], '\0'), data(16 * blocks(rng), '\0');
    for (char& c : key) c = static_cast<char>(byte(rng));
    for (char& c : data) c = static_cast<char>(byte(rng));
    SCOPED_TRACE(ToHex(key) + " blocks " + std::to_string(data.size() / 16));
    const std::string want = ossl::aes_ecb(key, data, true, false);
    const AesContext ctx = Context(key);
    for (const AesCipher* cipher : Implementations()) {
      const std::string encrypted = Blocks(cipher, ctx, data, true);
      EXPECT_EQ(ToHex(encrypted), ToHex(want)) << cipher->name;
      // Decryption starts from this implementation's own output, which the line before has
      // compared with OpenSSL's.
      EXPECT_EQ(ToHex(Blocks(cipher, ctx, encrypted, false)), ToHex(data)) << cipher->name;
    }
  }
}

}  // namespace
