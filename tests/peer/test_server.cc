#include "tests/peer/test_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "pb_msg_notice_frame.pb.h"

namespace zl_peer {

const char kJunk64[] = "JUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNK";

using Clock = std::chrono::steady_clock;

namespace {

// How long an orderly close waits for the client to close its side.
constexpr auto kCloseGrace = std::chrono::milliseconds(2000);
// How long an action from a test waits for the server's thread.
constexpr auto kActionWait = std::chrono::milliseconds(5000);

// Reads the records without locking, so callers hold mu_. Refused frames are counted among the
// requests, as their keepalive flag is false.
size_t CountKeepAlives(const std::vector<Received>& frames, bool keepalive) {
  return static_cast<size_t>(std::count_if(frames.begin(), frames.end(),
                                           [&](const Received& f) { return f.keepalive == keepalive; }));
}

std::string Hex64(uint64_t v) {
  char text[24];
  snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Every field of a request header that differs from what the library
// sends; empty when all agree.
std::string CheckRequestHeader(const PeerHeader& h, const ServerOptions& o) {
  std::string why;
  auto bad = [&why](const std::string& field) { why += (why.empty() ? "" : ", ") + field; };
  if (h.magic != "SOOF") bad("magic");
  if (h.version != 0) bad("version " + std::to_string(h.version));
  if (h.msg_type != kTypeAnswer) bad("msg_type " + std::to_string(h.msg_type));
  if (h.service_id != 0) bad("service_id " + std::to_string(h.service_id));
  if (h.call_level != 0) bad("call_level " + std::to_string(h.call_level));
  // Sequence numbers are left unchecked here, and body_len is checked in Process before the body
  // is awaited. An expected id of 0 in the options turns that comparison off.
  if (h.session_id > 0x7FFFFFFF) bad("session_id " + Hex64(h.session_id));
  if (o.expect_device_id != 0 && h.session_id != o.expect_device_id) bad("session_id " + Hex64(h.session_id));
  if (o.expect_user_id != 0 && h.route_id != o.expect_user_id) bad("route_id " + std::to_string(h.route_id));
  if (h.reserve != 0) bad("reserve " + std::to_string(h.reserve));
  if (h.ignore_session_id != 0) bad("ignore_session_id " + Hex64(h.ignore_session_id));
  if (h.client_type != 5) bad("client_type " + std::to_string(h.client_type));
  if (h.reserve_head != std::string(20, '\0')) bad("reserve_head");
  return why;
}

// The body of a push frame: a MessageNoticeFrame.
std::string NoticeBody(int32_t mt, const std::string& body) {
  Message_Notice_Frame::MessageNoticeFrame notice;
  notice.set_mt(mt);
  notice.set_body(body);
  return notice.SerializeAsString();
}

// Notice frames (mt, body) under the header `h` as a push with sequence 0.
std::string NoticeFrames(PeerHeader h, const std::vector<std::pair<int32_t, std::string>>& notices) {
  // Both fields lie in the 60 bytes that make the key, so they must be set before BuildFrame. The
  // header is a copy; the caller's stays as it was.
  h.msg_type = kTypePush;
  h.seq_id = 0;
  std::string bytes;
  for (const auto& push : notices) bytes += BuildFrame(h, NoticeBody(push.first, push.second));
  return bytes;
}

}  // namespace

// Allocated in Accept and freed only in Reap. Other code may therefore mark a connection dead
// while loops still hold pointers to it.
struct TestServer::Conn {
  int fd = -1;
  int id = 0;
  // Bytes received but not yet parsed, possibly ending in part of a frame.
  std::string in;
  // Bytes the socket has not taken yet; while there are some, Run also polls for writing.
  std::string out;
  bool closing = false;  // our side is shut (or going); nothing more is sent or read
  bool dead = false;     // to be closed at the end of this turn of the loop
  bool reset = false;    // close with a reset rather than an orderly end
  Clock::time_point close_deadline;
  PeerHeader last;  // the last request's header, echoed in answers and pushes
  bool signed_in = false;
};

Reply Reply::Answer(bool state, const std::string& data) {
  Reply r;
  r.response.set_state(state);
  r.response.set_code(0);
  // Empty data leaves the field unset, which a protobuf reader can tell apart from a field set to
  // an empty string.
  if (!data.empty()) r.response.set_data(data);
  return r;
}

Reply Reply::With(Fault fault, int delay_ms) {
  // The successful response is filled in even for a fault, because a late answer and an answer
  // before a close still send it.
  Reply r = Answer(true);
  r.fault = fault;
  r.delay_ms = delay_ms;
  return r;
}

TestServer::TestServer() : TestServer(ServerOptions()) {}

TestServer::TestServer(const ServerOptions& options) : options_(options) {
  default_handler_ = [](const Received&) { return Reply::Answer(true); };
}

TestServer::~TestServer() { Stop(); }

// Returns 0 or an errno value. EALREADY also comes back when the thread has ended by itself at the
// end of its lifetime, until Stop has joined it.
int TestServer::Start() {
  if (thread_.joinable()) return EALREADY;
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return errno;
  int one = 1;
  // Lets a new server bind a port whose earlier connections are still in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(options_.port);
  socklen_t len = sizeof(addr);
  // With port 0 the kernel picks a free port, and getsockname reads back which one it was.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    close(listen_fd_);
    listen_fd_ = -1;
    return err;
  }
  port_ = ntohs(addr.sin_port);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    int err = errno;
    close(listen_fd_);
    listen_fd_ = -1;
    return err;
  }
  {
    // Set before the thread exists, so an action posted right after Start is queued rather than
    // refused.
    std::lock_guard<std::mutex> lock(mu_);
    running_ = true;
    stop_ = false;
  }
  thread_ = std::thread(&TestServer::Run, this);
  return 0;
}

// Joins the server's thread, so it must not be called from a handler. The wake descriptor is
// closed only after the join because Run polls it until then; the listening socket is closed by
// Run itself.
void TestServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

bool TestServer::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

// The eventfd keeps its count until it is read, so a wake sent just before poll begins still ends
// that poll.
void TestServer::Wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t n = write(wake_fd_, &one, sizeof(one));
  (void)n;
}

void TestServer::SetHandler(int32_t cmd_key, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[cmd_key] = std::move(handler);
}

void TestServer::SetDefaultHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  default_handler_ = std::move(handler);
}

// Queued faults are used up one per dispatched request, in order, whatever the request's key.
void TestServer::QueueFault(Fault fault, int delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.emplace_back(fault, delay_ms);
}

void TestServer::FaultOn(int32_t cmd_key, int nth, Fault fault, int delay_ms, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  keyed_faults_[cmd_key] = {nth, fault, delay_ms, times};
}

void TestServer::SetKeepAliveEcho(bool echo) {
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = echo;
}

void TestServer::SetReading(bool reading) {
  // Carried out by the server's thread: once this returns, no read of the
  // old setting is under way.
  RunOnServer([this, reading] {
    std::lock_guard<std::mutex> lock(mu_);
    reading_ = reading;
    return true;
  });
}

void TestServer::SetSilentBeforeSignin(bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_before_signin_ = silent;
}

// With a count of 3, the first two answers are kept back and the third releases all of them,
// newest first.
void TestServer::HoldAnswers(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  hold_ = count;
}

// Posts the action to the server's thread and waits for its result.
bool TestServer::RunOnServer(std::function<bool()> action) {
  struct Outcome {
    bool done = false;
    bool result = false;
  };
  // Shared with the task because the caller may give up waiting before the task runs; a local
  // variable would then be gone. Actions capture their arguments by value for the same reason.
  auto outcome = std::make_shared<Outcome>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked under the same lock that Run takes to clear running_ and the task list, so a task is
    // either refused here or its caller is woken when the server ends.
    if (!running_) return false;
    tasks_.push_back([this, action, outcome] {
      bool result = action();
      std::lock_guard<std::mutex> lock(mu_);
      outcome->done = true;
      outcome->result = result;
      cv_.notify_all();
    });
  }
  Wake();
  std::unique_lock<std::mutex> lock(mu_);
  // A false result may also mean that the wait ran out, in which case the action can still take
  // place later.
  cv_.wait_for(lock, kActionWait, [&] { return outcome->done || !running_; });
  return outcome->done && outcome->result;
}

bool TestServer::Push(int32_t mt, const std::string& notice_body, uint32_t seq) {
  return PushFrame(NoticeBody(mt, notice_body), seq);
}

bool TestServer::Push(const std::vector<std::pair<int32_t, std::string>>& notices) {
  return RunOnServer([this, notices] {
    Conn* conn = Newest();
    if (!conn) return false;
    // The frames go out as one block, so the client may find several in a single read. An empty
    // list sends nothing and still counts as success.
    Send(conn, NoticeFrames(conn->last, notices));
    return true;
  });
}

// True means the bytes were handed to the connection, not that the client has read them. The ids
// come from the last accepted request, or are the header's defaults if there was none.
bool TestServer::PushFrame(const std::string& body, uint32_t seq) {
  return RunOnServer([this, body, seq] {
    Conn* conn = Newest();
    if (!conn) return false;
    PeerHeader h = conn->last;
    h.msg_type = kTypePush;
    h.seq_id = seq;
    Send(conn, BuildFrame(h, body));
    return true;
  });
}

bool TestServer::SendRaw(const std::string& bytes) {
  return RunOnServer([this, bytes] {
    Conn* conn = Newest();
    if (!conn) return false;
    Send(conn, bytes);
    return true;
  });
}

bool TestServer::SendOversized(uint32_t body_len) {
  PeerHeader h;
  h.body_len = body_len;
  // Only the header is sent; the announced body never follows.
  return SendRaw(EncodeHeader(h));
}

bool TestServer::CloseConnection() {
  return RunOnServer([this] {
    Conn* conn = Newest();
    if (!conn) return false;
    Shut(conn);
    return true;
  });
}

bool TestServer::ResetConnection() {
  return RunOnServer([this] {
    Conn* conn = Newest();
    if (!conn) return false;
    Drop(conn, true);
    return true;
  });
}

std::vector<Received> TestServer::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

std::vector<Received> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Received> out;
  for (const Received& f : frames_) {
    if (!f.keepalive) out.push_back(f);
  }
  return out;
}



size_t TestServer::KeepAlives() const {
  std::lock_guard<std::mutex> lock(mu_);
  return CountKeepAlives(frames_, true);
}

std::vector<std::string> TestServer::Errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

int TestServer::accepted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

// A connection being shut still counts until Reap closes its socket.
int TestServer::open_connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

// The connection counters are left alone, while the waits for requests and keep-alives start again
// from zero.
void TestServer::ClearRecords() {
  std::lock_guard<std::mutex> lock(mu_);
  frames_.clear();
  errors_.clear();
}

// The condition runs with mu_ held, so it must read members directly; calling a locking getter
// such as Frames would deadlock. It is tested again when cv_ is notified, and its final value is
// returned.
bool TestServer::WaitUntil(int timeout_ms, const std::function<bool()>& condition) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), condition);
}

bool TestServer::WaitFor(const std::function<bool(const std::vector<Received>&)>& condition,
                         int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return condition(frames_); });
}

bool TestServer::WaitForRequests(size_t count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return CountKeepAlives(frames_, false) >= count; });
}

bool TestServer::WaitForKeepAlives(size_t count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return CountKeepAlives(frames_, true) >= count; });
}

bool TestServer::WaitForAccepted(int count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return accepted_ >= count; });
}

bool TestServer::WaitForOpenConnections(int count, int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return open_ == count; });
}

bool TestServer::WaitUntilStopped(int timeout_ms) {
  return WaitUntil(timeout_ms, [&] { return !running_; });
}

void TestServer::Record(Received frame) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!frame.error.empty()) {
    errors_.push_back("connection " + std::to_string(frame.connection) + " seq " +
                      std::to_string(frame.header.seq_id) + ": " + frame.error);
  }
  frames_.push_back(std::move(frame));
  cv_.notify_all();
}

// Connections are stored in the order they were accepted, so the search from the back finds the
// latest one still open for sending.
TestServer::Conn* TestServer::Newest() {
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it) {
    if (!(*it)->closing) return *it;
  }
  return nullptr;
}

void TestServer::Run() {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(options_.lifetime_ms);
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) break;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    bool reading;
    {
      std::lock_guard<std::mutex> lock(mu_);
      reading = reading_;
    }
    Reap();

    Clock::time_point now = Clock::now();
    if (now >= end) break;
    for (size_t i = 0; i < timed_.size();) {
      if (timed_[i].due > now) {
        ++i;
        continue;
      }
      for (Conn* c : conns_) {
        if (c->id == timed_[i].connection && !c->closing) Send(c, timed_[i].bytes);
      }
      timed_.erase(timed_.begin() + static_cast<long>(i));
    }
    for (Conn* c : conns_) {
      if (c->closing && now >= c->close_deadline) Drop(c, false);
    }
    Reap();

    Clock::time_point next = std::min(end, now + std::chrono::milliseconds(100));
    for (const Timed& t : timed_) next = std::min(next, t.due);
    for (const Conn* c : conns_) {
      if (c->closing) next = std::min(next, c->close_deadline);
    }
    int timeout = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;

    std::vector<pollfd> fds;
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    std::vector<Conn*> polled = conns_;
    for (Conn* c : polled) {
      fds.push_back({c->fd, static_cast<short>((reading ? POLLIN : 0) | (c->out.empty() ? 0 : POLLOUT)), 0});
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      ssize_t n = read(wake_fd_, &count, sizeof(count));
      (void)n;
    }
    if (fds[1].revents & POLLIN) Accept();
    for (size_t i = 0; i < polled.size(); ++i) {
      Conn* c = polled[i];
      const short ev = fds[i + 2].revents;
      if ((ev & POLLOUT) && !c->dead) Flush(c);
      if (!reading) {
        // Nothing is read; a connection the client has ended still goes.
        if ((ev & (POLLHUP | POLLERR)) && !c->dead) Drop(c, false);
        continue;
      }
      if ((ev & (POLLIN | POLLHUP | POLLERR)) && !c->dead) Receive(c);
    }
    Reap();
  }
  for (Conn* c : conns_) Drop(c, false);
  Reap();
  timed_.clear();
  held_.clear();
  close(listen_fd_);
  listen_fd_ = -1;
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
  tasks_.clear();
  cv_.notify_all();
}

void TestServer::Accept() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Answers go out at once: a second small answer would otherwise wait
    // for the client's delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    Conn* c = new Conn;
    c->fd = fd;
    std::lock_guard<std::mutex> lock(mu_);
    // Ids count up from the first accepted connection and are not reused, so a stored id cannot
    // match a later connection.
    c->id = ++accepted_;
    ++open_;
    conns_.push_back(c);
    cv_.notify_all();
  }
}

void TestServer::Receive(Conn* c) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(c->fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      // A closing connection is still read, with the bytes thrown away, so that the client's end
      // of stream can be reached.
      if (!c->closing) c->in.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    Drop(c, false);  // closed by the client, or failed
    return;
  }
  if (!c->closing) Process(c);
}

void TestServer::Process(Conn* c) {
  // One read may bring several frames or part of one. An incomplete frame stays in c->in until
  // Receive adds more.
  while (!c->closing && c->in.size() >= 4) {
    Received frame;
    frame.connection = c->id;
    frame.at = Clock::now();
    if (c->in.compare(0, 4, "SOOG") == 0) {
      c->in.erase(0, 4);
      frame.keepalive = true;
      Record(frame);
      bool echo;
      {
        std::lock_guard<std::mutex> lock(mu_);
        echo = echo_;
      }
      if (echo) Send(c, "SOOG");
      continue;
    }
    if (c->in.compare(0, 4, "SOOF") != 0) {
      frame.header.magic = c->in.substr(0, 4);
      return Refuse(c, &frame, "no magic");
    }
    if (c->in.size() < kHeaderSize) return;
    DecodeHeader(c->in, &frame.header);
    const uint32_t body_len = frame.header.body_len;
    // Checked before waiting for the body, so an impossible length is refused at once. Padding
    // makes the smallest body 16 bytes; the largest accepted is 1048576 - 64 = 1048512.
    if (body_len == 0 || body_len % 16 != 0 || kHeaderSize + body_len > kMaxFrame) {
      return Refuse(c, &frame, "body_len " + std::to_string(body_len));
    }
    if (c->in.size() < kHeaderSize + body_len) return;
    // Uses the bytes as received, and must come before they are erased from the input.
    const std::string key = Md5(c->in.substr(0, 60));
    const std::string encrypted = c->in.substr(kHeaderSize, body_len);
    c->in.erase(0, kHeaderSize + body_len);

    std::string why = CheckRequestHeader(frame.header, options_);
    if (!AesEcb(key, encrypted, false, true, &frame.body)) {
      why += (why.empty() ? "" : ", ") + std::string("padding");
    } else if (!frame.request.ParseFromString(frame.body)) {
      why += (why.empty() ? "" : ", ") + std::string("request frame does not parse");
    } else if (!frame.request.has_cmd_key()) {
      why += (why.empty() ? "" : ", ") + std::string("no cmd_key");
    }
    if (!why.empty()) return Refuse(c, &frame, why);
    c->last = frame.header;
    // Recorded before it is answered, so a test woken by this request cannot assume that the reply
    // has gone out.
    Record(frame);
    Dispatch(c, frame);
  }
}

// A frame the library would never send: recorded with the reason, and the
// connection closed, since the byte stream can no longer be trusted.
void TestServer::Refuse(Conn* c, Received* frame, const std::string& why) {
  frame->error = why;
  Record(*frame);
  Shut(c);
}

void TestServer::Dispatch(Conn* c, const Received& frame) {
  Handler handler;
  std::pair<Fault, int> queued{Fault::kNone, 0};
  bool silent;
  {
    std::lock_guard<std::mutex> lock(mu_);
    silent = silent_before_signin_;
    if (!faults_.empty()) {
      queued = faults_.front();
      faults_.pop_front();
    }
    auto keyed = keyed_faults_.find(frame.request.cmd_key());
    if (keyed != keyed_faults_.end() && --keyed->second.countdown <= 0) {
      queued = {keyed->second.fault, keyed->second.delay_ms};
      if (--keyed->second.times <= 0) keyed_faults_.erase(keyed);
    }
    auto it = handlers_.find(frame.request.cmd_key());
    handler = it != handlers_.end() ? it->second : default_handler_;
  }
  if (queued.first == Fault::kNoAnswer) return;
  const bool signin = frame.request.cmd_key() == 0;
  if (silent && !signin && !c->signed_in) return;
  Reply reply = handler ? handler(frame) : Reply::With(Fault::kNoAnswer);
  if (queued.first == Fault::kRefuse) reply = Reply::Answer(false);
  if (signin && reply.response.state()) c->signed_in = true;
  if (queued.first != Fault::kNone) {
    reply.fault = queued.first;
    reply.delay_ms = queued.second;
  }
  switch (reply.fault) {
    case Fault::kNoAnswer:
      return;
    case Fault::kLateAnswer:
      timed_.push_back({Clock::now() + std::chrono::milliseconds(reply.delay_ms), c->id,
                        Answer(frame, reply)});
      return;
    case Fault::kClose:
      return Shut(c);
    case Fault::kReset:
      return Drop(c, true);
    case Fault::kJunk:
      return Send(c, reply.junk);
    case Fault::kOversized: {
      PeerHeader h = frame.header;
      h.body_len = reply.oversized_body_len;
      return Send(c, EncodeHeader(h));
    }
    case Fault::kAnswerThenClose:
      Send(c, Answer(frame, reply));
      return Shut(c);
    case Fault::kRefuse:  // made above
      break;
    case Fault::kNone:
      break;
  }
  held_.emplace_back(c->id, Answer(frame, reply));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (hold_ > 0 && --hold_ > 0) return;
  }
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    for (Conn* conn : conns_) {
      if (conn->id == it->first && !conn->closing) Send(conn, it->second);
    }
  }
  held_.clear();
}

std::string TestServer::Answer(const Received& frame, const Reply& reply) const {
  // Echoes the request's ids and sequence number, while the pushes that follow in the same bytes
  // carry sequence 0.
  PeerHeader h = frame.header;
  h.msg_type = kTypeAnswer;
  return BuildFrame(h, reply.response.SerializeAsString()) + NoticeFrames(h, reply.pushes);
}

void TestServer::Send(Conn* c, const std::string& bytes) {
  if (c->closing) return;
  c->out += bytes;
  Flush(c);
}

void TestServer::Flush(Conn* c) {
  while (!c->out.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the test process by default.
    ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c->out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Drop(c, false);
    return;
  }
  // Reached only when all output is gone, so a close begun by Shut with bytes still waiting
  // finishes here on a later turn.
  if (c->closing && !c->dead) shutdown(c->fd, SHUT_WR);
}

// An orderly close: what is queued goes out, then our side shuts, and the
// socket is closed once the client closes its side (or after a grace
// period), so the client sees the end of the stream rather than a reset.
void TestServer::Shut(Conn* c) {
  if (c->closing) return;
  c->closing = true;
  c->in.clear();
  c->close_deadline = Clock::now() + kCloseGrace;
  Flush(c);
}

// Marks the connection for closing; Reap closes it once nothing on this
// turn of the loop can touch it any more.
void TestServer::Drop(Conn* c, bool reset) {
  // The first call decides: a later plain drop cannot undo a requested reset. Setting closing as
  // well keeps Newest and Send away from the connection until it is reaped.
  if (c->dead) return;
  c->dead = true;
  c->closing = true;
  c->reset = reset;
  c->out.clear();
}

void TestServer::Reap() {
  for (size_t i = 0; i < conns_.size();) {
    Conn* c = conns_[i];
    if (!c->dead) {
      ++i;
      continue;
    }
    conns_.erase(conns_.begin() + static_cast<long>(i));
    if (c->reset) {
      // Lingering switched on with a zero time makes close discard unsent data and send a reset.
      linger hard{1, 0};
      setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    close(c->fd);
    delete c;
    std::lock_guard<std::mutex> lock(mu_);
    // Lowered after the socket is closed, so a test waiting on the count knows that the close has
    // happened.
    --open_;
    cv_.notify_all();
  }
}

}  // namespace zl_peer
