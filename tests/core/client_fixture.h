// A client of the test's own: its own store, a logger in a temporary
// directory, a recording host, and the real session connected to the
// in-process test message server.
#ifndef ZELANI_TESTS_CORE_CLIENT_FIXTURE_H_
#define ZELANI_TESTS_CORE_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/client.h"
#include "core/logger.h"
#include "net/message_server_session.h"
#include "store/local_store.h"
#include "tests/core/recording_host.h"
#include "tests/peer/test_server.h"

constexpr int kOwnId = 10001;

template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline uint32_t PendingCommands() {
  MessageServerSession* session = nullptr;
  return SessionInstance(&session) == 0 ? session->pending_count() : 0;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zl_client_XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    log_ = std::make_unique<Logger>(dir_);
    store_.SetAccount(kOwnId, "t1", "t2", "t3", 4, "t5");
    client_ = std::make_unique<CZLClient>(&store_, log_.get());
    client_->SetHost(&host_);
  }
  void TearDown() override {
    client_.reset();  // stops the session before the store and the log go
    EXPECT_FALSE(SessionIsOpen());
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void Connect() {
    ASSERT_EQ(server_.Start(), 0);
    ASSERT_EQ(client_->Connect("127.0.0.1", server_.port()), 0);
  }

  // Signs in as a host does, and hands the answer back: the store is
  // signed in and the connection carries commands (it carries nothing
  // else before a sign-in has succeeded on it). The host's and the
  // server's records then start afresh, and the sign-in has left the
  // session.
  void SignIn() {
    server_.SetHandler(0, [](const zl_peer::Received&) { return zl_peer::Reply::Answer(true); });
    ASSERT_EQ(client_->Dispatch("signin", "{}", "", 0, 0), SendResult::kSent);
    HandBack(1);
    ASSERT_TRUE(store_.IsSignedIn());
    ASSERT_TRUE(WaitUntil([] { return PendingCommands() == 0; }));
    host_.Clear();
    server_.ClearRecords();
  }

  // Hands back the n-th command event as the host must, on this thread.
  HostCall HandBack(size_t n) {
    HostCall event;
    EXPECT_TRUE(host_.WaitForEvent(n, &event)) << "no command event " << n;
    client_->HandlePbMsg(event.a, event.b, event.object);
    return event;
  }

  std::string LogText() const {
    std::ifstream in(dir_ + "OrvoChat.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Logged(const std::string& line) const { return LogText().find("] " + line + "\r\n") != std::string::npos; }

  std::string dir_;
  std::unique_ptr<Logger> log_;
  LocalStore store_;
  RecordingHost host_;
  zl_peer::TestServer server_;
  std::unique_ptr<CZLClient> client_;
};

#endif  // ZELANI_TESTS_CORE_CLIENT_FIXTURE_H_
