#include "core/logger.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include <vector>

#include "base/text.h"
#include "core/secret_mask.h"
#include "platform/os_codepage.h"
#include "platform/os_file.h"
#include "platform/os_ini.h"
#include "platform/os_time.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence that starts with `lead`, or 0 when `lead`
// cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Keeps the first `max_units` UTF-16 units of valid UTF-8 text, never
// cutting a character in two.
void CutToUtf16Units(std::string* s, size_t max_units) {
  size_t units = 0;
  for (size_t i = 0; i < s->size();) {
    size_t n = SequenceLength(static_cast<unsigned char>((*s)[i]));
    size_t w = n == 4 ? 2 : 1;
    if (units + w > max_units) {
      s->resize(i);
      return;
    }
    units += w;
    i += n;
  }
}

std::string FormatText(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string JsonCallLogLine(const std::string& call_type, const std::string& call_param) {
  return "[JsonCall]call_type:" + call_type + ",call_param:" + MaskSecrets(call_param);
}

Logger* Logger::Instance() {
  static Logger logger(ExeDirectory());
  return &logger;
}

Logger::Logger(const std::string& directory)
    : level_(os_ini_read_int(directory + "cfg.ini", "Log", "level", 0)),
      size_limit_(kSizeLimit),
      fd_(-1),
      directory_(directory) {
  os_mutex_init(&mutex_);
  Open();
}

Logger::~Logger() {
  os_mutex_lock(&mutex_);
  os_file_close(fd_);
  fd_ = -1;
  os_mutex_unlock(&mutex_);
  os_mutex_destroy(&mutex_);
}

void Logger::Open() {
  fd_ = os_file_open_append(path());
  if (fd_ < 0) return;
  size_ = os_file_size(fd_);
  if (size_ == 0 && os_file_write_all(fd_, kBom, 3) == 0) size_ = 3;
}

void Logger::Write(int level, const char* format, ...) {
  if (fd_ < 0 || level < level_) return;

  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  // The file holds UTF-8 only, repaired as the host's JSON is: server text
  // reads the same in both.
  os_utf8_repair(&text);
  CutToUtf16Units(&text, kMaxTextChars);

  std::string body;
  body.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') body += '\r';
    body += c;
  }
  body += "\r\n";
  WriteLine(os_time(), body);
}

void Logger::WriteLine(time_t now, const std::string& body) {
  OsMutexLock lock(&mutex_);
  if (fd_ < 0) return;
  // The local time is formatted once a second: reading it looks at the
  // time zone file each time.
  if (now != prefix_time_) {
    struct tm local;
    prefix_[0] = '\0';
    if (os_local_time(now, &local)) strftime(prefix_, sizeof(prefix_), "[%Y-%m-%d %H:%M:%S] ", &local);
    prefix_time_ = now;
  }
  std::string line(prefix_);
  line += body;
  if (os_file_write_all(fd_, line.data(), line.size()) == 0) {
    size_ += static_cast<int64_t>(line.size());
  } else {
    size_ = os_file_size(fd_);
  }
  RotateIfFull();
}

void Logger::RotateIfFull() {
  // The size is the file's own at opening plus what this logger wrote.
  if (fd_ < 0 || size_ < size_limit_) return;
  if (os_path_exists(BackupPath(1))) ShiftBackups(1);
  os_file_close(fd_);
  // Never replaces a backup: when backup 1 could not be moved away, the log
  // simply goes on in the same file.
  os_rename_no_replace(path(), BackupPath(1));
  Open();
}

void Logger::ShiftBackups(int n) {
  // The unbroken run n, n+1, ..., last moves up by one, highest first; a
  // backup after a gap stays where it is.
  int last = n;
  while (os_path_exists(BackupPath(last + 1))) ++last;
  for (int k = last; k >= n; --k) {
    if (os_rename_no_replace(BackupPath(k), BackupPath(k + 1)) != 0) return;
  }
}

std::string Logger::BackupPath(int n) const {
  char name[64];
  snprintf(name, sizeof(name), "%s.%d", kLogName, n);
  return directory_ + name;
}
