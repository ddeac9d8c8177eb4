/*
 * Exercises appending, size, existence and renaming on real files. Each test works in its own
 * TempDir, whose destructor removes the whole tree, and checks contents through ReadAll, which
 * uses a plain ifstream rather than the functions under test.
 */
#include "platform/os_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zl_file_XXXXXX";
    // mkdtemp fills in the six X's in place, so the template has to be a writable array.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OsFile, AppendAndSize) {
  TempDir dir;
  int fd = os_file_open_append(dir.File("a"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os_file_write_all(fd, "abc", 3), 0);
  EXPECT_EQ(os_file_size(fd), 3);
  os_file_close(fd);
  // Opening an existing file must keep its three bytes, so two more make 5.
  fd = os_file_open_append(dir.File("a"));
  EXPECT_EQ(os_file_write_all(fd, "de", 2), 0);
  EXPECT_EQ(os_file_size(fd), 5);
  os_file_close(fd);
  EXPECT_EQ(ReadAll(dir.File("a")), "abcde");
  EXPECT_TRUE(os_path_exists(dir.File("a")));
  EXPECT_FALSE(os_path_exists(dir.File("b")));
}

TEST(OsFile, RenameNeverReplaces) {
  TempDir dir;
  std::ofstream(dir.File("from")) << "new";
  std::ofstream(dir.File("to")) << "old";
  EXPECT_EQ(os_rename_no_replace(dir.File("from"), dir.File("to")), EEXIST);
  EXPECT_EQ(ReadAll(dir.File("to")), "old");
  EXPECT_EQ(ReadAll(dir.File("from")), "new");
  EXPECT_EQ(os_rename_no_replace(dir.File("from"), dir.File("free")), 0);
  EXPECT_EQ(ReadAll(dir.File("free")), "new");
  EXPECT_FALSE(os_path_exists(dir.File("from")));
}

}  // namespace
