// The two real HTTP servers of the engine's tests, both on 127.0.0.1: the
// Python peer (http_peer.py) and nginx from a temporary prefix. Each runs as
// a child process, started with posix_spawn and stopped with a signal and
// waitpid.
#ifndef ZELANI_TESTS_DOWNLOAD_TEST_SERVERS_H_
#define ZELANI_TESTS_DOWNLOAD_TEST_SERVERS_H_

#include <stdint.h>
#include <sys/types.h>

#include <string>

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HttpPeer {
 public:
  ~HttpPeer() { Stop(); }
  // false, with the reason in *error, when the peer does not run.
  bool Start(std::string* error);
  // SIGTERM and waitpid; nothing when it is not running.
  void Stop();
  uint16_t port() const { return port_; }
  uint16_t other_port() const { return other_port_; }
  // Every request so far: "> <port> <request line>", its header lines and
  // an empty line.
  std::string Log() const;

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  uint16_t other_port_ = 0;
};

class NginxServer {
 public:
  NginxServer();
  ~NginxServer() { Stop(); }
  // A file of the static folder; before or after Start.
  bool WriteFile(const std::string& name, const std::string& content);
  bool Start(std::string* error);
  // SIGQUIT and waitpid.
  void Stop();
  uint16_t port() const { return port_; }
  // "$http_range $http_cookie $connection_requests" per request.
  std::string AccessLog() const;
  // nginx writes a request's line once it has answered: true when the log
  // holds the text within the deadline.
  bool WaitForLog(const std::string& text, int deadline_ms = 10000) const;

 private:
  bool TryPort(uint16_t port, std::string* error);

  TempFolder prefix_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The nginx binary, or "" when it is not installed.
std::string FindNginx();
// nginx and its echo module are installed.
bool NginxInstalled();
// The Python the peer runs on; "" when it is not installed.
std::string PeerPython();
// n bytes of the test file pattern (byte i = i * 31 + 7), as http_peer.py
// serves it.
std::string TestFileBody(size_t n);
// Reads the whole file; "" when there is none.
std::string ReadWholeFile(const std::string& path);

// A server that is not installed skips the test with the reason, except
// under CI, where it fails; one that is installed and does not start fails.
#define ZL_REQUIRE_SERVER(installed, started, error)                        \
  do {                                                                      \
    if (!(started)) {                                                       \
      if ((installed) || getenv("CI") != nullptr) FAIL() << (error);        \
      GTEST_SKIP() << (error);                                              \
    }                                                                       \
  } while (0)

#endif  // ZELANI_TESTS_DOWNLOAD_TEST_SERVERS_H_
