#include "platform/os_codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct RoundTrip {
  const char* utf8;
  const char* gbk;
};

// The four notice titles and a few plain cases, UTF-8 against GBK bytes.
const RoundTrip kRoundTrips[] = {
    {"", ""},
    {"abc 123", "abc 123"},
    {"\xE5\xA5\xBD\xE5\x8F\x8B\xE9\xAA\x8C\xE8\xAF\x81", "\xBA\xC3\xD3\xD1\xD1\xE9\xD6\xA4"},  // 好友验证
    {"\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5", "\xCF\xB5\xCD\xB3\xCD\xA8\xD6\xAA"},  // 系统通知
    {"\xE7\xA4\xBE\xE5\x8C\xBA\xE9\x80\x9A\xE7\x9F\xA5", "\xC9\xE7\xC7\xF8\xCD\xA8\xD6\xAA"},  // 社区通知
    {"\xE4\xBA\x8B\xE5\x8A\xA1\xE9\x80\x9A\xE7\x9F\xA5", "\xCA\xC2\xCE\xF1\xCD\xA8\xD6\xAA"},  // 事务通知
    {"\xE4\xB8\x80x", "\xD2\xBBx"},                                                        // 一x
};

TEST(CodePage, Utf8AndGbkRoundTrip) {
  for (const auto& c : kRoundTrips) {
    EXPECT_EQ(os_utf16_to_ansi(os_utf8_to_utf16(c.utf8)), c.gbk) << c.utf8;
    EXPECT_EQ(os_utf16_to_utf8(os_ansi_to_utf16(c.gbk)), c.utf8) << c.utf8;
    EXPECT_EQ(os_ansi_to_utf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(CodePage, BadInputIsSubstituted) {
  // Invalid UTF-8 bytes each become U+FFFD.
  EXPECT_EQ(os_utf8_to_utf16("a\xFF" "b"), u"a\uFFFD" "b");
  EXPECT_EQ(os_utf8_to_utf16("a\xE4\xB8"), u"a\uFFFD\uFFFD");
  // A character outside GBK becomes "?", a surrogate pair once.
  EXPECT_EQ(os_utf16_to_ansi(u"x\u0E01y"), "x?y");
  EXPECT_EQ(os_utf16_to_ansi(u"x\U0001F600y"), "x?y");
  // A lone surrogate is not UTF-16.
  EXPECT_EQ(os_utf16_to_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xEF\xBF\xBD" "b");
  // A GBK lead byte at the end of the text.
  EXPECT_EQ(os_ansi_to_utf16("a\xD2"), u"a?");
  // The one-pass form substitutes exactly as the two passes do.
  for (const char* bad : {"a\xD2", "\xFF\xFF", "\x81\x30x", "\xBA\xC3\x80\xD2"}) {
    EXPECT_EQ(os_ansi_to_utf8(bad), os_utf16_to_utf8(os_ansi_to_utf16(bad))) << bad;
  }
}

// UTF-8 to GBK in one pass gives the text the two passes through UTF-16
// give, substitutes included: a table of the awkward cases, then random
// mixtures of them.
TEST(CodePage, Utf8ToAnsiInOnePassAsInTwo) {
  const char* const pieces[] = {
      "a", "\xE5\xA5\xBD",      // 好
      "\xE2\x82\xAC",           // the euro sign, which GBK holds as 0x80
      "\xE0\xB8\x81",           // a Thai letter, outside GBK
      "\xF0\x9F\x98\x80",       // an emoji, outside GBK and UTF-16's one unit
      "\xFF", "\x80", "\xC0\xAF", // not UTF-8: a stray byte, a continuation, an overlong "/"
      "\xED\xA0\x80",           // a surrogate written as UTF-8
      "\xF4\x90\x80\x80",       // beyond U+10FFFF
      "\xE5\xA5",               // a character cut short
      "\xC2\xA0",               // no-break space
  };
  for (const char* p : pieces) {
    for (const char* q : pieces) {
      const std::string text = std::string("x") + p + q + p;
      EXPECT_EQ(os_utf8_to_ansi(text), os_utf16_to_ansi(os_utf8_to_utf16(text))) << text;
    }
  }
  unsigned seed = 20261227;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
      seed = seed * 1103515245 + 12345;
      text += pieces[(seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    ASSERT_EQ(os_utf8_to_ansi(text), os_utf16_to_ansi(os_utf8_to_utf16(text))) << text;
  }
  EXPECT_EQ(os_utf8_to_ansi(std::string("ab\0cd", 5)), "ab");
}

TEST(CodePage, InputEndsAtNul) {
  EXPECT_EQ(os_utf8_to_utf16(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(os_ansi_to_utf16(std::string("\0cd", 3)), u"");
  EXPECT_EQ(os_utf16_to_utf8(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(os_utf16_to_ansi(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(CodePage, LongTextCrossesBufferBoundaries) {
  std::string utf8;
  std::string gbk;
  for (int i = 0; i < 2000; ++i) {
    utf8 += "\xE5\xA5\xBD";
    gbk += "\xBA\xC3";
  }
  EXPECT_EQ(os_utf16_to_ansi(os_utf8_to_utf16(utf8)), gbk);
  EXPECT_EQ(os_utf16_to_utf8(os_ansi_to_utf16(gbk)), utf8);
}

TEST(CodePage, WellFormedUtf8) {
  const struct {
    const char* text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xE5\xA5\xBD", true},          // 好
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xBA\xC3", false},              // GBK
      {"\xE5\xA5", false},              // cut short
      {"\xC0\xAF", false},              // overlong
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(os_is_utf8(c.text, strlen(c.text)), c.utf8) << c.text;
}

// One U+FFFD for each maximal subpart: a cut-short sequence as far as it
// goes is one, a byte that starts no sequence is one of its own.
TEST(CodePage, Utf8RepairReplacesEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string repaired;
  } cases[] = {
      {"abc \xE5\xA5\xBD", "abc \xE5\xA5\xBD"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xBA\xC3", r + r},                          // GBK: two stray bytes
      {"\xE5\xA5z", r + "z"},                        // cut short: one
      {"\xF0\x9F\x98", r},                           // cut short at the end
      {"\xC0\xAF", r + r},                           // overlong lead
      {"\xE0\x80\xAF", r + r + r},                   // overlong: the second byte is out
      {"\xED\xA0\x80", r + r + r},                   // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
      {"\xE5\xA5\xE5\xA5\xBD", r + "\xE5\xA5\xBD"},  // a new lead ends the subpart
      {std::string("a\0\x80", 3), std::string("a\0", 2) + r},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(os_utf8_repair(&text), c.text != c.repaired) << c.text;
    EXPECT_EQ(text, c.repaired) << c.text;
    EXPECT_TRUE(os_is_utf8(text.data(), text.size())) << c.text;
  }
}

}  // namespace
