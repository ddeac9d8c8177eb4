// The test server against a small blocking client of the test's own: its
// requests are built and its answers taken apart by the library's frame
// code, so each side checks the other's independent implementation.
#include "tests/peer/test_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/frame_receiver.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"
#include "pb_msg_notice_frame.pb.h"
#include "tests/peer/known_frames.h"

namespace {

using zl_peer::Fault;
using zl_peer::Received;
using zl_peer::Reply;
using zl_peer::TestServer;

// Deadline in milliseconds for client reads and waits on the server. A request travels from
// Request() through Client::Send to the server's thread, and the answer comes back through
// Client::Read as an Item. Records are kept on the server's thread, so tests wait for them or
// first read an answer that proves they are there.
constexpr int kWait = 5000;
// Request() puts this user in each header, and the fixture's server expects it as route_id; a
// frame with another user is refused.
constexpr uint32_t kUser = 10001;

// Returns a complete encrypted request frame as bytes, so that tests can join several into one
// write or cut one apart. The device number 0x1234 is below 2^31, which a server with
// expect_device_id 0 requires.
std::string Request(int32_t cmd_key, uint32_t seq, const std::string& data = "") {
  PB_Protocol_Frame::RequestProtocolFrame request;
  request.set_cmd_key(cmd_key);
  request.set_ver(4.1f);
  request.set_fc(5);
  // Empty data leaves the field unset instead of sending an empty one.
  if (!data.empty()) request.set_data(data);
  const std::string body = request.SerializeAsString();
  FrameHeader header;
  frame_header_init_request(&header, kUser, 0x1234, seq);
  uint8_t* frame = nullptr;
  uint32_t length = 0;
  frame_build_data(&header, kFrameFlagEncrypted, reinterpret_cast<const uint8_t*>(body.data()),
                   static_cast<uint32_t>(body.size()), &frame, &length);
  std::string out(reinterpret_cast<char*>(frame), length);
  // The frame is in a buffer that the library allocated for the caller, so it goes back through
  // sd_free once its bytes are copied.
  sd_free(frame);
  return out;
}

// The outcome of one Client::Read: a framing failure, the end of the stream, a keep-alive or a
// frame. The defaults mean that the outcome did not occur; end needs -1 for that because 0 stands
// for an orderly close.
struct Item {
  int error = 0;       // a framing failure of the library's receiver
  int end = -1;        // 0: the server closed; an errno: the connection failed
  bool keepalive = false;
  FrameHeader header{};
  std::string body;
  // When set, response means nothing and body has to be parsed as a MessageNoticeFrame.
  bool is_push = false;
  PB_Protocol_Frame::ResponseProtocolFrame response;
};

// A blocking client with one socket and one library receiver. The receiver lives as long as the
// client, so frames that arrive together in one recv are handed out by successive calls of Read.
class Client {
 public:
  explicit Client(uint16_t port) {
    frame_rx_init(&rx_);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // The kernel completes a connection from the listen queue, so this can succeed before the
    // server's thread has accepted it. A test that acts on the connection from the server's side
    // must wait for the accept or read an answer first.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Client() {
    Close();
    frame_rx_release(&rx_);
  }
  bool connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second call harmless: the destructor calls Close again after a test has.
    fd_ = -1;
  }

  // Loops because send may take only part of the bytes. MSG_NOSIGNAL keeps a connection closed by
  // the server from killing the test with SIGPIPE. A failure is not reported here; the test sees
  // the outcome in its next Read.
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // Hands each byte to the socket in its own send, so that header and body can reach the server in
  // pieces and have to be put together there.
  void SendBytewise(const std::string& bytes) {
    for (char c : bytes) Send(std::string(1, c));
  }

  // The next keep-alive or frame, a framing failure, or the end of the
  // stream; false when nothing came within the deadline.
  bool Read(Item* item, int timeout_ms = kWait) {
    *item = Item();
    // The receiver is asked before the socket: an earlier recv may have brought several frames,
    // and polling first would wait for bytes that are already held.
    for (;;) {
      FrameStep step;
      int rc = frame_rx_step(&rx_, kFrameFlagEncrypted, &step);
      if (rc != 0) {
        item->error = rc;
        return true;
      }
      if (step.kind == FRAME_STEP_KEEPALIVE) {
        item->keepalive = true;
        return true;
      }
      if (step.kind == FRAME_STEP_FRAME) {
        item->header = step.header;
        item->body.assign(reinterpret_cast<char*>(step.body), step.body_length);
        item->is_push = step.is_push;
        // Tried on pushes as well, so the result is not checked; the raw bytes stay in body for
        // tests that parse a notice.
        item->response.ParseFromString(item->body);
        sd_free(step.body);
        return true;
      }
      // Either exactly the bytes the receiver still misses or as many as its buffer has room for.
      // Asking for more would write past what it can take.
      uint32_t want = step.kind == FRAME_STEP_READ_EXACT ? step.missing : frame_rx_room(&rx_);
      pollfd p{fd_, POLLIN, 0};
      // The deadline applies to each wait for bytes, not to the whole Read, so a frame that
      // trickles in may take longer than timeout_ms.
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      ssize_t n = recv(fd_, frame_rx_end(&rx_), want, 0);
      if (n <= 0) {
        // An orderly close reads as 0 bytes and a reset as ECONNRESET, which is how the fault
        // tests tell them apart.
        item->end = n == 0 ? 0 : errno;
        return true;
      }
      // recv wrote straight into the receiver's buffer; the next step sees the new bytes only
      // through this count.
      rx_.held += static_cast<uint32_t>(n);
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  FrameReceiver rx_;
};

// Gives each test a server of its own, so connection numbers start at 1 and no handler, fault or
// record carries over. Clients are locals of the test body and are gone before the server is
// destroyed.
class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zl_peer::ServerOptions options;
    options.expect_user_id = kUser;
    options.lifetime_ms = 60000;
    server_.reset(new TestServer(options));
    ASSERT_EQ(server_->Start(), 0);
    ASSERT_NE(server_->port(), 0);
  }
  std::unique_ptr<TestServer> server_;
};

// Sends three requests, of which only the second has a handler of its own; the others go to the
// default handler. The second also arrives byte by byte between two whole frames.
TEST_F(TestServerTest, AnswersByCommandKeyWithTheRequestsSequence) {
  server_->SetHandler(0x01000101, [](const Received& r) {
    Reply reply = Reply::Answer(true, "payload for " + r.request.data());
    reply.response.set_code(7);
    return reply;
  });
  Client client(server_->port());
  ASSERT_TRUE(client.connected());
  client.Send(Request(0, 1, "cookie"));
  client.SendBytewise(Request(0x01000101, 2, "chat"));
  client.Send(Request(0x02000201, 3));

  Item item;
  for (uint32_t seq : {1u, 2u, 3u}) {
    ASSERT_TRUE(client.Read(&item));
    ASSERT_EQ(item.error, 0);
    EXPECT_EQ(item.header.seq_id, seq);
    EXPECT_EQ(item.header.msg_type, 77);
    EXPECT_FALSE(item.is_push);
    EXPECT_TRUE(item.response.state());
  }
  // item still holds the last answer, sequence 3. Its code is 0 because the default handler made
  // it, not the handler that sets 7.
  EXPECT_EQ(item.response.code(), 0);
  // The condition tests for empty first, since back() on an empty vector is undefined. It runs
  // under the server's lock and so looks only at the records it is given.
  ASSERT_TRUE(server_->WaitFor(
      [](const std::vector<Received>& frames) { return !frames.empty() && frames.back().header.seq_id == 3; },
      kWait));
  const std::vector<Received> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].request.cmd_key(), 0);
  EXPECT_EQ(requests[0].request.data(), "cookie");
  EXPECT_EQ(requests[1].request.cmd_key(), 0x01000101);
  EXPECT_EQ(requests[1].header.route_id, kUser);
  EXPECT_EQ(requests[1].header.session_id, 0x1234u);
  EXPECT_EQ(requests[2].header.seq_id, 3u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_TRUE(server_->Errors().empty());
}

TEST_F(TestServerTest, HandlerAnswerReachesTheClient) {
  server_->SetHandler(0x01000101, [](const Received&) {
    Reply reply = Reply::Answer(false, "data");
    reply.response.set_code(7);
    return reply;
  });
  Client client(server_->port());
  client.Send(Request(0x01000101, 9));
  Item item;
  ASSERT_TRUE(client.Read(&item));
  EXPECT_FALSE(item.response.state());
  EXPECT_EQ(item.response.code(), 7);
  EXPECT_EQ(item.response.data(), "data");
}

// Compares the peer's own framing with a known frame byte for byte, then sends that frame to the
// server. It is accepted only because its user is the one the fixture expects.
TEST_F(TestServerTest, OwnFramingAgreesWithTheKnownSignoutFrame) {
  PB_Protocol_Frame::RequestProtocolFrame signout;
  signout.set_cmd_key(1);
  signout.set_ver(4.1f);
  signout.set_fc(5);
  const std::string known(reinterpret_cast<const char*>(known_frames::kSignoutFrame),
                          sizeof(known_frames::kSignoutFrame));
  EXPECT_EQ(zl_peer::BuildFrame(zl_peer::RequestHeader(known_frames::kSignoutUser,
                                                       known_frames::kSignoutDevice,
                                                       known_frames::kSignoutSequence),
                                signout.SerializeAsString()),
            known);
  Client client(server_->port());
  client.Send(known);
  Item item;
  ASSERT_TRUE(client.Read(&item));
  EXPECT_EQ(item.header.seq_id, 7u);
  ASSERT_TRUE(server_->WaitForRequests(1, kWait));
  EXPECT_EQ(server_->Requests()[0].request.cmd_key(), 1);
  EXPECT_TRUE(server_->Errors().empty());
}

TEST_F(TestServerTest, KeepAliveEchoedUntilSilenced) {
  Client client(server_->port());
  client.Send("SOOG");
  Item item;
  ASSERT_TRUE(client.Read(&item));
  EXPECT_TRUE(item.keepalive);
  server_->SetKeepAliveEcho(false);
  // Both go in one write with the keep-alive first. An echo would arrive ahead of the answer, so
  // reading sequence 4 next proves the silence without waiting for a timeout.
  client.Send("SOOG" + Request(0, 4));
  ASSERT_TRUE(client.Read(&item));
  EXPECT_FALSE(item.keepalive);
  EXPECT_EQ(item.header.seq_id, 4u);
  // Keep-alives are counted even when they are not echoed: one from each phase.
  ASSERT_TRUE(server_->WaitForKeepAlives(2, kWait));
  EXPECT_EQ(server_->KeepAlives(), 2u);
}

TEST_F(TestServerTest, PushesANoticeFrame) {
  EXPECT_FALSE(server_->Push(0x03000000, "no one listens"));
  Client client(server_->port());
  // Push acts on the newest open connection and returns false without one, so the accept must have
  // happened.
  ASSERT_TRUE(server_->WaitForAccepted(1, kWait));
  ASSERT_TRUE(server_->Push(0x03000100, "notice body", 0));
  Item item;
  ASSERT_TRUE(client.Read(&item));
  EXPECT_TRUE(item.is_push);
  Message_Notice_Frame::MessageNoticeFrame notice;
  ASSERT_TRUE(notice.ParseFromString(item.body));
  EXPECT_EQ(notice.mt(), 0x03000100);
  EXPECT_EQ(notice.body(), "notice body");

  // Several in one write, in order.
  ASSERT_TRUE(server_->Push({{0x03000000, "chat"}, {0x03000108, "read"}}));
  for (const auto& expected : {std::make_pair(0x03000000, "chat"), std::make_pair(0x03000108, "read")}) {
    ASSERT_TRUE(client.Read(&item));
    EXPECT_TRUE(item.is_push);
    ASSERT_TRUE(notice.ParseFromString(item.body));
    EXPECT_EQ(notice.mt(), expected.first);
    EXPECT_EQ(notice.body(), expected.second);
  }
}

TEST_F(TestServerTest, PushesBehindAHandlersAnswer) {
  server_->SetHandler(0x01000101, [](const Received&) {
    Reply reply = Reply::Answer(true, "sent");
    reply.pushes.emplace_back(0x03000000, "first");
    reply.pushes.emplace_back(0x0300010a, "second");
    return reply;
  });
  // One fault is queued, so request 5 takes it and request 6 is answered normally about 200 ms
  // earlier.
  server_->QueueFault(Fault::kLateAnswer, 200);
  Client client(server_->port());
  client.Send(Request(0x01000101, 5) + Request(0x01000101, 6));
  // The second request is answered at once, the first late; each answer
  // comes with its own pushes right behind it.
  const struct {
    // For an answer, body is the response data and mt is unused; for a push, both describe the
    // notice, and its sequence is 0.
    bool push;
    uint32_t seq;
    int32_t mt;
    const char* body;
  } kExpected[] = {{false, 6, 0, "sent"},   {true, 0, 0x03000000, "first"}, {true, 0, 0x0300010a, "second"},
                   {false, 5, 0, "sent"},   {true, 0, 0x03000000, "first"}, {true, 0, 0x0300010a, "second"}};
  for (const auto& e : kExpected) {
    Item item;
    ASSERT_TRUE(client.Read(&item));
    ASSERT_EQ(item.error, 0);
    EXPECT_EQ(item.is_push, e.push);
    EXPECT_EQ(item.header.seq_id, e.seq);
    if (!e.push) {
      EXPECT_EQ(item.response.data(), e.body);
      continue;
    }
    Message_Notice_Frame::MessageNoticeFrame notice;
    ASSERT_TRUE(notice.ParseFromString(item.body));
    EXPECT_EQ(notice.mt(), e.mt);
    EXPECT_EQ(notice.body(), e.body);
  }
}

TEST_F(TestServerTest, FaultsOnRequest) {
  const struct {
    const char* name;
    Fault fault;
    int delay_ms;
    std::vector<uint32_t> answered;  // the sequences answered, in order, for requests 1 and 2
    int error;                       // then: the library's framing failure
    int end;                         // or: the stream's end (0 closed, else errno)
  } kCases[] = {
      {"no answer", Fault::kNoAnswer, 0, {2}, 0, -1},
      {"late answer", Fault::kLateAnswer, 300, {2, 1}, 0, -1},
      {"close", Fault::kClose, 0, {}, 0, 0},
      {"reset", Fault::kReset, 0, {}, 0, ECONNRESET},
      {"junk", Fault::kJunk, 0, {}, ERR_BAD_FRAME, -1},
      {"oversized", Fault::kOversized, 0, {}, ERR_BAD_FRAME, -1},
      {"answer then close", Fault::kAnswerThenClose, 0, {1}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A server each, so that no request of an earlier case takes the fault.
    TestServer server;
    ASSERT_EQ(server.Start(), 0);
    // The first request takes the fault. The second is handled normally if the connection
    // survives, hence {2} for no answer and {2, 1} for a late one.
    server.QueueFault(c.fault, c.delay_ms);
    Client client(server.port());
    // One write: a reset that came between two would be taken by the second
    // send, and the read after it would see a plain end.
    client.Send(Request(0, 1) + Request(0, 2));
    Item item;
    for (uint32_t seq : c.answered) {
      ASSERT_TRUE(client.Read(&item));
      EXPECT_EQ(item.error, 0);
      EXPECT_EQ(item.header.seq_id, seq);
    }
    // Cases with neither an error nor an end leave the connection open and silent; another Read
    // would only run into its deadline.
    if (c.error != 0 || c.end != -1) {
      ASSERT_TRUE(client.Read(&item));
      EXPECT_EQ(item.error, c.error);
      EXPECT_EQ(item.end, c.end);
    }
  }
}

// A fault for the n-th request of a key takes that one alone, whatever
// comes between, or as many of that key from there as asked.
TEST_F(TestServerTest, FaultOnTheNthRequestOfAKey) {
  server_->FaultOn(7, 2, Fault::kNoAnswer);
  Client client(server_->port());
  client.Send(Request(7, 1) + Request(0, 2) + Request(7, 3) + Request(7, 4));
  Item item;
  for (uint32_t seq : {1u, 2u, 4u}) {
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.header.seq_id, seq);
  }

  // Refused: answered at once with state false, the second and third of key 7.
  server_->FaultOn(7, 2, Fault::kRefuse, 0, 2);
  client.Send(Request(7, 5) + Request(7, 6) + Request(7, 7) + Request(7, 8));
  for (uint32_t seq : {5u, 6u, 7u, 8u}) {
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.header.seq_id, seq);
    EXPECT_EQ(item.response.state(), seq != 6 && seq != 7) << seq;
  }
}

TEST_F(TestServerTest, SilentBeforeASignInWhenAsked) {
  server_->SetSilentBeforeSignin(true);
  Client client(server_->port());
  // Sequence 1 comes before any sign-in and stays unanswered. Sequence 2, with key 0, is the
  // sign-in; the default handler answers it with state true, which opens the connection for
  // sequence 3.
  client.Send(Request(7, 1) + Request(0, 2) + Request(7, 3));
  Item item;
  for (uint32_t seq : {2u, 3u}) {
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.header.seq_id, seq);
  }
}

TEST_F(TestServerTest, HeldAnswersGoOutInReverseOrder) {
  // Answers 1 and 2 wait until 3 is ready, then go out as 3, 2, 1. The hold is then used up and 4
  // follows in the usual way.
  server_->HoldAnswers(3);
  Client client(server_->port());
  for (uint32_t seq : {1u, 2u, 3u, 4u}) client.Send(Request(0, seq));
  Item item;
  for (uint32_t seq : {3u, 2u, 1u, 4u}) {
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.header.seq_id, seq);
  }
}

TEST_F(TestServerTest, ActionsOnTheOpenConnection) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the server comes in
    // as the argument.
    bool (*act)(TestServer*);
    int error;
    int end;
  } kCases[] = {
      {"close", [](TestServer* s) { return s->CloseConnection(); }, 0, 0},
      {"reset", [](TestServer* s) { return s->ResetConnection(); }, 0, ECONNRESET},
      {"junk", [](TestServer* s) { return s->SendRaw(zl_peer::kJunk64); }, ERR_BAD_FRAME, -1},
      {"oversized", [](TestServer* s) { return s->SendOversized(); }, ERR_BAD_FRAME, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one server but each opens a new connection, which becomes the newest and so
    // the one acted upon.
    Client client(server_->port());
    client.Send(Request(0, 1));
    Item item;
    ASSERT_TRUE(client.Read(&item));  // the connection is up and known
    ASSERT_TRUE(c.act(server_.get()));
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.error, c.error);
    EXPECT_EQ(item.end, c.end);
  }
}

TEST_F(TestServerTest, RefusesRequestsTheLibraryWouldNeverSend) {
  // Builds a request whose header has one field changed. The edit is made before BuildFrame, so
  // the frame is built from the changed header and that field alone is the reason for refusal.
  auto frame = [](void (*edit)(zl_peer::PeerHeader*)) {
    zl_peer::PeerHeader h = zl_peer::RequestHeader(kUser, 0x1234, 5);
    edit(&h);
    PB_Protocol_Frame::RequestProtocolFrame request;
    request.set_cmd_key(0);
    return zl_peer::BuildFrame(h, request.SerializeAsString());
  };
  zl_peer::PeerHeader plain = zl_peer::RequestHeader(kUser, 0x1234, 5);
  const std::string plain_header = zl_peer::EncodeHeader(plain);
  // The key is the MD5 of the first 60 header bytes. The body length is in the last four, outside
  // the hash, so it can be changed below without spoiling the key.
  const std::string key = zl_peer::Md5(plain_header.substr(0, 60));
  // Fourteen pad bytes claimed, one of them wrong: the library would take
  // it, a strict peer does not.
  std::string bad_pad;
  // One 16-byte block: the two-byte message 08 00, then 14 pad bytes that should each be 0e, of
  // which the first is 0d. The explicit length 3 keeps the zero byte from ending the string early.
  zl_peer::AesEcb(key, std::string("\x08\x00\x0d", 3) + std::string(13, '\x0e'), true, false, &bad_pad);
  std::string header16 = plain_header;
  // The length is big-endian, so its lowest byte is the header's last; 16 covers the single block
  // above.
  header16[63] = 16;

  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"push type", frame([](zl_peer::PeerHeader* h) { h->msg_type = 78; }), "msg_type 78"},
      {"version", frame([](zl_peer::PeerHeader* h) { h->version = 1; }), "version 1"},
      {"service", frame([](zl_peer::PeerHeader* h) { h->service_id = 2; }), "service_id 2"},
      {"call level", frame([](zl_peer::PeerHeader* h) { h->call_level = 3; }), "call_level 3"},
      {"client type", frame([](zl_peer::PeerHeader* h) { h->client_type = 4; }), "client_type 4"},
      {"reserve", frame([](zl_peer::PeerHeader* h) { h->reserve = 1; }), "reserve 1"},
      {"reserve head", frame([](zl_peer::PeerHeader* h) { h->reserve_head[19] = 1; }), "reserve_head"},
      {"device id", frame([](zl_peer::PeerHeader* h) { h->session_id = 0x80000000; }), "session_id"},
      {"ignored id", frame([](zl_peer::PeerHeader* h) { h->ignore_session_id = 1; }), "ignore_session_id"},
      {"user", frame([](zl_peer::PeerHeader* h) { h->route_id = 1; }), "route_id 1"},
      {"padding", header16 + bad_pad, "padding"},
      {"partial block", frame([](zl_peer::PeerHeader*) {}).substr(0, 60) + std::string("\0\0\0\x11", 4),
       "body_len 17"},
      {"magic", std::string("SOOX") + std::string(60, '\0'), "no magic"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Leaves only this case's error in the records, as the count of one below requires.
    server_->ClearRecords();
    Client client(server_->port());
    client.Send(c.bytes);
    Item item;
    ASSERT_TRUE(client.Read(&item));
    EXPECT_EQ(item.end, 0);  // refused, and the connection closed
    // Read without waiting, so the test relies on the server recording the error before it closes
    // the connection.
    const std::vector<std::string> errors = server_->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
  }
}

TEST_F(TestServerTest, AcceptsReconnects) {
  {
    Client first(server_->port());
    first.Send(Request(0, 1));
    Item item;
    ASSERT_TRUE(first.Read(&item));
  }
  // The server notices the first client's close on its own thread. Without this wait the old
  // connection might still be counted in open_connections() below.
  ASSERT_TRUE(server_->WaitForOpenConnections(0, kWait));
  Client second(server_->port());
  second.Send(Request(0, 2));
  Item item;
  ASSERT_TRUE(second.Read(&item));
  EXPECT_EQ(item.header.seq_id, 2u);
  EXPECT_EQ(server_->accepted(), 2);
  EXPECT_EQ(server_->open_connections(), 1);
  const std::vector<Received> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 2);
}

TEST(TestServerLifetimeTest, StopsByItself) {
  zl_peer::ServerOptions options;
  options.lifetime_ms = 200;
  TestServer server(options);
  ASSERT_EQ(server.Start(), 0);
  Client client(server.port());
  EXPECT_TRUE(server.WaitUntilStopped(kWait));
  EXPECT_FALSE(server.running());
  // After the server has stopped by itself, an action returns false instead of waiting for a
  // thread that is gone.
  EXPECT_FALSE(server.CloseConnection());
  Item item;
  // The client never sent anything; stopping closes its connection in an orderly way, seen as end
  // 0 and not as a reset.
  ASSERT_TRUE(client.Read(&item));
  EXPECT_EQ(item.end, 0);
}

}  // namespace
