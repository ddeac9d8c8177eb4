// The AES block cipher (FIPS-197) over single 16-byte blocks. The message
// connection only ever uses 16-byte keys; 24 and 32 bytes are accepted as
// the standard defines them. A context lives on the caller's stack for one
// call and holds the key and its expansion, so nothing outlives the call.
#ifndef ZELANI_NET_AES_H_
#define ZELANI_NET_AES_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kAesBlockSize = 16;

struct AesContext {
  uint32_t nb;  // block size in words, always 4
  uint32_t nk;  // key size in words: 4, 6 or 8
  uint32_t nr;  // rounds: 10, 12 or 14
  uint8_t state[16];
  uint8_t key[32];
  uint8_t round_keys[240];
};

// Sets the sizes for a 16, 24 or 32-byte key, copies the key and expands
// it. 1624 for a null context or key, or any other key length.
int aes_init(AesContext* ctx, uint32_t key_length, const uint8_t* key);
// FIPS-197 KeyExpansion of ctx->key into ctx->round_keys.
int aes_expand_key(AesContext* ctx);
// FIPS-197 Cipher and InvCipher of one block. Input byte i is state row
// i mod 4, column i div 4; the output is read back the same way. `in` and
// `out` may be the same block.
int aes_encrypt_block(AesContext* ctx, const uint8_t* in, uint8_t* out);
int aes_decrypt_block(AesContext* ctx, const uint8_t* in, uint8_t* out);

// One implementation of Cipher and InvCipher over an expanded key, for
// `blocks` consecutive 16-byte blocks (ECB). `in` and `out` are the same
// memory or do not overlap.
struct AesCipher {
  const char* name;
  void (*encrypt_blocks)(const AesContext* ctx, const uint8_t* in, uint8_t* out, size_t blocks);
  void (*decrypt_blocks)(const AesContext* ctx, const uint8_t* in, uint8_t* out, size_t blocks);
};

// The byte-wise table implementation, which runs on every processor.
const AesCipher* aes_portable_cipher();
// The one built on the processor's AES instructions; null when the
// processor has none.
const AesCipher* aes_processor_cipher();
// The implementation every call above and the body cipher use: the
// processor's when it has AES instructions, else the portable one. It is
// chosen once, when the library is loaded.
const AesCipher* aes_cipher();

#endif  // ZELANI_NET_AES_H_
