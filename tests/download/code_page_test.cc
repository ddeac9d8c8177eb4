#include "download/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "download/code_page_table.h"
#include "net/sd_file.h"

namespace {

// The C library's own reading of one two-byte code, or 0xFFFF when its
// converter refuses the code.
class LiveConverter {
 public:
  explicit LiveConverter(const char* charset) : cd_(iconv_open("UTF-32LE", charset)) {}
  ~LiveConverter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  uint32_t Convert(uint32_t code) {
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    uint32_t out[4] = {};
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t in_left = 2;
    size_t out_left = sizeof(out);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
    if (rc == static_cast<size_t>(-1) || in_left != 0 || out_left != sizeof(out) - 4) return 0xFFFF;
    return out[0];
  }

 private:
  iconv_t cd_;
};

const uint32_t kNoBig5[] = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xC7FD, 0xC7FE};

bool IsNoBig5(uint32_t code) {
  for (uint32_t c : kNoBig5) {
    if (c == code) return true;
  }
  return false;
}

TEST(CodePageTable, Fingerprint) {
  const uint16_t* list = kCodePageTable + kGbkLeadListOffset;
  EXPECT_EQ(list[0], 0xA1A1);
  EXPECT_EQ(list[kGbkLeadListCount - 1], 0xA9EF);
  for (uint32_t i = 1; i < kGbkLeadListCount; ++i) EXPECT_LT(list[i - 1], list[i]);

  const struct {
    uint32_t offset;
    uint32_t count;
    uint32_t characters;
  } kParts[] = {{kGbkTableOffset, kGbkTableCount, 21791},
                {kBig5TableOffset, kBig5TableCount, 13703}};
  for (const auto& part : kParts) {
    std::set<uint16_t> seen;
    uint32_t characters = 0;
    uint16_t largest = 0;
    for (uint32_t i = 0; i < part.count; ++i) {
      uint16_t v = kCodePageTable[part.offset + i];
      if (v == kCpNoChar) continue;
      ++characters;
      largest = std::max(largest, v);
      EXPECT_TRUE(seen.insert(v).second) << "code point " << v << " twice";
    }
    EXPECT_EQ(characters, part.characters);
    EXPECT_EQ(largest, 0xFFE5);
  }
  // The codes without a character are exactly these.
  for (int i = 0; i < static_cast<int>(kGbkTableCount); ++i) {
    int code = cp_gbk_code(i);
    bool empty = kCodePageTable[kGbkTableOffset + i] == kCpNoChar;
    EXPECT_EQ(empty, code >= 0xD7FA && code <= 0xD7FE) << std::hex << code;
  }
  for (int i = 0; i < static_cast<int>(kBig5TableCount); ++i) {
    int code = cp_big5_code(i);
    bool empty = kCodePageTable[kBig5TableOffset + i] == kCpNoChar;
    EXPECT_EQ(empty, IsNoBig5(static_cast<uint32_t>(code))) << std::hex << code;
  }

  EXPECT_EQ(cp_gbk_char(0xB0A1), 0x554A);
  EXPECT_EQ(cp_gbk_char(0x8140), 0x4E02);
  EXPECT_EQ(cp_gbk_char(0xD7FA), kCpNoChar);
  EXPECT_EQ(cp_big5_char(0xA440), 0x4E00);
  EXPECT_EQ(cp_big5_char(0xA140), 0x3000);
  EXPECT_EQ(cp_big5_valid(0xA4A1), 1);
}

// Every two-byte code against the converters of the C library.
TEST(CodePageTable, MatchesLiveConverters) {
  LiveConverter gbk("GBK");
  LiveConverter big5("BIG5");
  ASSERT_TRUE(gbk.ok());
  ASSERT_TRUE(big5.ok());
  for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
    for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
      uint32_t code = (lead << 8) | trail;
      uint32_t live = gbk.Convert(code);
      EXPECT_EQ(cp_gbk_char(code), live) << std::hex << code;
      if (cp_gbk_index(code) >= 0) {
        EXPECT_EQ(cp_gbk_valid(code), 1) << std::hex << code;
      } else {
        EXPECT_EQ(live, 0xFFFFu) << std::hex << code;
      }
      uint32_t live5 = big5.Convert(code);
      if (cp_big5_valid(code)) {
        EXPECT_EQ(cp_big5_char(code), IsNoBig5(code) ? 0xFFFFu : live5) << std::hex << code;
      } else {
        EXPECT_EQ(cp_big5_char(code), kCpNoChar);
      }
    }
  }
}

TEST(CodePageIndex, BoundariesAndRoundTrips) {
  const struct {
    uint32_t code;
    int index;
  } kGbk[] = {
      {0x8140, 0},     {0xA0FE, 6079},  {0xA1A1, 6080}, {0xA9EF, 6947},
      {0xAA40, 6948},  {0xAFA0, 7523},  {0xB040, 7524}, {0xF7FE, 21203},
      {0xF840, 21204}, {0xFE4F, 21795}, {0x817E, 62},   {0x8180, 63},
  };
  for (const auto& c : kGbk) {
    EXPECT_EQ(cp_gbk_index(c.code), c.index) << std::hex << c.code;
    EXPECT_EQ(cp_gbk_code(c.index), static_cast<int>(c.code)) << c.index;
    EXPECT_EQ(cp_gbk_valid(c.code), 1);
  }
  const struct {
    uint32_t code;
    int index;
  } kBig5[] = {
      {0xA140, 0}, {0xA3BF, 407}, {0xA440, 408}, {0xC7FE, 6059}, {0xC940, 6060}, {0xF9D5, 13711},
  };
  for (const auto& c : kBig5) {
    EXPECT_EQ(cp_big5_index(c.code), c.index) << std::hex << c.code;
    EXPECT_EQ(cp_big5_code(c.index), static_cast<int>(c.code)) << c.index;
    EXPECT_EQ(cp_big5_valid(c.code), 1);
  }
  for (uint32_t code : {0xAFA1u, 0xAFFEu, 0x817Fu, 0xA140u, 0xA2ABu, 0xFE50u, 0x8000u, 0x4141u}) {
    EXPECT_EQ(cp_gbk_valid(code), 0) << std::hex << code;
  }
  for (uint32_t code : {0xA3C0u, 0xA3FEu, 0xC840u, 0xC900u, 0xF9D6u, 0xA17Fu, 0xA1A0u, 0x817Fu}) {
    EXPECT_EQ(cp_big5_valid(code), 0) << std::hex << code;
  }
  EXPECT_EQ(cp_gbk_code(21796), -1);
  EXPECT_EQ(cp_gbk_code(-1), -1);
  EXPECT_EQ(cp_big5_code(13712), -1);
  for (int i = 0; i < static_cast<int>(kGbkTableCount); ++i) {
    ASSERT_EQ(cp_gbk_index(static_cast<uint32_t>(cp_gbk_code(i))), i);
  }
  for (int i = 0; i < static_cast<int>(kBig5TableCount); ++i) {
    ASSERT_EQ(cp_big5_index(static_cast<uint32_t>(cp_big5_code(i))), i);
  }
  // The code point to GBK lookup finds the one code of each character.
  for (int i = 0; i < static_cast<int>(kGbkTableCount); ++i) {
    uint16_t v = kCodePageTable[kGbkTableOffset + i];
    if (v != kCpNoChar) {
      ASSERT_EQ(cp_unicode_to_gbk(v), cp_gbk_code(i));
    }
  }
  EXPECT_EQ(cp_unicode_to_gbk(0x41), -1);
  EXPECT_EQ(cp_unicode_to_gbk(0x0100), -1);
  EXPECT_EQ(cp_unicode_to_gbk(0x1F600), -1);
}

TEST(CodePageIndex, GbkClasses) {
  const struct {
    uint32_t code;
    int gbk_class;
  } kCases[] = {
      {0xB0A1, 0}, {0xF7FE, 0}, {0xB0A0, 0}, {0x8140, 1}, {0xA0FE, 1}, {0xAA40, 2},   {0xB040, 2},
      {0xFE4F, 2}, {0xA1A1, 3}, {0xA9EF, 3}, {0xA840, 4}, {0xA995, 4}, {0xA996, 255}, {0xA1F0, 255},
  };
  for (const auto& c : kCases) EXPECT_EQ(cp_gbk_class(c.code), c.gbk_class) << std::hex << c.code;
}

enum Converter { kGbkUtf8, kBig5Utf8, kUtf8Gbk, kGbkUtf16, kBig5Utf16, kUtf8Utf16 };

// Runs a converter into a room of `room` elements (-1: count only); the
// output as UTF-8 bytes or as UTF-16 units widened to char32_t.
struct Result {
  int rc;
  int64_t size;
  std::u32string out;
};

Result Convert(Converter which, const std::string& text, int64_t room) {
  Result r{};
  char bytes[64];
  char16_t units[64];
  char* b = room < 0 ? nullptr : bytes;
  char16_t* u = room < 0 ? nullptr : units;
  int isize = static_cast<int>(room);
  uint32_t usize = static_cast<uint32_t>(room < 0 ? 0 : room);
  uint32_t length = static_cast<uint32_t>(text.size());
  bool wide = false;
  switch (which) {
    case kGbkUtf8:
      r.rc = cp_gbk_to_utf8(text.c_str(), length, b, &isize);
      break;
    case kBig5Utf8:
      r.rc = cp_big5_to_utf8(text.c_str(), length, b, &isize);
      break;
    case kUtf8Gbk:
      r.rc = cp_utf8_to_gbk(text.c_str(), length, b, &isize);
      break;
    case kGbkUtf16:
      r.rc = cp_gbk_to_utf16(text.c_str(), length, u, &usize), wide = true;
      break;
    case kBig5Utf16:
      r.rc = cp_big5_to_utf16(text.c_str(), length, u, &usize), wide = true;
      break;
    case kUtf8Utf16:
      r.rc = utf8_text_to_utf16(text.c_str(), length, u, &usize), wide = true;
      break;
  }
  r.size = wide ? usize : isize;
  if (room >= 0 && r.rc == 0) {
    for (int64_t i = 0; i < r.size; ++i) {
      r.out += wide ? static_cast<char32_t>(units[i])
                    : static_cast<char32_t>(static_cast<uint8_t>(bytes[i]));
    }
    // The rest of the room stays zero.
    for (int64_t i = r.size; i < room; ++i) EXPECT_EQ(wide ? units[i] : bytes[i], 0);
  }
  return r;
}

std::u32string Bytes(const std::string& s) {
  std::u32string out;
  for (char c : s) out += static_cast<char32_t>(static_cast<uint8_t>(c));
  return out;
}

TEST(CodePageConvert, Vectors) {
  const struct {
    Converter which;
    std::string in;
    int rc;
    std::u32string out;  // empty for a failure
  } kCases[] = {
      {kGbkUtf8, "a\xB0\xA1z", 0, Bytes("a\xE5\x95\x8Az")},
      {kGbkUtf8, "\xD6\xD0\xCE\xC4", 0, Bytes("\xE4\xB8\xAD\xE6\x96\x87")},
      {kGbkUtf8, "\xA1\xA4", 0, Bytes("\xC2\xB7")},      // U+00B7 in two bytes
      {kGbkUtf8, "ab\x80\xB0", 0, Bytes("ab\x80\xB0")},  // 0x80 and a lone last lead copied
      {kGbkUtf8, "\xAF\xA1", -1, {}},                    // not GBK
      {kGbkUtf8, "\xD7\xFA", -1, {}},                    // GBK without a character
      {kGbkUtf8, "\xB0\x7F", -1, {}},
      {kBig5Utf8, "\xA4\x40\xA1\x40", 0, Bytes("\xE4\xB8\x80\xE3\x80\x80")},
      {kBig5Utf8, "\x90\xA0x", 0, Bytes("\x90\xA0x")},  // no Big5 lead below 0xA1
      {kBig5Utf8, "\xA3\xC0", -1, {}},
      {kBig5Utf8, "\xA1\x5A", -1, {}},  // Big5 without a character
      {kUtf8Gbk, "x\xE5\x95\x8A\xC3\xA9", 0, Bytes("x\xB0\xA1\xA8\xA6")},
      {kUtf8Gbk, "\x80\xC3z", 0, Bytes("\x80\xC3z")},  // no sequence starts: copied
      {kUtf8Gbk, "\xC4\x80", -1, {}},                  // U+0100 has no GBK code
      {kUtf8Gbk, "\xC0\xAF", -1, {}},                  // overlong "/"
      {kUtf8Gbk, "\xE0\x80\xAF", -1, {}},              // overlong "/"
      {kUtf8Gbk, "\xED\xA0\x80", -1, {}},              // a surrogate
      {kUtf8Gbk, "\xF0\x9F\x98\x80", -1, {}},          // beyond U+FFFF
      {kUtf8Gbk, "\xE4\xB8", -1, {}},                  // cut
      {kGbkUtf16, "a\xD6\xD0\xCE\xC4", 0, U"a\u4E2D\u6587"},
      {kGbkUtf16, "\xC8", 0, U"\u00C8"},
      {kBig5Utf16, "\xA4\xA4\xA4\xE5", 0, U"\u4E2D\u6587"},
      {kBig5Utf16, "\xA4\x7F", -1, {}},
      {kUtf8Utf16, "a\xC3\xA9\xE4\xB8\xAD", 0, U"a\u00E9\u4E2D"},
      {kUtf8Utf16, "a\xF0\x9F\x98\x80", 0, U"a\xD83D\xDE00"},
      {kUtf8Utf16, "\xC0\xAF", -1, {}},
      {kUtf8Utf16, "\xED\xA0\x80", -1, {}},
      {kUtf8Utf16, "\xD6\xD0", -1, {}},
      {kUtf8Utf16, "\xF4\x90\x80\x80", -1, {}},  // beyond U+10FFFF
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "converter " << c.which << " input " << testing::PrintToString(c.in));
    Result counted = Convert(c.which, c.in, -1);
    EXPECT_EQ(counted.rc, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(counted.size, 0);
      EXPECT_EQ(Convert(c.which, c.in, 64).rc, -1);
      continue;
    }
    int64_t needed = static_cast<int64_t>(c.out.size());
    EXPECT_EQ(counted.size, needed);
    // Exactly the needed room leaves none for the terminating zero.
    Result exact = Convert(c.which, c.in, needed);
    EXPECT_EQ(exact.rc, -1);
    EXPECT_EQ(exact.size, 0);
    Result fits = Convert(c.which, c.in, needed + 1);
    EXPECT_EQ(fits.rc, 0);
    EXPECT_EQ(fits.size, needed);
    EXPECT_EQ(fits.out, c.out);
  }
}

TEST(CodePageConvert, Arguments) {
  char out[16];
  int size = sizeof(out);
  EXPECT_EQ(cp_gbk_to_utf8("abc", 2, out, &size), -1);  // length other than the text's
  EXPECT_EQ(size, 0);
  size = sizeof(out);
  EXPECT_EQ(cp_gbk_to_utf8(nullptr, 0, out, &size), -1);
  EXPECT_EQ(cp_gbk_to_utf8("a", 1, out, nullptr), -1);
  size = 0;
  EXPECT_EQ(cp_utf8_to_gbk("a", 1, out, &size), -1);
  char16_t wide[4];
  uint32_t units = 0;
  EXPECT_EQ(utf8_text_to_utf16("a", 1, wide, &units), -1);
  size = sizeof(out);
  EXPECT_EQ(cp_big5_to_utf8("", 0, out, &size), 0);
  EXPECT_EQ(size, 0);
}

TEST(CodePageDetect, IsUtf8) {
  const struct {
    std::string text;
    int answer;
  } kCases[] = {
      {"plain", 0},
      {"\xE4\xB8\xAD\xE6\x96\x87", 1},
      {"caf\xC3\xA9", 0},  // a two-byte sequence
      {"\xF0\x9F\x98\x80", 1},
      {"\xE4\xB8", 0},  // cut at the end
      {"\xE4\xB8z", 0},
      {"\x80", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(cp_is_utf8(c.text.c_str(), static_cast<uint32_t>(c.text.size())), c.answer)
        << testing::PrintToString(c.text);
  }
}

// Answers worked out by hand from the counting rules (G, B: GBK and Big5
// pairs; U: UTF-8 sequences; X: those without a GBK code).
TEST(CodePageDetect, Encodings) {
  const struct {
    std::string text;
    int answer;
  } kCases[] = {
      // No byte above 0x80: G = B = U = 0.
      {"hello.txt", kCpAscii},
      // A lone lead byte at the end clears G and B; B0 starts no UTF-8.
      {"abc\xB0", kCpAscii},
      // GBK and Big5 both read one pair (G = B = 1), UTF-8 nothing: the
      // GBK rules answer.
      {"\xB0\xA1", kCpGbk},
      // "人日" in GBK: C8 is no Big5 lead, CB no UTF-8 continuation.
      {"\xC8\xCB\xC8\xD5", kCpGbk},
      // "一中" in Big5: A440 is not GBK; A4 starts no UTF-8.
      {"\xA4\x40\xA4\xA4", kCpBig5},
      // "中文" in UTF-8: both double-byte readings fail on the later pairs.
      {"\xE4\xB8\xAD\xE6\x96\x87", kCpUtf8},
      // "é" in UTF-8 is GBK C3A9 (class 0), and U+00E9 is GBK A8A6 (class
      // 3): P = p03 = 1 gives GBK.
      {"caf\xC3\xA9", kCpGbk},
      // U+0100 in UTF-8 is GBK C480 (class 2), not Big5; the UTF-8 reading
      // has one character without a GBK code and no classes: UTF-8.
      {"\xC4\x80", kCpUtf8},
      // "丂é" in UTF-8, then "A". GBK reads E4B8 (class 0), 82C3 (class 1)
      // and A941 (class 4): P = 3, p03 = 1, p1 = 1. UTF-8 reads U+4E02
      // (GBK 8140, class 1) and U+00E9 (class 3): U = 2, u03 = 1, u1 = 1.
      // p03 = u03; P differs from p03 + p1 and U = u03 + u1 + X: UTF-8.
      {"\xE4\xB8\x82\xC3\xA9"
       "A",
       kCpUtf8},
      // "丂à" in UTF-8, then "A": the last GBK pair is A041 (class 1), so
      // P = p03 + p1 = 3 while U = u03 + u1 + X = 2. That rule does not
      // decide; p1 = 2 above u1 = 1 gives GBK.
      {"\xE4\xB8\x82\xC3\xA0"
       "A",
       kCpGbk},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(cp_detect_encoding(c.text.c_str()), c.answer) << testing::PrintToString(c.text);
  }
}

std::u16string ToUtf16(const std::string& text, uint32_t room, int* rc) {
  char16_t out[64];
  for (char16_t& u : out) u = 0xAAAA;
  uint32_t units = room;
  *rc = cp_text_to_utf16(text.c_str(), static_cast<uint32_t>(text.size()), out, &units);
  for (uint32_t i = units; i < room; ++i) EXPECT_EQ(out[i], 0) << i;
  return std::u16string(out, units);
}

TEST(CodePagePath, TextToUtf16) {
  const struct {
    std::string text;
    uint32_t room;
    int rc;
    std::u16string out;
  } kCases[] = {
      {"dir/file.txt", 32, 0, u"dir/file.txt"},
      {"caf\xC3\xA9.txt", 32, 0, u"caf\u00E9.txt"},            // UTF-8, not GBK
      {"\xD6\xD0\xCE\xC4.txt", 32, 0, u"\u4E2D\u6587.txt"},    // GBK
      {"\xA4\x40\xA4\xA4", 32, 0, u"\u4E00\u4E2D"},            // Big5
      {"a\xF0\x9F\x98\x80.txt", 32, 0, u"a\xD83D\xDE00.txt"},  // a surrogate pair
      {"abcd", 5, 0, u"abcd"},
      {"abcd", 4, -1, u""},  // no room for the zero
      {"a\xF0\x9F\x98\x80", 3, -1, u""},
      {"\xC0\xAF", 32, 0, u"\u8721"},  // a GBK pair, never "/"
      {"\xFE\x30", 32, -1, u""},       // in no code page
  };
  for (const auto& c : kCases) {
    int rc = 0;
    std::u16string out = ToUtf16(c.text, c.room, &rc);
    EXPECT_EQ(rc, c.rc) << testing::PrintToString(c.text);
    EXPECT_EQ(out, c.out) << testing::PrintToString(c.text);
  }
  char16_t out[4];
  uint32_t room = 4;
  EXPECT_EQ(cp_text_to_utf16(nullptr, 1, out, &room), -1);
  EXPECT_EQ(cp_text_to_utf16("a", 0, out, &room), -1);
  EXPECT_EQ(cp_text_to_utf16("a", 1, out, nullptr), -1);
  room = 4;
  EXPECT_EQ(cp_text_to_utf16("ab", 1, out, &room), -1);
}

// The file functions reach the system with the UTF-8 name in both cases.
TEST(CodePagePath, OpenFileByUtf8AndGbkName) {
  char dir_template[] = "/tmp/zl_code_page_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const struct {
    std::string path;
    std::string created;
  } kCases[] = {
      {dir + "/caf\xC3\xA9.txt", dir + "/caf\xC3\xA9.txt"},
      {dir + "/\xD6\xD0\xCE\xC4.txt", dir + "/\xE4\xB8\xAD\xE6\x96\x87.txt"},
  };
  for (const auto& c : kCases) {
    SdFile file = kSdNoFile;
    ASSERT_EQ(sd_open_file(c.path.c_str(), kSdOpenCreate, &file), 0);
    EXPECT_EQ(sd_close_file(file), 0);
    struct stat st;
    EXPECT_EQ(stat(c.created.c_str(), &st), 0) << c.created;
    unlink(c.created.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
