/*
 * Encrypts and decrypts frame bodies with AES in blocks of 16 bytes. The functions ending in _with
 * do the work with the cipher they are given, and the shorter names pass them aes_cipher(). Where
 * a new buffer is returned, a failure after the null checks leaves the output null and its length
 * 0.
 */
#include "net/frame_cipher.h"

#include <string.h>

#include "net/net_errors.h"
#include "net/slab_allocator.h"

int frame_encrypt_into_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                            const uint8_t* key, uint8_t* out) {
  if (!cipher || !data || !key || !out) return ERR_FAILED;
  AesContext ctx;
  aes_init(&ctx, kFrameKeySize, key);
  // Whole blocks go straight from the input; what is left is padded in a block of its own. 20
  // bytes split into 16 and 4, followed by 12 bytes of value 12; 32 bytes leave nothing over, so
  // the last block is 16 bytes of value 16.
  const uint32_t whole = length / 16 * 16;
  cipher->encrypt_blocks(&ctx, data, out, whole / 16);
  uint8_t last[16];
  const uint32_t rest = length - whole;
  memcpy(last, data + whole, rest);
  memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
  cipher->encrypt_blocks(&ctx, last, out + whole, 1);
  return 0;
}

int frame_encrypt_into(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t* out) {
  return frame_encrypt_into_with(aes_cipher(), data, length, key, out);
}

int frame_encrypt_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                       const uint8_t* key, uint8_t** out, uint32_t* out_length) {
  if (!cipher || !data || !key || !out || !out_length) return ERR_FAILED;
  *out = nullptr;
  *out_length = 0;
  // A longer input would wrap the 32-bit size: 4294967280 bytes would need 4294967296, which
  // becomes 0.
  if (length > UINT32_MAX - 16) return ERR_INVALID_ARG;
  const uint32_t size = frame_encrypted_size(length);
  void* block = nullptr;
  if (sd_malloc(size, &block) != 0) return ERR_NO_ROOM;
  uint8_t* buffer = static_cast<uint8_t*>(block);
  // The result can be ignored: its one failure is a null pointer, ruled out above.
  frame_encrypt_into_with(cipher, data, length, key, buffer);
  *out = buffer;
  *out_length = size;
  return 0;
}

int frame_encrypt(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t** out,
                  uint32_t* out_length) {
  return frame_encrypt_with(aes_cipher(), data, length, key, out, out_length);
}

int frame_decrypt_with(const AesCipher* cipher, const uint8_t* data, uint32_t length,
                       const uint8_t* key, uint8_t** out, uint32_t* out_length) {
  if (!cipher || !data || !key || !out || !out_length) return ERR_FAILED;
  *out = nullptr;
  *out_length = 0;
  if (length == 0 || length % 16 != 0) return kFrameNotWholeBlocks;
  void* block = nullptr;
  if (sd_malloc(length, &block) != 0) return ERR_NO_ROOM;
  uint8_t* work = static_cast<uint8_t*>(block);
  AesContext ctx;
  aes_init(&ctx, kFrameKeySize, key);
  cipher->decrypt_blocks(&ctx, data, work, length / 16);
  const uint8_t pad = work[length - 1];
  // With length 32, a last byte of 12 leaves 20 bytes. The result is 0 both for a count out of
  // range and for a single block that is all padding; either way the call succeeds without a
  // buffer.
  const uint32_t plain = (pad >= 1 && pad <= 16) ? length - pad : 0;
  if (plain == 0) {
    sd_free(work);
    return 0;
  }
  // The caller gets the work buffer itself; the pad bytes behind the
  // plaintext are simply not counted.
  *out = work;
  *out_length = plain;
  return 0;
}

int frame_decrypt(const uint8_t* data, uint32_t length, const uint8_t* key, uint8_t** out,
                  uint32_t* out_length) {
  return frame_decrypt_with(aes_cipher(), data, length, key, out, out_length);
}
