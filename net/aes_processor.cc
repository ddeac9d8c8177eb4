// AES with the processor's own instructions (AES-NI on x86-64). The round
// keys are those of aes_expand_key: FIPS-197 keeps each round key in the
// byte order these instructions load, so the same context serves both
// implementations. Decryption runs the equivalent inverse cipher, whose
// middle round keys pass through InvMixColumns first.
//
// Only these functions are compiled for the AES instructions; nothing calls
// them unless the processor reports that it has them.
#include "net/aes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

#define ZL_AES_TARGET __attribute__((target("aes,sse2")))

// Eight blocks go through the rounds side by side: one block's round waits
// on the previous one, so independent blocks keep the unit busy.
constexpr size_t kLanes = 8;

ZL_AES_TARGET inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZL_AES_TARGET inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

ZL_AES_TARGET void processor_encrypt_blocks(const AesContext* ctx, const uint8_t* in,
                                            uint8_t* out, size_t blocks) {
  const uint32_t nr = ctx->nr;
  __m128i k[15];
  for (uint32_t r = 0; r <= nr; ++r) k[r] = load(ctx->round_keys + 16 * r);
  size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(load(in + 16 * (i + j)), k[0]);
    for (uint32_t r = 1; r < nr; ++r) {
#pragma GCC unroll 8
      for (size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], k[r]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; ++j) store(out + 16 * (i + j), _mm_aesenclast_si128(b[j], k[nr]));
  }
  for (; i < blocks; ++i) {
    __m128i b = _mm_xor_si128(load(in + 16 * i), k[0]);
    for (uint32_t r = 1; r < nr; ++r) b = _mm_aesenc_si128(b, k[r]);
    store(out + 16 * i, _mm_aesenclast_si128(b, k[nr]));
  }
}

ZL_AES_TARGET void processor_decrypt_blocks(const AesContext* ctx, const uint8_t* in,
                                            uint8_t* out, size_t blocks) {
  const uint32_t nr = ctx->nr;
  // dk[0] is the last round key, dk[nr] the first; the ones between are
  // the encryption keys in reverse order through InvMixColumns.
  __m128i dk[15];
  dk[0] = load(ctx->round_keys + 16 * nr);
  for (uint32_t r = 1; r < nr; ++r) dk[r] = _mm_aesimc_si128(load(ctx->round_keys + 16 * (nr - r)));
  dk[nr] = load(ctx->round_keys);
  size_t i = 0;
  for (; i + kLanes <= blocks; i += kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(load(in + 16 * (i + j)), dk[0]);
    for (uint32_t r = 1; r < nr; ++r) {
#pragma GCC unroll 8
      for (size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], dk[r]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < kLanes; ++j) store(out + 16 * (i + j), _mm_aesdeclast_si128(b[j], dk[nr]));
  }
  for (; i < blocks; ++i) {
    __m128i b = _mm_xor_si128(load(in + 16 * i), dk[0]);
    for (uint32_t r = 1; r < nr; ++r) b = _mm_aesdec_si128(b, dk[r]);
    store(out + 16 * i, _mm_aesdeclast_si128(b, dk[nr]));
  }
}

const AesCipher kProcessor = {"processor", processor_encrypt_blocks, processor_decrypt_blocks};

}  // namespace

const AesCipher* aes_processor_cipher() {
  // The processor's features are read here also when this runs before the
  // run-time library's own initializers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") ? &kProcessor : nullptr;
}

#else

const AesCipher* aes_processor_cipher() { return nullptr; }

#endif
