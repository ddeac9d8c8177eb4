// The path conversion of the platform file functions: every path reaches
// the system as UTF-16.
#include "download/code_page.h"

#include <string.h>

#include "platform/os_codepage.h"

namespace {

int convert(const char* text, uint32_t length, char16_t* out, uint32_t* room) {
  // File names here are UTF-8. A two-byte UTF-8 character reads as a GBK
  // pair as well ("é" is GBK 0xC3A9), so well-formed UTF-8 is taken as
  // UTF-8 before any guess; only other bytes are detected.
  if (os_is_utf8(text, length)) return utf8_text_to_utf16(text, length, out, room);
  int encoding = cp_detect_encoding(text);
  if (encoding == kCpGbk && cp_is_utf8(text, length) == 1) encoding = kCpUtf8;
  switch (encoding) {
    case kCpGbk:
      return cp_gbk_to_utf16(text, length, out, room);
    case kCpBig5:
      return cp_big5_to_utf16(text, length, out, room);
    default:
      return utf8_text_to_utf16(text, length, out, room);
  }
}

}  // namespace

int cp_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* room) {
  if (room == nullptr) return -1;
  if (text == nullptr || out == nullptr || length == 0 ||
      strnlen(text, static_cast<size_t>(length) + 1) != length) {
    *room = 0;
    return -1;
  }
  const uint32_t units = *room;
  int rc = convert(text, length, out, room);
  // A path that does not convert leaves no part of itself behind.
  if (rc != 0) memset(out, 0, units * sizeof(char16_t));
  return rc;
}
