// A loopback listener whose backlog is full, for tests of connects that
// hang.
#ifndef ZELANI_TESTS_NET_FULL_LISTENER_H_
#define ZELANI_TESTS_NET_FULL_LISTENER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

// A listener whose backlog is full: a connect to it hangs, its SYN
// dropped, until the listener closes.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    // The first filler takes the one place of the accept queue, the second
    // is left hanging like everything after it.
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof(a));
      if (&filler == &fillers_[0]) {
        struct pollfd p = {filler, POLLOUT, 0};
        poll(&p, 1, 10000);
      }
    }
  }
  ~FullListener() { Close(); }
  void Close() {
    for (int& filler : fillers_) {
      if (filler >= 0) close(filler);
      filler = -1;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int fillers_[2] = {-1, -1};
  uint16_t port_ = 0;
};

#endif  // ZELANI_TESTS_NET_FULL_LISTENER_H_
