// Closing a pipe wherever it stands, stopping the network layer in the
// middle of a download, and stopping it with pipes still open: everything
// is freed, and the counts of pipes, descriptors and the layer's live
// blocks come back to where they started. The layer frees its whole region
// at its stop, so a block left behind shows only in that count.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "net/bandwidth_limiter.h"
#include "net/name_lookup.h"
#include "net/net_log.h"
#include "net/slab_allocator.h"
#include "net/sock_layer.h"
#include "pipe_test_util.h"
#include "test_servers.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// A slow name: the connect waits in the lookup thread.
int SlowResolver(const char* host, uint32_t* address) {
  if (strcmp(host, "slow.test") != 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  *address = htonl(0x7F000001);
  return 0;
}

class PipeLifecycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HttpPeer;
    started_ = peer_->Start(&error_);
    if (!started_) return;
    // The first name lookup of the process leaves two event descriptors
    // that the layer keeps from then on; they are not the pipe's.
    name_lookup_set_resolver(SlowResolver);
    ASSERT_EQ(net_init(), 0);
    TempFolder folder;
    FileOwnerOptions options;
    options.to_memory = true;
    RunDownload("http://slow.test:" + std::to_string(peer_->port()) + "/f100.bin", folder.path(),
                options);
    net_uninit();
    name_lookup_set_resolver(nullptr);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ZL_REQUIRE_SERVER(!PeerPython().empty(), started_, error_);
    name_lookup_set_resolver(SlowResolver);
    descriptors_ = OpenDescriptors();
    ASSERT_EQ(net_init(), 0);
    blocks_ = LiveBlocks();
  }
  void TearDown() override {
    // A test that stops the layer itself has no live blocks left to count.
    if (!stopped_) {
      EXPECT_EQ(LiveBlocks(), blocks_);
    }
    EXPECT_EQ(net_uninit(), 0);
    name_lookup_set_resolver(nullptr);
    EXPECT_EQ(OpenDescriptors(), descriptors_);
  }
  std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(peer_->port()) + path;
  }
  // Waits until the pipe satisfies `ready` on the network thread.
  static bool WaitUntil(std::function<bool()> ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNetDeadlineMs);
    while (RunOnNet([&] { return ready() ? 1 : 0; }) != 1) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static int LiveBlocks() { return RunOnNet([] { return static_cast<int>(sd_live_blocks()); }); }
  static HttpPeer* peer_;
  static bool started_;
  static std::string error_;
  int descriptors_ = 0;
  int blocks_ = 0;
  bool stopped_ = false;
  TempFolder folder_;
};
HttpPeer* PipeLifecycleTest::peer_ = nullptr;
bool PipeLifecycleTest::started_ = false;
std::string PipeLifecycleTest::error_;

TEST_F(PipeLifecycleTest, CloseInEverySubState) {
  struct Case {
    const char* name;
    std::string url;
    FileOwnerOptions options;
    std::function<bool(const DownloadPipe*)> ready;
  };
  FileOwnerOptions plain;
  FileOwnerOptions retrying;
  retrying.retry_limit = 5;
  FileOwnerOptions no_buffers;
  no_buffers.buffers = 0;
  FileOwnerOptions rechecking;
  rechecking.rechecks = 1000;
  rechecking.to_memory = true;
  FileOwnerOptions memory;
  memory.to_memory = true;
  const Case cases[] = {
      {"connecting, name lookup under way", Url("/f100.bin", "slow.test"), plain,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_CONNECTING; }},
      {"retry wait", "http://127.0.0.1:1/f100.bin", retrying,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RETRY_WAIT; }},
      {"receiving a slow body", Url("/f200000.bin?slow=200"), plain,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RECEIVING && p->head_parsed; }},
      {"waiting for a buffer", Url("/f200000.bin"), no_buffers,
       [](const DownloadPipe* p) { return p->waiting_for_buffer == 1; }},
      {"size recheck", Url("/f200000.bin"), rechecking,
       [](const DownloadPipe* p) { return p->recheck_pending == 1; }},
      {"range done, connection kept", Url("/f1000.bin?chunks=500"), memory,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RANGE_DONE && p->connected; }},
      {"failed with its socket", Url("/bad/zerostatus"), memory,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOwner owner(c.url, folder_.path(), c.options);
    ASSERT_EQ(RunOnNet([&] { return owner.Start(); }), 0);
    if (c.ready) {
      EXPECT_TRUE(WaitUntil([&] { return owner.pipe_open() && c.ready(owner.pipe()); }));
    } else {
      // The owner closes the failed pipe itself.
      int code = 0;
      EXPECT_TRUE(owner.WaitResult(&code, kNetDeadlineMs));
      EXPECT_EQ(code, DL_ERR_STATUS_ZERO);
    }
    EXPECT_TRUE(owner.Stop(kNetDeadlineMs));
    EXPECT_TRUE(WaitForNoPipes());
  }
}

TEST_F(PipeLifecycleTest, WhatADownloadStoredIsFreedWithIt) {
  FileOwnerOptions memory;
  memory.to_memory = true;
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"a redirect target and a cookie", "/redirect/cookie"},
      {"a server file name", "/bad/dotdot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Download d = RunDownload(Url(c.path), folder_.path(), memory);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(LiveBlocks(), blocks_);
  }
}

TEST_F(PipeLifecycleTest, StopInTheMiddleOfADownload) {
  FileOwner owner(Url("/f200000.bin?slow=100"), folder_.path());
  ASSERT_EQ(RunOnNet([&] { return owner.Start(); }), 0);
  EXPECT_TRUE(WaitUntil([&] { return owner.pipe_open() && owner.pipe()->head_parsed == 1; }));
  // The owner closes its pipe before the layer stops (TearDown).
  EXPECT_TRUE(owner.Stop(kNetDeadlineMs));
  EXPECT_TRUE(WaitForNoPipes());
  int code = 0;
  ASSERT_TRUE(owner.WaitResult(&code, kNetDeadlineMs));
  EXPECT_NE(code, 0);
}

// Lines of the layer's log, from the network thread.
std::mutex g_log_mutex;
std::vector<std::string> g_log;
void KeepLine(const char* line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.push_back(line);
}

// True when the socket's only pending request waits in the limiter.
bool QueuedInLimiter(const DownloadPipe* p) {
  uint32_t queued = 0;
  uint32_t pending = 0;
  bw_count_queued(p->socket, static_cast<int16_t>(kDeviceTcp), &queued);
  sock_count_pending(p->socket, kDeviceTcp, &pending);
  return queued != 0 && pending == queued;
}

TEST_F(PipeLifecycleTest, StopClosesThePipesLeftOpen) {
  struct Case {
    const char* name;
    std::string url;
    FileOwnerOptions options;
    std::function<bool(const DownloadPipe*)> ready;
    // A download limit set just before the row starts; -1 for none.
    int32_t download_kbs = -1;
  };
  FileOwnerOptions memory;
  memory.to_memory = true;
  FileOwnerOptions retrying = memory;
  retrying.retry_limit = 5;
  FileOwnerOptions no_buffers = memory;
  no_buffers.buffers = 0;
  const Case cases[] = {
      {"connecting, name lookup under way", Url("/f100.bin", "slow.test"), memory,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_CONNECTING; }},
      {"retry wait", "http://127.0.0.1:1/f100.bin", retrying,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RETRY_WAIT; }},
      {"receiving a slow body", Url("/f200000.bin?slow=200"), memory,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RECEIVING && p->head_parsed; }},
      {"waiting for a buffer", Url("/f200000.bin"), no_buffers,
       [](const DownloadPipe* p) { return p->waiting_for_buffer == 1; }},
      {"idle on a kept connection", Url("/f1000.bin?chunks=500"), memory,
       [](const DownloadPipe* p) { return p->sub_state == PIPE_SUB_RANGE_DONE && p->connected; }},
      // At 0 KB/s every receive waits for ten refused releases (two
      // seconds of the limiter's ticks), so the stop finds it queued.
      {"receive queued by the limiter", Url("/f1000.bin"), memory,
       [](const DownloadPipe* p) {
         return p->sub_state == PIPE_SUB_RECEIVING && QueuedInLimiter(p);
       },
       0},
  };
  const size_t count = sizeof(cases) / sizeof(cases[0]);
  // The owners outlive the stop: it gives their buffers back.
  std::vector<std::unique_ptr<FileOwner>> owners(count);
  auto start = [&](size_t i) {
    owners[i].reset(new FileOwner(cases[i].url, folder_.path(), cases[i].options));
    FileOwner* owner = owners[i].get();
    EXPECT_EQ(RunOnNet([&] { return owner->Start(); }), 0) << cases[i].name;
  };
  auto wait = [&](size_t i) {
    FileOwner* owner = owners[i].get();
    EXPECT_TRUE(WaitUntil([&] { return owner->pipe_open() && cases[i].ready(owner->pipe()); }))
        << cases[i].name;
  };
  // A limit holds back every pipe's receives from when it is set, so the
  // rows with one come once the others stand where they should.
  for (size_t i = 0; i < count; ++i) {
    if (cases[i].download_kbs < 0) start(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (cases[i].download_kbs < 0) wait(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (cases[i].download_kbs < 0) continue;
    RunOnNet([&] { return bw_set_limits(cases[i].download_kbs, -1); });
    start(i);
    wait(i);
  }
  ASSERT_EQ(LivePipes(), count);
  g_log.clear();
  net_set_log_sink(KeepLine);
  EXPECT_EQ(net_uninit(), 0);
  stopped_ = true;
  net_set_log_sink(nullptr);
  std::vector<std::string> closed;
  for (const std::string& line : g_log) {
    if (line.find("still open") != std::string::npos) closed.push_back(line);
  }
  ASSERT_EQ(closed.size(), count);
  // In the order the pipes were made.
  EXPECT_EQ(closed[0],
            "download engine stop: a pipe to slow.test still open (state 1, sub-state 2), "
            "closed\n");
  // TearDown counts the descriptors.
}

}  // namespace
