// The body cipher of the message connection: AES-128 in ECB mode, with 1
// to 16 pad bytes each equal to the pad count. The key comes with every
// call and is kept nowhere.
#ifndef ZELANI_NET_FRAME_CIPHER_H_
#define ZELANI_NET_FRAME_CIPHER_H_

#include <stdint.h>

#include "net/aes.h"

constexpr uint32_t kFrameKeySize = 16;

// frame_decrypt's answer to a length that is not a positive multiple of 16.
constexpr int kFrameNotWholeBlocks = -2;

// The encrypted length of `length` plaintext bytes: the next multiple of 16
// above it (a whole block of padding when it is already a multiple).
inline uint32_t frame_encrypted_size(uint32_t length) { return (length / 16 + 1) * 16; }

// Encrypts into `out`, which holds frame_encrypted_size(length) bytes.
// -1 for a null data, key or out.
int frame_encrypt_into(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t* out);

// Encrypts into a new buffer of frame_encrypted_size(length) bytes, which
// the caller releases with sd_free(). 0, -1 for null data, or 1025 when no
// memory is left.
int frame_encrypt(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t** out,
                  uint32_t* out_length);

// Decrypts into a new buffer (released with sd_free()). The last plaintext
// byte is the pad count: 1 to 16 removes that many bytes; 0 or anything
// above 16 leaves nothing, so the output length is 0 (and *out null). The
// other pad bytes are not compared, and a wrong key is not detected.
// 0, -1 for null data, -2 when the length is not a positive multiple of
// 16 (nothing is read), or 1025 when no memory is left.
int frame_decrypt(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t** out,
                  uint32_t* out_length);

// The three above with a given block cipher implementation (aes.h) rather
// than aes_cipher(), which they use.
int frame_encrypt_into_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                            const uint8_t* key, uint8_t* out);
int frame_encrypt_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                       const uint8_t* key, uint8_t** out, uint32_t* out_length);
int frame_decrypt_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                       const uint8_t* key, uint8_t** out, uint32_t* out_length);

#endif  // ZELANI_NET_FRAME_CIPHER_H_
