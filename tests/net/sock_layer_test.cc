/*
 * Checks the socket layer over real loopback connections. Socket calls are handed to the net
 * thread through RunOnNet, which returns the call's own result; the outcome arrives later through
 * on_connect or on_stream, which push it into the DoneLog passed as user, and the test waits on
 * that log. The fixture starts and stops the library around each test and closes socket_ before
 * net_uninit. Logs and data buffers live in the test's own frame, so they have to outlast the
 * operations that use them.
 */
#include "net/sock_layer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "net/name_lookup.h"
#include "net/net_errors.h"
#include "net/net_thread.h"
#include "net/socket_poller.h"
#include "net_test_util.h"
#include "platform/os_resolve.h"

namespace {

// A connect has no buffer, so its entries hold null and 0 there.
struct Done {
  int result;
  uint32_t pending;
  void* buffer;
  uint32_t done;
};
typedef Recorder<Done> DoneLog;

int on_connect(int result, uint32_t pending, void* user) {
  static_cast<DoneLog*>(user)->Push({result, pending, nullptr, 0});
  return 0;
}

int on_stream(int result, uint32_t pending, void* buffer, uint32_t done, void* user) {
  static_cast<DoneLog*>(user)->Push({result, pending, buffer, done});
  return 0;
}

std::atomic<int> g_resolved{0};
// Runs on the lookup thread, hence the atomic counter; it counts the call and leaves the answer to
// the real resolver.
int counting_resolver(const char* host, uint32_t* address) {
  ++g_resolved;
  return os_resolve_ipv4(host, address);
}

class SockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_resolved = 0;
    // Set before net_init and taken back after net_uninit, so the resolver does not change while
    // the library runs.
    name_lookup_set_resolver(counting_resolver);
    ASSERT_EQ(net_init(), 0);
  }
  void TearDown() override {
    if (socket_ >= 0) RunOnNet([this] { return sock_close(socket_); });
    EXPECT_EQ(net_uninit(), 0);
    name_lookup_set_resolver(nullptr);
  }

  // A new TCP socket, connected to `host` and `port`; the connect's result.
  int Connect(const char* host, uint16_t port) {
    // Overwrites socket_, so a test that calls this twice has to close the first socket itself.
    EXPECT_EQ(RunOnNet([this] { return sock_create(&socket_, 1); }), 0);
    DoneLog log;
    int rc = RunOnNet([&] { return sock_connect_host(socket_, host, port, on_connect, &log); });
    // A call refused at once brings no callback, so waiting would run into the deadline.
    if (rc != 0) return rc;
    EXPECT_TRUE(log.WaitFor(1));
    // -100 marks a completion that did not come in time.
    return log.Items().empty() ? -100 : log.Items()[0].result;
  }

  uint32_t Pending() {
    uint32_t n = 0;
    RunOnNet([&] { return sock_count_pending(socket_, kDeviceTcp, &n); });
    return n;
  }

  int OnPoller() {
    int n = -1;
    RunOnNet([&] { return socket_poller_count_ops(socket_, &n); });
    return n;
  }

  int socket_ = -1;
};

TEST_F(SockTest, DottedAddressConnectsWithoutALookup) {
  LoopbackPeer peer;
  peer.Serve([](int) {});
  EXPECT_EQ(Connect("127.0.0.1", peer.port()), 0);
  EXPECT_EQ(g_resolved.load(), 0);
}

TEST_F(SockTest, HostNameGoesThroughTheLookupThread) {
  LoopbackPeer peer;
  peer.Serve([](int) {});
  EXPECT_EQ(Connect("localhost", peer.port()), 0);
  EXPECT_EQ(g_resolved.load(), 1);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(SockTest, ConnectArgumentsAndRefusal) {
  EXPECT_EQ(Connect("ab", 80), ERR_SOCK_ARGUMENT);
  EXPECT_EQ(RunOnNet([this] { return sock_connect_host(socket_, "", 80, on_connect, nullptr); }),
            ERR_SOCK_ARGUMENT);
  EXPECT_EQ(RunOnNet([this] { return sock_connect(socket_, nullptr, on_connect, nullptr); }),
            ERR_SOCK_ARGUMENT);
  RunOnNet([this] { return sock_close(socket_); });
  EXPECT_EQ(Connect("127.0.0.1", LoopbackPeer::RefusedPort()), ECONNREFUSED);
}

// A program the host starts inherits none of the library's sockets.
TEST_F(SockTest, SocketsAreClosedOnExec) {
  for (int type : {1, 2}) {
    int socket = -1;
    ASSERT_EQ(RunOnNet([&] { return sock_create(&socket, type); }), 0);
    const int flags = fcntl(socket, F_GETFD);
    // A failed fcntl returns -1, which has the FD_CLOEXEC bit set and would pass the next check.
    EXPECT_NE(flags, -1);
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "type " << type;
    RunOnNet([&] { return sock_close(socket); });
  }
}

TEST_F(SockTest, ReceiveSomeTakesWhatHasArrived) {
  LoopbackPeer peer;
  std::promise<void> finished;
  std::shared_future<void> until = finished.get_future().share();
  peer.Serve([until](int fd) {
    LoopbackPeer::WriteAll(fd, "0123456789");
    // Keeps the connection open while the receive runs, so that 10 bytes, not a close, complete
    // it; the deadline stops a failed test from hanging.
    until.wait_for(std::chrono::milliseconds(kNetDeadlineMs));
  });
  ASSERT_EQ(Connect("127.0.0.1", peer.port()), 0);
  std::vector<char> buffer(1024);
  DoneLog log;
  ASSERT_EQ(RunOnNet([&] { return sock_recv_some(socket_, buffer.data(), 1024, on_stream, &log); }),
            0);
  ASSERT_TRUE(log.WaitFor(1));
  Done d = log.Items()[0];
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.done, 10u);
  // The finished operation is already off the count when its callback runs.
  EXPECT_EQ(d.pending, 0u);
  EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
  finished.set_value();
}

TEST_F(SockTest, ReceiveExactEndsWithPeerClosedAndWhatCameBefore) {
  LoopbackPeer peer;
  // Sends 40 of the 100 bytes and returns; the receive waits for more, meets the close, and still
  // reports the 40.
  peer.Serve([](int fd) { LoopbackPeer::WriteAll(fd, std::string(40, 'x')); });
  ASSERT_EQ(Connect("127.0.0.1", peer.port()), 0);
  std::vector<char> buffer(100);
  DoneLog log;
  ASSERT_EQ(RunOnNet([&] { return sock_recv_exact(socket_, buffer.data(), 100, on_stream, &log); }),
            0);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.Items()[0].result, ERR_PEER_CLOSED);
  EXPECT_EQ(log.Items()[0].done, 40u);
}

// The period of 251 is prime and does not divide block sizes such as 4096, so a repeated, lost or
// swapped block shows; the seed tells the two halves apart.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) % 251);
  return s;
}

TEST_F(SockTest, QueuedSendsToASlowReaderCompleteInOrder) {
  constexpr size_t kSize = 4u << 20;
  std::string first = pattern(kSize, 1);
  std::string second = pattern(kSize, 2);
  LoopbackPeer peer;
  std::promise<void> both_posted;
  std::shared_future<void> posted = both_posted.get_future().share();
  std::string got;
  peer.Serve([&got, posted](int fd) {
    // The reader holds back until both sends are posted, so the second has to queue behind a first
    // one that is larger than socket buffers usually take.
    posted.wait_for(std::chrono::milliseconds(kNetDeadlineMs));
    got = LoopbackPeer::ReadAll(fd, 2 * kSize, 4096);
  });
  ASSERT_EQ(Connect("127.0.0.1", peer.port()), 0);
  DoneLog log;
  ASSERT_EQ(
      RunOnNet([&] {
        int rc = sock_send(socket_, first.data(), static_cast<uint32_t>(kSize), on_stream, &log);
        if (rc == 0)
          rc = sock_send(socket_, second.data(), static_cast<uint32_t>(kSize), on_stream, &log);
        return rc;
      }),
      0);
  both_posted.set_value();
  ASSERT_TRUE(log.WaitFor(2));
  // got belongs to the peer's thread until the join.
  peer.Join();
  std::vector<Done> done = log.Items();
  EXPECT_EQ(done[0].buffer, first.data());
  EXPECT_EQ(done[1].buffer, second.data());
  for (const Done& d : done) {
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.done, kSize);
  }
  EXPECT_EQ(done[1].pending, 0u);
  EXPECT_TRUE(got == first + second);
}

TEST_F(SockTest, SendAfterThePeerClosedFailsWithoutASignal) {
  LoopbackPeer peer;
  peer.Serve([](int) {});
  ASSERT_EQ(Connect("127.0.0.1", peer.port()), 0);
  peer.Join();
  std::string data(65536, 'z');
  int result = 0;
  // The kernel can still take the first sends before the peer's reset arrives, so the loop goes on
  // until one fails.
  for (int i = 0; i < 50 && result == 0; ++i) {
    DoneLog log;
    ASSERT_EQ(RunOnNet([&] { return sock_send(socket_, data.data(), 65536, on_stream, &log); }), 0);
    ASSERT_TRUE(log.WaitFor(1));
    result = log.Items()[0].result;
  }
  // Getting an error code here also shows that SIGPIPE did not end the process.
  EXPECT_TRUE(result == EPIPE || result == ECONNRESET) << result;
}

TEST_F(SockTest, CancelledSendsCompleteOnceAndLeaveNothingBehind) {
  LoopbackPeer peer;
  std::promise<void> finished;
  std::shared_future<void> until = finished.get_future().share();
  peer.Serve([until](int) { until.wait_for(std::chrono::milliseconds(kNetDeadlineMs)); });
  ASSERT_EQ(Connect("127.0.0.1", peer.port()), 0);
  // The first send fills the socket, the second waits behind it.
  std::string big(32u << 20, 'b');
  std::string small(1024, 's');
  DoneLog log;
  ASSERT_EQ(RunOnNet([&] {
              int rc = sock_send(socket_, big.data(), static_cast<uint32_t>(big.size()), on_stream,
                                 &log);
              if (rc == 0) rc = sock_send(socket_, small.data(), 1024, on_stream, &log);
              return rc;
            }),
            0);
  EXPECT_EQ(Pending(), 2u);
  ASSERT_EQ(RunOnNet([this] { return sock_cancel_all(socket_, kDeviceTcp); }), 0);
  ASSERT_TRUE(log.WaitFor(2));
  // Round trips through the loop: no further completion comes.
  ASSERT_EQ(RunOnNet([] { return 0; }), 0);
  ASSERT_EQ(RunOnNet([] { return 0; }), 0);
  std::vector<Done> done = log.Items();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].buffer, big.data());
  EXPECT_EQ(done[1].buffer, small.data());
  for (const Done& d : done) EXPECT_EQ(d.result, ERR_CANCELLED);
  // Part of the big block may have left already, but not all of it; the second had not started.
  EXPECT_LT(done[0].done, big.size());
  EXPECT_EQ(done[1].done, 0u);
  EXPECT_EQ(done[1].pending, 0u);
  EXPECT_EQ(Pending(), 0u);
  // With no operation left on the poller, a later event on the socket cannot touch the two
  // strings.
  EXPECT_EQ(OnPoller(), 0);
  finished.set_value();
}

TEST_F(SockTest, CancelledLookupCallsBackWithCancel) {
  ASSERT_EQ(RunOnNet([this] { return sock_create(&socket_, 1); }), 0);
  DoneLog log;
  // Posted and cancelled in one go, so the lookup cannot have run yet.
  ASSERT_EQ(RunOnNet([&] {
              // The .invalid domain is reserved and does not resolve, so ERR_CANCELLED rather than
              // a lookup error shows that the cancel decided the result.
              int rc = sock_connect_host(socket_, "lookup.invalid", 80, on_connect, &log);
              if (rc == 0) rc = sock_cancel_all(socket_, kDeviceTcp);
              return rc;
            }),
            0);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.Items()[0].result, ERR_CANCELLED);
  EXPECT_EQ(Pending(), 0u);
}

}  // namespace
