#include "core/logger.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zl_log_XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir_ + name; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

  // Writes 1000-character lines until the log has been rotated once; returns
  // how many lines went into the first file.
  int FillUntilRotated(Logger* log) {
    std::string text(1000, 'x');
    off_t previous = 0;
    for (int i = 0; i < 2000; ++i) {
      log->Write(0, "%s", text.c_str());
      struct stat st;
      if (stat(Path("OrvoChat.log").c_str(), &st) != 0) break;
      if (st.st_size < previous) return i + 1;
      previous = st.st_size;
    }
    ADD_FAILURE() << "no rotation";
    return -1;
  }

  std::string dir_;
};

const char kBom[] = "\xEF\xBB\xBF";

TEST_F(LoggerTest, ThresholdFromConfig) {
  const struct {
    const char* cfg;  // null: no cfg.ini
    bool level0;
    bool level2;
  } cases[] = {
      {nullptr, true, true},
      {"[Log]\nlevel=1\n", false, true},
      {"[Log]\nlevel=2\n", false, true},
      {"[Log]\nlevel=3\n", false, false},
      {"[Log]\nlevel=-1\n", true, true},
      {"", true, true},
      {"[Log]\nlevel=high\n", true, true},
  };
  for (const auto& c : cases) {
    unlink(Path("cfg.ini").c_str());
    unlink(Path("OrvoChat.log").c_str());
    if (c.cfg) Put("cfg.ini", c.cfg);
    {
      Logger log(dir_);
      log.Write(0, "zero");
      log.Write(2, "two");
    }
    std::string content = Read("OrvoChat.log");
    const char* cfg = c.cfg ? c.cfg : "(none)";
    EXPECT_EQ(content.find("zero") != std::string::npos, c.level0) << cfg;
    EXPECT_EQ(content.find("two") != std::string::npos, c.level2) << cfg;
  }
}

TEST_F(LoggerTest, LineFormat) {
  {
    Logger log(dir_);
    log.Write(0, "call %s %d", "\xE5\xA5\xBD", 7);
    log.Write(0, "two\nlines");
  }
  std::string content = Read("OrvoChat.log");
  ASSERT_EQ(content.compare(0, 3, kBom), 0);
  std::regex line(
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] call \xE5\xA5\xBD 7\r\n"
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] two\r\nlines\r\n");
  EXPECT_TRUE(std::regex_match(content.substr(3), line)) << content;
}

TEST_F(LoggerTest, AppendsToExistingFileWithoutSecondBom) {
  Put("OrvoChat.log", std::string(kBom) + "old\r\n");
  {
    Logger log(dir_);
    log.Write(0, "new");
  }
  std::string content = Read("OrvoChat.log");
  EXPECT_EQ(content.find(kBom, 1), std::string::npos);
  EXPECT_EQ(content.compare(0, 8, std::string(kBom) + "old\r\n"), 0);
}

TEST_F(LoggerTest, LongTextIsCut) {
  {
    Logger log(dir_);
    log.Write(0, "%s", std::string(1500, 'a').c_str());
    // 1023 characters of which the last is four UTF-8 bytes and two UTF-16
    // units: it no longer fits and goes whole.
    log.Write(0, "%s\xF0\x9F\x98\x80", std::string(1022, 'b').c_str());
    // Bytes that are not UTF-8 are substituted, not written raw.
    log.Write(0, "bad \xFF end");
    // Lead and continuation bytes in place, yet no UTF-8: a surrogate, an
    // overlong form and a code point beyond U+10FFFF.
    log.Write(0, "sur \xED\xA0\x80|long \xE0\x80\xAF|big \xF4\x90\x80\x80");
  }
  std::string content = Read("OrvoChat.log");
  size_t first = content.find("] ") + 2;
  EXPECT_EQ(content.substr(first, 1025), std::string(1023, 'a') + "\r\n");
  size_t second = content.find("] ", first) + 2;
  EXPECT_EQ(content.substr(second, 1024), std::string(1022, 'b') + "\r\n");
  EXPECT_NE(content.find("bad \xEF\xBF\xBD end\r\n"), std::string::npos);
  size_t third = content.find("sur ");
  ASSERT_NE(third, std::string::npos);
  std::string line = content.substr(third, content.find("\r\n", third) - third);
  for (const char* raw : {"\xED\xA0", "\xE0\x80", "\xF4\x90"}) {
    EXPECT_EQ(line.find(raw), std::string::npos) << line;
  }
  EXPECT_NE(line.find("|long \xEF\xBF\xBD"), std::string::npos) << line;
}

// Text that is not UTF-8 reads in the log as in the host's JSON: one
// U+FFFD for each maximal ill-formed subpart, not one per byte.
TEST_F(LoggerTest, IllFormedTextIsRepairedAsForTheHost) {
  const struct {
    const char* text;
    const char* logged;
  } kCases[] = {
      {"cut \xE2\x82 end", "cut \xEF\xBF\xBD end"},               // a 3-byte character cut short
      {"cut \xF0\x9F\x98!", "cut \xEF\xBF\xBD!"},                // a 4-byte one
      {"two \xE2\x82\xE2\x82", "two \xEF\xBF\xBD\xEF\xBF\xBD"},   // two of them
      {"over \xC0\xAF", "over \xEF\xBF\xBD\xEF\xBF\xBD"},         // no lead byte: one each
      {"sur \xED\xA0\x80", "sur \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ok \xE4\xBD\xA0\xFF", "ok \xE4\xBD\xA0\xEF\xBF\xBD"},     // the good one stays
  };
  {
    Logger log(dir_);
    for (const auto& c : kCases) log.Write(0, "%s", c.text);
  }
  const std::string content = Read("OrvoChat.log");
  for (const auto& c : kCases) {
    EXPECT_NE(content.find(std::string("] ") + c.logged + "\r\n"), std::string::npos) << c.logged;
  }
}

TEST_F(LoggerTest, RotationBoundary) {
  Logger log(dir_);
  int lines = FillUntilRotated(&log);
  ASSERT_GT(lines, 0);
  std::string old = Read("OrvoChat.log.1");
  size_t line_len = old.size() - old.rfind("\r\n[") - 2;
  EXPECT_GE(static_cast<int64_t>(old.size()), Logger::kSizeLimit);
  EXPECT_LT(static_cast<int64_t>(old.size() - line_len), Logger::kSizeLimit);
  log.Write(0, "next");
  std::string fresh = Read("OrvoChat.log");
  EXPECT_EQ(fresh.compare(0, 3, kBom), 0);
  EXPECT_NE(fresh.find("next\r\n"), std::string::npos);
  EXPECT_EQ(fresh.find("xxx"), std::string::npos);
}

// The log holds chat text: only its owner may read it, backups included.
TEST_F(LoggerTest, FilesAreTheOwnersOnly) {
  mode_t previous = umask(0);  // what the owner's umask would let through
  Logger log(dir_);
  log.Write(0, "first");
  umask(previous);
  ASSERT_GT(FillUntilRotated(&log), 0);
  for (const char* name : {"OrvoChat.log", "OrvoChat.log.1"}) {
    struct stat st;
    ASSERT_EQ(stat(Path(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(LoggerTest, BackupsShiftUpWithoutGapsOrLoss) {
  const struct {
    std::vector<int> present;
    std::vector<std::pair<int, std::string>> after;  // backup number, content
  } cases[] = {
      {{1, 2}, {{2, "b1"}, {3, "b2"}}},
      {{1, 3}, {{2, "b1"}, {3, "b3"}}},
      {{2}, {{2, "b2"}}},
  };
  for (const auto& c : cases) {
    std::system(("rm -f '" + dir_ + "'OrvoChat.log*").c_str());
    for (int n : c.present) Put("OrvoChat.log." + std::to_string(n), "b" + std::to_string(n));
    Logger log(dir_);
    FillUntilRotated(&log);
    for (const auto& a : c.after) EXPECT_EQ(Read("OrvoChat.log." + std::to_string(a.first)), a.second);
    EXPECT_NE(Read("OrvoChat.log.1").find("xxx"), std::string::npos);
    EXPECT_FALSE(Exists("OrvoChat.log.4"));
  }
}

TEST_F(LoggerTest, RotationNeverReplacesAnExistingTarget) {
  // A dangling link reads as "no backup 1" yet occupies the name: the rename
  // must fail rather than replace it, and logging goes on in the same file.
  ASSERT_EQ(symlink("/nonexistent/target", Path("OrvoChat.log.1").c_str()), 0);
  Logger log(dir_);
  std::string text(1000, 'y');
  for (int i = 0; i < 1100; ++i) log.Write(0, "%s", text.c_str());
  char buf[64] = {};
  ASSERT_GT(readlink(Path("OrvoChat.log.1").c_str(), buf, sizeof(buf) - 1), 0);
  EXPECT_STREQ(buf, "/nonexistent/target");
  EXPECT_GT(Read("OrvoChat.log").size(), 1100u * 1000u);
}

// A directory that cannot hold the log (here a path through a regular
// file, which even a privileged process cannot write into) leaves the
// logger without a file for good: nothing appears, not even once the
// directory exists.
TEST_F(LoggerTest, UnwritableDirectoryWritesNothing) {
  Put("blocker", "");
  const std::string blocked = Path("blocker") + "/";
  Logger log(blocked);
  log.Write(0, "lost");
  log.Write(2, "%s", "lost too");
  EXPECT_EQ(access((blocked + "OrvoChat.log").c_str(), F_OK), -1);

  ASSERT_EQ(unlink(Path("blocker").c_str()), 0);
  ASSERT_EQ(mkdir(Path("blocker").c_str(), 0700), 0);
  log.Write(2, "%s", "later");
  EXPECT_EQ(access((blocked + "OrvoChat.log").c_str(), F_OK), -1);
  DIR* dir = opendir(Path("blocker").c_str());
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (const dirent* e = readdir(dir)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
  }
  closedir(dir);
  EXPECT_EQ(entries, 0);
}

}  // namespace
