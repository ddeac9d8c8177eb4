/*
 * Checks Base64Encode and Base64Decode with fixed pairs, round trips over binary data, and tables
 * of odd input that is either decoded leniently or refused with an exact error text.
 */
#include "json_bridge/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "json_bridge/j2pb_error.h"

namespace {

using std::string_literals::operator""s;

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, EveryByteRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The lengths are 0, 85, 170 and 255, which leave 0, 1, 2 and 0 bytes over after groups of
  // three, so every padding form occurs.
  for (size_t len = 0; len <= bytes.size(); len += 85) {
    std::string part = bytes.substr(0, len);
    std::string text = Base64Encode(part);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(text), part) << len;
  }
  // These bits split into 62, 63, 62, 63, the two values outside letters and digits.
  EXPECT_EQ(Base64Encode("\xfb\xff\xbf"), "+/+/");
}

// "=" reads as 0 anywhere, and every group drops its second byte for a "="
// third character and its third byte for a "=" fourth one.
TEST(Base64, DecodesLeniently) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // In "Zm=v" the group decodes to 0x66, 0x60, 0x2f and the second byte is dropped, leaving "f/".
  const Case cases[] = {
      {"=m9v", "\x02oo"},      {"Zm=v", "f/"},         {"Zg=A", "f\0"s},
      {"====", "\0"s},         {"Zg==Zm9v", "ffoo"},   {"Zm8=Zm8=", "fofo"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RefusesMalformedText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The length must be a multiple of four before characters matter: nine characters with a newline
  // fail on size, eight fail on the group that holds it.
  const Case cases[] = {
      {"Zg", "Invalid base64 data size"},
      {"Zm9vY", "Invalid base64 data size"},
      {"Zm9v\nZm9v", "Invalid base64 data size"},
      {"Zm9 ", "Invalid hex data: Zm9 "},
      {"Zm9vZ\nm9", "Invalid hex data: Z\nm9"},
      {"Zm-_", "Invalid hex data: Zm-_"},
      {"Zm9v\xc3\xa9Zg", "Invalid hex data: \xc3\xa9Zg"},
  };
  for (const auto& c : cases) {
    try {
      Base64Decode(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const j2pb_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
