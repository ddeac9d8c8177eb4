// The diagnostic log: "OrvoChat.log" beside the host executable.
//
// Each line is "[%Y-%m-%d %H:%M:%S] ", at most 1023 characters of formatted
// text and a line end, written and flushed under one mutex. Lines below the
// threshold ([Log] level in "cfg.ini", read once) are dropped. The file is
// UTF-8: a new file starts with a byte-order mark and every line feed is
// stored as CR LF. When a line leaves the file at 1 MiB or more, the numbered
// backups ("OrvoChat.log.1", ".2", ...) move up by one, the log becomes
// backup 1 and a fresh log is started; no backup is deleted or overwritten.
//
// A directory that cannot be written leaves the logger without a file: it
// then writes nothing and never fails its callers.
#ifndef ZELANI_CORE_LOGGER_H_
#define ZELANI_CORE_LOGGER_H_

#include <stdint.h>

#include <time.h>

#include <atomic>
#include <string>

#include "platform/os_mutex.h"

class Logger {
 public:
  static constexpr int64_t kSizeLimit = 1048576;
  static constexpr size_t kMaxTextChars = 1023;

  // The process's logger, in the executable's directory; built on first use.
  static Logger* Instance();

  // A logger whose "cfg.ini" and log file live in `directory` (which ends in
  // "/", or is empty for the current directory).
  explicit Logger(const std::string& directory);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Formats one line, printf style; the format and its text arguments are
  // UTF-8.
  void Write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  int level() const { return level_; }
  std::string path() const { return directory_ + kLogName; }

 private:
  static constexpr const char* kLogName = "OrvoChat.log";

  void Open();
  void WriteLine(time_t now, const std::string& body);
  void RotateIfFull();
  void ShiftBackups(int n);
  std::string BackupPath(int n) const;

  int level_;
  int64_t size_limit_;
  std::atomic<int> fd_;  // -1 when there is no file
  int64_t size_ = 0;     // bytes in the file (under the mutex)
  time_t prefix_time_ = -1;
  char prefix_[32] = "";
  os_mutex mutex_;
  std::string directory_;
};

// The line JsonCall logs for each call: its keyword and its parameters,
// secrets masked.
std::string JsonCallLogLine(const std::string& call_type, const std::string& call_param);

#endif  // ZELANI_CORE_LOGGER_H_
