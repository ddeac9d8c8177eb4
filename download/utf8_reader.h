// Reading and writing one UTF-8 character, shared by the code-page
// converters and the detector. Only well-formed sequences are read: an
// overlong form or a surrogate must not become another character (C0 AF is
// not "/").
#ifndef ZELANI_DOWNLOAD_UTF8_READER_H_
#define ZELANI_DOWNLOAD_UTF8_READER_H_

#include <stdint.h>

inline bool utf8_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The bytes of the character at p (1 to 4, at most `left`) and its code
// point in *code_point, or 0 for a malformed or cut sequence.
inline uint32_t utf8_read_char(const uint8_t* p, uint32_t left, uint32_t* code_point) {
  if (left == 0) return 0;
  uint8_t b0 = p[0];
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  }
  uint32_t length;
  uint32_t value;
  uint32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
    minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (uint32_t i = 1; i < length; ++i) {
    if (!utf8_is_continuation(p[i])) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// The bytes that a code point of at most U+FFFF takes in UTF-8.
inline uint32_t utf8_char_length(uint32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : 3;
}

// Writes a code point of at most U+FFFF; the caller has checked the room.
inline uint32_t utf8_write_char(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code_point >> 12));
  out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 3;
}

#endif  // ZELANI_DOWNLOAD_UTF8_READER_H_
