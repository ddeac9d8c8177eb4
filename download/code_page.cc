#include "download/code_page.h"

#include <string.h>

#include <string>

#include "platform/os_codepage.h"

namespace {

// Well-formed UTF-8 of up to four bytes per character.
bool is_valid_utf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (extra > n - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

int cp_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* room) {
  if (text == nullptr || length == 0 || room == nullptr) return -1;
  if (out == nullptr || strnlen(text, length + 1) != length) return -1;
  uint32_t units = *room;
  memset(out, 0, units * sizeof(char16_t));
  std::string bytes(text, length);
  std::u16string wide = is_valid_utf8(reinterpret_cast<const unsigned char*>(text), length)
                            ? os_utf8_to_utf16(bytes)
                            : os_ansi_to_utf16(bytes);
  if (wide.size() >= units) {
    *room = 0;
    return -1;
  }
  memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  *room = static_cast<uint32_t>(wide.size());
  return 0;
}
