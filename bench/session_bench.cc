// Round trips through the message-server session against the test message
// server on loopback, beside a minimal blocking client of the same frame
// protocol (OpenSSL's AES, one thread), which is the floor on this machine.
//
// Every report is handed back on the host's thread, as the client does: the
// observer (on the network thread) queues it, and the host's thread takes
// it and cancels the command. The sustained rate keeps 32 commands in
// flight for several seconds, every tick included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/message_server_session.h"
#include "net/net_errors.h"
#include "pb_protocol_frame.pb.h"
#include "tests/peer/peer_wire.h"
#include "tests/peer/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measures the session and a plain blocking client against the same test server and prints how far
// apart they are. main runs the blocking client first and the session second, each with single
// round trips followed by a run with 32 commands in flight. In the session run a command goes out
// through SessionSend, its report reaches HandBackObserver on the network thread, and the
// measuring thread takes it with HandBack and cancels the command. Every accepted command
// therefore needs one HandBack before the session is destroyed.
constexpr int kRoundTrips = 1000;
constexpr int kPacedRoundTrips = 200;
constexpr auto kPace = std::chrono::milliseconds(14);
constexpr int kInFlight = 32;
constexpr int kPipelined = 3000;
constexpr int kSustainedSeconds = 6;
constexpr uint32_t kUser = 10001;

std::string RequestBody() {
  PB_Protocol_Frame::RequestProtocolFrame frame;
  frame.set_cmd_key(0x01000101);
  frame.set_ver(4.1f);
  frame.set_fc(5);
  frame.set_data("benchmark");
  return frame.SerializeAsString();
}

class BenchCommand : public MsgWrap {
 public:
  // Keeps only the pointer, so the string must outlive every command built on it.
  explicit BenchCommand(const std::string* body) : body_(body) {}
  int Serialize(uint8_t* buffer, uint32_t* size) override {
    // The size is the buffer's capacity on entry and the body's length on return. When the buffer
    // is too small nothing is copied, and the caller learns the length it needs.
    if (*size < body_->size()) {
      *size = static_cast<uint32_t>(body_->size());
      return ERR_NO_ROOM;
    }
    memcpy(buffer, body_->data(), body_->size());
    *size = static_cast<uint32_t>(body_->size());
    return 0;
  }
  int OnResult(int, const uint8_t*, uint32_t) override { return 0; }

 private:
  const std::string* body_;
};

// Queues every report for the host's thread, which hands it back.
class HandBackObserver : public MsgHandler {
 public:
  // Runs on the network thread, so it only stores the report and wakes the waiting thread.
  int OnMessage(int event, int, MsgWrap* command) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({event, command});
    cv_.notify_one();
    return 0;
  }
  // On the host's thread: waits for the next report and cancels its
  // command; false after 30 s without one.
  bool HandBack(int* event) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers both a report queued before the wait began and a wake-up without a
    // report.
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !reports_.empty(); })) return false;
    Report r = reports_.front();
    reports_.pop_front();
    // The lock is released before Cancel, so the network thread can queue further reports while
    // Cancel runs.
    lock.unlock();
    // A report may come without a command; it still counts as one for the caller.
    if (r.command != nullptr) r.command->Cancel();
    *event = r.event;
    return true;
  }

 private:
  struct Report {
    int event;
    MsgWrap* command;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Report> reports_;
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Latency {
  double median;
  double p99;
};

// Takes its own copy because sorting would reorder the caller's samples, and needs at least one
// sample. With 1000 samples the median is at index 500 and p99 at 990; with 200 they are at 100
// and 198.
Latency PrintLatency(const char* who, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Latency l = {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
  printf("%-16s round trip: median %8.1f us, p99 %8.1f us (%zu samples)\n", who, l.median, l.p99, samples.size());
  return l;
}

bool RunSession(uint16_t port, Latency* latency, double* sustained) {
  HandBackObserver observer;
  if (SessionCreate("127.0.0.1", port, kUser, &observer, 30000) != 0) return false;
  const std::string body = RequestBody();
  int event = 0;
  // These round trips are not sampled, so the cost of connecting stays out of the latency figures.
  for (int i = 0; i < 20; ++i) {  // connects and warms up
    if (SessionSend(new BenchCommand(&body)) != 0 || !observer.HandBack(&event)) return false;
  }

  std::vector<double> samples;
  for (int i = 0; i < kRoundTrips; ++i) {
    Clock::time_point t0 = Clock::now();
    if (SessionSend(new BenchCommand(&body)) != 0 || !observer.HandBack(&event)) return false;
    // The sample spans creating the command, both thread changes, the server's answer and the
    // cancel.
    samples.push_back(Micros(Clock::now() - t0));
  }
  *latency = PrintLatency("session", samples);

  // Paced at about 70 a second, as a host that sends now and then: each
  // command finds the network thread idle and pays its wake-up.
  std::vector<double> paced;
  for (int i = 0; i < kPacedRoundTrips; ++i) {
    Clock::time_point t0 = Clock::now();
    if (SessionSend(new BenchCommand(&body)) != 0 || !observer.HandBack(&event)) return false;
    paced.push_back(Micros(Clock::now() - t0));
    // Sleeping until a time counted from the send keeps the interval at 14 ms whatever the round
    // trip took, as long as it was shorter.
    std::this_thread::sleep_until(t0 + kPace);
  }
  PrintLatency("session, paced", paced);

  // 32 in flight for kSustainedSeconds, ticks and all.
  long answers = 0, refused = 0, failed = 0;
  int in_flight = 0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(kSustainedSeconds);
  while (Clock::now() < end) {
    // Fills up to 32 and then takes one report per pass, so after the first fill each report
    // normally makes room for one new command.
    while (in_flight < kInFlight) {
      BenchCommand* command = new BenchCommand(&body);
      int rc = SessionSend(command);
      // A command refused for lack of room is still the caller's, so it is deleted here and not
      // counted as in flight. The loop then waits for a report before it tries again.
      if (rc == ERR_NO_ROOM) {
        delete command;
        ++refused;
        break;
      }
      // Any other error still counts as in flight, so a report is awaited for that command too.
      if (rc != 0) ++failed;
      ++in_flight;
    }
    if (!observer.HandBack(&event)) return false;
    // Reports with another event free their place but do not count towards the rate.
    if (event == 0) ++answers;
    --in_flight;
  }
  // The last wait can run past the planned end, so the rate uses the time really taken. Commands
  // still in flight at this point are handed back below without being counted.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *sustained = answers / seconds;
  while (in_flight > 0 && observer.HandBack(&event)) --in_flight;
  printf("%-16s 32 in flight: %8.0f commands/s sustained over %.1f s (%ld answers, %ld refused, %ld "
         "not queued)\n",
         "session", *sustained, seconds, answers, refused, failed);
  // Comes after the drain, so the session ends once the outstanding commands have been taken back.
  SessionDestroy();
  return true;
}

// The floor: one blocking socket, frames built and read with OpenSSL.
class BlockingClient {
 public:
  bool Connect(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    // Turns off Nagle's algorithm, which could hold back a small frame until earlier data is
    // acknowledged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  }
  ~BlockingClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool Send(uint32_t seq, const std::string& body) {
    std::string frame = zl_peer::BuildFrame(zl_peer::RequestHeader(kUser, 1, seq), body);
    return WriteAll(frame);
  }
  // Reads one answer and decrypts it; its sequence, or 0 on failure.
  uint32_t Receive() {
    std::string head;
    if (!ReadAll(zl_peer::kHeaderSize, &head)) return 0;
    zl_peer::PeerHeader header;
    zl_peer::DecodeHeader(head, &header);
    std::string body;
    if (!ReadAll(header.body_len, &body)) return 0;
    std::string plain;
    // The key is the MD5 of the first 60 bytes of the answer's own header, so the raw header bytes
    // are kept until the body has been read.
    if (!zl_peer::AesEcb(zl_peer::Md5(head.substr(0, 60)), body, false, true, &plain)) return 0;
    // Since 0 means failure, sequences must start at 1; RunFloor increments before its first send.
    return header.seq_id;
  }

 private:
  bool WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on from what was accepted.
      // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
      // would end the process.
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadAll(size_t length, std::string* out) {
    out->resize(length);
    size_t done = 0;
    while (done < length) {
      ssize_t n = recv(fd_, &(*out)[done], length - done, 0);
      // Zero means the peer closed the connection, which counts as failure because bytes are still
      // owed. A length of zero never gets here and succeeds.
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

bool RunFloor(uint16_t port, Latency* latency, double* rate) {
  BlockingClient client;
  if (!client.Connect(port)) return false;
  const std::string body = RequestBody();
  uint32_t seq = 0;
  for (int i = 0; i < 20; ++i) {
    client.Send(++seq, body);
    client.Receive();
  }
  std::vector<double> samples;
  for (int i = 0; i < kRoundTrips; ++i) {
    Clock::time_point t0 = Clock::now();
    // Only one request is outstanding, so the answer must carry the sequence just sent.
    if (!client.Send(++seq, body) || client.Receive() != seq) return false;
    samples.push_back(Micros(Clock::now() - t0));
  }
  *latency = PrintLatency("blocking client", samples);

  Clock::time_point t0 = Clock::now();
  int sent = 0;
  int received = 0;
  while (sent < kInFlight) sent += client.Send(++seq, body) ? 1 : kPipelined;
  while (received < kPipelined) {
    if (client.Receive() == 0) return false;
    ++received;
    // Each answer releases one more request, which keeps 32 outstanding until 3000 have been sent;
    // the last answers are then read without new sends.
    if (sent < kPipelined && client.Send(++seq, body)) ++sent;
  }
  *rate = kPipelined / std::chrono::duration<double>(Clock::now() - t0).count();
  printf("%-16s 32 in flight: %8.0f commands/s, pipelined\n", "blocking client", *rate);
  return true;
}

}  // namespace

int main() {
  zl_peer::ServerOptions options;
  options.lifetime_ms = 300000;
  zl_peer::TestServer server(options);
  if (server.Start() != 0) {
    // The exit status is 0 here and after a failed run as well, so a script has to read the output
    // to notice a failure.
    printf("the test message server did not start\n");
    return 0;
  }
  // Answers each request with its own data, so the reply grows with the request.
  server.SetDefaultHandler([](const zl_peer::Received& r) { return zl_peer::Reply::Answer(true, r.request.data()); });
  Latency floor = {0, 0}, session = {0, 0};
  double floor_rate = 0, session_rate = 0;
  if (!RunFloor(server.port(), &floor, &floor_rate)) printf("blocking client failed\n");
  if (!RunSession(server.port(), &session, &session_rate)) printf("session run failed\n");
  // A failed blocking client can leave these at zero, and without them there is nothing to divide
  // by. A failed session still prints the line, with zeros for what it did not measure.
  if (floor.median > 0 && floor_rate > 0) {
    printf("session / floor: round trip median x%.2f, p99 x%.2f (target within x2); sustained "
           "throughput %.2f of the floor (target at least 0.4)\n",
           session.median / floor.median, session.p99 / floor.p99, session_rate / floor_rate);
  }
  return 0;
}
