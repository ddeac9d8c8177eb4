// Round trips through the message-server session against the test message
// server on loopback, beside a minimal blocking client of the same frame
// protocol (OpenSSL's AES, one thread), which is the floor on this machine.
//
// A finished command counts towards the session's 77 pending until the
// 1000 ms tick after its cancel deletes it, so a run longer than 77
// commands waits for ticks; those waits are left out of the burst figures
// and shown on their own as the sustained rate.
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
constexpr int kRoundTrips = 300;
constexpr int kInFlight = 32;
constexpr int kPipelined = 3000;
constexpr int kBursts = 10;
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
  explicit BenchCommand(const std::string* body) : body_(body) {}
  int Serialize(uint8_t* buffer, uint32_t* size) override {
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

// Counts reports and hands every command back at once, as the client does.
class CountingObserver : public MsgHandler {
 public:
  int OnMessage(int event, int, MsgWrap* command) override {
    if (command != nullptr) command->Cancel();
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == 0) ++answers_;
    cv_.notify_all();
    return 0;
  }
  bool WaitForAnswers(long n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_ >= n; });
  }
  long answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long answers_ = 0;
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void PrintLatency(const char* who, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  printf("%-22s round trip: median %8.1f us, p99 %8.1f us (%zu samples)\n", who, median, p99, samples.size());
}

MessageServerSession* Session() {
  MessageServerSession* session = nullptr;
  SessionInstance(&session);
  return session;
}

// Waits for the ticks that delete the commands handed back, so that the
// next burst finds room.
Clock::duration MakeRoom(uint32_t room) {
  Clock::time_point start = Clock::now();
  while (Session()->pending_count() > 77 - room) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return Clock::now() - start;
}

bool RunSession(uint16_t port, double* median_us, double* burst_rate) {
  CountingObserver observer;
  if (SessionCreate("127.0.0.1", port, kUser, &observer, 30000) != 0) return false;
  const std::string body = RequestBody();
  long answers = 0;
  for (int i = 0; i < 20; ++i) {  // connects and warms up
    SessionSend(new BenchCommand(&body));
    observer.WaitForAnswers(++answers);
  }
  MakeRoom(77);

  std::vector<double> samples;
  for (int i = 0; i < kRoundTrips; ++i) {
    if (Session()->pending_count() >= 77) MakeRoom(77);
    Clock::time_point t0 = Clock::now();
    if (SessionSend(new BenchCommand(&body)) != 0) return false;
    observer.WaitForAnswers(++answers);
    samples.push_back(Micros(Clock::now() - t0));
  }
  PrintLatency("session", samples);
  std::sort(samples.begin(), samples.end());
  *median_us = samples[samples.size() / 2];

  // 32 in flight, in bursts of 77 (the pending limit); the waits for room
  // between bursts count only towards the sustained rate.
  Clock::duration busy{};
  const Clock::time_point sustained_start = Clock::now();
  long sent = 0;
  while (sent < kBursts * 77) {
    MakeRoom(77);
    const Clock::time_point t0 = Clock::now();
    const long base = observer.answers();
    long burst_sent = 0;
    while (burst_sent < 77) {
      long done = observer.answers() - base;
      if (burst_sent - done >= kInFlight) {
        observer.WaitForAnswers(base + done + 1);
        continue;
      }
      if (SessionSend(new BenchCommand(&body)) != 0) return false;
      ++burst_sent;
    }
    observer.WaitForAnswers(base + 77);
    busy += Clock::now() - t0;
    sent += 77;
  }
  const double sustained = sent / std::chrono::duration<double>(Clock::now() - sustained_start).count();
  *burst_rate = sent / std::chrono::duration<double>(busy).count();
  printf("%-22s 32 in flight: %8.0f commands/s within the pending limit, %6.0f/s sustained "
         "(ticks free the room)\n",
         "session", *burst_rate, sustained);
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
    if (!zl_peer::AesEcb(zl_peer::Md5(head.substr(0, 60)), body, false, true, &plain)) return 0;
    return header.seq_id;
  }

 private:
  bool WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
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
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

bool RunFloor(uint16_t port, double* median_us, double* rate) {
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
    if (!client.Send(++seq, body) || client.Receive() != seq) return false;
    samples.push_back(Micros(Clock::now() - t0));
  }
  PrintLatency("blocking client", samples);
  std::sort(samples.begin(), samples.end());
  *median_us = samples[samples.size() / 2];

  Clock::time_point t0 = Clock::now();
  int sent = 0;
  int received = 0;
  while (sent < kInFlight) sent += client.Send(++seq, body) ? 1 : kPipelined;
  while (received < kPipelined) {
    if (client.Receive() == 0) return false;
    ++received;
    if (sent < kPipelined && client.Send(++seq, body)) ++sent;
  }
  *rate = kPipelined / std::chrono::duration<double>(Clock::now() - t0).count();
  printf("%-22s 32 in flight: %8.0f commands/s\n", "blocking client", *rate);
  return true;
}

}  // namespace

int main() {
  zl_peer::ServerOptions options;
  options.lifetime_ms = 300000;
  zl_peer::TestServer server(options);
  if (server.Start() != 0) {
    printf("the test message server did not start\n");
    return 0;
  }
  server.SetDefaultHandler([](const zl_peer::Received& r) { return zl_peer::Reply::Answer(true, r.request.data()); });
  double session_median = 0, session_rate = 0, floor_median = 0, floor_rate = 0;
  if (!RunFloor(server.port(), &floor_median, &floor_rate)) printf("blocking client failed\n");
  if (!RunSession(server.port(), &session_median, &session_rate)) printf("session run failed\n");
  if (floor_median > 0 && floor_rate > 0) {
    printf("session / floor: median round trip x%.2f (target at most x3), throughput %.2f of the floor "
           "(target at least 0.5)\n",
           session_median / floor_median, session_rate / floor_rate);
  }
  return 0;
}
