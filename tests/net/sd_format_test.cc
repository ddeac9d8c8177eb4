/*
 * Checks number and text formatting into bounded buffers, and parsing back. Tables pair each call
 * with the exact text and return value, because the functions differ from printf in how they cut
 * numbers, treat unknown conversions and report length. Buffers are filled beforehand so that
 * stray or missing writes show.
 */
#include "net/sd_format.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "net/net_errors.h"

namespace {

struct Formatted {
  int count;
  std::string text;
};

// Without the printf format check, so that the cases may hold texts that
// printf would refuse.
Formatted Format(uint32_t size, const char* format, ...) {
  char buf[64];
  // The fill makes a misplaced terminator visible in the text. Size has to be 1 to 64: with 0
  // nothing is written, and the string built below would have no end.
  memset(buf, '#', sizeof(buf));
  va_list values;
  va_start(values, format);
  int n = sd_vsnprintf(buf, size, format, values);
  va_end(values);
  return {n, std::string(buf)};
}

TEST(SdSnprintf, ConversionsAndTruncation) {
  // The conversions run while the table is built. With size 32, "-9000000000 " takes 12 of the 31
  // usable characters, so the 20-digit number loses its top digit. Unknown conversions such as %q
  // and %lx are copied through and take no argument, which leaves the 5 for %d; in "%%d" the
  // second percent sign still starts a conversion.
  const struct {
    Formatted got;
    int count;
    const char* text;
  } kCases[] = {
      {Format(8, "abc%d", 123456), 7, "abc3456"},  // the lowest digits that fit
      {Format(32, "%d|%u|%x|%X", -42, 4000000000u, 0xBEEFu, 0xabcu), 23, "-42|4000000000|BEEF|ABC"},
      {Format(32, "%ld %lu", -7L, 7UL), 4, "-7 7"},
      {Format(32, "%lld %llu", -9000000000LL, 18446744073709551615ULL), 31,
       "-9000000000 8446744073709551615"},
      {Format(64, "%lld %llu", -9000000000LL, 18446744073709551615ULL), 32,
       "-9000000000 18446744073709551615"},
      {Format(16, "[%s]", static_cast<const char*>(nullptr)), 2, "[]"},
      {Format(16, "[%s]", "text"), 6, "[text]"},
      {Format(6, "[%s]", "longer text"), 5, "[long"},
      {Format(16, "100%"), 4, "100%"},
      {Format(16, "%q%d", 5), 3, "%q5"},
      {Format(16, "%%d", 7), 2, "%7"},
      {Format(16, "%lx", 1L), 3, "%lx"},
      {Format(16, "%llx", 1LL), 4, "%llx"},
      {Format(1, "abc"), 0, ""},
      {Format(2, "%d", -5), 0, ""},  // a negative number needs 3 bytes
      {Format(3, "%d", -5), 2, "-5"},
      {Format(4, "ab%d", 0), 3, "ab0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The count is what was stored, not the length an uncut text would have had: "abc%d" gives 7,
    // not 9.
    EXPECT_EQ(c.got.count, c.count);
    EXPECT_EQ(c.got.text, std::string(c.text));
  }
}

TEST(SdSnprintf, SizeZeroWritesNothing) {
  char buf[4] = {'x', 'y', 'z', 0};
  EXPECT_EQ(sd_snprintf(buf, 0, "%d", 5), 0);
  EXPECT_STREQ(buf, "xyz");
}

TEST(SdNumbers, ToText) {
  const struct {
    const char* text;
    // Captureless lambdas let one table mix functions, sizes and bases. A size includes the
    // terminator, and the lowest digits are kept when it is short: 123456 in 4 bytes gives 456.
    int (*call)(char* buf);
  } kCases[] = {
      {"0", [](char* b) { return sd_u64_to_text(0, b, 2, 10); }},
      {"FF", [](char* b) { return sd_u64_to_text(255, b, 24, 16); }},
      {"11111111", [](char* b) { return sd_u64_to_text(255, b, 24, 2); }},
      {"18446744073709551615", [](char* b) { return sd_u64_to_text(UINT64_MAX, b, 24, 10); }},
      {"456", [](char* b) { return sd_u64_to_text(123456, b, 4, 10); }},
      {"-9223372036854775808", [](char* b) { return sd_i64_to_text(INT64_MIN, b, 24, 10); }},
      {"-80000000", [](char* b) { return sd_i32_to_text(INT32_MIN, b, 24, 16); }},
      {"4294967295", [](char* b) { return sd_u32_to_text(UINT32_MAX, b, 24, 10); }},
      {"0", [](char* b) { return sd_i32_to_text(0, b, 2, 10); }},
      {"-5", [](char* b) { return sd_i32_to_text(-5, b, 3, 10); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    char buf[24];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(c.call(buf), 0);
    EXPECT_STREQ(buf, c.text);
  }
  char buf[4];
  memset(buf, 'x', sizeof(buf));
  // Both bytes of the given size are zeroed and the third is left alone, with 0 still returned.
  EXPECT_EQ(sd_i32_to_text(-5, buf, 2, 10), 0);  // too small for a sign and a digit
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 'x');
  EXPECT_EQ(sd_u32_to_text(1, buf, 4, 17), ERR_INVALID_ARG);
  EXPECT_EQ(sd_u32_to_text(1, buf, 4, 0), ERR_INVALID_ARG);
}

// The length decides where the text ends: "12a4" fails over 4 characters and gives 12 over 2. A
// leading zero does not mean octal, and both negative texts give the same 4294967295.
TEST(SdNumbers, FromText) {
  const struct {
    const char* text;
    uint32_t length;
    int rc;
    uint64_t value;
  } kCases[] = {
      {"0123", 4, 0, 123},
      {"-1", 2, 0, 4294967295u},
      {"-12345", 6, 0, 4294967295u},
      {"12a4", 4, ERR_INVALID_ARG, 0},
      {"12a4", 2, 0, 12},
      {"18446744073709551616", 20, 0, 0},  // wraps silently
      {"7", 0, ERR_INVALID_ARG, 0},
      {nullptr, 3, ERR_INVALID_ARG, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    uint64_t v = 0;
    EXPECT_EQ(sd_str_to_u64(c.text, c.length, &v), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_EQ(sd_atoi("  -42x"), -42);
  EXPECT_EQ(sd_atoi("+7"), 7);
  EXPECT_EQ(sd_atoi("x1"), 0);
  EXPECT_EQ(sd_atoi(nullptr), 0);
}

}  // namespace
