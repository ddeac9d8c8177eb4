/*
 * Runs file operations at two levels. The first fixture calls the operation bodies directly on the
 * test thread and checks results, handles and sizes; the second sends operation records to two
 * file workers and takes the completions back. Each worker has its own completion event: opens
 * with a wanted size go to the second one, the other operations here to the first. Parameter
 * blocks and records live on the stack, so an operation's completion has to be taken before they
 * go out of scope.
 */
#include "net/file_worker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device_test_util.h"
#include "net/file_ops.h"
#include "net/net_errors.h"
#include "net/op_body.h"
#include "net/sd_file.h"

namespace {

// A directory of its own for each test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/zl_file_worker_XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  ~ScratchDir() { EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

class FileOpsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return scratch_.Path(name); }

  void Write(const std::string& name, const std::string& data) {
    FILE* f = fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }

  long long Size(const std::string& name) {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }

  // Runs a body as a worker does: again while it is not finished.
  static int Run(OpTarget* target) {
    // The flag starts at 1, so a body that leaves it alone runs once; one that sets it to 0 is
    // called again with the same target.
    int flag = 1;
    int rc;
    do {
      rc = io_run_operation(target, &flag);
    } while (flag == 0);
    return rc;
  }

  ScratchDir scratch_;
};

TEST_F(FileOpsTest, OpenWithWantedSize) {
  Write("ten", "0123456789");
  // The wanted size applies to existing files too: "ten" holds 10 bytes, so wanting 10 succeeds
  // and wanting 4 fails with the file unchanged. Growing "huge" to 2^60 bytes fails after the file
  // was created, which leaves it there at size 0.
  const struct {
    const char* name;
    uint8_t mode;
    uint64_t wanted;
    int result;
    long long size_after;   // -1: no file
    uint64_t current_size;  // as the open wrote it
  } cases[] = {
      {"missing", 0, 0, ENOENT, -1, 0},
      {"new", kSdOpenCreate, 0, 0, 0, 0},
      {"grown", kSdOpenCreate, 1 << 20, 0, 1 << 20, 1 << 20},
      {"ten", 0, 10, 0, 10, 10},
      {"ten", 0, 4, ERR_FILE_SIZE, 10, 10},
      {"huge", kSdOpenCreate, 1ull << 60, ERR_DISK_FULL, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(c.name);
    FileOpenBlock block = {&path[0], c.mode, c.wanted, 0};
    OpTarget target = {};
    // A made-up handle, so that a failed open must be seen to overwrite it with -1.
    target.device_handle = 12345;
    target.code = kOpFileOpen;
    target.params = &block;
    EXPECT_EQ(Run(&target), c.result);
    EXPECT_EQ(Size(c.name), c.size_after);
    EXPECT_EQ(block.current_size, c.current_size);
    if (c.result != 0) {
      EXPECT_EQ(target.device_handle, -1);
      continue;
    }
    ASSERT_GE(target.device_handle, 0);
    target.code = kOpFileClose;
    EXPECT_EQ(Run(&target), 0);
    EXPECT_EQ(target.device_handle, -1);
  }
}

TEST_F(FileOpsTest, ReadPastTheEndAndCodesWithoutBody) {
  Write("ten", "0123456789");
  std::string path = Path("ten");
  FileOpenBlock open_block = {&path[0], 0, 0, 0};
  OpTarget target = {};
  target.code = kOpFileOpen;
  target.params = &open_block;
  ASSERT_EQ(Run(&target), 0);

  char buffer[32] = {};
  // Asks for 20 bytes from offset 4 of a 10-byte file: 10 - 4 = 6 bytes arrive along with the
  // end-of-file result. The buffer is zeroed, so they read as a string.
  FileIoBlock io = {buffer, 20, 4, 0};
  target.code = kOpFileRead;
  target.params = &io;
  EXPECT_EQ(Run(&target), ERR_END_OF_FILE);
  EXPECT_EQ(io.done, 6u);
  EXPECT_EQ(std::string(buffer), "456789");

  target.code = kOpFileClose;
  EXPECT_EQ(Run(&target), 0);

  OpTarget other = {};
  const struct {
    uint16_t code;
    int result;
  } codes[] = {{kOpTimer, 0}, {kOpConnectAny, ERR_BAD_OPERATION}, {0x20C, ERR_BAD_OPERATION}};
  for (const auto& c : codes) {
    other.code = c.code;
    EXPECT_EQ(Run(&other), c.result) << c.code;
  }
}

class FileWorkerTest : public DevicePoolsTest {
 protected:
  void SetUp() override {
    DevicePoolsTest::SetUp();
    path_ = scratch_.Path("data");
    ASSERT_EQ(file_worker_start(&done_[0], &done_[1]), 0);
  }
  void TearDown() override {
    // The workers are stopped before the pools are released, since their queues are built on them.
    EXPECT_EQ(file_workers_stop(), 0);
    DevicePoolsTest::TearDown();
  }

  // Posts one operation and waits for its completion on the worker's event.
  int RunOne(NetOperation* op, int worker) {
    EXPECT_EQ(file_workers_post(op), 0);
    // The take call does not say which worker a completion came from, so this works only with no
    // other operation outstanding; the worker number just selects the event to wait on.
    std::vector<NetOperation*> got = take_completions(file_workers_take_completion, done_[worker], 1);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return ERR_FAILED;
    EXPECT_EQ(got[0], op);
    EXPECT_EQ(op->device_count, 0);
    return op->result;
  }

  intptr_t Open(uint64_t wanted) {
    FileOpenBlock block = {&path_[0], kSdOpenCreate, wanted, 0};
    NetOperation op = make_op(kOpFileOpen, &block);
    EXPECT_EQ(file_op_is_sized_open(&op), wanted != 0);
    // A wanted size other than 0 sends the open to the second worker.
    EXPECT_EQ(RunOne(&op, wanted != 0 ? 1 : 0), 0);
    return op.target.device_handle;
  }

  ScratchDir scratch_;
  std::string path_;
  SdEvent done_[2];
};

TEST_F(FileWorkerTest, OpenWriteReadBackClose) {
  intptr_t file = Open(0);
  ASSERT_GE(file, 0);
  char text[] = "hello, worker";
  // 13 bytes without the terminating zero, written at offset 3, so the file ends at 16.
  FileIoBlock write_block = {text, sizeof(text) - 1, 3, 0};
  NetOperation write = make_op(kOpFileWrite, &write_block, file);
  EXPECT_EQ(RunOne(&write, 0), 0);
  EXPECT_EQ(write_block.done, sizeof(text) - 1);

  char back[32] = {};
  FileIoBlock read_block = {back, sizeof(text) - 1, 3, 0};
  NetOperation read = make_op(kOpFileRead, &read_block, file);
  EXPECT_EQ(RunOne(&read, 0), 0);
  EXPECT_EQ(std::string(back), text);

  NetOperation close_op = make_op(kOpFileClose, nullptr, file);
  EXPECT_EQ(RunOne(&close_op, 0), 0);

  // A sized open runs on the second worker and grows the file.
  intptr_t grown = Open(4096);
  ASSERT_GE(grown, 0);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
  NetOperation close_grown = make_op(kOpFileClose, nullptr, grown);
  EXPECT_EQ(RunOne(&close_grown, 0), 0);
}

TEST_F(FileWorkerTest, CancelledWriteDoesNotTouchTheFile) {
  intptr_t file = Open(0);
  ASSERT_GE(file, 0);
  // Seventeen empty reads fill the completion queue, so the worker cannot
  // reach the write before a completion is taken.
  constexpr int kFill = 17;
  // Zeroed blocks make reads of no bytes, which need no buffer.
  FileIoBlock empty[kFill] = {};
  NetOperation fill[kFill];
  for (int i = 0; i < kFill; ++i) {
    fill[i] = make_op(kOpFileRead, &empty[i], file);
    ASSERT_EQ(file_workers_post(&fill[i]), 0);
  }
  char text[] = "must not appear";
  FileIoBlock write_block = {text, sizeof(text) - 1, 0, 0};
  NetOperation write = make_op(kOpFileWrite, &write_block, file);
  ASSERT_EQ(file_workers_post(&write), 0);
  ASSERT_EQ(file_workers_cancel(&write, kOpCancelled), 0);
  // Never posted, so there is nothing to cancel and the call refuses it.
  NetOperation idle = make_op(kOpFileWrite, &write_block, file);
  EXPECT_EQ(file_workers_cancel(&idle, kOpCancelled), ERR_DEVICE_STATE);

  // Taking completions lets the worker go on. The cancelled write still comes back, after the 17
  // reads, so a cancel does not spare the caller from taking its completion.
  std::vector<NetOperation*> got = take_completions(file_workers_take_completion, done_[0], kFill + 1);
  ASSERT_EQ(got.size(), static_cast<size_t>(kFill + 1));
  EXPECT_EQ(got.back(), &write);
  EXPECT_EQ(write.result, ERR_CANCELLED);
  EXPECT_EQ(write_block.done, 0u);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  NetOperation close_op = make_op(kOpFileClose, nullptr, file);
  EXPECT_EQ(RunOne(&close_op, 0), 0);
}

}  // namespace
