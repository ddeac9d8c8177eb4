/*
 * Converts numbers to text and back, and builds a bounded printf subset on top. The 32-bit and
 * signed converters all end in sd_u64_to_text, which sets the truncation rule. The formatter lets
 * them write straight into its output and then measures what they left to find where to continue.
 */
#include "net/sd_format.h"

#include <stdlib.h>
#include <string.h>

#include "net/net_errors.h"
#include "net/sd_string.h"

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Differs from 0 and from the converters' error code, so it can mark a "%" that matched nothing.
constexpr int kNoConversion = -0x7FFFFFFF;

}  // namespace

int sd_u64_to_text(uint64_t value, char* dst, uint32_t size, uint32_t base) {
  if (base < 1 || base > 16) return ERR_INVALID_ARG;
  if (size == 0) return 0;
  if (dst == nullptr) return ERR_INVALID_ARG;
  // Zero needs its own case because the digit loop would produce nothing for it.
  if (value == 0) {
    if (size >= 2) {
      dst[0] = '0';
      dst[1] = '\0';
    } else {
      dst[0] = '\0';
    }
    return 0;
  }
  uint32_t n = 0;
  // Digits come out lowest first and are reversed below: 12345 in base 10 with size 4 collects 5,
  // 4, 3 and gives "345". The size limit also ends the loop for base 1, where division never
  // lowers the value.
  while (value != 0 && n < size - 1) {
    dst[n++] = kDigits[value % base];
    value /= base;
  }
  for (uint32_t i = 0; i < n / 2; ++i) {
    char t = dst[i];
    dst[i] = dst[n - 1 - i];
    dst[n - 1 - i] = t;
  }
  dst[n] = '\0';
  return 0;
}

int sd_i64_to_text(int64_t value, char* dst, uint32_t size, uint32_t base) {
  if (value >= 0) return sd_u64_to_text(static_cast<uint64_t>(value), dst, size, base);
  if (base < 1 || base > 16) return ERR_INVALID_ARG;
  // A sign, one digit and the terminator need 3 bytes.
  if (size < 3) {
    if (size != 0 && dst != nullptr) memset(dst, 0, size);
    return 0;
  }
  dst[0] = '-';
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude has no
  // signed form. -12345 with size 4 gives "-45".
  return sd_u64_to_text(0 - static_cast<uint64_t>(value), dst + 1, size - 1, base);
}

int sd_u32_to_text(uint32_t value, char* dst, uint32_t size, uint32_t base) {
  return sd_u64_to_text(value, dst, size, base);
}

int sd_i32_to_text(int32_t value, char* dst, uint32_t size, uint32_t base) {
  return sd_i64_to_text(value, dst, size, base);
}

int sd_vsnprintf(char* dst, uint32_t size, const char* format, va_list values) {
  if (size == 0 || dst == nullptr) return 0;
  dst[size - 1] = '\0';
  uint32_t count = 0;
  const char* f = format;
  // The last byte is reserved for the terminator, so room is at least 2 inside the loop. With size
  // 8, "id=%u" and 12345678 leave room 5 after "id=", and the result is "id=5678".
  while (count < size - 1 && *f != '\0') {
    if (*f != '%') {
      dst[count++] = *f++;
      continue;
    }
    const char* conv = f + 1;
    uint32_t room = size - count;
    int rc = kNoConversion;
    const char* after = conv;
    switch (*conv) {
      case 'x':
      case 'X':
        rc = sd_u32_to_text(va_arg(values, unsigned), dst + count, room, 16);
        after = conv + 1;
        break;
      case 'd':
        rc = sd_i32_to_text(va_arg(values, int), dst + count, room, 10);
        after = conv + 1;
        break;
      case 'u':
        rc = sd_u32_to_text(va_arg(values, unsigned), dst + count, room, 10);
        after = conv + 1;
        break;
      case 's': {
        const char* text = va_arg(values, const char*);
        if (text != nullptr) {
          // The count is advanced by the text's length capped at the same limit, so a long text
          // fills the output exactly and ends the loop.
          uint32_t limit = room - 1;
          sd_strncpy(dst + count, text, static_cast<int>(limit));
          size_t length = strnlen(text, limit);
          count += static_cast<uint32_t>(length);
        }
        f = conv + 1;
        continue;
      }
      case 'l':
        if (conv[1] == 'd') {
          // The argument is fetched as a long to match the caller, then cut to 32 bits: 4294967297
          // prints as 1 where long has 64 bits.
          rc = sd_i32_to_text(static_cast<int32_t>(va_arg(values, long)), dst + count, room, 10);
          after = conv + 2;
        } else if (conv[1] == 'u') {
          rc = sd_u32_to_text(static_cast<uint32_t>(va_arg(values, unsigned long)), dst + count, room, 10);
          after = conv + 2;
        } else if (conv[1] == 'l' && conv[2] == 'd') {
          rc = sd_i64_to_text(va_arg(values, long long), dst + count, room, 10);
          after = conv + 3;
        } else if (conv[1] == 'l' && conv[2] == 'u') {
          rc = sd_u64_to_text(va_arg(values, unsigned long long), dst + count, room, 10);
          after = conv + 3;
        }
        break;
      // Widths and flags end here too: "%5d" writes "%5d" and takes no argument, so a later
      // conversion would receive the one meant for it.
      default:
        break;
    }
    if (rc == kNoConversion) {
      // Not a conversion: the "%" is plain text and the next byte is read
      // afresh, so that it may start a conversion itself.
      dst[count++] = '%';
      f = conv;
      continue;
    }
    if (rc != 0) return rc;
    // A negative number with only 2 bytes of room leaves an empty text, so nothing is added and
    // formatting goes on.
    count += static_cast<uint32_t>(strlen(dst + count));
    f = after;
  }
  dst[count] = '\0';
  return static_cast<int>(count);
}

int sd_snprintf(char* dst, uint32_t size, const char* format, ...) {
  va_list values;
  va_start(values, format);
  int n = sd_vsnprintf(dst, size, format, values);
  va_end(values);
  return n;
}

int sd_str_to_u64(const char* text, uint32_t length, uint64_t* out) {
  if (text == nullptr || length == 0 || out == nullptr) return ERR_INVALID_ARG;
  // Bytes after "-1" are not examined.
  if (text[0] == '-' && text[1] == '1') {
    *out = 0xFFFFFFFFu;
    return 0;
  }
  uint64_t value = 0;
  // length must cover digits only, since a terminator inside it is rejected. "42" goes 4, then 4 *
  // 10 + 2. *out is written only on success.
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return ERR_INVALID_ARG;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *out = value;
  return 0;
}

int sd_atoi(const char* text) { return text == nullptr ? 0 : atoi(text); }
