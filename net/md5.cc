/*
 * Computes MD5 digests piece by piece. md5_init sets the start state, md5_update may be called any
 * number of times and runs md5_transform on each full 64-byte block, and md5_final pads, writes
 * the digest and starts the context over. Between calls the context holds the four state words,
 * the message length in bits and the bytes of an unfinished block.
 */
#include "net/md5.h"

#include <string.h>

#include "net/net_errors.h"

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|).
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation counts, four per round.
const uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// One 0x80 byte, the rest zero. The longest padding md5_final takes is 64 bytes, for an index of
// 56.
const uint8_t kPadding[64] = {0x80};

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the table holds 4 to 23.
uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_le32(const uint8_t* p) {
  // Built from single bytes, so neither the alignment of `p` nor the machine's byte order matters.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

int md5_init(Md5Context* ctx) {
  if (!ctx) return ERR_FAILED;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = ctx->count[1] = 0;
  memset(ctx->buffer, 0, sizeof(ctx->buffer));
  return 0;
}

int md5_transform(uint32_t* state, const uint8_t* block) {
  if (!state || !block) return ERR_FAILED;
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    // Each round uses all 16 words once in its own order; round 1 begins with word (5 * 16 + 1) %
    // 16 = 1.
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const uint32_t next = b + rotl(a + f + x[k] + kSine[i], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  return 0;
}

int md5_update(Md5Context* ctx, const uint8_t* data, uint32_t length) {
  if (!ctx || (!data && length != 0)) return ERR_FAILED;
  uint32_t index = (ctx->count[0] >> 3) & 0x3f;
  const uint32_t bits = length << 3;
  ctx->count[0] += bits;
  // An unsigned sum smaller than what was added has wrapped, so a carry goes to the high word.
  if (ctx->count[0] < bits) ctx->count[1]++;
  // Adds the three bits that the shift by 3 pushed out: 0x20000000 bytes give 0 low bits and 1
  // here.
  ctx->count[1] += length >> 29;

  uint32_t i = 0;
  const uint32_t part = 64 - index;
  if (length >= part) {
    memcpy(ctx->buffer + index, data, part);
    md5_transform(ctx->state, ctx->buffer);
    // With index 60 and length 100, 4 bytes complete the buffer, one block is taken from offset 4,
    // and the 32 bytes from offset 68 are kept below.
    for (i = part; i + 63 < length; i += 64) md5_transform(ctx->state, data + i);
    index = 0;
  }
  if (length > i) memcpy(ctx->buffer + index, data + i, length - i);
  return 0;
}

int md5_final(Md5Context* ctx, uint8_t* digest) {
  if (!ctx || !digest) return ERR_FAILED;
  uint8_t bits[8];
  // Saved before padding, because md5_update counts the padding as well.
  store_le32(bits, ctx->count[0]);
  store_le32(bits + 4, ctx->count[1]);
  const uint32_t index = (ctx->count[0] >> 3) & 0x3f;
  // Pads to 56 modulo 64, leaving 8 bytes for the length, and always by at least one byte: index
  // 55 takes 1, index 56 takes 64.
  const uint32_t pad = index < 56 ? 56 - index : 120 - index;
  md5_update(ctx, kPadding, pad);
  md5_update(ctx, bits, 8);
  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
  return md5_init(ctx);
}
