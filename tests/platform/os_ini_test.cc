/*
 * Writes small configuration texts to a temporary file and checks what the integer and string
 * readers return for one section and key. Each test refills a single file for every case, removes
 * it, then tries a path that does not exist.
 */
#include "platform/os_ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace {

TEST(OsIni, ReadsIntegers) {
  struct Case {
    const char* content;
    int expected;
  };
  // No content holds 42, so getting 42 shows that the fallback was used.
  const Case cases[] = {
      {"[Log]\nlevel=2\n", 2},
      {"[log]\r\nLEVEL = -3\r\n", -3},
      {"[Other]\nlevel=5\n[Log]\nlevel=+7x\n", 7},
      {"[Log]\nlevel=abc\n", 42},
      {"[Log]\nlevel=\n", 42},
      {"level=1\n", 42},
      {"[Log]\nlevels=1\n", 42},
      {"", 42},
      {"[Log]\nlevel=99999999999\n", 2147483647},
      {"\xEF\xBB\xBF[Log]\r\nlevel=3\r\n", 3},
  };
  char tmpl[] = "/tmp/zl_ini_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // read below.
    std::ofstream(tmpl, std::ios::trunc) << c.content;
    EXPECT_EQ(os_ini_read_int(tmpl, "Log", "level", 42), c.expected) << c.content;
  }
  unlink(tmpl);
  EXPECT_EQ(os_ini_read_int("/nonexistent/cfg.ini", "Log", "level", 42), 42);
}

TEST(OsIni, ReadsTexts) {
  struct Case {
    const char* content;
    const char* expected;
  };
  // An empty value counts as found and does not give dflt; of two host lines the first wins.
  const Case cases[] = {
      {"[Server]\nhost=msg.example.org\n", "msg.example.org"},
      {"[server]\r\nHOST =  10.0.0.2 \r\n", "10.0.0.2"},
      {"[Log]\nhost=a\n[Server]\nport=1\nhost=b\nhost=c\n", "b"},
      {"[Server]\nhost=\n", ""},
      {"[Server]\nhosts=a\n", "dflt"},
      {"host=a\n", "dflt"},
      {"\xEF\xBB\xBF[Server]\nhost=x y\n", "x y"},
  };
  char tmpl[] = "/tmp/zl_ini_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const auto& c : cases) {
    std::ofstream(tmpl, std::ios::trunc) << c.content;
    EXPECT_EQ(os_ini_read_string(tmpl, "Server", "host", "dflt"), c.expected) << c.content;
  }
  unlink(tmpl);
  EXPECT_EQ(os_ini_read_string("/nonexistent/cfg.ini", "Server", "host", "dflt"), "dflt");
}

}  // namespace
