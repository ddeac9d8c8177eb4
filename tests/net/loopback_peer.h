// A TCP peer on the loopback interface for the socket tests: it listens on
// a free port and runs a script on the one connection it accepts, on a
// thread of its own, with blocking calls bounded by a deadline.
#ifndef ZELANI_TESTS_NET_LOOPBACK_PEER_H_
#define ZELANI_TESTS_NET_LOOPBACK_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

class LoopbackPeer {
 public:
  static constexpr int kDeadlineMs = 30000;

  LoopbackPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<struct sockaddr*>(&a), sizeof(a));
    listen(listener_, 4);
    socklen_t size = sizeof(a);
    getsockname(listener_, reinterpret_cast<struct sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackPeer() {
    Join();
    if (listener_ >= 0) close(listener_);
  }

  uint16_t port() const { return port_; }

  // Accepts one connection and runs `script` on it; the connection is
  // closed when the script returns.
  void Serve(std::function<void(int fd)> script) {
    thread_ = std::thread([this, script] {
      struct pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, kDeadlineMs) != 1) return;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // Reads exactly n bytes unless the stream ends or the deadline passes.
  static std::string ReadAll(int fd, size_t n, size_t chunk = 65536) {
    std::string got;
    std::string buffer(chunk, '\0');
    while (got.size() < n) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, kDeadlineMs) != 1) break;
      size_t want = n - got.size() < chunk ? n - got.size() : chunk;
      ssize_t r = recv(fd, &buffer[0], want, 0);
      if (r <= 0) break;
      got.append(buffer, 0, static_cast<size_t>(r));
    }
    return got;
  }

  // Reads up to and including `end`, byte by byte, so that nothing behind
  // it is taken.
  static std::string ReadUntil(int fd, const std::string& end) {
    std::string got;
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
      std::string byte = ReadAll(fd, 1, 1);
      if (byte.empty()) break;
      got += byte;
    }
    return got;
  }

  static bool WriteAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // A port on which nothing listens.
  static uint16_t RefusedPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

#endif  // ZELANI_TESTS_NET_LOOPBACK_PEER_H_
