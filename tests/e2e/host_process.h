// A host process for one end-to-end case: the driver copied into a fresh
// directory beside its cfg.ini (the library resolves both from the
// executable's path), started with its working directory elsewhere, fed
// commands on standard input and read one JSON line per callback.
//
//   HostProcess host(server.port());
//   host.Send("info\t10001\tname\tpass\t\\N\t0\t\\N");
//   Json::Value line;
//   ASSERT_TRUE(host.WaitFor(Slot("OnJsonResult"), 5000, &line));
//   auto lines = host.Sync();        // every line up to a sync mark
//   EXPECT_EQ(host.Quit(), 0);       // exit status
#ifndef ZELANI_TESTS_E2E_HOST_PROCESS_H_
#define ZELANI_TESTS_E2E_HOST_PROCESS_H_

#include <json/json.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

using Match = std::function<bool(const Json::Value& line)>;

// A line of the given slot; with a callback, an OnJsonResult for it.
Match Slot(const std::string& slot);
Match ResultFor(const std::string& callback);
Match Event(int event);

class HostProcess {
 public:
  // Log level 0 writes every line, so that the checks on the log see all.
  explicit HostProcess(uint16_t server_port, int log_level = 0);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& dir() const { return dir_; }     // the executable, cfg.ini and the log
  const std::string& cwd() const { return cwd_; }     // the process's working directory

  void Send(const std::string& command);
  // The next line, in order, that matches, within the deadline; the lines
  // before it stay in lines().
  bool WaitFor(const Match& match, int timeout_ms, Json::Value* line = nullptr);
  // Hands back what is queued and returns every line read since the last
  // Sync (or the start), the sync mark left out.
  std::vector<Json::Value> Sync(int timeout_ms = 10000);
  // Closes the input and waits for the exit: the exit status, 128 + the
  // signal, or -1 when it did not end within the deadline (then killed).
  int Quit(int timeout_ms = 20000);

  const std::vector<Json::Value>& lines() const { return lines_; }
  std::string Stderr() const;
  std::string Log() const;  // OrvoChat.log beside the executable; empty when absent

 private:
  bool ReadLine(int timeout_ms);

  std::string dir_;
  std::string cwd_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<Json::Value> lines_;
  size_t seen_ = 0;   // lines_ before this index were matched or passed over
  size_t synced_ = 0; // lines_ before this index were returned by Sync
  int syncs_ = 0;
};

// A text as the driver reads it: \N stands for null, so it is escaped
// nowhere else; fields are joined by tabs.
std::string Command(const std::vector<std::string>& fields);

}  // namespace e2e

#endif  // ZELANI_TESTS_E2E_HOST_PROCESS_H_
