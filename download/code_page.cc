#include "download/code_page.h"

#include <iconv.h>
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

namespace {

int convert(const char* from, const char* to, const char* text, int length, char* out,
            int* size) {
  if (text == nullptr || size == nullptr || length < 0) return -1;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  std::string result(static_cast<size_t>(length) * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  size_t in_left = static_cast<size_t>(length);
  char* o = &result[0];
  size_t o_left = result.size();
  size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return -1;
  int written = static_cast<int>(result.size() - o_left);
  int multi = 0;
  for (int i = 0; i < length; ++i) {
    if (static_cast<uint8_t>(text[i]) >= 0x80) ++multi;
  }
  if (out == nullptr) {
    *size = written;
    return multi;
  }
  if (written >= *size) return -1;
  memset(out, 0, static_cast<size_t>(*size));
  memcpy(out, result.data(), static_cast<size_t>(written));
  *size = written;
  return multi;
}

}  // namespace

int cp_gbk_to_utf8(const char* text, int length, char* out, int* size) {
  return convert("GBK", "UTF-8", text, length, out, size);
}
int cp_big5_to_utf8(const char* text, int length, char* out, int* size) {
  return convert("BIG5", "UTF-8", text, length, out, size);
}
int cp_utf8_to_gbk(const char* text, int length, char* out, int* size) {
  return convert("UTF-8", "GBK", text, length, out, size);
}
int cp_detect_encoding(const char* text) {
  if (text == nullptr) return 0;
  int length = static_cast<int>(strlen(text));
  bool ascii = true;
  for (int i = 0; i < length; ++i) ascii = ascii && static_cast<uint8_t>(text[i]) < 0x80;
  if (ascii) return 0;
  if (os_is_utf8(text, static_cast<size_t>(length))) return 2;
  int size = 0;
  if (cp_gbk_to_utf8(text, length, nullptr, &size) >= 0) return 1;
  if (cp_big5_to_utf8(text, length, nullptr, &size) >= 0) return 3;
  return 0;
}
