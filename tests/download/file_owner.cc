/*
 * Runs one download as the pipe's owner, with its state kept on the network thread and only the
 * result and the delivery list shared under mutex_. A buffer goes out in GetBuffer, comes back
 * filled in PutData, travels through PostFile to the file worker and is free again in OnFileDone.
 * CheckComplete looks for the end whenever the pipe needs a range or a file operation completes.
 * Finish fixes the outcome once, and CloseFile is then entered again after each completion until
 * the file is closed, renamed and reported.
 */
#include "file_owner.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "download/block_span.h"
#include "download/pipe_pool.h"
#include "download/pipe_ranges.h"
#include "download/url_record.h"
#include "net/file_ops.h"
#include "net/net_inbox.h"
#include "net/sd_file.h"
#include "net/speed_meter.h"
#include "platform/os_file.h"
#include "tests/net/net_test_util.h"

namespace {

constexpr uint32_t kWatchMs = 20;

bool clean_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The bytes are read as unsigned, since a signed char would make UTF-8 bytes negative and have
  // them refused as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace

FileOwner::FileOwner(const std::string& url, const std::string& folder, FileOwnerOptions options)
    : url_(url), folder_(folder), options_(options) {
  table_.decode_range = DecodeRange;
  table_.encode_range = EncodeRange;
  table_.get_file_size = GetFileSize;
  table_.report_file_size = ReportFileSize;
  table_.get_buffer = GetBuffer;
  table_.release_buffer = ReleaseBuffer;
  table_.put_data = PutData;
  table_.need_range = NeedRange;
  owner_.base.kind = options_.kind;
  owner_.base.callbacks = &table_;
  owner_.self = this;
  rechecks_left_ = options_.rechecks;
  learnt_size_ = options_.known_size;
  // A buffer holds the largest request: with 4 blocks of 65536 bytes that is 262144.
  buffer_size_ = pipe_max_request_blocks() * range_block_size();
}

// This frees lent buffers as well as free ones, so the pipe and the file worker must be done with
// them: call Stop first and see it return true.
FileOwner::~FileOwner() {
  for (char* buffer : all_buffers_) delete[] buffer;
}

// The pipe holds the address of owner_.base, which is also the address of the whole Owner because
// base is its first member.
FileOwner* FileOwner::Of(DownloadPipe* pipe) {
  return reinterpret_cast<Owner*>(pipe->owner)->self;
}

// A failure part-way leaves what was made so far in place; Shutdown handles a pipe that was never
// made, or made without a watch.
int FileOwner::Start() {
  if (options_.reserve != 0) memory_.reserve(options_.reserve);
  res_init(&resource_);
  resource_.size_check = options_.size_check;
  int rc = url_parse(url_.data(), static_cast<uint32_t>(url_.size()), &resource_.url);
  if (rc != 0) return rc;
  rc = pipe_create(&pipe_);
  if (rc != 0) return rc;
  pipe_->resource = &resource_;
  pipe_->retry_limit = options_.retry_limit;
  pipe_->speed = options_.speed;
  pipe_->source = source_;
  pipe_->mini_http = options_.mini_http;
  resource_.post = options_.post_length != 0 ? 1 : 0;
  resource_.post_length = options_.post_length;
  // The owner hears of the buffer a closing pipe gives back.
  pipe_->keep_owner = 1;
  pipe_set_owner(pipe_, &owner_.base);
  rc = net_timer_start(OnWatch, -1, kWatchMs, 0, this, &watch_);
  if (rc != 0) return rc;
  // This stays true until OnWatch gets its last call, not just until the timer is told to stop,
  // because that call still uses this object.
  watch_running_ = true;
  // The whole file, unless a test asks for a run of its own.
  BlockSpan run = options_.run.count != 0 ? options_.run : BlockSpan{0, kPipeWholeFileCount};
  return pipe_request_range(pipe_, &run);
}

void FileOwner::Shutdown() {
  if (watch_ != 0) net_timer_stop(watch_);
  watch_ = 0;
  if (pipe_ != nullptr && !pipe_closed_) {
    // The flag is set before the call, so whatever runs while the pipe closes already sees it as
    // closed.
    pipe_closed_ = true;
    pipe_close(pipe_);
  }
  // The download is over: a closing pipe follows no redirect and sends
  // nothing more, so what it stored can go.
  res_clear(&resource_);
  // An outcome already fixed is kept; -2 marks a download stopped before it had one.
  if (!finishing_) {
    finishing_ = true;
    finish_code_ = -2;
  }
  CloseFile();
}

bool FileOwner::IdleOnNet() const {
  return !watch_running_ && pending_ops_ == 0 && file_ == -1 && !opening_ &&
         (pipe_ == nullptr || pipe_closed_);
}

// The condition is tested before waiting, so a result reported earlier is not missed. At the
// deadline *code is left untouched.
bool FileOwner::WaitResult(int* code, int deadline_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool done = reported_cv_.wait_for(lock, std::chrono::milliseconds(deadline_ms),
                                  [&] { return reported_; });
  if (done) *code = result_;
  return done;
}

bool FileOwner::Stop(int deadline_ms) {
  RunOnNet([&] {
    Shutdown();
    return 0;
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  // The last completions arrive on the network thread, so this thread sleeps and asks again every
  // 5 ms instead of blocking that one.
  while (std::chrono::steady_clock::now() < end) {
    if (RunOnNet([&] { return IdleOnNet() ? 1 : 0; }) == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string FileOwner::final_path() const { return folder_ + "/" + name_; }
std::string FileOwner::part_path() const { return folder_ + "/" + name_ + ".part"; }

std::vector<FileOwnerEvent> FileOwner::deliveries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_;
}

int FileOwner::DecodeRange(DownloadPipe*, const StoredRange* stored, BlockSpan* out) {
  out->first = stored->first;
  out->count = stored->second;
  return 0;
}

int FileOwner::EncodeRange(DownloadPipe*, const BlockSpan* span, StoredRange* out) {
  out->first = span->first;
  out->second = span->count;
  return 0;
}

uint64_t FileOwner::GetFileSize(DownloadPipe* pipe) { return Of(pipe)->learnt_size_; }

// A recheck answer leaves the size unlearnt. With rechecks at 1, the first report gets 6160, the
// second stores the size, and reports_ ends at 2.
int FileOwner::ReportFileSize(DownloadPipe* pipe, uint64_t size) {
  FileOwner* self = Of(pipe);
  ++self->reports_;
  if (self->rechecks_left_ != 0) {
    --self->rechecks_left_;
    return 6160;
  }
  self->learnt_size_ = size;
  return 0;
}

// Returns 0 with a buffer or 1 for none. The refusals a test asked for come first and make no
// buffer; after them a new one is made only when none is free and the limit is not reached.
int FileOwner::GetBuffer(DownloadPipe* pipe, void** buffer, uint32_t* size) {
  FileOwner* self = Of(pipe);
  ++self->get_buffer_calls_;
  self->KeepSpeed();
  bool refuse = self->refused_ < self->options_.refuse_buffers;
  if (refuse) {
    ++self->refused_;
  } else if (self->free_buffers_.empty() && self->all_buffers_.size() < self->options_.buffers) {
    self->all_buffers_.push_back(new char[self->buffer_size_]);
    self->free_buffers_.push_back(self->all_buffers_.back());
    ++self->figures_.buffers_made;
  }
  // Only the first refusal in a row starts the clock, so buffer_waits counts waits and not refused
  // calls.
  if (refuse || self->free_buffers_.empty()) {
    // The pipe sleeps on its wait timer now.
    if (!self->pipe_waits_) {
      self->pipe_waits_ = true;
      self->wait_since_ = Clock::now();
      ++self->figures_.buffer_waits;
    }
    return 1;
  }
  if (self->pipe_waits_) {
    self->pipe_waits_ = false;
    self->figures_.buffer_wait_seconds +=
        std::chrono::duration<double>(Clock::now() - self->wait_since_).count();
  }
  // The grant is the smallest of what is asked, what a buffer holds and the test's limit: 262144
  // asked with a limit of 1000 gives 1000.
  uint32_t grant = *size < self->buffer_size_ ? *size : self->buffer_size_;
  if (self->options_.grant_limit != 0 && grant > self->options_.grant_limit)
    grant = self->options_.grant_limit;
  *buffer = self->free_buffers_.back();
  self->free_buffers_.pop_back();
  *size = grant;
  return 0;
}

int FileOwner::ReleaseBuffer(DownloadPipe* pipe, void** buffer, uint32_t) {
  FileOwner* self = Of(pipe);
  // A buffer given back in this state belongs to a response that was given up; OnWatch acts on the
  // count when close_on_drop is set.
  if (pipe->sub_state == PIPE_SUB_RESTART) ++self->drops_;
  self->TakeBack(static_cast<char*>(*buffer));
  return 0;
}

int FileOwner::PutData(DownloadPipe* pipe, const BlockSpan* span, void** buffer, uint32_t length,
                       uint32_t, void*) {
  FileOwner* self = Of(pipe);
  char* data = static_cast<char*>(*buffer);
  uint64_t offset = range_block_offset(span->first);
  // Bytes count on delivery, before they reach the disk, which is why CheckComplete also waits for
  // pending operations.
  self->written_ += length;
  // Tests read the list from their own thread, after the data is in place.
  struct Record {
    FileOwner* self;
    FileOwnerEvent event;
    // Being a destructor, this runs on every way out of PutData, the failing ones included.
    ~Record() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->deliveries_.push_back(event);
    }
  } record{self, {*span, length}};
  if (self->options_.discard || self->options_.sink != nullptr) {
    const FileOwnerOptions& o = self->options_;
    // The offset is tested first because sink_size - offset is unsigned and would wrap. With a
    // sink of 100000 bytes, a block at 65536 copies at most 34464.
    if (o.sink != nullptr && offset < o.sink_size) {
      memcpy(o.sink + offset, data, std::min<uint64_t>(length, o.sink_size - offset));
    }
    self->TakeBack(data);
    return 0;
  }
  if (self->options_.to_memory) {
    // The memory only grows, so a run that arrives ahead of an earlier one leaves a zeroed gap to
    // be filled later.
    if (self->memory_.size() < offset + length) self->memory_.resize(offset + length);
    memcpy(&self->memory_[offset], data, length);
    self->TakeBack(data);
    return 0;
  }
  // The file is opened at the first delivery and not in Start, as the server's file name can only
  // be known once it has answered. A part file left by an earlier run is deleted first.
  if (self->file_ == -1 && !self->opening_) {
    self->name_ = self->ChooseName();
    std::string part = self->part_path();
    sd_delete_file(part.c_str());
    FileOpenBlock open = {&part[0], kSdOpenCreate, 0, 0};
    int rc = self->PostFile(kOpFileOpen, &open, nullptr);
    if (rc != 0) return rc;
    self->opening_ = true;
  }
  FileIoBlock write = {data, length, offset, 0};
  // There is no handle to write to yet, so OnFileDone posts these writes when the open completes.
  if (self->opening_) {
    self->queued_.push_back(write);
    return 0;
  }
  return self->PostFile(kOpFileWrite, &write, data);
}

// The owner hands out no further run here; the call only serves as a moment to look for the end.
int FileOwner::NeedRange(DownloadPipe* pipe) {
  Of(pipe)->CheckComplete();
  return 0;
}

std::string FileOwner::ChooseName() const {
  if (resource_.file_name != nullptr && clean_name(resource_.file_name)) return resource_.file_name;
  const UrlRecord* url = &resource_.url;
  if (url->name != nullptr && url->name_length != 0) {
    // The URL's name comes with a length, so it is copied by that length before it is checked.
    std::string name(url->name, url->name_length);
    if (clean_name(name)) return name;
  }
  return "download";
}

// Each operation carries its own Write record, deleted in OnFileDone, or here when the post fails.
// Only a posted operation counts as pending, since only that one will be counted down.
int FileOwner::PostFile(uint16_t code, void* params, char* buffer) {
  OpTarget target = {};
  target.device_handle = file_;
  target.marker = 2;
  target.kind = kDeviceFile;
  target.code = code;
  target.params = params;
  Write* write = new Write{this, buffer, Clock::now()};
  target.context = write;
  OperationId id = 0;
  int rc = net_post_operation(&target, OnFileDone, 1, 0xFFFFFFFFu, &id);
  if (rc != 0) {
    delete write;
    return rc;
  }
  ++pending_ops_;
  return 0;
}

void FileOwner::TakeBack(char* buffer) {
  if (buffer != nullptr) free_buffers_.push_back(buffer);
}

int FileOwner::OnFileDone(OpTarget* target, int result, int, uint32_t, OperationId) {
  Write* write = static_cast<Write*>(target->context);
  FileOwner* self = write->self;
  // The count drops first because CheckComplete and CloseFile below act only when it is 0.
  --self->pending_ops_;
  Clock::time_point now = Clock::now();
  // Two writes posted at 0 and 1 ms that complete at 10 and 18 ms count 10 and 8 ms, so time spent
  // queued behind another operation is not counted twice.
  Clock::time_point began = std::max(write->posted, self->last_file_done_);
  self->last_file_done_ = now;
  switch (target->code) {
    case kOpFileOpen:
      self->opening_ = false;
      if (result == 0) self->file_ = target->device_handle;
      if (result != 0 && self->failure_ == 0) self->failure_ = result;
      // The queued writes are posted before CheckComplete runs, so they are pending by then and
      // the download cannot end early. If the open failed, their buffers go straight back.
      for (FileIoBlock& queued : self->queued_) {
        char* data = static_cast<char*>(queued.buffer);
        int rc = result == 0 ? self->PostFile(kOpFileWrite, &queued, data) : result;
        if (rc != 0) {
          self->TakeBack(data);
          if (self->failure_ == 0) self->failure_ = rc;
        }
      }
      self->queued_.clear();
      break;
    case kOpFileWrite:
      ++self->figures_.writes;
      self->figures_.write_seconds += std::chrono::duration<double>(now - began).count();
      self->TakeBack(write->buffer);
      if (result != 0 && self->failure_ == 0) self->failure_ = result;
      break;
    case kOpFileClose:
      // With the handle gone, the CloseFile call below moves on to the rename and the report.
      self->file_ = -1;
      self->closing_file_ = false;
      break;
    default:
      break;
  }
  delete write;
  if (self->failure_ != 0 && !self->finishing_) self->Finish(self->failure_);
  self->CheckComplete();
  self->CloseFile();
  return 0;
}

int FileOwner::OnWatch(OpTarget* target, int result, int, uint32_t, OperationId) {
  FileOwner* self = static_cast<FileOwner*>(target->context);
  if (result == -2) {
    self->watch_running_ = false;
    return 0;
  }
  DownloadPipe* pipe = self->pipe_;
  if (pipe == nullptr || self->pipe_closed_ || self->finishing_) return 0;
  if (self->options_.close_on_drop && self->drops_ != 0) {
    self->Finish(-3);
    return 0;
  }
  if (pipe->state == PIPE_FAILED) {
    self->pipe_error_ = pipe->error;
    self->retries_ = pipe->retry_count;
    // A close after the whole close-delimited body is no failure.
    if (pipe->error == 2249 && self->learnt_size_ != 0 && self->written_ == self->learnt_size_) {
      // If writes are still pending this does nothing, and a later completion or tick finishes the
      // download.
      self->CheckComplete();
      return 0;
    }
    self->Finish(pipe->error);
  }
  return 0;
}

void FileOwner::CheckComplete() {
  if (finishing_ || failure_ != 0) return;
  uint64_t target = learnt_size_;
  if (options_.run.count != 0) target = range_span_bytes(&options_.run, learnt_size_);
  // A target of 0 means the size is not known yet, so the download goes on however much has
  // arrived.
  if (target == 0 || written_ < target || pending_ops_ != 0 || opening_) return;
  Finish(0);
}

// The first code stands. After success the pipe is left open until Shutdown closes it.
void FileOwner::Finish(int code) {
  if (finishing_) return;
  finishing_ = true;
  finish_code_ = code;
  // A failed pipe is closed here, outside its own callbacks.
  if (code != 0 && pipe_ != nullptr && !pipe_closed_) {
    pipe_closed_ = true;
    pipe_close(pipe_);
  }
  CloseFile();
}

void FileOwner::CloseFile() {
  if (!finishing_ || pending_ops_ != 0 || opening_ || closing_file_) return;
  if (file_ != -1) {
    closing_file_ = true;
    // When the close cannot even be posted, no completion will follow, so the result is reported
    // here and the part file keeps its name.
    if (PostFile(kOpFileClose, nullptr, nullptr) != 0) {
      closing_file_ = false;
      Report(failure_ != 0 ? failure_ : -1);
    }
    return;
  }
  int code = finish_code_;
  // A file failure turns a success into its code, but does not replace a code that is already set.
  if (code == 0 && failure_ != 0) code = failure_;
  if (code == 0 && !options_.to_memory && !options_.discard && options_.sink == nullptr) {
    // Never over an existing file.
    code = os_rename_no_replace(part_path(), final_path());
  }
  Report(code);
}

// The pipe reads its speed only to choose how long it waits for a buffer.
void FileOwner::KeepSpeed() {
  uint32_t rate = 0;
  if (options_.speed == 0 && speed_meter_rate(&pipe_->speed_meter, &rate) == 0) pipe_->speed = rate;
}

void FileOwner::Report(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Shutdown reaches this again through CloseFile after a finished download; the first result is
  // the one kept.
  if (reported_) return;
  reported_ = true;
  result_ = code;
  reported_cv_.notify_all();
}
