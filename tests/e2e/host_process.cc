/*
 * Starts a driver executable as a child process and talks to it over two pipes: command lines go
 * down one, JSON lines come back up the other. The constructor prepares a temporary directory and
 * forks; Send writes, and ReadLine turns the bytes gathered in buffer_ into entries of lines_.
 * WaitFor and Sync share that list through two cursors, seen_ and synced_, so no line is lost when
 * one call passes over it. Quit ends the child, drains the pipe and parses the rest; the
 * destructor calls it while a pid is still held.
 */
#include "tests/e2e/host_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef ZL_E2E_DRIVER
#error "ZL_E2E_DRIVER names the driver executable"
#endif
#ifndef ZL_E2E_LIBRARY
#error "ZL_E2E_LIBRARY names libzelani.so"
#endif

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Match Slot(const std::string& slot) {
  return [slot](const Json::Value& line) { return line["slot"].asString() == slot; };
}

Match ResultFor(const std::string& callback) {
  return [callback](const Json::Value& line) {
    // A JSON null reads as an empty string through asString, so the type check keeps a null
    // callback from matching an empty name.
    return line["slot"].asString() == "OnJsonResult" && line["callback"].isString() &&
           line["callback"].asString() == callback;
  };
}

Match Event(int event) {
  return [event](const Json::Value& line) {
    return line["slot"].asString() == "OnCommandEvent" && line["event"].asInt() == event;
  };
}

std::string Command(const std::vector<std::string>& fields) {
  std::string line;
  // The tab goes before each field but the first: {"a", "", "b"} gives a, two tabs, b, so an empty
  // field keeps its place.
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

HostProcess::HostProcess(uint16_t server_port, int log_level) {
  char pattern[] = "/tmp/zl_e2e_XXXXXX";
  // mkdtemp fills in the pattern in place. On failure dir_ stays empty and pid_ stays -1, so
  // started() is false and the destructor removes nothing.
  if (!mkdtemp(pattern)) return;
  dir_ = pattern;
  cwd_ = dir_ + "/elsewhere";
  fs::create_directory(cwd_);
  const std::string exe = dir_ + "/e2e_host_driver";
  fs::copy_file(ZL_E2E_DRIVER, exe);
  std::ofstream cfg(dir_ + "/cfg.ini");
  cfg << "[Server]\nhost=127.0.0.1\nport=" << server_port << "\n[Log]\nlevel=" << log_level << "\n";
  cfg.close();

  int in_pipe[2], out_pipe[2];
  // The flag closes the original descriptors at exec, while the dup2 copies survive it. Otherwise
  // the child would hold the write end of its own input and never see it end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  const std::string err_path = dir_ + "/stderr.txt";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    // A failed child must leave through _exit, so that it does not run the parent's exit handlers
    // or flush its copied stdio buffers.
    if (chdir(cwd_.c_str()) != 0) _exit(126);
    execl(exe.c_str(), exe.c_str(), ZL_E2E_LIBRARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_pipe[0]);
  // If the parent kept this write end open, out_ would never reach end of file and the last read
  // loop in Quit would block.
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  if (pid_ < 0) {
    close(in_);
    close(out_);
    in_ = out_ = -1;
  }
}

HostProcess::~HostProcess() {
  if (pid_ > 0) Quit(5000);
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  // Any value of the variable, even an empty one, keeps the directory for inspection.
  if (!dir_.empty() && !getenv("ZL_E2E_KEEP")) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

void HostProcess::Send(const std::string& command) {
  if (in_ < 0) return;
  const std::string line = command + "\n";
  size_t sent = 0;
  // A pipe may take only part of the line, so each write resumes at sent.
  while (sent < line.size()) {
    ssize_t n = write(in_, line.data() + sent, line.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

bool HostProcess::ReadLine(int timeout_ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t newline = buffer_.find('\n');
    // Complete lines in the buffer are served before the deadline is looked at, so ReadLine(0)
    // still returns them; Quit relies on this.
    if (newline != std::string::npos) {
      const std::string text = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      Json::Value line;
      Json::CharReaderBuilder builder;
      std::string errors;
      std::istringstream in(text);
      if (!Json::parseFromStream(builder, in, &line, &errors)) {
        // Text that does not parse still becomes an object with a slot, so the matchers can index
        // it and the raw text shows up in lines().
        line = Json::Value(Json::objectValue);
        line["slot"] = "unreadable";
        line["text"] = text;
      }
      lines_.push_back(line);
      return true;
    }
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A timeout or a signal goes back to the top, where the time left is worked out again from the
    // fixed end.
    if (poll(&p, 1, left) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool HostProcess::WaitFor(const Match& match, int timeout_ms, Json::Value* line) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (seen_ < lines_.size()) {
      // The cursor moves before the test, so a matched line is used up and the next WaitFor starts
      // after it.
      const Json::Value& candidate = lines_[seen_++];
      if (match(candidate)) {
        if (line) *line = candidate;
        return true;
      }
    }
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || !ReadLine(left)) return false;
  }
}

std::vector<Json::Value> HostProcess::Sync(int timeout_ms) {
  const std::string tag = "s" + std::to_string(++syncs_);
  Send("sync\t" + tag);
  seen_ = synced_;
  std::vector<Json::Value> out;
  const bool found = WaitFor(
      [&](const Json::Value& line) { return line["slot"].asString() == "sync" && line["tag"].asString() == tag; },
      timeout_ms);
  const size_t end = found ? seen_ - 1 : lines_.size();
  for (size_t i = synced_; i < end; ++i) out.push_back(lines_[i]);
  synced_ = seen_ = found ? seen_ : lines_.size();
  if (!found) {
    Json::Value missing(Json::objectValue);
    missing["slot"] = "sync missing";
    out.push_back(missing);
  }
  return out;
}

int HostProcess::Quit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (in_ >= 0) {
    Send("quit");
    close(in_);
    in_ = -1;
  }
  // Read what is left, so that a full pipe never holds the process up, and
  // wait for the exit on a process descriptor.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // A process descriptor becomes readable when the child exits, so one poll can wait for the exit
  // and for output together.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  int status = 0;
  for (;;) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || exited < 0) {
      kill(pid_, SIGKILL);
      // This wait blocks, but only until the kill takes effect, and it reaps the child.
      waitpid(pid_, &status, 0);
      pid_ = -1;
      if (exited >= 0) close(exited);
      return -1;
    }
    pollfd p[2] = {{exited, POLLIN, 0}, {out_, POLLIN, 0}};
    // Once out_ is closed only the first entry is polled, and p[1].revents keeps its initial 0.
    if (poll(p, out_ >= 0 ? 2 : 1, left) <= 0) continue;
    if (p[1].revents) {
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof(chunk));
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(out_);
        out_ = -1;
      }
    }
  }
  close(exited);
  pid_ = -1;
  // The writer is gone: the rest of the pipe ends in an end of file.
  while (out_ >= 0) {
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(out_);
      out_ = -1;
      break;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  // Parses every complete line left over; a last fragment without a newline stays in buffer_.
  while (ReadLine(0)) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGSEGV, signal 11, gives 139.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string HostProcess::Stderr() const { return ReadFile(dir_ + "/stderr.txt"); }

std::string HostProcess::Log() const {
  if (!fs::exists(dir_ + "/OrvoChat.log")) return std::string();
  return ReadFile(dir_ + "/OrvoChat.log");
}

}  // namespace e2e
