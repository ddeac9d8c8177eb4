// Round trips through the four exports: JsonCall of get_status until its
// OnJsonResult, the host's queueing and hand-back of the command event
// included, against a zl-test-server process serving the demo world. In the
// same run, session_bench in a child process gives the session's own round
// trip and the blocking client's (the floor): the schema registers once per
// process, so the library and those two cannot share one.
//
// The host part runs as a copy of this program in a directory of its own
// beside its cfg.ini, since the library finds its server there. Calls go
// once paced at about 70 a second (below the session's 77 pending, so that
// none is refused: a refused call gives the host no answer) and once back
// to back, as session_bench calls the session.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zelani/host.h"

#if !defined(ZL_LIBRARY) || !defined(ZL_TEST_SERVER) || !defined(ZL_WORLD) || !defined(ZL_SESSION_BENCH)
#error "the build names the library, the test server, its world and session_bench"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 400;
constexpr int kWarmUp = 20;
constexpr auto kPace = std::chrono::milliseconds(14);
constexpr auto kDeadline = std::chrono::seconds(10);

class BenchHost : public HostCallback {
 public:
  void OnCommandEvent(int event, int id, MsgWrap* object) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({event, id, object});
    cv_.notify_one();
  }
  void OnJsonResult(int, int, const char* callback, const char*) override {
    if (callback && strcmp(callback, "bench") == 0) ++answers;
  }
  void OnUnreadTotal(int) override {}
  void OnExtensionSignal() override {}
  void OnNotice(const char*) override {}
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {}

  // Hands events back on this thread until `answers` reaches `want`.
  bool HandBackUntil(void (*handle)(int, int, void*), int want) {
    const Clock::time_point end = Clock::now() + kDeadline;
    while (answers < want) {
      std::deque<Event> ready;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_until(lock, end, [this] { return !events_.empty(); })) return false;
        ready.swap(events_);
      }
      for (const Event& e : ready) handle(e.event, e.id, e.object);
    }
    return true;
  }

  int answers = 0;

 private:
  struct Event {
    int event;
    int id;
    MsgWrap* object;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double P99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The host: signs in with the world's cookie, then paced round trips.
int RunHost() {
  void* lib = dlopen(ZL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 1;
  auto set_info = reinterpret_cast<void (*)(int, const char*, const char*, const char*, int, const char*,
                                            HostCallback*)>(dlsym(lib, "SetZelaniInfo"));
  auto json_call = reinterpret_cast<void (*)(const char*, const char*, const char*, int, int)>(dlsym(lib, "JsonCall"));
  auto handle = reinterpret_cast<void (*)(int, int, void*)>(dlsym(lib, "HandlePbMsg"));
  if (!set_info || !json_call || !handle) return 1;
  static BenchHost host;
  set_info(10001, "bench", "bench", "", 0, "", &host);
  json_call("signin", R"({"cookie":"demo-cookie-7f3a9c"})", "bench", 0, 0);
  if (!host.HandBackUntil(handle, 1)) return 1;

  // Paced, then back to back as session_bench measures the session: a
  // paced call finds the network thread idle and pays its wake-up.
  for (bool paced : {true, false}) {
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRoundTrips; ++i) {
      const Clock::time_point t0 = Clock::now();
      json_call("get_status", R"({"to_id":["10002","10003"]})", "bench", i, 0);
      if (!host.HandBackUntil(handle, host.answers + 1)) return 1;
      if (i >= kWarmUp) samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (paced) std::this_thread::sleep_until(t0 + kPace);
    }
    printf("%-16s round trip: median %8.1f us, p99 %8.1f us (%zu samples)\n",
           paced ? "exports, paced" : "exports", Median(samples), P99(samples), samples.size());
  }
  return 0;
}

// Runs `argv` with its output on a pipe; the whole output and the status.
int Capture(const std::vector<std::string>& args, const std::string& dir, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) out->append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The median of a "<who> round trip: median ..." line; 0 when there is none.
double MedianOf(const std::string& output, const std::string& who) {
  size_t at = output.find(who);
  while (at != std::string::npos) {
    size_t median = output.find("round trip: median", at);
    if (median != std::string::npos && output.find('\n', at) > median) {
      return atof(output.c_str() + median + strlen("round trip: median"));
    }
    at = output.find(who, at + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--host") == 0) return RunHost();
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // The server, on a free port it prints.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  pid_t server = fork();
  if (server == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execl(ZL_TEST_SERVER, ZL_TEST_SERVER, "--world", ZL_WORLD, "--port", "0", "--seconds", "120",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  const std::string port = line.substr(line.rfind(':') + 1);
  if (line.empty() || port.empty()) {
    printf("the test message server did not start\n");
    return 0;
  }

  char pattern[] = "/tmp/zl_exports_bench_XXXXXX";
  std::string exports_out;
  if (mkdtemp(pattern)) {
    const std::string dir = pattern;
    std::filesystem::copy_file("/proc/self/exe", dir + "/exports_bench");
    std::filesystem::permissions(dir + "/exports_bench", std::filesystem::perms::owner_all);
    std::ofstream(dir + "/cfg.ini") << "[Server]\nhost=127.0.0.1\nport=" << port << "\n";
    if (Capture({dir + "/exports_bench", "--host"}, dir, &exports_out) != 0) printf("exports run failed\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  close(fds[0]);
  fputs(exports_out.c_str(), stdout);

  std::string session_out;
  Capture({ZL_SESSION_BENCH}, "", &session_out);
  fputs(session_out.c_str(), stdout);

  const double paced = MedianOf(exports_out, "exports, paced");
  const double exports = MedianOf(exports_out, "exports ");
  const double session = MedianOf(session_out, "session");
  const double session_paced = MedianOf(session_out, "session, paced");
  const double floor = MedianOf(session_out, "blocking client");
  if (exports > 0 && session > 0 && session_paced > 0 && floor > 0) {
    printf("exports / session: round trip median x%.2f back to back, x%.2f both paced (target within "
           "x1.5); exports / floor x%.2f\n",
           exports / session, paced / session_paced, exports / floor);
  }
  return 0;
}
