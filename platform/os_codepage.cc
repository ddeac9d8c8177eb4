#include "platform/os_codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace {

// How many bytes a substitution passes over: one unit of the input, or one
// whole character where the input is well formed but the target cannot
// hold it.
using SkipStep = size_t (*)(const char* p, size_t left);
size_t OneByte(const char*, size_t) { return 1; }
size_t Utf16Unit(const char* p, size_t left);
size_t Utf8Character(const char* p, size_t left);

// One converter per direction and thread: iconv descriptors carry state and
// opening one costs far more than a short conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in[0, len) and appends to *out. On a sequence that cannot be
  // decoded or that the target cannot hold, appends `substitute` and skips
  // what `step` says.
  template <typename Out>
  void Run(const char* in, size_t len, SkipStep step, const Out& substitute, Out* out) {
    using Unit = typename Out::value_type;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[1024];
    char* src = const_cast<char*>(in);
    size_t left = len;
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof(buf);
      size_t rc = iconv(cd_, &src, &left, &dst, &room);
      int err = rc == static_cast<size_t>(-1) ? errno : 0;
      out->append(reinterpret_cast<const Unit*>(buf), (dst - buf) / sizeof(Unit));
      if (err == EILSEQ || err == EINVAL) {
        size_t skip = step(src, left);
        if (skip > left) skip = left;
        src += skip;
        left -= skip;
        out->append(substitute);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      } else if (err != 0 && err != E2BIG) {
        return;
      }
    }
  }

 private:
  iconv_t cd_;
};

// A UTF-16LE unit, or a whole surrogate pair.
size_t Utf16Unit(const char* p, size_t left) {
  if (left < 4) return 2;
  auto at = [p](int i) { return static_cast<unsigned char>(p[i]); };
  unsigned hi = at(0) | at(1) << 8;
  unsigned lo = at(2) | at(3) << 8;
  return hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000 ? 4 : 2;
}

// The length of the well-formed sequence at s[0, left) with *well_formed
// true; else, with it false, the length of the sequence's maximal subpart:
// the longest start of a well-formed sequence, or the one byte that starts
// none.
size_t Utf8Sequence(const unsigned char* s, size_t left, bool* well_formed) {
  const unsigned char lead = s[0];
  const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  *well_formed = false;
  if (n == 0) return 1;
  // The second byte's range shuts out overlong forms, surrogates and code
  // points beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (size_t k = 1; k < n; ++k) {
    if (k >= left || s[k] < low || s[k] > high) return k;
    low = 0x80;
    high = 0xBF;
  }
  *well_formed = true;
  return n;
}

// A well-formed UTF-8 character the target cannot hold goes whole, as one
// substitute; a byte that is not UTF-8 goes alone, one substitute each, as
// it would through UTF-16 (one U+FFFD each, which the target cannot hold).
size_t Utf8Character(const char* p, size_t left) {
  bool well_formed;
  const size_t n = Utf8Sequence(reinterpret_cast<const unsigned char*>(p), left, &well_formed);
  return well_formed ? n : 1;
}

size_t Utf16Length(const std::u16string& text) {
  size_t n = 0;
  while (n < text.size() && text[n] != 0) ++n;
  return n;
}

}  // namespace

std::u16string os_ansi_to_utf16(const std::string& ansi) {
  thread_local Converter conv("UTF-16LE", "CP936");
  std::u16string out;
  conv.Run(ansi.c_str(), strlen(ansi.c_str()), OneByte, std::u16string(u"?"), &out);
  return out;
}

std::string os_ansi_to_utf8(const std::string& ansi) {
  thread_local Converter conv("UTF-8", "CP936");
  std::string out;
  conv.Run(ansi.c_str(), strlen(ansi.c_str()), OneByte, std::string("?"), &out);
  return out;
}

std::u16string os_utf8_to_utf16(const std::string& utf8) {
  thread_local Converter conv("UTF-16LE", "UTF-8");
  std::u16string out;
  conv.Run(utf8.c_str(), strlen(utf8.c_str()), OneByte, std::u16string(u"\uFFFD"), &out);
  return out;
}

std::string os_utf16_to_utf8(const std::u16string& text) {
  thread_local Converter conv("UTF-8", "UTF-16LE");
  std::string out;
  conv.Run(reinterpret_cast<const char*>(text.data()), Utf16Length(text) * 2, Utf16Unit,
           std::string("\xEF\xBF\xBD"), &out);
  return out;
}

std::string os_utf16_to_ansi(const std::u16string& text) {
  thread_local Converter conv("CP936", "UTF-16LE");
  std::string out;
  conv.Run(reinterpret_cast<const char*>(text.data()), Utf16Length(text) * 2, Utf16Unit,
           std::string("?"), &out);
  return out;
}

std::string os_utf8_to_ansi(const std::string& utf8) {
  thread_local Converter conv("CP936", "UTF-8");
  std::string out;
  conv.Run(utf8.c_str(), strlen(utf8.c_str()), Utf8Character, std::string("?"), &out);
  return out;
}

bool os_is_utf8(const char* text, size_t length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  bool well_formed = true;
  for (size_t i = 0; i < length && well_formed;) i += Utf8Sequence(s + i, length - i, &well_formed);
  return well_formed;
}

bool os_utf8_repair(std::string* text) {
  if (os_is_utf8(text->data(), text->size())) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text->data());
  std::string out;
  out.reserve(text->size() + 8);
  bool well_formed;
  for (size_t i = 0; i < text->size();) {
    const size_t n = Utf8Sequence(s + i, text->size() - i, &well_formed);
    if (well_formed) {
      out.append(text->data() + i, n);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  text->swap(out);
  return true;
}
