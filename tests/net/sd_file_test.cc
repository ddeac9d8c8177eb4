/*
 * Checks path conversion and the file calls built on it. The SdPath tests compare text alone.
 * FileTest gives each test a temporary directory and collects the library's log lines in lines_,
 * then compares what the calls report with what standard streams and access() see on disk.
 * Relative paths resolve beside the executable, not in the working directory, so ExeDir supplies
 * the expected prefix.
 */
#include "net/sd_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "net/net_errors.h"
#include "net/net_log.h"
#include "net/sd_path.h"
#include "platform/os_codepage.h"
#include "platform/os_path.h"

namespace {

std::string ExeDir() {
  std::string exe = os_exe_path();
  return exe.substr(0, exe.rfind('/') + 1);
}

// Hands back UTF-8 so the cases can use plain literals. Failing inputs are expected to give an
// empty text, so the conversion has to terminate its output even then.
std::string Converted(const char* path, int* rc) {
  char16_t out[kSdPathUnits];
  *rc = sd_path_to_utf16(path, out);
  return os_utf16_to_utf8(out);
}

// A run of slashes of either kind becomes one backslash, even when the two kinds are mixed.
TEST(SdPath, Normalisation) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"a//b\\\\c", "a\\b\\c"},
      {"/tmp//x/", "\\tmp\\x\\"},
      {"\\\\server\\share", "\\server\\share"},
      {"a/\\/b", "a\\b"},
      {"plain", "plain"},
  };
  for (const auto& c : kCases) {
    char out[1024];
    EXPECT_EQ(sd_normalize_path(c.in, out, sizeof(out)), 0);
    EXPECT_STREQ(out, c.out);
  }
  char small[4];
  EXPECT_EQ(sd_normalize_path("abcd", small, sizeof(small)), ERR_SHORT_BUFFER);
  std::string long_path(1024, 'a');
  char out[1024];
  // Too long an input answers ERR_INVALID_ARG even though the 1024-byte output would be too small
  // as well.
  EXPECT_EQ(sd_normalize_path(long_path.c_str(), out, sizeof(out)), ERR_INVALID_ARG);
}

// A relative path goes behind the executable's directory, whose own forward slashes stay as they
// are, and a leading "./" is dropped. A drive letter or a leading slash keeps the directory out.
TEST(SdPath, Resolution) {
  const std::string dir = ExeDir();
  const struct {
    const char* in;
    int rc;
    std::string out;
  } kCases[] = {
      {"sub//f.txt", 0, dir + "sub\\f.txt"},
      {".\\f.txt", 0, dir + "f.txt"},
      {"./f.txt", 0, dir + "f.txt"},
      {"C:\\data\\f", 0, "C:\\data\\f"},
      {"\\\\net\\f", 0, "\\net\\f"},
      {"/tmp//f", 0, "\\tmp\\f"},
      {"", ERR_INVALID_ARG, ""},
      {nullptr, ERR_INVALID_ARG, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in ? c.in : "null");
    int rc = 0;
    EXPECT_EQ(Converted(c.in, &rc), c.out);
    EXPECT_EQ(rc, c.rc);
  }
  int rc = 0;
  // 1015 characters are refused outright. 1014 pass when the path is absolute and fail when it is
  // relative, because the directory in front needs room in the same buffer.
  EXPECT_EQ(Converted(std::string(1015, 'a').c_str(), &rc), "");
  EXPECT_EQ(rc, ERR_INVALID_ARG);
  // A relative path that does not fit after the directory is refused, not
  // turned into the directory itself.
  EXPECT_EQ(Converted(std::string(1014, 'a').c_str(), &rc), "");
  EXPECT_NE(rc, 0);
  EXPECT_EQ(Converted(("/" + std::string(1013, 'a')).c_str(), &rc).size(), 1014u);
  EXPECT_EQ(rc, 0);
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zl_sd_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // lines_ is static so that the captureless lambda can reach it; it therefore outlives each
    // test and is cleared here.
    lines_.clear();
    net_set_log_sink([](const char* line) { lines_.push_back(line); });
  }
  void TearDown() override {
    net_set_log_sink(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  static inline std::vector<std::string> lines_;
};

TEST_F(FileTest, OpenModesAndSparseOffsets) {
  SdFile f = kSdNoFile;
  const std::string path = Path("big");
  EXPECT_EQ(sd_open_file(path.c_str(), 0, &f), ENOENT);
  EXPECT_EQ(sd_open_file("", 1, &f), ERR_INVALID_ARG);
  EXPECT_EQ(sd_open_file(path.c_str(), 1, nullptr), ERR_INVALID_ARG);
  ASSERT_EQ(sd_open_file(path.c_str(), kSdOpenCreate, &f), 0);

  const uint64_t kFar = 5ull << 30;  // 5 GiB: past every 32-bit offset
  uint32_t done = 0;
  // Writing past the end leaves a hole, so the 5 GiB file needs little disk space where the file
  // system supports sparse files.
  ASSERT_EQ(sd_write_file_at(f, "tail", 4, kFar, &done), 0);
  EXPECT_EQ(done, 4u);
  uint64_t size = 0;
  ASSERT_EQ(sd_get_file_size(f, &size), 0);
  EXPECT_EQ(size, kFar + 4);
  char buf[8] = {};
  // Starts two bytes before the tail: two zeros from the hole plus "tail" make 6 of the 8 bytes
  // asked for, and the short count is no error.
  ASSERT_EQ(sd_read_file_at(f, buf, sizeof(buf), kFar - 2, &done), 0);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0tail", 6));
  // A null buffer is refused when bytes are wanted and accepted for zero bytes.
  EXPECT_EQ(sd_read_file_at(f, nullptr, 4, 0, &done), ERR_INVALID_ARG);
  EXPECT_EQ(sd_read_file_at(f, nullptr, 0, 0, &done), 0);

  ASSERT_EQ(sd_seek_file(f, 0), 0);
  ASSERT_EQ(sd_write_file(f, "head", 4, &done), 0);
  ASSERT_EQ(sd_seek_file(f, 0), 0);
  ASSERT_EQ(sd_read_file(f, buf, 4, &done), 0);
  EXPECT_EQ(std::string(buf, 4), "head");
  EXPECT_EQ(sd_close_file(f), 0);
  EXPECT_NE(sd_close_file(f), 0);

  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_[0], "GetFileSize =" + std::to_string(kFar + 4) + "\n");
}

TEST_F(FileTest, ExtendKeepsData) {
  const std::string path = Path("grow");
  SdFile f;
  ASSERT_EQ(sd_open_file(path.c_str(), 1, &f), 0);
  uint64_t current = 0;
  ASSERT_EQ(sd_extend_file(f, 4096, &current), 0);
  EXPECT_EQ(current, 4096u);
  EXPECT_EQ(Read(path).size(), 4096u);
  // The check goes by the size the caller passes in: 5000 is above the target 4096, so the call is
  // refused although the file really has 4096 bytes.
  current = 5000;
  EXPECT_EQ(sd_extend_file(f, 4096, &current), ERR_FILE_SIZE);
  EXPECT_EQ(current, 5000u);
  EXPECT_EQ(Read(path).size(), 4096u);
  sd_close_file(f);

  // An existing file opened afresh: its position is at the start, not at
  // its end, and its data must survive.
  std::string data(5000, 'd');
  { std::ofstream(path, std::ios::binary) << data; }
  ASSERT_EQ(sd_open_file(path.c_str(), 0, &f), 0);
  current = 5000;
  ASSERT_EQ(sd_extend_file(f, 6000, &current), 0);
  EXPECT_EQ(current, 6000u);
  sd_close_file(f);
  std::string now = Read(path);
  ASSERT_EQ(now.size(), 6000u);
  EXPECT_EQ(now.substr(0, 5000), data);
}

TEST_F(FileTest, BufferedWriteDeliversEveryByteInOrder) {
  const std::string path = Path("buffered");
  SdFile f;
  ASSERT_EQ(sd_open_file(path.c_str(), 1, &f), 0);
  char buffer[8];
  uint32_t used = 0;
  const char* const kPieces[] = {"abc", "defgh", "ij", "0123456789", "xy"};
  // With 8 bytes of room, "abc" gives 3, "defgh" fills it to 8 and stays held, and "ij" forces
  // those 8 out and leaves 2. "0123456789" is larger than the buffer, so the held "ij" and the ten
  // digits go to the file and nothing is left.
  const uint32_t kUsedAfter[] = {3, 8, 2, 0, 2};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(sd_buffered_write(f, buffer, sizeof(buffer), &used, kPieces[i],
                                static_cast<uint32_t>(strlen(kPieces[i]))),
              0);
    EXPECT_EQ(used, kUsedAfter[i]) << kPieces[i];
  }
  // "xy" is missing because nothing has flushed the last two bytes.
  EXPECT_EQ(Read(path), "abcdefghij0123456789");
  sd_close_file(f);
  // 7 held plus 2 new bytes exceed 8 and force a write, which fails; used stays 7 so the held
  // bytes are not lost.
  used = 7;
  EXPECT_EQ(sd_buffered_write(kSdNoFile, buffer, sizeof(buffer), &used, "12", 2), EBADF);
  EXPECT_EQ(used, 7u);
}

TEST_F(FileTest, ExistenceDeletionAndFreeSpace) {
  const std::string file = Path("exists");
  { std::ofstream(file) << "x"; }
  // folder 1 accepts a directory alone, folder 0 accepts either kind, so dir_ answers 1 to both.
  const struct {
    std::string path;
    int folder;
    int answer;
  } kCases[] = {
      {file, 0, 1}, {file, 1, 0}, {dir_, 1, 1}, {dir_, 0, 1}, {Path("missing"), 0, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(sd_file_exist(c.path.c_str(), c.folder), c.answer) << c.path;
  EXPECT_EQ(sd_path_exist(file.c_str()), 1);
  EXPECT_EQ(sd_file_exist("", 0), 0);
  ASSERT_EQ(lines_.size(), 6u);  // none for the path that does not convert
  EXPECT_EQ(lines_[0], "sd_file_exist +++++++++++++++ file: " + file + ", ret_val: 1 \n");

  EXPECT_EQ(sd_delete_file(file.c_str()), 0);
  EXPECT_EQ(sd_path_exist(file.c_str()), 0);
  EXPECT_EQ(sd_delete_file(file.c_str()), ENOENT);

  uint32_t kib = 0;
  EXPECT_EQ(sd_get_free_disk(dir_.c_str(), &kib), 0);
  EXPECT_GT(kib, 0u);
  EXPECT_EQ(lines_.back(), "******************* sd_get_free_disk : " + std::to_string(kib) + "\n");
  // A stale value must be zeroed when the query fails.
  kib = 7;
  EXPECT_EQ(sd_get_free_disk(Path("missing/deeper").c_str(), &kib), ENOENT);
  EXPECT_EQ(kib, 0u);
}

TEST_F(FileTest, RelativePathsLiveBesideTheExecutable) {
  // The file lands in the executable's directory, which other runs may share, so the process id
  // keeps the names apart.
  const std::string name = "zl_rel_" + std::to_string(getpid()) + ".tmp";
  const std::string relative = ".//" + name;
  SdFile f;
  ASSERT_EQ(sd_open_file(relative.c_str(), 1, &f), 0);
  sd_close_file(f);
  EXPECT_EQ(access((ExeDir() + name).c_str(), F_OK), 0);
  // The bare name must resolve to the same file as the ".//" form that created it.
  EXPECT_EQ(sd_delete_file(name.c_str()), 0);
  EXPECT_NE(access((ExeDir() + name).c_str(), F_OK), 0);
}

}  // namespace
