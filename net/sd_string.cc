/*
 * Implements the layer's text, memory and hex helpers on top of the C library, without allocating
 * or keeping state. The searches that take an offset first go through from_offset, and the
 * case-blind calls fold each byte before comparing it. Most other calls leave null pointers and
 * buffer sizes to the caller.
 */
#include "net/sd_string.h"

#include <string.h>

#include "net/net_errors.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

unsigned char fold_ascii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

// No non-zero byte folds to 0 (the highest, 0xDA, gives 0xFA), so a terminator matches only a
// terminator; sd_stristr relies on this to stay inside the text.
unsigned char fold_table(unsigned char c) {
  return ((c >= 'A' && c <= 'Z') || (c >= 0xC1 && c <= 0xDA)) ? c + 0x20 : c;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text from `offset` on, or null when the offset lies outside it.
const char* from_offset(const char* text, int offset) {
  if (text == nullptr || offset < 0) return nullptr;
  // An offset equal to the length passes and points at the terminator: in "abc" offset 3 gives an
  // empty text and offset 4 gives null.
  if (static_cast<size_t>(offset) > strlen(text)) return nullptr;
  return text + offset;
}

}  // namespace

int sd_strncpy(char* dst, const char* src, int n) {
  for (int i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == '\0') break;
  }
  return 0;
}

int sd_strlen(const char* text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

int sd_strncat(char* dst, const char* src, uint32_t n) {
  strncat(dst, src, n);
  return 0;
}

int sd_strcmp(const char* a, const char* b) {
  int c = strcmp(a, b);
  // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int sd_strncmp(const char* a, const char* b, uint32_t n) { return strncmp(a, b, n); }

int sd_stricmp(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    int d = fold_ascii(*x) - fold_ascii(*y);
    // When the folded bytes are equal and *x is 0, both texts ended together, so neither is read
    // past its terminator.
    if (d != 0 || *x == 0) return d;
  }
}

char* sd_strchr(const char* text, int c, int offset) {
  const char* start = from_offset(text, offset);
  return start == nullptr ? nullptr : const_cast<char*>(strchr(start, c));
}

char* sd_strrchr(const char* text, int c) {
  return text == nullptr ? nullptr : const_cast<char*>(strrchr(text, c));
}

char* sd_strstr(const char* text, const char* sub, int offset) {
  const char* start = from_offset(text, offset);
  if (start == nullptr || sub == nullptr) return nullptr;
  return const_cast<char*>(strstr(start, sub));
}

char* sd_stristr(const char* text, const char* sub, int offset) {
  const char* start = from_offset(text, offset);
  if (start == nullptr || sub == nullptr || *start == '\0') return nullptr;
  if (*sub == '\0') return const_cast<char*>(start);
  // Each start is tried afresh: looking for "ab" in "aab", the first try fails at its second byte
  // and the next start matches.
  for (const char* p = start; *p != '\0'; ++p) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(sub);
    while (*y != 0 && fold_table(*x) == fold_table(*y)) {
      ++x;
      ++y;
    }
    if (*y == 0) return const_cast<char*>(p);
  }
  return nullptr;
}

int sd_memset(void* dst, int value, uint32_t length) {
  // The C library wants valid pointers even for zero bytes, so a zero length skips the call;
  // sd_memcpy does the same.
  if (length != 0) memset(dst, value, length);
  return 0;
}

int sd_memcpy(void* dst, const void* src, uint32_t length) {
  if (length != 0) memcpy(dst, src, length);
  return 0;
}

int sd_memmove(void* dst, const void* src, uint32_t length) {
  if (dst != src && length != 0) memmove(dst, src, length);
  return 0;
}

int sd_trim_left(char* text) {
  size_t skip = 0;
  while (is_blank(text[skip])) ++skip;
  // The ranges can overlap, hence memmove, and the + 1 takes the terminator along: "  ab" moves 3
  // bytes.
  if (skip != 0) memmove(text, text + skip, strlen(text + skip) + 1);
  return 0;
}

int sd_trim_right(char* text) {
  // The n > 0 test ends the scan on a text of blanks alone, which becomes empty.
  size_t n = strlen(text);
  while (n > 0 && is_blank(text[n - 1])) --n;
  text[n] = '\0';
  return 0;
}

int sd_byte_to_hex(uint8_t value, char* dst, int size) {
  if (dst == nullptr || size < 3) return ERR_FAILED;
  dst[0] = kHexDigits[value >> 4];
  dst[1] = kHexDigits[value & 15];
  dst[2] = '\0';
  return 0;
}

int sd_hex_encode(const uint8_t* bytes, uint32_t length, char* dst, uint32_t size) {
  if (bytes == nullptr || dst == nullptr) return ERR_INVALID_ARG;
  // Only whole pairs are written: with size 5, two bytes become 4 digits, the fifth byte stays
  // untouched and the result is still 0.
  uint32_t n = length < size / 2 ? length : size / 2;
  for (uint32_t i = 0; i < n; ++i) {
    dst[2 * i] = kHexDigits[bytes[i] >> 4];
    dst[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  return 0;
}

int sd_hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // This is also the value of '0', so a caller that must refuse bad digits has to check them
  // beforehand.
  return 0;
}
