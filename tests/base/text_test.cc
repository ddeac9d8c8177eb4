/*
 * Checks the text helpers against literal results: number parsing and printing, lowercasing,
 * splitting, cutting a part out of a text or path, and conversion between the ANSI code page,
 * UTF-8 and UTF-16. The tests share no state, so their order does not matter. Non-ASCII text is
 * written as escapes, which keeps the expected bytes independent of the encoding of the source.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, DecimalToInt) {
  // Parsing skips a leading space, stops at the first non-digit and clamps on overflow:
  // "99999999999" gives 2147483647.
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"42abc", 42}, {" -7", -7}, {"abc", 0}, {"", 0}, {"+5", 5}, {"0012", 12},
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalToInt(c.text), c.value) << c.text;
  EXPECT_EQ(IntToDecimal(-15), "-15");
  EXPECT_EQ(IntToDecimal(0), "0");
  EXPECT_EQ(IntToDecimal(10086), "10086");
}

TEST(Text, AsciiToLowerLeavesOtherBytes) {
  std::string s = "ABC xyz [Z@] \xC8\xFD";
  AsciiToLower(s);
  EXPECT_EQ(s, "abc xyz [z@] \xC8\xFD");
}

TEST(Text, SplitString) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitString("a  b", " "), (V{"a", "", "b"}));
  EXPECT_EQ(SplitString("", " "), (V{""}));
  EXPECT_EQ(SplitString("a ", " "), (V{"a", ""}));
  // Separators are taken from the left: of the three colons two split, and the third stays with
  // "c".
  EXPECT_EQ(SplitString("a::b:::c", "::"), (V{"a", "b", ":c"}));
  EXPECT_EQ(SplitString("abc", ""), (V{"abc"}));
}

TEST(Text, TextBetweenColonAndBrace) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"{/:smile}", "smile"}, {"{/:}", ""}, {"abc", ""}, {"{/:smile", ""}, {"a}b:c}", "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextBetweenColonAndBrace(c.text), c.result) << c.text;
  EXPECT_EQ(TextBetweenColonAndBrace(nullptr), "");
}

TEST(Text, DirectoryOfPath) {
  EXPECT_EQ(DirectoryOfPath("C:\\a\\b.exe"), "C:/a/");
  EXPECT_EQ(DirectoryOfPath("/usr/bin/host"), "/usr/bin/");
  EXPECT_EQ(DirectoryOfPath("b.exe"), "b.exe");
  EXPECT_EQ(DirectoryOfPath(""), "");
  EXPECT_EQ(DirectoryOfPath(nullptr), "");
  std::string exe_dir = ExeDirectory();
  ASSERT_FALSE(exe_dir.empty());
  EXPECT_EQ(exe_dir.back(), '/');
}

TEST(Text, Conversions) {
  // 张三 in GBK and UTF-8.
  const std::string gbk = "\xD5\xC5\xC8\xFD";
  const std::string utf8 = "\xE5\xBC\xA0\xE4\xB8\x89";
  EXPECT_EQ(AnsiToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
  EXPECT_EQ(AnsiToWide(gbk), u"\u5F20\u4E09");
  EXPECT_EQ(Utf8ToWide(utf8), u"\u5F20\u4E09");
  EXPECT_EQ(AnsiToUtf8(""), "");
  // The explicit length 4 keeps the leading NUL in the string; conversion stops there, so "abc" is
  // dropped.
  EXPECT_EQ(Utf8ToAnsi(std::string("\0abc", 4)), "");
  // ASCII comes through unchanged either way, cut at the first NUL like
  // every conversion; a text that goes on past ASCII is converted whole.
  EXPECT_EQ(AnsiToUtf8(std::string("mid.42\0x", 9)), "mid.42");
  EXPECT_EQ(Utf8ToAnsi(std::string("mid.42\0x", 9)), "mid.42");
  EXPECT_EQ(AnsiToUtf8("id " + gbk), "id " + utf8);
  EXPECT_EQ(Utf8ToAnsi("id " + utf8), "id " + gbk);
  // 0xFF cannot occur in UTF-8 and comes out as a question mark.
  EXPECT_EQ(Utf8ToAnsi("a\xff"), "a?");
}

}  // namespace
