/*
 * Percent-encodes and decodes URL text into a buffer of the caller. Both decoders share one
 * single-pass loop and differ only in which escapes they leave alone. When space runs out,
 * decoding stops with a shortened, terminated text, while encoding fails.
 */
#include "download/url_escape.h"

#include <string.h>

#include "net/sd_string.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decides on the decoded byte, so "%2F" stays as written when reserved characters are kept.
bool keeps_escape(uint8_t c, bool keep_reserved) {
  if (!keep_reserved) return false;
  return url_is_reserved_char(c) || c <= 0x20 || c == 0x7F;
}

int unescape(const char* text, char* out, uint32_t out_size, bool keep_reserved) {
  if (text == nullptr || out == nullptr || out_size == 0) return -1;
  memset(out, 0, out_size);
  uint32_t w = 0;
  int decoded = 0;
  for (const char* p = text; *p != '\0' && w + 1 < out_size;) {
    // The tests run left to right, so a "%" at the very end stops at the NUL. Decoded bytes are
    // not looked at again: "%2541" becomes "%41", not "A".
    if (p[0] == '%' && is_hex(p[1]) && is_hex(p[2])) {
      uint8_t value = static_cast<uint8_t>(sd_hex_digit_value(p[1]) * 16 + sd_hex_digit_value(p[2]));
      if (keeps_escape(value, keep_reserved)) {
        // A kept escape goes in whole or ends the output, never as a part of one.
        if (w + 3 >= out_size) break;
        memcpy(out + w, p, 3);
        w += 3;
      } else {
        out[w++] = static_cast<char>(value);
        ++decoded;
      }
      p += 3;
      continue;
    }
    out[w++] = *p++;
  }
  out[out_size - 1] = '\0';
  return decoded;
}

}  // namespace

int url_is_escaped_char(uint8_t c) {
  if (c <= 0x20 || c >= 0x7F) return 1;
  return strchr("\"#%<>[\\]^`{|}~", c) != nullptr ? 1 : 0;
}

int url_is_reserved_char(uint8_t c) {
  // strchr also finds the terminator, so a zero byte has to be ruled out first.
  return c != 0 && strchr("$&+,/:;=?@", c) != nullptr ? 1 : 0;
}

int url_escape(const char* text, char* out, uint32_t out_size) {
  if (text == nullptr || out == nullptr) return -1;
  uint32_t length = static_cast<uint32_t>(strlen(text));
  if (out_size < length || out_size == 0) return -1;
  memset(out, 0, out_size);
  uint32_t w = 0;
  int escaped = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    uint8_t c = static_cast<uint8_t>(*p);
    bool kept = c == '%' && is_hex(p[1]) && is_hex(p[2]);
    if (kept || !url_is_escaped_char(c)) {
      if (w + 1 >= out_size) return -1;
      out[w++] = *p;
      continue;
    }
    // An escape that does not fit fails the call rather than leaving a
    // shortened path that names another file.
    if (w + 3 >= out_size) return -1;
    out[w++] = '%';
    out[w++] = kHexDigits[c >> 4];
    out[w++] = kHexDigits[c & 0x0F];
    ++escaped;
  }
  return escaped;
}

int url_unescape(const char* text, char* out, uint32_t out_size) {
  return unescape(text, out, out_size, false);
}

int url_unescape_keep_reserved(const char* text, char* out, uint32_t out_size) {
  return unescape(text, out, out_size, true);
}
