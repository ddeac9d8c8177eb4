// The download engine fetching a 64 MiB file from nginx on loopback,
// medians of 5 alternated runs:
//   (a) the file owner into a temporary folder, beside curl -s -o into the
//       same folder, and where the owner's time goes: its flushed writes
//       on the file worker and the pipe's waits for a buffer, as the owner
//       measured them;
//   (b) the engine into memory, beside a minimal blocking socket client;
//   the engine into memory with 1, 4 and 16 blocks per range;
//   memory per transfer: the engine's bytes per live pipe plus the buffers
//   the owner made, and the resident growth of 32 parallel transfers / 32.
// It prints figures and fails nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/download_pipe.h"
#include "download/head_buffer_pool.h"
#include "download/pipe_pool.h"
#include "download/pipe_ranges.h"
#include "net/net_layer.h"
#include "tests/download/file_owner.h"
#include "tests/download/test_servers.h"
#include "tests/net/net_test_util.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr int kRuns = 5;
constexpr int kParallel = 32;
constexpr size_t kParallelFileSize = 8u << 20;

// Wall time of one run on the steady clock, which clock changes do not move. A failed run gives
// -1, which stays among the samples; MiBps shows a median of -1 as 0.
double Seconds(std::function<bool()> run) {
  auto start = std::chrono::steady_clock::now();
  bool ok = run();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? s : -1;
}

// Takes its own copy to sort. With 5 runs it picks the third smallest; -1 stands for no samples,
// as when the runs into a folder are left out.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// Holds only for runs that fetch the whole 64 MiB file: 0.5 s gives 128 MiB/s.
double MiBps(double seconds) { return seconds > 0 ? kFileSize / seconds / (1 << 20) : 0; }

// Polls up to 10,000 times with a 1 ms sleep between, so it gives up after ten seconds or a little
// more. The count is read through RunOnNet, not directly from this thread.
bool WaitNoPipes() {
  for (int i = 0; i < 10000; ++i) {
    if (RunOnNet([] { return static_cast<int>(pipe_live_count()); }) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// One whole download: start, result, stop, then the wait until no pipe is live, so that the next
// run does not share the engine with this one. Callers time the whole call, so the teardown is
// part of the figure. A run whose Start fails adds no figures; one that fails later still does.
bool OwnerRun(const std::string& url, const std::string& folder, FileOwnerOptions options,
              std::vector<FileOwnerFigures>* figures = nullptr) {
  FileOwner owner(url, folder, options);
  if (RunOnNet([&] { return owner.Start(); }) != 0) return false;
  int code = -1;
  bool done = owner.WaitResult(&code, 120000);
  owner.Stop(30000);
  WaitNoPipes();
  if (figures != nullptr) figures->push_back(owner.figures());
  return done && code == 0;
}

// Medians of the owner's own figures over its runs into a folder.
void PrintFigures(const std::vector<FileOwnerFigures>& runs) {
  // Each column gets its own median, so the printed numbers need not come from the same run.
  std::vector<double> writes, write_s, waits, wait_s, made;
  for (const FileOwnerFigures& f : runs) {
    writes.push_back(f.writes);
    write_s.push_back(f.write_seconds);
    waits.push_back(f.buffer_waits);
    wait_s.push_back(f.buffer_wait_seconds);
    made.push_back(f.buffers_made);
  }
  // The time per write is the median time over the median count: 0.64 s over 64 writes prints 10
  // ms each. The test on `n` also covers the -1 of an empty list.
  double n = Median(writes);
  printf("    flushed writes on the file worker %7.3f s  (%.0f writes, %.2f ms each)\n",
         Median(write_s), n, n > 0 ? 1000 * Median(write_s) / n : 0);
  printf("    the pipe waiting for a buffer     %7.3f s  (%.0f waits, beside the writes; %.0f "
         "buffers made)\n",
         Median(wait_s), Median(waits), Median(made));
}

bool CurlRun(const std::string& url, const std::string& out) {
  const char* argv[] = {"curl", "-s", "-o", out.c_str(), url.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return false;
  int status = 0;
  // Reaps the child, and makes the measured time run to curl's exit; starting the process counts
  // too.
  waitpid(pid, &status, 0);
  unlink(out.c_str());
  // A curl ended by a signal has no exit status and counts as failed, as does any status but 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One GET on a blocking socket, the body read into memory.
bool BlockingRun(uint16_t port, std::string* body) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return false;
  }
  // With "Connection: close" the server ends the answer by closing, so the loop below can read
  // until recv gives 0 without parsing the headers.
  std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the benchmark.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  size_t got = 0;
  for (;;) {
    // The headers land in the buffer ahead of the file, which is why the caller's sink is 4096
    // bytes larger than the file.
    ssize_t n = recv(fd, &(*body)[got], body->size() - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == body->size()) break;
  }
  close(fd);
  // Strictly more, because the headers come on top of the body; a short error answer fails here.
  return got > kFileSize;
}

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  // The second field of statm counts pages: with 4096-byte pages each one adds 4 KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main() {
  if (!NginxInstalled()) {
    printf("download_bench: nginx with its echo module is not installed; nothing to measure\n");
    return 0;
  }
  NginxServer nginx;
  nginx.WriteFile("big.bin", TestFileBody(kFileSize));
  nginx.WriteFile("mid.bin", TestFileBody(kParallelFileSize));
  std::string error;
  if (!nginx.Start(&error)) {
    printf("download_bench: %s\n", error.c_str());
    return 0;
  }
  if (net_init() != 0) {
    printf("download_bench: the network layer did not start\n");
    return 0;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";
  TempFolder folder;

  // (a) Into a file.
  std::vector<double> owner_file, curl_file, owner_memory, blocking;
  std::vector<FileOwnerFigures> file_figures;
  // ZL_BENCH_NO_FILE leaves out the runs into a folder.
  bool file_runs = getenv("ZL_BENCH_NO_FILE") == nullptr;
  // The two take turns, so that a slow spell of the machine falls on both. The folder is made
  // outside the timed call.
  for (int i = 0; file_runs && i < kRuns; ++i) {
    TempFolder one;
    owner_file.push_back(Seconds([&] { return OwnerRun(url, one.path(), {}, &file_figures); }));
    curl_file.push_back(Seconds([&] { return CurlRun(url, one.path() + "/curl.bin"); }));
  }
  // (b) Into memory.
  // Both write into memory that earlier runs have touched already.
  std::string sink(kFileSize + 4096, '\0');
  std::string engine_sink(kFileSize, '\0');
  for (int i = 0; i < kRuns; ++i) {
    FileOwnerOptions memory;
    // The owner gets a bare pointer, so engine_sink must keep its size and outlive every run that
    // uses it, those of the cap loop further down included.
    memory.sink = &engine_sink[0];
    memory.sink_size = engine_sink.size();
    owner_memory.push_back(Seconds([&] { return OwnerRun(url, folder.path(), memory); }));
    blocking.push_back(Seconds([&] { return BlockingRun(nginx.port(), &sink); }));
  }
  double a_owner = Median(owner_file), a_curl = Median(curl_file);
  double b_owner = Median(owner_memory), b_block = Median(blocking);
  printf("64 MiB from nginx on loopback, medians of %d alternated runs (cap %u blocks)\n", kRuns,
         pipe_max_request_blocks());
  printf("(a) file owner into a folder  %7.3f s  %7.1f MiB/s\n", a_owner, MiBps(a_owner));
  // The speed ratio is curl's time over the owner's: 2 s against 1 s prints 2.00x, so above 1 the
  // engine is faster.
  printf("    curl -s -o                %7.3f s  %7.1f MiB/s   engine/curl speed %.2fx\n", a_curl,
         MiBps(a_curl), a_owner > 0 ? a_curl / a_owner : 0);
  if (file_runs) PrintFigures(file_figures);
  printf("(b) engine into memory        %7.3f s  %7.1f MiB/s\n", b_owner, MiBps(b_owner));
  printf("    blocking socket client    %7.3f s  %7.1f MiB/s   engine/client speed %.2fx\n",
         b_block, MiBps(b_block), b_owner > 0 ? b_block / b_owner : 0);

  if (file_runs) {
    // Fewer, larger writes: one flush per 1 MiB.
    uint32_t old = pipe_max_request_blocks();
    pipe_set_max_request_blocks(16);
    std::vector<double> runs;
    std::vector<FileOwnerFigures> figures;
    for (int i = 0; i < kRuns; ++i) {
      TempFolder one;
      runs.push_back(Seconds([&] { return OwnerRun(url, one.path(), {}, &figures); }));
    }
    // The cap is global to the engine and the later parts read it again, so each part that changes
    // it puts the old value back.
    pipe_set_max_request_blocks(old);
    double m = Median(runs);
    printf("(a) file owner, cap 16 blocks %7.3f s  %7.1f MiB/s\n", m, MiBps(m));
    PrintFigures(figures);
  }
  for (uint32_t cap : {1u, 4u, 16u}) {
    uint32_t old = pipe_max_request_blocks();
    pipe_set_max_request_blocks(cap);
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
      FileOwnerOptions memory;
      memory.sink = &engine_sink[0];
      memory.sink_size = engine_sink.size();
      runs.push_back(Seconds([&] { return OwnerRun(url, folder.path(), memory); }));
    }
    pipe_set_max_request_blocks(old);
    double m = Median(runs);
    printf("cap %2u blocks into memory     %7.3f s  %7.1f MiB/s\n", cap, m, MiBps(m));
  }

  // Memory per transfer.
  std::string mid = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/mid.bin";
  std::vector<std::unique_ptr<FileOwner>> owners;
  // Read after the earlier runs, so what the process already holds, the two sinks included, does
  // not count as growth.
  long before = ResidentKiB();
  long peak = before;
  for (int i = 0; i < kParallel; ++i) {
    FileOwnerOptions discard;
    discard.discard = true;
    owners.emplace_back(new FileOwner(mid, folder.path(), discard));
  }
  // All 32 start inside one call on the network side, so that they run in parallel instead of
  // trickling in.
  RunOnNet([&] {
    for (auto& owner : owners) owner->Start();
    return 0;
  });
  int done = 0;
  while (done < kParallel) {
    peak = std::max(peak, ResidentKiB());
    // Counted from zero on every pass, since WaitResult is asked again of owners that have already
    // finished. A failed transfer counts as done too, as `code` is not looked at.
    done = 0;
    for (auto& owner : owners) {
      int code = 0;
      if (owner->WaitResult(&code, 0)) ++done;
    }
    // Memory is sampled about once a millisecond, so a shorter peak between two samples goes
    // unseen.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& owner : owners) owner->Stop(30000);
  WaitNoPipes();
  uint32_t made = 0;
  // The largest count among the owners, which makes the printed owner figure an upper bound for
  // one transfer.
  for (auto& owner : owners) made = std::max(made, owner->figures().buffers_made);
  // Added up from type and buffer sizes, not measured; the resident growth printed below is the
  // measured side.
  size_t engine = sizeof(DownloadPipe) + kHeadBufferSize * 2 + sizeof(ChunkState) + 512;
  printf("memory per transfer: engine %zu bytes per live pipe (record, head and carry buffers, "
         "request text) + owner buffers made, at most %u bytes\n",
         engine, made * pipe_max_request_blocks() * 65536);
  // Whole-number division: a growth of 6400 KiB prints 200 KiB per transfer.
  printf("%d parallel transfers of 8 MiB: resident growth %ld KiB, %ld KiB per transfer\n",
         kParallel, peak - before, (peak - before) / kParallel);
  // The owners are destroyed while the network layer is still up.
  owners.clear();
  net_uninit();
  return 0;
}
