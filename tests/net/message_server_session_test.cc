// The message-server session against the test message server on loopback:
// numbering, matching, the pending limit, time-outs, connection events and
// pushed notices, as the observer sees them.
#include "net/message_server_session.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_errors.h"
#include "net/net_thread.h"
#include "net/sd_thread.h"
#include "pb_protocol_frame.pb.h"
#include "tests/net/full_listener.h"
#include "tests/peer/test_server.h"

namespace {

constexpr int kUser = 10001;
constexpr int kWaitMs = 10000;
constexpr int32_t kSignin = 0;
constexpr int32_t kGetStatus = 0x01000303;
using Clock = std::chrono::steady_clock;

std::atomic<int> g_deleted{0};
std::atomic<int> g_deleted_off_network_thread{0};

// A command whose request frame carries `data`; it notes what the session
// did with it. Under key 0 it is a sign-in, which its answer's state
// accepts or refuses.
class TestCommand : public MsgWrap {
 public:
  explicit TestCommand(std::string data = std::string(), int32_t cmd_key = 0x01000101) : signin_(cmd_key == kSignin) {
    PB_Protocol_Frame::RequestProtocolFrame frame;
    frame.set_cmd_key(cmd_key);
    frame.set_ver(4.1f);
    frame.set_fc(5);
    frame.set_data(data);
    request_ = frame.SerializeAsString();
  }
  ~TestCommand() override {
    g_deleted.fetch_add(1);
    if (!net_on_network_thread()) g_deleted_off_network_thread.fetch_add(1);
  }

  int Serialize(uint8_t* buffer, uint32_t* size) override {
    offered.push_back(*size);
    if (*size < request_.size()) {
      *size = static_cast<uint32_t>(request_.size());
      return ERR_NO_ROOM;
    }
    memcpy(buffer, request_.data(), request_.size());
    *size = static_cast<uint32_t>(request_.size());
    return 0;
  }
  int OnResult(int event, const uint8_t* data, uint32_t length) override {
    results.push_back(event);
    PB_Protocol_Frame::ResponseProtocolFrame frame;
    accepted_ = false;
    if (event == 0 && frame.ParseFromArray(data, static_cast<int>(length))) {
      answer = frame.data();
      accepted_ = frame.state();
    }
    return 0;
  }
  bool SignsIn() const override { return signin_; }
  bool SignInAccepted() const override { return signin_ && accepted_; }
  size_t request_size() const { return request_.size(); }

  std::vector<uint32_t> offered;  // host thread, then only read
  std::vector<int> results;       // network thread until reported
  std::string answer;

 private:
  std::string request_;
  bool signin_;
  bool accepted_ = false;
};

class NoticeReceiver : public MsgWrap {
 public:
  NoticeReceiver() { set_id(NOTICE_OBJECT_ID); }
  int Serialize(uint8_t*, uint32_t*) override { return ERR_FAILED; }
  int OnResult(int event, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    bodies.emplace_back(reinterpret_cast<const char*>(data), length);
    events.push_back(event);
    return 0;
  }
  std::mutex mutex;
  std::vector<std::string> bodies;
  std::vector<int> events;
};

struct Report {
  int event;
  int id;
  MsgWrap* command;
  Clock::time_point at;
};

class Observer : public MsgHandler {
 public:
  int OnMessage(int event, int id, MsgWrap* command) override {
    if (on_report) on_report(event);
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(Report{event, id, command, Clock::now()});
    cv_.notify_all();
    return 0;
  }
  bool WaitFor(size_t n, int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return reports_.size() >= n; });
  }
  // Waits for the n-th report about `command` (null: none) with `event`.
  bool WaitFor(MsgWrap* command, int event, size_t n = 1, int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return Count(command, event) >= n; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  size_t ReportsAbout(MsgWrap* command) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Count(command, -1);
  }
  // The connection failures reported, with or without a command.
  std::vector<Report> Failures() {
    std::vector<Report> out;
    for (const Report& r : Reports()) {
      if (r.event == EVENT_CONNECTION_LOST || r.event == EVENT_PEER_CLOSED) out.push_back(r);
    }
    return out;
  }
  // Run first in every report, on the network thread.
  std::function<void(int event)> on_report;

 private:
  size_t Count(MsgWrap* command, int event) const {
    size_t n = 0;
    for (const Report& r : reports_) n += r.command == command && (event == -1 || r.event == event);
    return n;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
};

template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = kWaitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Sends a sign-in and waits for its answer, which signs the connection in
// when the server accepts it: the connection carries nothing else before.
// The sign-in stays pending, finished, until the session goes, so that no
// later command takes its address.
TestCommand* SignIn(Observer& observer, const std::string& data = std::string()) {
  TestCommand* signin = new TestCommand(data, kSignin);
  EXPECT_EQ(SessionSend(signin), 0);
  EXPECT_TRUE(observer.WaitFor(signin, 0));
  return signin;
}

MessageServerSession* Session() {
  MessageServerSession* session = nullptr;
  SessionInstance(&session);
  return session;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.Start(), 0);
    server_.SetDefaultHandler(
        [](const zl_peer::Received& r) { return zl_peer::Reply::Answer(true, r.request.data()); });
  }
  void TearDown() override {
    EXPECT_EQ(SessionDestroy(), 0);
    EXPECT_FALSE(SessionIsOpen());
  }
  void Create(int timeout_ms = 30000) {
    ASSERT_EQ(SessionCreate("127.0.0.1", server_.port(), kUser, &observer_, timeout_ms), 0);
  }
  // A command the session keeps; the client's part after its report is to
  // cancel it.
  TestCommand* Sent(std::string data = std::string(), int32_t cmd_key = 0x01000101) {
    TestCommand* command = new TestCommand(std::move(data), cmd_key);
    EXPECT_EQ(SessionSend(command), 0);
    return command;
  }
  TestCommand* SignIn() { return ::SignIn(observer_); }

  zl_peer::TestServer server_;
  Observer observer_;
};

TEST(SessionEntryTest, RefusesWithoutASession) {
  TestCommand command;
  EXPECT_EQ(SessionSend(&command), ERR_INVALID_ARG);
  NoticeReceiver receiver;
  EXPECT_EQ(SessionSetNoticeHandler(&receiver), ERR_NO_ROOM);  // not taken
  EXPECT_EQ(SessionInstance(nullptr), -1);
  EXPECT_FALSE(SessionIsOpen());
  EXPECT_EQ(SessionDestroy(), 0);
}

TEST(SessionEntryTest, CreateFailsWhenTheConnectionCannotBeOpened) {
  Observer observer;
  std::string host(200, 'h');
  EXPECT_EQ(SessionCreate(host.c_str(), 8080, kUser, &observer, 30000), ERR_HOST_TOO_LONG);
  EXPECT_FALSE(SessionIsOpen());
  // Everything was undone: a second try starts afresh.
  zl_peer::TestServer server;
  ASSERT_EQ(server.Start(), 0);
  ASSERT_EQ(SessionCreate("127.0.0.1", server.port(), kUser, &observer, 30000), 0);
  MessageServerSession* first = Session();
  EXPECT_EQ(SessionCreate("127.0.0.1", server.port(), kUser, &observer, 30000), 0);
  EXPECT_EQ(Session(), first);
  EXPECT_EQ(SessionSend(nullptr), ERR_INVALID_ARG);
  EXPECT_EQ(SessionDestroy(), 0);
}

// In order and, with the answers held back and sent in reverse, out of
// order: each command gets its own answer.
TEST_F(SessionTest, NumbersFromOneAndMatchesAnswersBySequence) {
  for (int hold : {0, 3}) {
    SCOPED_TRACE(hold);
    Create();
    server_.ClearRecords();
    observer_.Clear();  // the commands of the last round are gone
    SignIn();
    server_.HoldAnswers(hold);
    size_t seen = 1;
    TestCommand* commands[3] = {Sent("one"), Sent("two"), Sent("three")};
    ASSERT_TRUE(observer_.WaitFor(seen + 3));
    std::vector<zl_peer::Received> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].header.seq_id, i + 1);
    requests.erase(requests.begin());  // the sign-in
    const char* expected[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(commands[i]->answer, expected[i]);
      EXPECT_EQ(commands[i]->results, std::vector<int>{0});
      EXPECT_EQ(observer_.ReportsAbout(commands[i]), 1u);
    }
    std::vector<Report> reports = observer_.Reports();
    EXPECT_EQ(reports[seen].command, commands[hold == 3 ? 2 : 0]);
    EXPECT_EQ(SessionDestroy(), 0);  // deletes the commands still pending
  }
}

TEST_F(SessionTest, SequenceNumbersSkipZeroAndAllOnes) {
  Create();
  Session()->set_last_sequence(0xFFFFFFFCu);
  SignIn();
  server_.ClearRecords();
  for (int i = 0; i < 3; ++i) Sent();
  ASSERT_TRUE(observer_.WaitFor(4));
  std::vector<uint32_t> sequences;
  for (const zl_peer::Received& r : server_.Requests()) sequences.push_back(r.header.seq_id);
  EXPECT_EQ(sequences, (std::vector<uint32_t>{0xFFFFFFFEu, 1, 2}));
}

TEST_F(SessionTest, LongRequestIsSerializedInTwoPasses) {
  Create();
  SignIn();
  server_.ClearRecords();
  TestCommand* command = new TestCommand(std::string(285, 'x'));
  ASSERT_EQ(command->request_size(), 300u);  // cmd_key, ver, fc and 285 data bytes
  ASSERT_EQ(SessionSend(command), 0);
  EXPECT_EQ(command->offered, (std::vector<uint32_t>{128, 300}));
  ASSERT_TRUE(observer_.WaitFor(command, 0));
  std::vector<zl_peer::Received> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body.size(), 300u);
  EXPECT_EQ(requests[0].header.seq_id, 2u);
  EXPECT_EQ(command->answer, std::string(285, 'x'));
}

TEST_F(SessionTest, TimeOutIsReportedOnceAndALateAnswerIgnored) {
  Create(1500);
  SignIn();
  observer_.Clear();
  server_.QueueFault(zl_peer::Fault::kLateAnswer, 2500);
  Clock::time_point sent = Clock::now();
  TestCommand* late = Sent("late");
  ASSERT_TRUE(observer_.WaitFor(late, EVENT_COMMAND_TIMEOUT));
  double seconds = std::chrono::duration<double>(observer_.Reports()[0].at - sent).count();
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 3.5);  // the first tick after 1.5 s, with room for a slow machine
  // This answer comes after the late one, on the same connection.
  server_.QueueFault(zl_peer::Fault::kLateAnswer, 1500);
  TestCommand* next = Sent("next");
  ASSERT_TRUE(observer_.WaitFor(next, 0));
  EXPECT_EQ(observer_.ReportsAbout(late), 1u);
  EXPECT_TRUE(late->results.empty());
  EXPECT_EQ(late->answer, "");
}

TEST_F(SessionTest, PendingLimitRefusesWithoutNumberingAndCancelledCommandsGoAtTheNextTick) {
  Create();
  // The sign-in, handed back, is gone before the 77 are counted.
  SignIn()->Cancel();
  ASSERT_TRUE(WaitUntil([] { return Session()->pending_count() == 0; }));
  observer_.Clear();
  server_.SetDefaultHandler([](const zl_peer::Received&) { return zl_peer::Reply::With(zl_peer::Fault::kNoAnswer); });
  std::vector<TestCommand*> commands;
  for (int i = 0; i < 77; ++i) {
    commands.push_back(new TestCommand);
    // -1 is taken too: the connection's queue (50) may refuse the frame
    // of a burst, and the session keeps the command.
    int rc = SessionSend(commands.back());
    EXPECT_TRUE(rc == 0 || rc == ERR_FAILED) << rc;
  }
  TestCommand refused;
  EXPECT_EQ(SessionSend(&refused), ERR_NO_ROOM);
  EXPECT_TRUE(refused.offered.empty());
  EXPECT_EQ(Session()->pending_count(), 77u);

  const int deleted = g_deleted.load();
  commands[4]->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return g_deleted.load() == deleted + 1; }));
  EXPECT_EQ(Session()->pending_count(), 76u);
  server_.SetDefaultHandler(
      [](const zl_peer::Received& r) { return zl_peer::Reply::Answer(true, r.request.data()); });
  TestCommand* after = Sent("after");
  ASSERT_TRUE(observer_.WaitFor(after, 0));
  EXPECT_EQ(server_.Requests().back().header.seq_id, 79u);  // the refused one took no number

  // A finished command, once cancelled, goes too.
  after->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return g_deleted.load() == deleted + 2; }));
  EXPECT_EQ(Session()->pending_count(), 76u);
  EXPECT_EQ(observer_.Reports().size(), 1u);
}

// The failure reaches the observer without a command (none is in flight),
// the next sign-in reconnects, and the command that lost its answer still
// times out.
TEST_F(SessionTest, ServerFaultsAreReportedAndTheNextSendReconnects) {
  struct Case {
    zl_peer::Fault fault;
    int event;
  };
  const Case kCases[] = {{zl_peer::Fault::kClose, EVENT_PEER_CLOSED},
                         {zl_peer::Fault::kReset, EVENT_CONNECTION_LOST},
                         {zl_peer::Fault::kJunk, EVENT_CONNECTION_LOST}};
  Create(1500);
  SignIn();
  size_t lost_connection = 0;
  for (int i = 0; i < 3; ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(i);
    server_.QueueFault(c.fault);
    TestCommand* lost = Sent("lost");
    if (c.event == EVENT_CONNECTION_LOST) ++lost_connection;
    ASSERT_TRUE(observer_.WaitFor(nullptr, c.event, c.event == EVENT_CONNECTION_LOST ? lost_connection : 1));
    SignIn();
    TestCommand* next = Sent("next");
    ASSERT_TRUE(observer_.WaitFor(next, 0));
    EXPECT_EQ(next->answer, "next");
    EXPECT_EQ(server_.accepted(), i + 2);
    ASSERT_TRUE(observer_.WaitFor(lost, EVENT_COMMAND_TIMEOUT));
    EXPECT_EQ(observer_.ReportsAbout(lost), 1u);
    EXPECT_TRUE(lost->results.empty());
    lost->Cancel();
    next->Cancel();
  }
  for (const Report& r : observer_.Reports()) {
    if (r.command == nullptr) {
      EXPECT_EQ(r.id, 0);
    }
  }
}

// No server listens: the failure names the command in flight, which is
// reported with it and still times out later, once.
TEST(SessionFailureTest, ConnectFailureNamesTheCommandInFlightWhichStillTimesOut) {
  uint16_t port = 0;
  {
    zl_peer::TestServer closed;
    ASSERT_EQ(closed.Start(), 0);
    port = closed.port();
  }
  Observer observer;
  ASSERT_EQ(SessionCreate("localhost", port, kUser, &observer, 1500), 0);
  TestCommand* command = new TestCommand("nobody there", kSignin);
  ASSERT_EQ(SessionSend(command), 0);
  ASSERT_TRUE(observer.WaitFor(command, EVENT_CONNECTION_LOST));
  ASSERT_TRUE(observer.WaitFor(command, EVENT_COMMAND_TIMEOUT));
  EXPECT_EQ(command->results, std::vector<int>{EVENT_CONNECTION_LOST});  // told, with no data
  EXPECT_EQ(observer.ReportsAbout(command), 2u);
  // The next sign-in tries again, and fails again.
  TestCommand* again = new TestCommand("", kSignin);
  ASSERT_EQ(SessionSend(again), 0);
  ASSERT_TRUE(observer.WaitFor(again, EVENT_CONNECTION_LOST));
  EXPECT_EQ(SessionDestroy(), 0);
}

// A layer below that died is reported once; sends fail and the commands
// taken still time out.
TEST_F(SessionTest, FatalStatusBelowIsReportedOnceAndCommandsStillTimeOut) {
  Create(1500);
  net_set_fatal_status(ERR_POLLER_EMPTY_QUEUE);
  TestCommand* command = new TestCommand;
  EXPECT_EQ(SessionSend(command), ERR_FAILED);  // numbered and kept
  ASSERT_TRUE(observer_.WaitFor(command, EVENT_COMMAND_TIMEOUT));
  ASSERT_TRUE(observer_.WaitFor(nullptr, EVENT_CONNECTION_LOST));
  command->Cancel();
  const int deleted = g_deleted.load();
  ASSERT_TRUE(WaitUntil([&] { return g_deleted.load() == deleted + 1; }));
  EXPECT_EQ(observer_.ReportsAbout(nullptr), 1u);
  EXPECT_TRUE(server_.Requests().empty());
  net_set_fatal_status(0);
}

TEST_F(SessionTest, PushesReachTheNoticeHandlerWhateverTheirSequence) {
  Create();
  NoticeReceiver* receiver = new NoticeReceiver;
  ASSERT_EQ(SessionSetNoticeHandler(receiver), 0);
  TestCommand* command = SignIn();
  // One push under no sequence, one under the sequence of that command.
  ASSERT_TRUE(server_.PushFrame("first notice", 0));
  ASSERT_TRUE(server_.PushFrame("second notice", 1));
  ASSERT_TRUE(observer_.WaitFor(3));
  std::vector<Report> reports = observer_.Reports();
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(reports[i].event, 0);
    EXPECT_EQ(reports[i].id, NOTICE_OBJECT_ID);
    EXPECT_EQ(reports[i].command, receiver);
  }
  std::lock_guard<std::mutex> lock(receiver->mutex);
  EXPECT_EQ(receiver->bodies, (std::vector<std::string>{"first notice", "second notice"}));
  EXPECT_EQ(command->results, std::vector<int>{0});
}

// The limit counts the commands the client has not handed back. With 77
// pending, k of them handed back make room for k more at once, before any
// tick; those k are deleted by the next tick, on the network thread; the
// next command still finds no room.
TEST_F(SessionTest, HandedBackCommandsMakeRoomAtOnceAndGoAtTheNextTick) {
  // A time-out of 1 ms: every command is reported at the first tick after
  // it was sent, so a test that has seen the reports is just past a tick.
  Create(1);
  server_.SetDefaultHandler([](const zl_peer::Received&) { return zl_peer::Reply::With(zl_peer::Fault::kNoAnswer); });
  std::vector<TestCommand*> pending;
  for (int k : {1, 10, 77}) {
    SCOPED_TRACE(k);
    // A fresh 77: the last round's are handed back and make the room.
    for (TestCommand* command : pending) command->Cancel();
    pending.clear();
    observer_.Clear();  // addresses of deleted commands come again
    while (pending.size() < 77) {
      pending.push_back(new TestCommand);
      int rc = SessionSend(pending.back());
      EXPECT_TRUE(rc == 0 || rc == ERR_FAILED) << rc;
    }
    // Reports go in ascending sequence: with the newest one seen, a tick
    // has just run.
    ASSERT_TRUE(observer_.WaitFor(pending.back(), EVENT_COMMAND_TIMEOUT));

    const int deleted = g_deleted.load();
    const int elsewhere = g_deleted_off_network_thread.load();
    for (int i = 0; i < k; ++i) {
      pending.back()->Cancel();
      pending.pop_back();
    }
    // Each is taken at once: numbered and pending, not refused for room
    // (under load the connection's own queue may still be full, which
    // gives -1 after numbering; the command then times out).
    for (int i = 0; i < k; ++i) {
      pending.push_back(new TestCommand);
      int rc = SessionSend(pending.back());
      EXPECT_TRUE(rc == 0 || rc == ERR_FAILED) << i << " " << rc;
    }
    TestCommand refused;
    EXPECT_EQ(SessionSend(&refused), ERR_NO_ROOM);
    EXPECT_EQ(Session()->pending_count(), 77u);
    EXPECT_EQ(g_deleted.load(), deleted);  // nothing deleted before the tick
    ASSERT_TRUE(WaitUntil([&] { return g_deleted.load() == deleted + k; }));
    EXPECT_EQ(g_deleted_off_network_thread.load(), elsewhere);
  }
}

// The observer is called without the session lock: a second thread that
// asks for the pending count while the observer waits for it gets its
// answer, for an answer, a time-out and a connection event alike.
TEST_F(SessionTest, ObserverIsCalledWithoutTheSessionLock) {
  std::atomic<int> probes{0};
  std::atomic<int> stuck{0};
  observer_.on_report = [&](int) {
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    std::thread probe([answered] {
      Session()->pending_count();
      answered->set_value();
    });
    if (done.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready) {
      probe.join();
      ++probes;
    } else {
      probe.detach();  // blocked on the lock: the test fails rather than hangs
      ++stuck;
    }
  };
  Create(1500);
  SignIn();
  TestCommand* answered = Sent("answered");
  ASSERT_TRUE(observer_.WaitFor(answered, 0));
  server_.QueueFault(zl_peer::Fault::kNoAnswer);
  TestCommand* silent = Sent("silent");
  ASSERT_TRUE(observer_.WaitFor(silent, EVENT_COMMAND_TIMEOUT));
  server_.QueueFault(zl_peer::Fault::kClose);
  Sent("closed");
  ASSERT_TRUE(observer_.WaitFor(nullptr, EVENT_PEER_CLOSED));
  EXPECT_EQ(stuck.load(), 0);
  EXPECT_GE(probes.load(), 3);
  observer_.on_report = nullptr;
}

// More than the socket buffers of both sides hold while the server does
// not read: one of these frames is being written when the rest wait.
constexpr int kStallingFrames = 8;
const std::string kLargeBody(900 * 1024, 'm');

// The server stops reading while large frames stall the write; their
// commands time out, and the host holds the time-outs or hands them back;
// then the server resets the connection. The failure names the finished
// command whose frame was being written: it still reaches the observer,
// once, without the command.
TEST_F(SessionTest, FailureAfterTheTimeOutsOfTheStalledCommandsReachesTheObserverOnce) {
  for (bool handed_back : {false, true}) {
    SCOPED_TRACE(handed_back);
    Create(1500);
    observer_.Clear();
    SignIn();
    server_.SetReading(false);
    std::vector<TestCommand*> stalled;
    for (int i = 0; i < kStallingFrames; ++i) stalled.push_back(Sent(kLargeBody));
    for (TestCommand* command : stalled) ASSERT_TRUE(observer_.WaitFor(command, EVENT_COMMAND_TIMEOUT));
    if (handed_back) {
      for (TestCommand* command : stalled) command->Cancel();
    }
    ASSERT_TRUE(server_.ResetConnection());
    ASSERT_TRUE(WaitUntil([&] { return !observer_.Failures().empty(); }));
    server_.SetReading(true);
    // The network thread reports in order: once a sign-in on the next
    // connection is answered, every event of the old one has come.
    SignIn();
    std::vector<Report> failures = observer_.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].command, nullptr);
    EXPECT_EQ(failures[0].id, 0);
    if (!handed_back) {
      for (TestCommand* command : stalled) EXPECT_EQ(observer_.ReportsAbout(command), 1u);  // its time-out
    }
    EXPECT_EQ(SessionDestroy(), 0);
  }
}

// The same stall, and the server reads again without a reset: the frames
// still waiting behind the one being written when their commands timed out
// never go out, and the connection goes on.
TEST_F(SessionTest, FramesOfTimedOutCommandsThatWaitAreNeverSent) {
  Create(1500);
  SignIn();
  server_.SetReading(false);
  std::vector<TestCommand*> stalled;
  for (int i = 0; i < kStallingFrames; ++i) stalled.push_back(Sent(kLargeBody));
  for (TestCommand* command : stalled) ASSERT_TRUE(observer_.WaitFor(command, EVENT_COMMAND_TIMEOUT));
  server_.SetReading(true);
  TestCommand* after = Sent("after");
  ASSERT_TRUE(observer_.WaitFor(after, 0));
  size_t large = 0;
  for (const zl_peer::Received& r : server_.Requests()) large += r.request.data() == kLargeBody;
  EXPECT_GT(large, 0u);
  EXPECT_LT(large, static_cast<size_t>(kStallingFrames));
  EXPECT_TRUE(observer_.Failures().empty());
}

// A reset while a frame is being written and more wait behind it (five
// status requests): they go with the connection, and nothing goes out on
// the next one before a sign-in has succeeded there, whatever the host
// hands over first or however often a sign-in is refused. Their commands
// are kept and time out. Checked over what the server received on every
// connection of a loop of runs.
TEST_F(SessionTest, NothingOnANewConnectionPrecedesItsSuccessfulSignin) {
  server_.SetHandler(kSignin, [](const zl_peer::Received& r) {
    return zl_peer::Reply::Answer(r.request.data() != "refuse");
  });
  constexpr int kRuns = 20;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    Create();
    observer_.Clear();
    SignIn();
    server_.SetReading(false);
    for (int i = 0; i < kStallingFrames; ++i) Sent(kLargeBody);
    for (int i = 0; i < 5; ++i) Sent("queued", kGetStatus);
    ASSERT_TRUE(server_.ResetConnection());
    ASSERT_TRUE(WaitUntil([&] { return !observer_.Failures().empty(); }));
    server_.SetReading(true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SessionSend(new TestCommand("early", kGetStatus)), ERR_FAILED);
    if (run % 2 == 1) {
      ::SignIn(observer_, "refuse");
      EXPECT_EQ(SessionSend(new TestCommand("after a refusal", kGetStatus)), ERR_FAILED);
    }
    SignIn();
    TestCommand* status = Sent("signed in", kGetStatus);
    ASSERT_TRUE(observer_.WaitFor(status, 0));
    EXPECT_EQ(status->answer, "signed in");
    EXPECT_EQ(observer_.Failures().size(), 1u);
    EXPECT_EQ(SessionDestroy(), 0);  // deletes the commands still pending
  }
  std::map<int, bool> signed_in;  // by connection
  for (const zl_peer::Received& r : server_.Requests()) {
    const bool signin = r.request.cmd_key() == kSignin;
    EXPECT_TRUE(signin || signed_in[r.connection])
        << "connection " << r.connection << ": key " << r.request.cmd_key() << ", sequence " << r.header.seq_id
        << " before its sign-in";
    if (signin && r.request.data() != "refuse") signed_in[r.connection] = true;
  }
  EXPECT_EQ(signed_in.size(), 2u * kRuns);
  EXPECT_EQ(server_.accepted(), 2 * kRuns);
}

// A command handed back while its frame still waits behind the one being
// connected for is taken out of the send queue by the next tick and never
// reaches the server. Before the sign-in only sign-ins wait there.
TEST(SessionQueueTest, CancelledCommandStillQueuedIsNeverSent) {
  auto hanging = std::make_unique<FullListener>();
  const uint16_t port = hanging->port();
  ASSERT_NE(port, 0);
  Observer observer;
  ASSERT_EQ(SessionCreate("127.0.0.1", port, kUser, &observer, 30000), 0);
  TestCommand* first = new TestCommand("first", kSignin);
  ASSERT_EQ(SessionSend(first), 0);  // in flight: its connect hangs
  TestCommand* second = new TestCommand("second", kSignin);
  ASSERT_EQ(SessionSend(second), 0);  // queued behind it
  const int deleted = g_deleted.load();
  second->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return g_deleted.load() == deleted + 1; }));

  hanging->Close();
  zl_peer::ServerOptions options;
  options.port = port;
  zl_peer::TestServer server(options);
  ASSERT_EQ(server.Start(), 0);
  // The connect goes through once the listener is back, or fails and the
  // next sign-in makes it.
  ASSERT_TRUE(WaitUntil([&] { return observer.ReportsAbout(first) > 0; }, 30000));
  if (!observer.WaitFor(first, 0, 1, 0)) SignIn(observer, "first again");
  TestCommand* third = new TestCommand("third");
  ASSERT_EQ(SessionSend(third), 0);
  ASSERT_TRUE(observer.WaitFor(third, 0));
  for (const zl_peer::Received& r : server.Requests()) {
    EXPECT_NE(r.request.data(), "second");
    EXPECT_NE(r.header.seq_id, 2u);
  }
  EXPECT_EQ(SessionDestroy(), 0);
}

}  // namespace
