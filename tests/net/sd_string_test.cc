/*
 * Checks the string, memory, hex and address helpers on small local buffers. Where a function's
 * terminator matters, the buffer is filled with 'x' first, so the bytes after the result show
 * exactly where writing stopped. Searches are compared by pointer, which pins the position found
 * and not just the match.
 */
#include "net/sd_string.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "net/net_errors.h"
#include "net/sd_inet.h"

namespace {

TEST(SdString, CopyAndAppend) {
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  sd_strncpy(buf, "abc", 8);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');  // stops after the terminator
  memset(buf, 'x', sizeof(buf));
  sd_strncpy(buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");  // no terminator added
  sd_strncpy(buf, "zz", 0);
  EXPECT_EQ(buf[0], 'a');
  strcpy(buf, "ab");
  // The byte after the appended text still holds an 'x', so the result ends at "abcde" because
  // sd_strncat writes a terminator.
  sd_strncat(buf, "cdefgh", 3);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(sd_strlen(nullptr), 0);
  EXPECT_EQ(sd_strlen("abc"), 3);
}

TEST(SdString, Compare) {
  EXPECT_EQ(sd_strcmp("a", "b"), -1);
  EXPECT_EQ(sd_strcmp("b", "a"), 1);
  EXPECT_EQ(sd_strcmp("\xC1", "a"), 1);  // unsigned bytes
  EXPECT_EQ(sd_strcmp("same", "same"), 0);
  EXPECT_EQ(sd_strncmp("abcX", "abcY", 3), 0);
  EXPECT_LT(sd_strncmp("abcX", "abcY", 4), 0);
  EXPECT_EQ(sd_stricmp("Hello", "hELLO"), 0);
  EXPECT_NE(sd_stricmp("Hello", "Help"), 0);
}

TEST(SdString, Search) {
  // '/' stands at 4 and 7, "to" at 5, "File.TXT" at 8 and the terminator at 16. Offsets count from
  // the start of the text.
  const char* text = "path/to/File.TXT";
  EXPECT_EQ(sd_strchr(text, '/', 0), text + 4);
  EXPECT_EQ(sd_strchr(text, '/', 5), text + 7);
  EXPECT_EQ(sd_strchr(text, 'q', 0), nullptr);
  EXPECT_EQ(sd_strrchr(text, '/'), text + 7);
  EXPECT_EQ(sd_strstr(text, "to", 0), text + 5);
  EXPECT_EQ(sd_strstr(text, "to", 6), nullptr);
  EXPECT_EQ(sd_stristr(text, "file.txt", 0), text + 8);
  EXPECT_EQ(sd_stristr(text, "FILE", 9), nullptr);
  EXPECT_EQ(sd_stristr(text, "", 3), text + 3);
  EXPECT_EQ(sd_stristr(text, "x", 16), nullptr);  // empty text at the offset
  EXPECT_EQ(sd_stristr("\xC1\xC2", "\xE1\xE2", 0) != nullptr, true);  // the folding table
  // An offset past the text's end finds nothing instead of reading beyond it.
  EXPECT_EQ(sd_strchr(text, 'T', 17), nullptr);
  EXPECT_EQ(sd_strstr(text, "T", 40), nullptr);
  EXPECT_EQ(sd_stristr(text, "t", 40), nullptr);
}

TEST(SdString, MemoryAndTrim) {
  char buf[16] = "abcdefgh";
  // The ranges overlap with the target higher, so a bytewise copy has to run from the end; from
  // the start it would give "abababab". The next move overlaps the other way.
  sd_memmove(buf + 2, buf, 6);
  EXPECT_STREQ(buf, "ababcdef");
  sd_memmove(buf, buf + 2, 6);
  EXPECT_STREQ(buf, "abcdefef");
  sd_memmove(buf, buf, 4);
  sd_memset(buf, 'z', 2);
  EXPECT_STREQ(buf, "zzcdefef");
  sd_memcpy(buf, "12", 2);
  EXPECT_STREQ(buf, "12cdefef");

  const struct {
    const char* in;
    const char* left;
    const char* right;
  } kTrims[] = {
      {" \t\r\nab c \n", "ab c \n", " \t\r\nab c"},
      {" \t \r\n", "", ""},
      {"", "", ""},
      {"x", "x", "x"},
  };
  for (const auto& c : kTrims) {
    // The trims edit in place, so each gets its own copy.
    char a[32], b[32];
    strcpy(a, c.in);
    strcpy(b, c.in);
    sd_trim_left(a);
    sd_trim_right(b);
    EXPECT_STREQ(a, c.left);
    EXPECT_STREQ(b, c.right);
  }
}

TEST(SdString, Hex) {
  char buf[16];
  EXPECT_EQ(sd_byte_to_hex(0xA5, buf, 3), 0);
  EXPECT_STREQ(buf, "A5");
  EXPECT_EQ(sd_byte_to_hex(0xA5, buf, 2), -1);
  EXPECT_EQ(sd_byte_to_hex(0xA5, nullptr, 3), -1);

  const uint8_t mac[6] = {0x00, 0x1A, 0x2b, 0xFF, 0x10, 0x09};
  memset(buf, 'x', sizeof(buf));
  // The limit counts output characters and no terminator is added: 6 bytes make 12 digits, and a
  // limit of 8 encodes the first 4 bytes.
  EXPECT_EQ(sd_hex_encode(mac, 6, buf, 16), 0);
  EXPECT_EQ(std::string(buf, 13), "001A2BFF1009x");
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(sd_hex_encode(mac, 6, buf, 8), 0);
  EXPECT_EQ(std::string(buf, 9), "001A2BFFx");
  EXPECT_EQ(sd_hex_encode(nullptr, 6, buf, 8), ERR_INVALID_ARG);
  EXPECT_EQ(sd_hex_encode(mac, 6, nullptr, 8), ERR_INVALID_ARG);

  const char* digits = "09afAFgz";
  const int values[] = {0, 9, 10, 15, 10, 15, 0, 0};
  // The letters outside the hex range give 0, just as '0' does.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sd_hex_digit_value(digits[i]), values[i]);
}

TEST(SdInet, AddressTexts) {
  uint32_t a = 0;
  EXPECT_EQ(sd_inet_addr("127.0.0.1", &a), 0);
  // The first octet comes first in memory, as network byte order wants, so the number differs with
  // the host's byte order.
  EXPECT_EQ(a, sd_htons(1) == 1 ? 0x7F000001u : 0x0100007Fu);
  const char* const kBad[] = {"255.255.255.255", "example.org", "1.2.3.256", ""};
  for (const char* text : kBad) EXPECT_EQ(sd_inet_addr(text, &a), ERR_NOT_DOTTED) << text;
  char buf[16];
  // The expected values from here on are those of a little-endian host.
  EXPECT_EQ(sd_inet_ntoa(0x0100007Fu, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "127.0.0.1");
  EXPECT_EQ(sd_htons(0x1234), 0x3412);
}

}  // namespace
