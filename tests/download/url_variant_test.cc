/*
 * Classifies URL paths by charset and escaping, and turns them into other spellings: decoded,
 * escaped or converted. Sequence steps url_path_next_variant from URL_VARIANT_NONE until it
 * refuses, with the variant number as the cursor, and has url_path_apply_variant rebuild each text
 * from its number to see that both agree. Numbers keeps just the order, which the cases check
 * before they index the texts.
 */
#include "download/url_variant.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(UrlFormTest, Codes) {
  struct Case {
    const char* text;
    uint32_t form;
  };
  // In /%A4A/ the second byte of the Big5 character is the plain letter A (41), so one escape is
  // enough for a two-byte character.
  const Case cases[] = {
      {"/abc/", URL_FORM_ASCII},
      {"/a%41/", URL_FORM_ASCII_ESCAPED},
      {"/a%2F/", URL_FORM_ASCII},  // a reserved escape is not decoded
      {"/\xD6\xD0/", URL_FORM_GBK},
      {"/%D6%D0/", URL_FORM_GBK_ESCAPED},
      {"/\xA4\x41/", URL_FORM_BIG5},
      {"/%A4A/", URL_FORM_BIG5_ESCAPED},
      {"/\xE4\xB8\xAD/", URL_FORM_UTF8},
      {"/%E4%B8%AD/", URL_FORM_UTF8_ESCAPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(url_form_code(c.text, static_cast<uint32_t>(strlen(c.text))), c.form);
  }
}

// Every variant url_path_next_variant gives from 0 on, with its text.
std::vector<std::pair<uint32_t, std::string>> Sequence(const std::string& path) {
  std::vector<std::pair<uint32_t, std::string>> out;
  uint32_t variant = URL_VARIANT_NONE;
  char text[3072];
  while (url_path_next_variant(path.data(), static_cast<uint32_t>(path.size()), text,
                               sizeof(text), &variant) == 0) {
    out.emplace_back(variant, text);
    char applied[3072];
    EXPECT_EQ(url_path_apply_variant(path.data(), static_cast<uint32_t>(path.size()), applied,
                                     sizeof(applied), variant),
              0);
    EXPECT_STREQ(applied, text);
    // A cursor that never ended would loop for good; leaving here makes the check of
    // URL_VARIANT_NONE_LEFT fail instead.
    if (out.size() > 10) break;
  }
  EXPECT_EQ(variant, URL_VARIANT_NONE_LEFT);
  return out;
}

std::vector<uint32_t> Numbers(const std::vector<std::pair<uint32_t, std::string>>& sequence) {
  std::vector<uint32_t> numbers;
  for (const auto& step : sequence) numbers.push_back(step.first);
  return numbers;
}

TEST(UrlVariantTest, Ascii) {
  EXPECT_TRUE(Sequence("/a/b.txt").empty());
  auto blank = Sequence("/a b.txt");
  // Variant 2 escapes the blank; variant 1, below, decodes %41 to A.
  ASSERT_EQ(Numbers(blank), (std::vector<uint32_t>{2}));
  EXPECT_EQ(blank[0].second, "/a%20b.txt");
  auto escaped = Sequence("/a%41.txt");
  ASSERT_EQ(Numbers(escaped), (std::vector<uint32_t>{1}));
  EXPECT_EQ(escaped[0].second, "/aA.txt");
}

TEST(UrlVariantTest, EscapedGbk) {
  auto s = Sequence("/%D6%D0%CE%C4.bin");  // "中文" in GBK
  ASSERT_EQ(Numbers(s), (std::vector<uint32_t>{1, 3, 4, 7, 8}));
  EXPECT_EQ(s[0].second, "/\xD6\xD0\xCE\xC4.bin");
  EXPECT_EQ(s[1].second, "/%E4%B8%AD%E6%96%87.bin");
  EXPECT_EQ(s[2].second, "/\xE4\xB8\xAD\xE6\x96\x87.bin");
}

TEST(UrlVariantTest, EscapedUtf8) {
  auto s = Sequence("/%E4%B8%AD.bin");  // "中" in UTF-8
  ASSERT_EQ(Numbers(s), (std::vector<uint32_t>{1, 5, 6}));
  EXPECT_EQ(s[0].second, "/\xE4\xB8\xAD.bin");
  EXPECT_EQ(s[1].second, "/%D6%D0.bin");
  EXPECT_EQ(s[2].second, "/\xD6\xD0.bin");
}

TEST(UrlVariantTest, Big5) {
  // "乙" in Big5 (A4 41), which GBK does not have.
  auto s = Sequence("/%A4A.bin");
  // After the Big5 forms, the decoded bytes read as UTF-8 have nothing to
  // convert: the GBK forms are the same bytes.
  ASSERT_EQ(Numbers(s), (std::vector<uint32_t>{1, 7, 8, 5, 6}));
  EXPECT_EQ(s[1].second, "/%E4%B9%99.bin");
  EXPECT_EQ(s[2].first, 8u);
  EXPECT_EQ(s[2].second, "/\xE4\xB9\x99.bin");
  // This form spells the path just as it was given, so a sequence can repeat the original text.
  EXPECT_EQ(s[3].second, "/%A4A.bin");
  EXPECT_EQ(s[4].second, "/\xA4" "A.bin");
}

TEST(UrlVariantTest, NoRawControlBytes) {
  // Decoded variants keep escapes that would split or break a request.
  char out[64];
  // The blank's %20 stays as well, so the whole path comes out unchanged. The length leaves out
  // the closing zero byte.
  const char path[] = "/a%0D%0Ab%20c%00d%7F";
  ASSERT_EQ(url_path_apply_variant(path, sizeof(path) - 1, out, sizeof(out), 1), 0);
  EXPECT_STREQ(out, path);
}

TEST(UrlVariantTest, Refusals) {
  char out[8];
  // Variant numbers run from 1 to 8 here, so 0 and 9 are refused.
  EXPECT_EQ(url_path_apply_variant("/a", 2, out, sizeof(out), 0), -1);
  EXPECT_EQ(url_path_apply_variant("/a", 2, out, sizeof(out), 9), -1);
  EXPECT_EQ(url_path_apply_variant("/abcdefgh", 9, out, sizeof(out), 1), -1);  // no room
  uint32_t variant = URL_VARIANT_UTF8_TO_GBK;
  EXPECT_EQ(url_path_next_variant("/%E4%B8%AD", 10, out, sizeof(out), &variant), -1);
  // The refusal also moves the cursor to its end value, which Sequence checks after its loop.
  EXPECT_EQ(variant, URL_VARIANT_NONE_LEFT);
}

}  // namespace
