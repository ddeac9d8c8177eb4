// The message connection against the test message server on loopback,
// through the network layer's public calls.
#include "net/message_connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/bandwidth_limiter.h"
#include "net/device_id.h"
#include "net/frame_header.h"
#include "net/net_errors.h"
#include "net/sd_adapter.h"
#include "net/name_lookup.h"
#include "net/net_layer.h"
#include "net/sd_event.h"
#include "pb_protocol_frame.pb.h"
#include "tests/net/full_listener.h"
#include "tests/net/loopback_peer.h"
#include "tests/net/net_test_util.h"
#include "tests/peer/peer_wire.h"
#include "tests/peer/test_server.h"

namespace {

constexpr uint32_t kUser = 10001;
constexpr int kWaitMs = 10000;

struct Event {
  uint32_t sequence;
  int event;
  std::string data;
  int is_push;
};

Recorder<Event>* g_events = nullptr;

int record_event(ConnectionId, uint32_t sequence, int event, const void* data, uint32_t length, void*,
                 int is_push) {
  std::string body = data != nullptr ? std::string(static_cast<const char*>(data), length) : std::string();
  g_events->Push(Event{sequence, event, body, is_push});
  return 0;
}

std::string Request(int32_t cmd_key, const std::string& data = std::string()) {
  PB_Protocol_Frame::RequestProtocolFrame frame;
  frame.set_cmd_key(cmd_key);
  frame.set_ver(4.1f);
  frame.set_fc(5);
  if (!data.empty()) frame.set_data(data);
  return frame.SerializeAsString();
}

std::string AnswerData(const Event& e) {
  PB_Protocol_Frame::ResponseProtocolFrame frame;
  return frame.ParseFromString(e.data) ? frame.data() : std::string("<unparsable>");
}

// Polls a condition that no callback announces, until the deadline.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = kWaitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int OpenDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

// The adapter the device id is derived from: none while the last byte is 0.
std::atomic<uint8_t> g_adapter_last{0};

int FakeAdapters(os_adapter* out, int max, int* count) {
  *count = 0;
  uint8_t last = g_adapter_last.load();
  if (last == 0 || max < 1) return 0;
  os_adapter adapter = {"eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, last}};
  out[0] = adapter;
  *count = 1;
  return 0;
}

uint32_t DeviceIdFor(uint8_t last) {
  const uint8_t address[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, last};
  uint32_t id = 0;
  device_id_derive(static_cast<int32_t>(kUser), address, 6, &id);
  return id;
}

// Runs a connection handler on the network thread, as its synchronous
// call would, and gives its result.
template <typename Call>
int RunHandler(void (*handler)(void*), Call* call) {
  sd_create_event(&call->call.done);
  handler(call);
  sd_destroy_event(&call->call.done);
  return call->call.result;
}

class MessageConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events = &events_;
    ASSERT_EQ(server_.Start(), 0);
    server_.SetDefaultHandler(
        [](const zl_peer::Received& r) { return zl_peer::Reply::Answer(true, r.request.data()); });
    ASSERT_EQ(net_init(), 0);
    net_set_event_callback(record_event, nullptr);
  }
  void TearDown() override {
    if (id_ != 0) {
      EXPECT_EQ(net_conn_close(id_), 0);
    }
    net_set_event_callback(nullptr, nullptr);
    EXPECT_EQ(net_uninit(), 0);
    g_events = nullptr;
  }

  // A connection with its keep-alive period, which open takes as a
  // parameter of the connection.
  int Open(uint32_t keepalive_ms = 0, const char* host = "127.0.0.1") {
    ConnOpenCall call = {{}, host, server_.port(), 2, kUser, &id_, net_conn_event_relay, keepalive_ms};
    return net_call_sync(conn_open_handler, &call.call);
  }
  // The same with its time-outs too, to any port.
  int OpenTo(uint16_t port, uint32_t keepalive_ms, uint32_t connect_ms, uint32_t receive_ms = 0) {
    ConnOpenCall call = {{}, "127.0.0.1", port, 2, kUser, &id_, net_conn_event_relay, keepalive_ms};
    call.connect_timeout_ms = connect_ms;
    call.recv_some_timeout_ms = receive_ms;
    call.recv_exact_timeout_ms = receive_ms;
    return net_call_sync(conn_open_handler, &call.call);
  }
  int Send(uint32_t sequence, const std::string& body) {
    return net_conn_send(id_, sequence, body.data(), static_cast<uint32_t>(body.size()));
  }
  // Closes the connection (which returns once its socket is closed) and
  // compares the descriptors once the server has closed its side too.
  void CloseAndCompare(int before) {
    ASSERT_EQ(net_conn_close(id_), 0);
    id_ = 0;
    EXPECT_EQ(conn_released_sockets(), 0u);
    ASSERT_TRUE(server_.WaitForOpenConnections(0, kWaitMs));
    EXPECT_EQ(OpenDescriptors(), before);
  }
  std::vector<int> FailureEvents() {
    std::vector<int> out;
    for (const Event& e : events_.Items()) {
      if (e.event != 0) out.push_back(e.event);
    }
    return out;
  }
  size_t Answers() {
    size_t n = 0;
    for (const Event& e : events_.Items()) n += e.event == 0;
    return n;
  }
  bool Answered(uint32_t sequence) {
    for (const Event& e : events_.Items()) {
      if (e.event == 0 && e.sequence == sequence) return true;
    }
    return false;
  }

  zl_peer::TestServer server_;
  Recorder<Event> events_;
  ConnectionId id_ = 0;
};

TEST_F(MessageConnectionTest, OpenRefusesALongHostAndUnknownIdsAreRefused) {
  std::string host(129, 'a');
  ConnectionId id = 0;
  ConnOpenCall call = {{}, host.c_str(), 1, 2, kUser, &id, net_conn_event_relay, 0};
  EXPECT_EQ(net_call_sync(conn_open_handler, &call.call), ERR_HOST_TOO_LONG);
  EXPECT_EQ(net_conn_send(4242, 1, "x", 1), ERR_NO_SUCH_CONNECTION);
  EXPECT_EQ(net_conn_close(4242), ERR_NO_SUCH_CONNECTION);
  EXPECT_EQ(RunOnNet([] { return net_conn_forget(4242, 1); }), ERR_NO_SUCH_CONNECTION);
  // Opening connects nothing yet.
  ASSERT_EQ(Open(), 0);
  EXPECT_NE(id_, 0u);
  EXPECT_FALSE(server_.WaitForAccepted(1, 300));
}

TEST_F(MessageConnectionTest, FramesCarryTheHeaderFieldsAndAnswersComeBackBySequence) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(7, Request(1, "first")), 0);
  ASSERT_EQ(Send(8, Request(1, std::string(16, 'b'))), 0);
  ASSERT_TRUE(events_.WaitFor(2));
  std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(server_.Errors().empty());
  EXPECT_EQ(requests[0].header.seq_id, 7u);
  EXPECT_EQ(requests[0].header.route_id, kUser);
  EXPECT_EQ(requests[0].header.msg_type, 77);
  EXPECT_EQ(requests[0].header.client_type, 5);
  EXPECT_LT(requests[0].header.session_id, 1ull << 31);
  EXPECT_EQ(requests[1].header.seq_id, 8u);
  EXPECT_EQ(requests[1].header.session_id, requests[0].header.session_id);
  std::vector<Event> got = events_.Items();
  EXPECT_EQ(got[0].sequence, 7u);
  EXPECT_EQ(AnswerData(got[0]), "first");
  EXPECT_EQ(got[1].sequence, 8u);
  EXPECT_EQ(AnswerData(got[1]), std::string(16, 'b'));
  EXPECT_EQ(got[0].is_push, 0);
}

// All on the network thread in one go, so that no completion comes in
// between: the first item is in flight (connecting), the rest wait. Forget
// takes a queued item, and the one in flight too while its connect is
// still being made: neither has begun.
TEST_F(MessageConnectionTest, QueueTakesFiftyOneItemsAndForgetRemovesAnItemNotYetBegun) {
  ASSERT_EQ(Open(), 0);
  std::vector<int> results;
  std::string body = Request(1, "q");
  ConnectionId id = id_;
  ASSERT_EQ(RunOnNet([&] {
              for (uint32_t sequence = 1; sequence <= 53; ++sequence) {
                ConnSendCall call = {{}, id, sequence, body.data(), static_cast<uint32_t>(body.size())};
                results.push_back(RunHandler(conn_send_handler, &call));
              }
              // 2 is queued and goes; 1 waits for the connect and goes too.
              int rc = net_conn_forget(id, 2);
              return rc != 0 ? rc : net_conn_forget(id, 1);
            }),
            0);
  for (size_t i = 0; i < 52; ++i) EXPECT_EQ(results[i], 0) << "item " << i + 1;
  EXPECT_EQ(results[52], ERR_SEND_QUEUE_FULL);
  ASSERT_TRUE(server_.WaitForRequests(50, kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return Answered(52); }));
  std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 50u);
  EXPECT_EQ(requests[0].header.seq_id, 3u);
  EXPECT_EQ(requests[49].header.seq_id, 52u);
}

TEST_F(MessageConnectionTest, KeepAlivesAreEchoedAndKeepTheConnection) {
  ASSERT_EQ(Open(100), 0);
  // The first tick opens the connection.
  ASSERT_TRUE(server_.WaitForKeepAlives(6, kWaitMs));
  EXPECT_TRUE(FailureEvents().empty());
  EXPECT_EQ(server_.accepted(), 1);
  ASSERT_EQ(Send(1, Request(1, "still there")), 0);
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(AnswerData(events_.Items()[0]), "still there");
}

TEST_F(MessageConnectionTest, FourthTickWithoutEchoFailsAndKeepAlivesStopUntilTheNextSend) {
  server_.SetKeepAliveEcho(false);
  ASSERT_EQ(Open(100), 0);
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(FailureEvents(), std::vector<int>{EVENT_CONNECTION_LOST});
  EXPECT_EQ(events_.Items()[0].sequence, 0u);
  ASSERT_TRUE(server_.WaitForOpenConnections(0, kWaitMs));
  EXPECT_EQ(server_.KeepAlives(), 3u);
  // Several periods later still nothing: the timer stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server_.KeepAlives(), 3u);
  EXPECT_EQ(server_.accepted(), 1);

  server_.SetKeepAliveEcho(true);
  ASSERT_EQ(Send(9, Request(1, "again")), 0);
  ASSERT_TRUE(events_.WaitFor(2));
  EXPECT_EQ(events_.Items()[1].sequence, 9u);
  EXPECT_EQ(server_.accepted(), 2);
  EXPECT_TRUE(server_.WaitForKeepAlives(5, kWaitMs));
}

// Derived once for the process, tried again while no adapter can be read,
// and derived afresh after a reset.
TEST_F(MessageConnectionTest, DeviceIdComesFromTheAdapterAndIsKeptUntilAReset) {
  sd_set_adapter_source(FakeAdapters);
  ASSERT_EQ(Open(), 0);
  const struct {
    uint8_t adapter;  // 0: none
    bool reset_before;
    uint32_t expected;
  } kSteps[] = {
      {0, false, 0},
      {0x5E, false, DeviceIdFor(0x5E)},
      {0x77, false, DeviceIdFor(0x5E)},
      {0x77, true, DeviceIdFor(0x77)},
  };
  uint32_t sequence = 0;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(sequence);
    g_adapter_last = step.adapter;
    if (step.reset_before) {
      server_.QueueFault(zl_peer::Fault::kReset);
      ASSERT_EQ(Send(++sequence, Request(1)), 0);
      ASSERT_TRUE(events_.WaitFor(sequence));
    }
    ASSERT_EQ(Send(++sequence, Request(1)), 0);
    ASSERT_TRUE(events_.WaitFor(sequence));
    EXPECT_EQ(server_.Requests().back().header.session_id, step.expected);
  }
  EXPECT_NE(DeviceIdFor(0x5E), DeviceIdFor(0x77));
  sd_set_adapter_source(nullptr);
}

TEST_F(MessageConnectionTest, PushedFramesAreMarked) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(1, Request(1)), 0);
  ASSERT_TRUE(events_.WaitFor(1));
  ASSERT_TRUE(server_.PushFrame("notice body", 99));
  ASSERT_TRUE(events_.WaitFor(2));
  Event push = events_.Items()[1];
  EXPECT_EQ(push.is_push, 1);
  EXPECT_EQ(push.sequence, 99u);
  EXPECT_EQ(push.data, "notice body");
}

// Each reconnect follows a different failure; some leave a socket with
// operations outstanding (a keep-alive failure with a receive pending, a
// close with one), which must be closed once they are back.
TEST_F(MessageConnectionTest, ReconnectsLeaveNoDescriptorBehind) {
  ASSERT_EQ(Open(), 0);
  const int before = OpenDescriptors();  // nothing connected yet
  ASSERT_EQ(Send(1, Request(1)), 0);
  ASSERT_TRUE(events_.WaitFor(1));

  const zl_peer::Fault kFaults[] = {zl_peer::Fault::kReset, zl_peer::Fault::kClose, zl_peer::Fault::kJunk,
                                    zl_peer::Fault::kOversized};
  size_t expected = 1;
  for (uint32_t round = 0; round < 20; ++round) {
    server_.QueueFault(kFaults[round % 4]);
    ASSERT_EQ(Send(100 + round, Request(1)), 0);
    ASSERT_TRUE(events_.WaitFor(++expected)) << "round " << round;
    EXPECT_NE(events_.Items().back().event, 0);
    // The next send reconnects.
    ASSERT_EQ(Send(200 + round, Request(1, "after")), 0);
    ASSERT_TRUE(events_.WaitFor(++expected)) << "round " << round;
    EXPECT_EQ(events_.Items().back().sequence, 200 + round);
  }
  EXPECT_EQ(server_.accepted(), 21);

  // A connection closed while its receive is pending.
  for (int round = 0; round < 20; ++round) {
    ConnectionId other = 0;
    ConnOpenCall call = {{}, "127.0.0.1", server_.port(), 2, kUser, &other, net_conn_event_relay, 0};
    ASSERT_EQ(net_call_sync(conn_open_handler, &call.call), 0);
    std::string body = Request(1);
    ASSERT_EQ(net_conn_send(other, 1, body.data(), static_cast<uint32_t>(body.size())), 0);
    ASSERT_TRUE(events_.WaitFor(++expected));
    ASSERT_EQ(net_conn_close(other), 0);
  }
  EXPECT_TRUE(WaitUntil([] { return conn_released_sockets() == 0; }));
  CloseAndCompare(before);
}

TEST_F(MessageConnectionTest, KeepAliveFailureWithAReceivePendingClosesTheOldSocket) {
  ASSERT_EQ(Open(50), 0);
  const int before = OpenDescriptors();
  server_.SetKeepAliveEcho(false);
  for (size_t round = 1; round <= 5; ++round) {
    ASSERT_TRUE(WaitUntil([&] { return FailureEvents().size() >= round; })) << "round " << round;
    // Restarts the timer and reconnects.
    ASSERT_EQ(Send(static_cast<uint32_t>(round), Request(1)), 0);
    ASSERT_TRUE(server_.WaitForAccepted(static_cast<int>(round) + 1, kWaitMs));
  }
  CloseAndCompare(before);
}

// A close that waits for its socket's last operation returns when the layer
// stops first: here the receive is held back by a download limit of 0.
TEST_F(MessageConnectionTest, CloseWaitingForItsSocketReturnsWhenTheLayerStops) {
  struct LimitCall {
    NetSyncCall call;
  } limit = {};
  ASSERT_EQ(net_call_sync(
                [](void* block) {
                  bw_set_limits(0, -1);
                  net_sync_call_finish(&static_cast<LimitCall*>(block)->call, 0);
                },
                &limit.call),
            0);
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(1, Request(1)), 0);
  // The frame went out after the connect, the receive behind it.
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));

  auto closed = std::make_shared<std::atomic<bool>>(false);
  const ConnectionId id = id_;
  std::thread closer([closed, id] {
    EXPECT_EQ(net_conn_close(id), 0);
    *closed = true;
  });
  ASSERT_TRUE(WaitUntil([] { return conn_released_sockets() == 1; }));
  EXPECT_EQ(net_uninit(), 0);
  const bool returned = WaitUntil([&] { return closed->load(); });
  EXPECT_TRUE(returned);
  // A close that never returns is left behind rather than hanging the test.
  if (returned) {
    closer.join();
  } else {
    closer.detach();
  }
  id_ = 0;
  ASSERT_EQ(net_init(), 0);  // for the fixture's tear-down
}

// A connect that hangs until its time-out: the item in flight and every
// queued one are dropped with it, none carried over to the next
// connection. Whether the queue was full of data or a keep-alive waited in
// it, the next send or tick opens the connection again.
TEST_F(MessageConnectionTest, HangingConnectFailsDroppingWhatItHeldAndTheConnectionOpensAgain) {
  const struct {
    uint32_t items;
    uint32_t keepalive_ms;  // 0: the usual 30 s, so no tick comes
  } kCases[] = {
      {52, 0},    // a full queue
      {1, 100},   // ticks during the connect left one keep-alive
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.items);
    const size_t seen = events_.Size();
    auto hanging = std::make_unique<FullListener>();
    const uint16_t port = hanging->port();
    ASSERT_NE(port, 0);
    ASSERT_EQ(OpenTo(port, c.keepalive_ms, 300), 0);
    std::string body = Request(1, "queued");
    const ConnectionId id = id_;
    std::vector<int> results;
    ASSERT_EQ(RunOnNet([&] {
                for (uint32_t sequence = 1; sequence <= c.items; ++sequence) {
                  ConnSendCall call = {{}, id, sequence, body.data(), static_cast<uint32_t>(body.size())};
                  results.push_back(RunHandler(conn_send_handler, &call));
                }
                return 0;
              }),
              0);
    EXPECT_EQ(results, std::vector<int>(c.items, 0));
    ASSERT_TRUE(events_.WaitFor(seen + 1));
    EXPECT_EQ(events_.Items()[seen].event, EVENT_CONNECTION_LOST);
    EXPECT_EQ(events_.Items()[seen].sequence, 1u);

    // The same port, now with a server behind it.
    hanging->Close();
    zl_peer::ServerOptions options;
    options.port = port;
    zl_peer::TestServer late(options);
    ASSERT_EQ(late.Start(), 0);
    const uint32_t next = 100 + c.items;
    EXPECT_EQ(Send(next, Request(1, "next")), 0);
    ASSERT_TRUE(WaitUntil([&] { return Answered(next); }));
    // Only the frame sent after the failure came through.
    std::vector<zl_peer::Received> requests = late.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.seq_id, next);
    EXPECT_EQ(net_conn_close(id_), 0);
    id_ = 0;
  }
}

// A connection that begins with its sign-in takes nothing else until a
// sign-in begun on its socket has been answered with success. Each new
// socket starts closed again, and the answer to an earlier socket's
// sign-in opens no later one.
TEST_F(MessageConnectionTest, SigninFirstTakesOnlySigninsUntilOneSucceedsOnItsSocket) {
  ConnOpenCall call = {{}, "127.0.0.1", server_.port(), 2 | kConnFlagSigninFirst, kUser, &id_,
                       net_conn_event_relay, 0};
  ASSERT_EQ(net_call_sync(conn_open_handler, &call.call), 0);
  auto send = [&](uint32_t sequence, bool signin) {
    const std::string body = Request(signin ? 0 : 1, "x");
    return net_conn_send(id_, sequence, body.data(), static_cast<uint32_t>(body.size()), signin);
  };
  auto signed_in = [&](uint32_t sequence) {
    const ConnectionId id = id_;
    return RunOnNet([id, sequence] { return net_conn_signed_in(id, sequence); });
  };
  EXPECT_EQ(send(1, false), ERR_NOT_SIGNED_IN);  // refused before any socket
  ASSERT_EQ(send(2, true), 0);
  ASSERT_TRUE(WaitUntil([&] { return Answered(2); }));
  // Answered, but nobody has said that it succeeded.
  EXPECT_EQ(send(3, false), ERR_NOT_SIGNED_IN);
  EXPECT_EQ(signed_in(1), ERR_NOT_SIGNED_IN);  // no sign-in of this socket
  EXPECT_EQ(signed_in(2), 0);
  ASSERT_EQ(send(4, false), 0);
  ASSERT_TRUE(WaitUntil([&] { return Answered(4); }));

  server_.QueueFault(zl_peer::Fault::kReset);
  ASSERT_EQ(send(5, false), 0);
  ASSERT_TRUE(WaitUntil([&] { return !FailureEvents().empty(); }));
  EXPECT_EQ(send(6, false), ERR_NOT_SIGNED_IN);
  ASSERT_EQ(send(7, true), 0);
  ASSERT_TRUE(WaitUntil([&] { return Answered(7); }));
  EXPECT_EQ(signed_in(2), ERR_NOT_SIGNED_IN);  // the first socket's
  EXPECT_EQ(send(8, false), ERR_NOT_SIGNED_IN);
  EXPECT_EQ(signed_in(7), 0);
  ASSERT_EQ(send(9, false), 0);
  ASSERT_TRUE(WaitUntil([&] { return Answered(9); }));

  std::vector<std::pair<int, uint32_t>> carried;  // connection, sequence
  for (const zl_peer::Received& r : server_.Requests()) carried.emplace_back(r.connection, r.header.seq_id);
  EXPECT_EQ(carried, (std::vector<std::pair<int, uint32_t>>{{1, 2}, {1, 4}, {1, 5}, {2, 7}, {2, 9}}));
}

// The loopback network's broadcast address: connect refuses it at once,
// before any packet is sent.
int unreachable_resolver(const char*, uint32_t* address) {
  *address = htonl(0x7FFFFFFFu);
  return 0;
}

// A name that resolves, then a connect that fails within the call itself:
// the failure is reported with the item in flight, as an asynchronous one.
TEST_F(MessageConnectionTest, ConnectFailingAtOnceAfterTheLookupIsReported) {
  name_lookup_set_resolver(unreachable_resolver);
  ASSERT_EQ(Open(0, "unreachable.example"), 0);
  EXPECT_EQ(Send(1, Request(1, "lost")), 0);
  const bool reported = events_.WaitFor(1);
  name_lookup_set_resolver(nullptr);
  ASSERT_TRUE(reported);
  EXPECT_EQ(events_.Items()[0].event, EVENT_CONNECTION_LOST);
  EXPECT_EQ(events_.Items()[0].sequence, 1u);
  EXPECT_EQ(server_.accepted(), 0);
}

// A peer that accepts and never reads: the frame's send never completes,
// each tick that finds it still on the socket counts as an unanswered
// keep-alive, and the fourth tick fails the connection once. The cancelled
// send gives its socket back.
TEST_F(MessageConnectionTest, PeerThatStopsReadingFailsTheConnectionOnce) {
  LoopbackPeer peer;
  std::promise<void> finished;
  std::shared_future<void> until = finished.get_future().share();
  ASSERT_EQ(OpenTo(peer.port(), 100, 0), 0);  // connects nothing yet
  const int before = OpenDescriptors();       // the peer's listener counted
  peer.Serve([until](int) { until.wait_for(std::chrono::milliseconds(kWaitMs * 3)); });
  std::string body = Request(1, std::string(4 << 20, 'z'));
  ASSERT_EQ(Send(1, body), 0);
  ASSERT_TRUE(events_.WaitFor(1, kWaitMs * 3));
  EXPECT_EQ(events_.Items()[0].event, EVENT_CONNECTION_LOST);
  // As after unanswered keep-alives, the item in flight is dropped first.
  EXPECT_EQ(events_.Items()[0].sequence, kSequenceNone);
  // The timer stopped with the failure: nothing more is reported.
  EXPECT_FALSE(events_.WaitFor(2, 500));
  finished.set_value();
  peer.Join();
  EXPECT_TRUE(WaitUntil([] { return conn_released_sockets() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; }))
      << OpenDescriptors() << " open, " << before << " before";
}

// With short receive time-outs: one that passes between frames starts a
// fresh read and the connection stays; one that passes inside a frame
// (its header or its body half there) fails the connection, and the held
// bytes go with it: the next connection's answers read cleanly.
TEST_F(MessageConnectionTest, ReceiveTimeOutInsideAFrameFailsTheConnection) {
  const std::string frame = zl_peer::BuildFrame(zl_peer::RequestHeader(kUser, 1, 900), std::string(40, 'p'));
  const struct {
    const char* name;
    std::string held;  // sent after the first answer
    bool fails;
  } kCases[] = {
      {"between frames", "", false},
      {"inside the header", frame.substr(0, 30), true},
      {"inside the body", frame.substr(0, 64 + 10), true},
  };
  constexpr uint32_t kReceiveMs = 200;
  uint32_t sequence = 0;
  size_t failures = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (id_ != 0) {
      EXPECT_EQ(net_conn_close(id_), 0);
    }
    id_ = 0;
    const size_t seen = events_.Size();
    const int accepted = server_.accepted();
    ASSERT_EQ(OpenTo(server_.port(), 0, 0, kReceiveMs), 0);
    ASSERT_EQ(Send(++sequence, Request(1, "first")), 0);
    ASSERT_TRUE(events_.WaitFor(seen + 1));
    if (!c.held.empty()) {
      ASSERT_TRUE(server_.SendRaw(c.held));
    }
    if (c.fails) {
      ASSERT_TRUE(events_.WaitFor(seen + 2));
      EXPECT_EQ(events_.Items()[seen + 1].event, EVENT_CONNECTION_LOST);
    } else {
      // Several time-outs pass while nothing is held.
      std::this_thread::sleep_for(std::chrono::milliseconds(kReceiveMs * 3));
    }
    ASSERT_EQ(Send(++sequence, Request(1, "second")), 0);
    ASSERT_TRUE(WaitUntil([&] { return Answered(sequence); }));
    EXPECT_EQ(AnswerData(events_.Items().back()), "second");
    EXPECT_EQ(server_.accepted(), accepted + (c.fails ? 2 : 1));
    if (c.fails) ++failures;
    EXPECT_EQ(FailureEvents().size(), failures);
  }
}

}  // namespace
