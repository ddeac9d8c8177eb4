// A pipe owner for tests and the benchmark: it downloads one URL into a
// folder, so that the engine runs for real against real servers. Nothing
// in the library gives the engine work; this owner does.
//
// On the network thread Start makes the resource, the owner and the pipe
// and asks for the whole file. Each filled buffer is written at its block
// offset through the file workers into "<name>.part" and taken back when
// the write completes; once the file is complete it is renamed to its
// name, never over an existing file. The name is the server's cleaned file
// name, else the URL's, and never leaves the folder. The pipe tells nobody
// when it fails, so the owner watches it with a timer. The result is
// reported once: 0, or a code. Shutdown frees what the resource stored
// (redirect target, cookie, server file name); its URL stays.
//
// Every write is flushed to the device, so the disk falls behind a fast
// server. A refused buffer puts the pipe to sleep until its wait timer,
// whatever comes back meanwhile, so the owner lends a new buffer whenever
// none is free, up to its limit, and keeps the pipe's speed from the
// pipe's own meter, which shortens the wait at that limit.
//
// Options let a test play other owners: another kind, buffers that are
// refused or granted short, delivery into memory, a size recheck.
#ifndef ZELANI_TESTS_DOWNLOAD_FILE_OWNER_H_
#define ZELANI_TESTS_DOWNLOAD_FILE_OWNER_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_pipe.h"
#include "download/download_resource.h"
#include "download/pipe_owner.h"
#include "net/file_ops.h"
#include "net/net_operation.h"

struct FileOwnerOptions {
  uint32_t kind = 2;
  uint32_t size_check = 1;
  // The most buffers lent at once; each is made when first needed. At the
  // default cap of 4 blocks, 16 MiB: about what the flushed writes drain
  // in the pipe's shortest wait, so the disk does not idle while it sleeps.
  uint32_t buffers = 64;
  uint32_t retry_limit = 0;
  // A fixed speed for the pipe; 0: the owner keeps it from the pipe's meter.
  uint32_t speed = 0;
  // Write into memory instead of the folder (reserving this much first),
  // or only count the bytes.
  bool to_memory = false;
  uint64_t reserve = 0;
  bool discard = false;
  // Or copy into this caller's memory (bytes past its size are dropped).
  char* sink = nullptr;
  size_t sink_size = 0;
  // get_buffer refuses this many times first.
  uint32_t refuse_buffers = 0;
  // Grants at most this many bytes (0: what is asked).
  uint32_t grant_limit = 0;
  // report_file_size answers 6160 this many times first.
  uint32_t rechecks = 0;
  // Ask for this run instead of letting the pipe ask for the whole file.
  BlockSpan run = {0, 0};
  // The size get_file_size gives from the start (0: unknown).
  uint64_t known_size = 0;
  // Close the pipe after the first response that is given up.
  bool close_on_drop = false;
  // Drive the pipe from this registered mini-HTTP object, with a POST
  // body of this length.
  uintptr_t mini_http = 0;
  uint64_t post_length = 0;
};

// What the owner saw, for tests.
struct FileOwnerEvent {
  BlockSpan span;
  uint32_t length;
};

// Where a download into a folder spends its time, measured by the owner.
struct FileOwnerFigures {
  uint32_t buffers_made = 0;
  uint32_t writes = 0;
  // The file worker runs one operation at a time: a write's share runs
  // from its post, or from the completion before it when that is later,
  // to its own completion (write and flush).
  double write_seconds = 0;
  // From a refused get_buffer to the next one granted.
  uint32_t buffer_waits = 0;
  double buffer_wait_seconds = 0;
};

class FileOwner {
 public:
  FileOwner(const std::string& url, const std::string& folder, FileOwnerOptions options = {});
  ~FileOwner();

  // Network thread: makes the pipe and starts. 0 or the first code.
  int Start();
  // Network thread: closes the pipe (once) and stops the watch; the owner
  // is idle once the pipe is gone and no file operation is pending.
  void Shutdown();
  bool IdleOnNet() const;

  // Any thread: waits for the one result; false at the deadline.
  bool WaitResult(int* code, int deadline_ms);
  // Any thread: Shutdown on the network thread, then waits until idle.
  bool Stop(int deadline_ms);

  // After the result.
  std::string final_path() const;
  std::string part_path() const;
  const std::string& memory() const { return memory_; }
  std::vector<FileOwnerEvent> deliveries() const;
  uint32_t get_buffer_calls() const { return get_buffer_calls_; }
  uint32_t reports() const { return reports_; }
  uint32_t drops() const { return drops_; }
  int pipe_error() const { return pipe_error_; }
  uint32_t retries() const { return retries_; }
  const FileOwnerFigures& figures() const { return figures_; }
  DownloadPipe* pipe() const { return pipe_; }
  // Network thread: the pipe is there and not closed yet.
  bool pipe_open() const { return pipe_ != nullptr && !pipe_closed_; }
  DownloadResource* resource() { return &resource_; }

 private:
  struct Owner {
    PipeOwner base;  // first: the pipe reads its owner through it
    FileOwner* self;
  };
  using Clock = std::chrono::steady_clock;
  struct Write {
    FileOwner* self;
    char* buffer;
    Clock::time_point posted;
  };

  static FileOwner* Of(DownloadPipe* pipe);
  static int DecodeRange(DownloadPipe*, const StoredRange* stored, BlockSpan* out);
  static int EncodeRange(DownloadPipe*, const BlockSpan* span, StoredRange* out);
  static uint64_t GetFileSize(DownloadPipe* pipe);
  static int ReportFileSize(DownloadPipe* pipe, uint64_t size);
  static int GetBuffer(DownloadPipe* pipe, void** buffer, uint32_t* size);
  static int ReleaseBuffer(DownloadPipe* pipe, void** buffer, uint32_t size);
  static int PutData(DownloadPipe* pipe, const BlockSpan* span, void** buffer, uint32_t length,
                     uint32_t buffer_size, void* source);
  static int NeedRange(DownloadPipe* pipe);
  static int OnFileDone(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);
  static int OnWatch(OpTarget* target, int result, int remaining, uint32_t ms, OperationId id);

  std::string ChooseName() const;
  int PostFile(uint16_t code, void* params, char* buffer);
  void TakeBack(char* buffer);
  void CheckComplete();
  void Finish(int code);
  void CloseFile();
  void Report(int code);
  void KeepSpeed();

  std::string url_;
  std::string folder_;
  FileOwnerOptions options_;
  ManagerCallbackTable table_ = {};
  Owner owner_ = {};
  DownloadResource resource_ = {};
  DownloadPipe* pipe_ = nullptr;
  bool pipe_closed_ = false;
  char source_[8] = {};

  uint32_t buffer_size_ = 0;
  std::vector<char*> all_buffers_;
  std::vector<char*> free_buffers_;

  std::string name_;
  intptr_t file_ = -1;
  bool opening_ = false;
  bool closing_file_ = false;
  uint32_t pending_ops_ = 0;
  uint64_t learnt_size_ = 0;
  uint64_t written_ = 0;
  int failure_ = 0;  // a write or open failed
  bool finishing_ = false;
  int finish_code_ = 0;
  std::string memory_;

  OperationId watch_ = 0;
  bool watch_running_ = false;

  uint32_t get_buffer_calls_ = 0;
  uint32_t refused_ = 0;
  uint32_t reports_ = 0;
  uint32_t rechecks_left_ = 0;
  uint32_t drops_ = 0;
  int pipe_error_ = 0;
  uint32_t retries_ = 0;

  FileOwnerFigures figures_;
  Clock::time_point last_file_done_;
  Clock::time_point wait_since_;
  bool pipe_waits_ = false;

  std::vector<FileIoBlock> queued_;  // writes that wait for the open

  mutable std::mutex mutex_;
  std::condition_variable reported_cv_;
  bool reported_ = false;
  int result_ = 0;
  std::vector<FileOwnerEvent> deliveries_;
};

#endif  // ZELANI_TESTS_DOWNLOAD_FILE_OWNER_H_
