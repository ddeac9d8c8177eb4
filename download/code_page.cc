#include "download/code_page.h"

#include <string.h>

#include <string>

#include "platform/os_codepage.h"

int cp_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* room) {
  if (text == nullptr || length == 0 || room == nullptr) return -1;
  if (out == nullptr || strnlen(text, length + 1) != length) return -1;
  uint32_t units = *room;
  memset(out, 0, units * sizeof(char16_t));
  std::string bytes(text, length);
  std::u16string wide = os_is_utf8(text, length)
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
