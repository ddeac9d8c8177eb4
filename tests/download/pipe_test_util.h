// Running the engine for real in tests: the network layer started per
// test, downloads through the file owner, and what is left in a folder.
#ifndef ZELANI_TESTS_DOWNLOAD_PIPE_TEST_UTIL_H_
#define ZELANI_TESTS_DOWNLOAD_PIPE_TEST_UTIL_H_

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <set>
#include <string>

#include "download/pipe_pool.h"
#include "download/pipe_ranges.h"
#include "file_owner.h"
#include "tests/net/net_test_util.h"

inline uint32_t LivePipes() {
  return static_cast<uint32_t>(RunOnNet([] { return static_cast<int>(pipe_live_count()); }));
}

// A closed pipe goes once its cancelled operations are back.
inline bool WaitForNoPipes() {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNetDeadlineMs);
  while (LivePipes() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Download {
  std::unique_ptr<FileOwner> owner;
  int code = -100;  // -100: no result before the deadline
};

// Starts the owner on the network thread, waits for its result and stops
// it; the pipe is gone afterwards.
inline Download RunDownload(const std::string& url, const std::string& folder,
                            FileOwnerOptions options = {}) {
  Download d;
  d.owner.reset(new FileOwner(url, folder, options));
  FileOwner* owner = d.owner.get();
  int rc = RunOnNet([owner] { return owner->Start(); });
  if (rc != 0) {
    d.code = rc;
  } else if (!owner->WaitResult(&d.code, kNetDeadlineMs)) {
    d.code = -100;
  }
  EXPECT_TRUE(owner->Stop(kNetDeadlineMs)) << url;
  EXPECT_TRUE(WaitForNoPipes()) << url;
  return d;
}

// The names in a folder.
inline std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// The blocks-per-range cap for one scope.
class ScopedCap {
 public:
  explicit ScopedCap(uint32_t cap) : old_(pipe_max_request_blocks()) { pipe_set_max_request_blocks(cap); }
  ~ScopedCap() { pipe_set_max_request_blocks(old_); }

 private:
  uint32_t old_;
};

#endif  // ZELANI_TESTS_DOWNLOAD_PIPE_TEST_UTIL_H_
