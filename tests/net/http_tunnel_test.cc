/*
 * Tests the HTTP tunnel at two levels: the response-head parser on literal text, then a socket in
 * tunnel mode against a scripted loopback peer. Socket calls go through RunOnNet, and their
 * results come back by callback into a DoneLog that the test waits on. The peer's handler runs
 * alongside the test and passes on what it read through promises. A further promise, finished,
 * tells the handler when it may return and let the connection go.
 */
#include "net/http_tunnel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "loopback_peer.h"
#include "net/net_errors.h"
#include "net/sock_layer.h"
#include "net/transport_mode.h"
#include "net_test_util.h"

namespace {

TEST(TunnelParse, HeadsAndTheirLengths) {
  // The head length includes the blank line: 17 bytes of status line, 19 of length field and 2
  // more make 38, where the body starts. Seven digits are accepted and eight refused, and 1 means
  // more bytes are needed, which is not an error.
  const struct {
    const char* text;
    int rc;
    uint32_t head;
    uint32_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nabcdefgh", 0, 38, 8},
      {"HTTP/1.1 200 OK\r\nContent-Length:\t \t1234567\r\n\r\n", 0, 46, 1234567},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n", 1, 0, 0},  // not complete yet
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", ERR_INVALID_ARG, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12345678\r\n\r\n", ERR_INVALID_ARG, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", ERR_INVALID_ARG, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", ERR_INVALID_ARG, 0, 0},
      // A length field in the body is not the head's.
      {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 5\r\n", ERR_INVALID_ARG, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t head = 0, length = 0;
    std::string text(c.text);
    EXPECT_EQ(tunnel_parse_head(text.data(), static_cast<uint32_t>(text.size()), &head, &length),
              c.rc);
    // The outputs are compared only on success; a failing case's zeros are placeholders.
    if (c.rc == 0) {
      EXPECT_EQ(head, c.head);
      EXPECT_EQ(length, c.length);
    }
  }
}

struct Done {
  int result;
  std::string data;
};
typedef Recorder<Done> DoneLog;

int on_connect(int result, uint32_t, void* user) {
  static_cast<DoneLog*>(user)->Push({result, ""});
  return 0;
}

int on_stream(int result, uint32_t, void* buffer, uint32_t done, void* user) {
  // Copied at once, because Receive refills buffer_ on its next call. For a send the buffer is the
  // data sent, which is why the log then shows "hello".
  static_cast<DoneLog*>(user)->Push({result, std::string(static_cast<char*>(buffer), done)});
  return 0;
}

class TunnelTest : public NetLayerTest {
 protected:
  void TearDown() override {
    // Closed before the base fixture is torn down, as the close still has to run through RunOnNet.
    if (socket_ >= 0) RunOnNet([this] { return sock_close(socket_); });
    NetLayerTest::TearDown();
  }

  // A socket in tunnel mode, connected to the peer.
  void Open(const LoopbackPeer& peer) {
    DoneLog log;
    // The mode is set between creating and connecting, and the first call to fail ends the chain
    // with its code.
    ASSERT_EQ(RunOnNet([&] {
                int rc = sock_create(&socket_, 1);
                if (rc == 0) rc = transport_mode_set(socket_, kTransportTunnel);
                if (rc == 0)
                  rc = sock_connect_host(socket_, "127.0.0.1", peer.port(), on_connect, &log);
                return rc;
              }),
              0);
    // The 0 above only says the connect was started; its outcome arrives through on_connect.
    ASSERT_TRUE(log.WaitFor(1));
    ASSERT_EQ(log.Items()[0].result, 0);
  }

  Done Receive(uint32_t length, bool some) {
    buffer_.assign(length, '\0');
    DoneLog log;
    int rc = RunOnNet([&] {
      // With some set, the receive may finish with fewer bytes than length; otherwise it needs
      // them all.
      return some ? sock_recv_some(socket_, &buffer_[0], length, on_stream, &log)
                  : sock_recv_exact(socket_, &buffer_[0], length, on_stream, &log);
    });
    // A call refused outright gets no callback, so its code is returned without waiting. -100
    // marks a callback that did not come in time.
    if (rc != 0) return {rc, ""};
    if (!log.WaitFor(1)) return {-100, ""};
    return log.Items()[0];
  }

  int socket_ = -1;
  std::string buffer_;
};

TEST_F(TunnelTest, SendsArePostsAndDataComesWithGets) {
  LoopbackPeer peer;
  std::promise<std::string> post_head, get_head;
  std::promise<std::string> post_body;
  std::promise<void> finished;
  // A shared_future can be copied into the handler, which a plain future cannot.
  std::shared_future<void> until = finished.get_future().share();
  peer.Serve([&, until](int fd) {
    post_head.set_value(LoopbackPeer::ReadUntil(fd, "\r\n\r\n"));
    post_body.set_value(LoopbackPeer::ReadAll(fd, 5));
    get_head.set_value(LoopbackPeer::ReadUntil(fd, "\r\n\r\n"));
    // One response's body comes in two pieces, the next response behind it.
    LoopbackPeer::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123");
    // Six bytes complete the ten announced, and the next response follows in the same write, so
    // the receiver must stop at the body's end and keep the rest.
    LoopbackPeer::WriteAll(fd, "456789HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz");
    // Holds the connection open while the test reads; the deadline lets the handler end even if
    // the test stops early.
    until.wait_for(std::chrono::milliseconds(kNetDeadlineMs));
  });
  Open(peer);
  DoneLog sent;
  ASSERT_EQ(RunOnNet([&] { return sock_send(socket_, "hello", 5, on_stream, &sent); }), 0);
  ASSERT_TRUE(sent.WaitFor(1));
  EXPECT_EQ(sent.Items()[0].result, 0);
  EXPECT_EQ(sent.Items()[0].data, "hello");
  std::string port = std::to_string(peer.port());
  EXPECT_EQ(post_head.get_future().get(),
            "POST /p2p/index.html HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nContent-Length: 5\r\nContent-Type: application/octet-stream\r\nConnection: "
                "Close\r\n\r\n");
  EXPECT_EQ(post_body.get_future().get(), "hello");

  Done first = Receive(10, false);
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.data, "0123456789");
  // The peer answers only after reading the GET, so once the first receive is done this future is
  // ready.
  EXPECT_EQ(get_head.get_future().get(),
            "GET /p2p/index.html HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nContent-Type: application/octet-stream\r\nConnection: Close\r\n\r\n");
  // Asking for up to 100 bytes yields just the 3 of the second response's body.
  Done second = Receive(100, true);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.data, "xyz");
  finished.set_value();
}

TEST_F(TunnelTest, BadResponseHeadsEndTheReceiveWithAnError) {
  // The padded head is well formed but too long to be held, hence ERR_SHORT_BUFFER. The last one
  // breaks off inside a field name, so the closed connection is reported and not a parse error.
  const struct {
    const char* response;
    int result;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: none\r\n\r\n", ERR_INVALID_ARG},
      {"HTTP/1.1 200 OK\r\nContent-Length: 123456789\r\n\r\n", ERR_INVALID_ARG},
      {"HTTP/1.1 200 OK\r\nX-Padding: "
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
       "123456789"
       "0123456789\r\nContent-Length: 4\r\n\r\nbody",
       ERR_SHORT_BUFFER},
      {"HTTP/1.1 200 OK\r\nContent-Len", ERR_PEER_CLOSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    LoopbackPeer peer;
    std::promise<void> finished;
    std::shared_future<void> until = finished.get_future().share();
    bool close_early = c.result == ERR_PEER_CLOSED;
    peer.Serve([&c, until, close_early](int fd) {
      LoopbackPeer::ReadUntil(fd, "\r\n\r\n");
      LoopbackPeer::WriteAll(fd, c.response);
      // Only the cut-off head returns at once, which closes the connection. The others stay open,
      // so their error must come from the head itself.
      if (!close_early) until.wait_for(std::chrono::milliseconds(kNetDeadlineMs));
    });
    Open(peer);
    Done done = Receive(64, false);
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.data, "");
    // Set before Join, which would otherwise sit out the handler's whole wait.
    finished.set_value();
    peer.Join();
    RunOnNet([this] { return sock_close(socket_); });
    // Each pass opens a new socket, and -1 keeps TearDown from closing this one a second time.
    socket_ = -1;
  }
}

}  // namespace
