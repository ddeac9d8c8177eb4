// The MD5 message digest (RFC 1321). The message connection derives each
// frame's body key from it; nothing else here depends on its strength.
#ifndef ZELANI_NET_MD5_H_
#define ZELANI_NET_MD5_H_

#include <stdint.h>

constexpr uint32_t kMd5DigestSize = 16;

struct Md5Context {
  uint32_t state[4];   // the chaining words A, B, C, D
  uint32_t count[2];   // the message length in bits, low half first
  uint8_t buffer[64];  // input not yet compressed
};

// RFC 1321 MD5Init, MD5Update and MD5Final. md5_final leaves the context
// initialised again, ready for the next digest. -1 for a null pointer
// (data may be null when length is 0).
int md5_init(Md5Context* ctx);
int md5_update(Md5Context* ctx, const uint8_t* data, uint32_t length);
int md5_final(Md5Context* ctx, uint8_t* digest);
// The compression of one 64-byte block into the four chaining words.
int md5_transform(uint32_t* state, const uint8_t* block);

#endif  // ZELANI_NET_MD5_H_
