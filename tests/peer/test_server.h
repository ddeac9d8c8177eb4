// A message server for tests: a real peer of the frame protocol on
// 127.0.0.1, with its own framing (peer_wire.h), OpenSSL for the cipher and
// the schema classes for bodies. It serves one connection after another
// (a reconnect is simply the next accepted connection), echoes keep-alives,
// checks every header field and the padding of each request, answers by
// cmd_key through installed handlers with the request's sequence number,
// pushes notices on request, records every frame it receives and injects
// faults. One thread runs it; the server stops by itself when its lifetime
// is over, and every wait below has a deadline.
//
//   zl_peer::TestServer server;                      // or TestServer(options)
//   ASSERT_EQ(server.Start(), 0);                    // port 0: any free port
//   server.port();
//   server.SetHandler(0x01000101, [](const zl_peer::Received& r) {
//     return zl_peer::Reply::Answer(true, "data bytes");
//   });
//   server.QueueFault(zl_peer::Fault::kLateAnswer, 2000);  // for the next request
//   server.FaultOn(0x02000213, 2, zl_peer::Fault::kAnswerThenClose);  // the second of that key
//   server.FaultOn(0x02000212, 1, zl_peer::Fault::kRefuse, 0, 3);      // the next three of that key
//   server.WaitForRequests(1, 5000);
//   server.Requests()[0].request.cmd_key();
//   server.Push(mt, notice_body);
//   server.Push({{mt, body}, {mt2, body2}});         // in one write
//   server.CloseConnection();
#ifndef ZELANI_TESTS_PEER_TEST_SERVER_H_
#define ZELANI_TESTS_PEER_TEST_SERVER_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pb_protocol_frame.pb.h"
#include "tests/peer/peer_wire.h"

namespace zl_peer {

// A frame as the server received it.
struct Received {
  int connection = 0;      // 1 for the first accepted connection, 2 for the next, ...
  bool keepalive = false;  // the four bytes "SOOG"; nothing below is set
  PeerHeader header;
  std::string body;        // the decrypted body
  PB_Protocol_Frame::RequestProtocolFrame request;
  std::string error;       // what was wrong with the frame; empty for a sound request
  std::chrono::steady_clock::time_point at;
};

enum class Fault {
  kNone,        // answer
  kNoAnswer,    // take the request and say nothing
  kLateAnswer,  // answer after delay_ms, while other requests are answered at once
  kClose,       // close the connection in an orderly way instead of answering
  kReset,       // reset the connection (RST) instead of answering
  kJunk,        // send junk bytes instead of an answer
  kOversized,   // send a header announcing a frame over 1 MiB instead of an answer
  kAnswerThenClose,  // answer at once, then close the connection in an orderly way
  kRefuse,      // answer at once with state false and nothing else, as a server that refuses
};

// 64 bytes that begin with neither magic: the library fails the connection.
extern const char kJunk64[];
// A body length that makes the frame one 16-byte block longer than 1 MiB.
constexpr uint32_t kOversizedBodyLen = kMaxFrame - kHeaderSize + 16;

// What the server does with a request.
struct Reply {
  Fault fault = Fault::kNone;
  PB_Protocol_Frame::ResponseProtocolFrame response;  // for kNone and kLateAnswer
  int delay_ms = 0;                                   // kLateAnswer
  std::string junk = kJunk64;                         // kJunk
  uint32_t oversized_body_len = kOversizedBodyLen;    // kOversized
  // Notices pushed right behind the answer on the same connection, in
  // order: how a handler pushes, since it runs on the server's thread.
  std::vector<std::pair<int32_t, std::string>> pushes;  // mt, notice body

  static Reply Answer(bool state, const std::string& data = std::string());
  static Reply With(Fault fault, int delay_ms = 0);
};

// Runs on the server's thread. It may read the server's records but must
// not call the actions below that wait for that thread (Push, SendRaw,
// CloseConnection...): it says what to do through its Reply.
using Handler = std::function<Reply(const Received& request)>;

struct ServerOptions {
  uint16_t port = 0;             // 0: any free port
  int lifetime_ms = 120000;      // then the server stops by itself
  uint32_t expect_user_id = 0;   // route_id every request must carry; 0: any
  uint32_t expect_device_id = 0; // session_id every request must carry; 0: any below 2^31
};

class TestServer {
 public:
  TestServer();
  explicit TestServer(const ServerOptions& options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Listens on 127.0.0.1 and starts the server's thread: 0 or an errno.
  int Start();
  // Closes every socket and joins the thread; also when already stopped.
  void Stop();
  uint16_t port() const { return port_; }
  bool running() const;

  // Handlers by cmd_key. A request without one goes to the default
  // handler, which answers every command with state true until replaced.
  void SetHandler(int32_t cmd_key, Handler handler);
  void SetDefaultHandler(Handler handler);

  // Faults for the next requests, one each in the order queued, applied
  // before their handler's reply. kLateAnswer delays the handler's answer
  // by delay_ms; the other faults replace it.
  void QueueFault(Fault fault, int delay_ms = 0);
  // A fault for the n-th request of `cmd_key` from now on (1: the next of
  // that key) and the `times` - 1 requests of that key after it, whatever
  // other requests come between; one per key, a later call replacing it.
  // It goes before a queued fault.
  void FaultOn(int32_t cmd_key, int nth, Fault fault, int delay_ms = 0, int times = 1);
  // Whether "SOOG" is echoed (it is, until told otherwise).
  void SetKeepAliveEcho(bool echo);
  // Whether the server reads what its connections send (it does, until
  // told otherwise); carried out by the server's thread before it returns.
  // One that stops reading stalls the client's writes once the socket
  // buffers are full; what waits unread is read when it starts again, or
  // goes with a reset.
  void SetReading(bool reading);
  // Whether requests other than sign-in on a connection without a
  // successful sign-in (state true) go unanswered, as a real server's
  // would (they are answered, until told otherwise).
  void SetSilentBeforeSignin(bool silent);
  // The next `count` answers are held back and, once the last of them is
  // ready, sent in reverse order.
  void HoldAnswers(int count);

  // Actions on the newest open connection, carried out by the server's
  // thread before they return; false when no connection is open.
  // A notice frame (type 78) whose body is a MessageNoticeFrame.
  bool Push(int32_t mt, const std::string& notice_body, uint32_t seq = 0);
  // Several notices (mt, body) in one write, so that they reach the client
  // together, in order.
  bool Push(const std::vector<std::pair<int32_t, std::string>>& notices);
  // A type-78 frame with any body.
  bool PushFrame(const std::string& body, uint32_t seq = 0);
  bool SendRaw(const std::string& bytes);
  bool SendOversized(uint32_t body_len = kOversizedBodyLen);
  bool CloseConnection();
  bool ResetConnection();

  // Records, in the order received.
  std::vector<Received> Frames() const;
  std::vector<Received> Requests() const;  // data frames only
  size_t KeepAlives() const;
  std::vector<std::string> Errors() const;  // one line per refused frame
  int accepted() const;                     // connections accepted so far
  int open_connections() const;
  void ClearRecords();

  // Each waits until the condition holds or `timeout_ms` passed. WaitFor's
  // condition sees the records and runs under the server's lock: it must
  // not call the server.
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& condition, int timeout_ms);
  bool WaitForRequests(size_t count, int timeout_ms);
  bool WaitForKeepAlives(size_t count, int timeout_ms);
  bool WaitForAccepted(int count, int timeout_ms);
  bool WaitForOpenConnections(int count, int timeout_ms);
  bool WaitUntilStopped(int timeout_ms);

 private:
  struct Conn;
  struct Timed {
    std::chrono::steady_clock::time_point due;
    int connection;
    std::string bytes;
  };
  void Run();
  bool WaitUntil(int timeout_ms, const std::function<bool()>& condition);
  void Wake();
  bool RunOnServer(std::function<bool()> action);
  void Accept();
  void Receive(Conn* conn);
  void Process(Conn* conn);
  void Refuse(Conn* conn, Received* frame, const std::string& why);
  void Dispatch(Conn* conn, const Received& frame);
  std::string Answer(const Received& frame, const Reply& reply) const;
  void Send(Conn* conn, const std::string& bytes);
  void Flush(Conn* conn);
  void Shut(Conn* conn);
  void Drop(Conn* conn, bool reset);
  void Reap();
  Conn* Newest();
  void Record(Received frame);

  ServerOptions options_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool running_ = false;
  bool stop_ = false;
  std::map<int32_t, Handler> handlers_;
  Handler default_handler_;
  std::deque<std::pair<Fault, int>> faults_;
  struct KeyedFault {
    int countdown;
    Fault fault;
    int delay_ms;
    int times;
  };
  std::map<int32_t, KeyedFault> keyed_faults_;  // by cmd_key
  bool echo_ = true;
  bool reading_ = true;
  bool silent_before_signin_ = false;
  int hold_ = 0;
  std::vector<Received> frames_;
  std::vector<std::string> errors_;
  int accepted_ = 0;
  int open_ = 0;
  std::deque<std::function<void()>> tasks_;

  // Touched by the server's thread only.
  std::vector<Conn*> conns_;
  std::vector<Timed> timed_;
  std::vector<std::pair<int, std::string>> held_;  // connection id, answer
};

}  // namespace zl_peer

#endif  // ZELANI_TESTS_PEER_TEST_SERVER_H_
