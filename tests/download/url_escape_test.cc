#include "download/url_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlEscapeTest, Escape) {
  struct Case {
    const char* text;
    const char* out;
    int escaped;
  };
  const Case cases[] = {
      {"a b%41%zz", "a%20b%41%25zz", 2},
      {"/plain/path.txt", "/plain/path.txt", 0},
      {"\"#<>[\\]^`{|}~", "%22%23%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E", 13},
      {"\x01\x7F\xD6\xD0", "%01%7F%D6%D0", 4},
      {"$&+,/:;=?@", "$&+,/:;=?@", 0},
      {"%", "%25", 1},
      {"%4", "%254", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[128];
    EXPECT_EQ(url_escape(c.text, out, sizeof(out)), c.escaped);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(UrlEscapeTest, EscapeRoom) {
  char out[8];
  EXPECT_EQ(url_escape("abcdefghi", out, sizeof(out)), -1);  // below the text's length
  EXPECT_EQ(url_escape("ab c", out, 6), -1);                  // the escape does not fit
  EXPECT_EQ(url_escape("ab c", out, 7), 1);
  EXPECT_STREQ(out, "ab%20c");
  EXPECT_EQ(url_escape(nullptr, out, 8), -1);
  EXPECT_EQ(url_escape("a", nullptr, 8), -1);
}

TEST(UrlEscapeTest, Unescape) {
  struct Case {
    const char* text;
    const char* plain;
    int plain_count;
    const char* keep;
    int keep_count;
  };
  const Case cases[] = {
      {"%41%62c", "Abc", 2, "Abc", 2},
      {"%2F%3a%40x", "/:@x", 3, "%2F%3a%40x", 0},
      {"%zz%4", "%zz%4", 0, "%zz%4", 0},
      {"%", "%", 0, "%", 0},
      {"%D6%D0%20%0d%0A%7f%00", "\xD6\xD0 \r\n\x7F", 7, "\xD6\xD0%20%0d%0A%7f%00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    EXPECT_EQ(url_unescape(c.text, out, sizeof(out)), c.plain_count);
    EXPECT_STREQ(out, c.plain);
    EXPECT_EQ(url_unescape_keep_reserved(c.text, out, sizeof(out)), c.keep_count);
    EXPECT_STREQ(out, c.keep);
  }
  char small[4];
  EXPECT_EQ(url_unescape("abcdef", small, sizeof(small)), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(url_unescape(nullptr, small, 4), -1);
}

}  // namespace
