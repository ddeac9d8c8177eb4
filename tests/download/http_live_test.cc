// Requests from the request builder over plain sockets to both test
// servers, and their answers through the head reader.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "download/download_errors.h"
#include "download/download_resource.h"
#include "download/head_buffer_pool.h"
#include "download/http_request.h"
#include "download/response_head.h"
#include "head_reader.h"
#include "net/slab_allocator.h"
#include "test_servers.h"

namespace {

std::string Text(const char* p, uint32_t n) { return p != nullptr ? std::string(p, n) : "<null>"; }

// One connection to a loopback port; reads time out after 10 s.
class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout = {10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
    if (text_ != nullptr) sd_free(text_);
  }
  bool ok() const { return fd_ >= 0; }

  // Builds and sends the request, then reads the answer's head.
  int Exchange(const HttpRequestInput& in, ResponseHead* head) {
    uint32_t length = 0;
    int rc = http_build_request(&in, &text_, &capacity_, &length);
    if (rc != 0) return rc;
    for (uint32_t sent = 0; sent < length;) {
      ssize_t n = send(fd_, text_ + sent, length - sent, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      sent += static_cast<uint32_t>(n);
    }
    if (!HeadStart(head)) return -1;
    return HeadRead(head, [this](char* out, size_t room) -> size_t {
      ssize_t n = recv(fd_, out, room, 0);
      return n > 0 ? static_cast<size_t>(n) : 0;
    });
  }
  // The body after the head: the bytes that came with it, then n more.
  std::string Body(const ResponseHead& head, size_t n) {
    std::string body(head.body_start, head.body_with_head);
    while (body.size() < n) {
      char buffer[65536];
      ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      body.append(buffer, static_cast<size_t>(got));
    }
    return body;
  }

 private:
  int fd_ = -1;
  char* text_ = nullptr;
  uint32_t capacity_ = 0;
};

HttpRequestInput Get(const char* path, uint16_t port) {
  HttpRequestInput in = {};
  in.path = path;
  in.host = "127.0.0.1";
  in.port = port;
  in.start = kHttpNoRange;
  in.end = kHttpNoRange;
  return in;
}

class LiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(head_buffer_pool_create(), 0); }
  static void TearDownTestSuite() { head_buffer_pool_destroy(); }
  void SetUp() override { memset(&head_, 0, sizeof(head_)); }
  void TearDown() override { http_head_reset(&head_); }
  ResponseHead head_;
};

class PeerLiveTest : public LiveTest {
 protected:
  static void SetUpTestSuite() {
    LiveTest::SetUpTestSuite();
    peer_ = new HttpPeer;
    started_ = peer_->Start(&error_);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    LiveTest::TearDownTestSuite();
  }
  void SetUp() override {
    LiveTest::SetUp();
    ZL_REQUIRE_SERVER(!PeerPython().empty(), started_, error_);
  }
  static HttpPeer* peer_;
  static bool started_;
  static std::string error_;
};
HttpPeer* PeerLiveTest::peer_ = nullptr;
bool PeerLiveTest::started_ = false;
std::string PeerLiveTest::error_;

TEST_F(PeerLiveTest, EveryAnswerThroughTheHeadReader) {
  uint16_t a = peer_->port();
  uint16_t b = peer_->other_port();
  std::string folded = "http://127.0.0.1:" + std::to_string(a) + "/f100.bin ?folded=1";
  std::string to_b = "http://127.0.0.1:" + std::to_string(b) + "/f100.bin";
  struct Case {
    const char* path;
    uint64_t start;
    uint64_t end;
    int rc;
    uint32_t status;
    std::function<void(const ResponseHead&)> check;
  };
  const Case cases[] = {
      {"/f100.bin", 10, 20, 0, 206,
       [](const ResponseHead& h) {
         EXPECT_EQ(h.range_first, 10u);
         EXPECT_EQ(h.range_last, 19u);
         EXPECT_EQ(h.range_total, 100u);
         EXPECT_EQ(h.content_length, 10u);
       }},
      {"/f100.bin", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) { EXPECT_EQ(h.content_length, 100u); }},
      {"/f100.bin", 200, kHttpNoRange, 0, 416,
       [](const ResponseHead& h) {
         EXPECT_EQ(h.range_total, 100u);
         EXPECT_EQ(h.has_range_span, 0u);
       }},
      {"/http10/100", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) {
         EXPECT_EQ(h.http10, 1u);
         EXPECT_EQ(h.keep_alive, 0u);
       }},
      {"/f20.bin?chunks=5,3", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) { EXPECT_EQ(h.chunked, 1u); }},
      {"/f100.bin?close=1", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) {
         EXPECT_EQ(h.keep_alive, 0u);
         EXPECT_EQ(h.has_content_length, 0u);
       }},
      {"/f100.bin?truncate=10", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) { EXPECT_EQ(h.content_length, 100u); }},
      {"/redirect/cookie", kHttpNoRange, kHttpNoRange, 0, 302,
       [](const ResponseHead& h) {
         EXPECT_EQ(Text(h.location, h.location_length), "/f100.bin");
         EXPECT_EQ(Text(h.cookie, h.cookie_length), "Cookie: a=1; b=2");
       }},
      {"/redirect/port", kHttpNoRange, kHttpNoRange, 0, 302,
       [&](const ResponseHead& h) { EXPECT_EQ(Text(h.location, h.location_length), to_b); }},
      {"/redirect/relative", kHttpNoRange, kHttpNoRange, 0, 302,
       [](const ResponseHead& h) {
         EXPECT_EQ(Text(h.location, h.location_length), "dir/f100.bin");
       }},
      {"/slowhead", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) {
         EXPECT_EQ(Text(h.cookie, h.cookie_length), "Cookie: a=1; b=2");
         EXPECT_EQ(h.content_length, 5u);
       }},
      {"/status/404", kHttpNoRange, kHttpNoRange, 0, 404, nullptr},
      {"/bad/oversized", kHttpNoRange, kHttpNoRange, DL_ERR_PIPE_INTERNAL, 0, nullptr},
      {"/bad/nostatus", kHttpNoRange, kHttpNoRange, DL_ERR_HEAD_INCOMPLETE, 0, nullptr},
      {"/bad/junk", kHttpNoRange, kHttpNoRange, DL_ERR_BAD_STATUS_LINE, 0, nullptr},
      {"/bad/zerostatus", kHttpNoRange, kHttpNoRange, DL_ERR_STATUS_ZERO, 0, nullptr},
      {"/bad/neglength", kHttpNoRange, kHttpNoRange, DL_ERR_BAD_HEADER_LINE, 0, nullptr},
      {"/bad/hugelength", kHttpNoRange, kHttpNoRange, DL_ERR_BAD_HEADER_LINE, 0, nullptr},
      {"/bad/twolengths", kHttpNoRange, kHttpNoRange, DL_ERR_BAD_HEADER_LINE, 0, nullptr},
      {"/bad/longchunk", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) { EXPECT_EQ(h.chunked, 1u); }},
      {"/bad/nodigitchunk", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) { EXPECT_EQ(h.chunked, 1u); }},
      {"/bad/wrongstart", 0, 5, 0, 206,
       [](const ResponseHead& h) { EXPECT_EQ(h.range_first, 5u); }},
      {"/bad/dotdot", kHttpNoRange, kHttpNoRange, 0, 200,
       [](const ResponseHead& h) {
         EXPECT_EQ(Text(h.file_name, h.file_name_length), "../../x");
         DownloadResource res;
         res_init(&res);
         ASSERT_EQ(res_set_file_name(&res, h.file_name, h.file_name_length), 0);
         EXPECT_STREQ(res.file_name, "x");
         res_clear(&res);
       }},
      {"/bad/foldedlocation", kHttpNoRange, kHttpNoRange, 0, 302,
       [&](const ResponseHead& h) { EXPECT_EQ(Text(h.location, h.location_length), folded); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Connection connection(a);
    ASSERT_TRUE(connection.ok());
    HttpRequestInput in = Get(c.path, a);
    in.start = c.start;
    in.end = c.end;
    ASSERT_EQ(connection.Exchange(in, &head_), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(head_.status, c.status);
    if (c.check) c.check(head_);
  }
}

TEST_F(PeerLiveTest, RequestLinesAsTheServerSeesThem) {
  uint16_t a = peer_->port();
  Connection connection(a);
  ASSERT_TRUE(connection.ok());
  HttpRequestInput in = Get("/f100.bin", a);
  in.start = 10;
  in.end = 20;
  in.cookie = "Cookie: a=1; b=2\r\n";
  in.referer = "http://r.example/page";
  in.user = "user";
  in.password = "pass word";
  ASSERT_EQ(connection.Exchange(in, &head_), 0);
  EXPECT_EQ(head_.status, 206u);
  EXPECT_EQ(connection.Body(head_, 10), TestFileBody(100).substr(10, 10));
  // The same connection carries the next request.
  HttpRequestInput post = Get("/echo", a);
  post.post = 1;
  post.body = "hello";
  post.body_length = 5;
  post.post_length = 5;
  ASSERT_EQ(connection.Exchange(post, &head_), 0);
  EXPECT_EQ(head_.status, 200u);
  EXPECT_EQ(connection.Body(head_, 5), "hello");
  std::string log = peer_->Log();
  std::string port = std::to_string(a);
  EXPECT_NE(log.find("> " + port + " GET /f100.bin HTTP/1.1\nHost: 127.0.0.1:" + port +
                     "\nAuthorization: Basic dXNlcjpwYXNzIHdvcmQ=\nRange: bytes=10-19\n"
                     "Referer: http://r.example/page\nCookie: a=1; b=2\n"
                     "User-Agent: Orvomessage-center/1.0.0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("> " + port + " POST /echo HTTP/1.1\n"), std::string::npos);
  EXPECT_NE(log.find("Body-Length: 5\n"), std::string::npos);
}

class NginxLiveTest : public LiveTest {
 protected:
  static void SetUpTestSuite() {
    LiveTest::SetUpTestSuite();
    nginx_ = new NginxServer;
    nginx_->WriteFile("f1000000.bin", TestFileBody(1000000));
    nginx_->WriteFile("f1000.bin", TestFileBody(1000));
    started_ = nginx_->Start(&error_);
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
    LiveTest::TearDownTestSuite();
  }
  void SetUp() override {
    LiveTest::SetUp();
    ZL_REQUIRE_SERVER(NginxInstalled(), started_, error_);
  }
  static NginxServer* nginx_;
  static bool started_;
  static std::string error_;
};
NginxServer* NginxLiveTest::nginx_ = nullptr;
bool NginxLiveTest::started_ = false;
std::string NginxLiveTest::error_;

TEST_F(NginxLiveTest, RangesOnOneConnection) {
  const std::string file = TestFileBody(1000000);
  struct Case {
    uint64_t start;
    uint64_t end;
    uint32_t status;
    uint64_t length;
    const char* log;
  };
  const Case cases[] = {
      // Blocks [1, 2] and [15, 1] of the 1,000,000-byte file.
      {65536, 3 * 65536, 206, 131072, "bytes=65536-196607 - 1"},
      {983040, kHttpNoRange, 206, 16960, "bytes=983040- - 2"},
      {kHttpNoRange, kHttpNoRange, 200, 1000000, "- - 3"},
      {0, kHttpNoRange, 206, 1000000, "bytes=0- - 4"},
  };
  Connection connection(nginx_->port());
  ASSERT_TRUE(connection.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    HttpRequestInput in = Get("/f1000000.bin", nginx_->port());
    in.start = c.start;
    in.end = c.end;
    ASSERT_EQ(connection.Exchange(in, &head_), 0);
    EXPECT_EQ(head_.status, c.status);
    EXPECT_EQ(head_.content_length, c.length);
    EXPECT_EQ(head_.keep_alive, 1u);
    if (c.status == 206) {
      EXPECT_EQ(head_.range_total, 1000000u);
      EXPECT_EQ(head_.range_first, c.start);
      EXPECT_EQ(head_.range_last, c.start + c.length - 1);
    }
    uint64_t first = c.start == kHttpNoRange ? 0 : c.start;
    EXPECT_TRUE(connection.Body(head_, c.length) == file.substr(first, c.length));
  }
  for (const Case& c : cases) EXPECT_TRUE(nginx_->WaitForLog(c.log)) << nginx_->AccessLog();
}

TEST_F(NginxLiveTest, StatusesCookiesAndChunks) {
  uint16_t port = nginx_->port();
  {
    Connection connection(port);
    HttpRequestInput in = Get("/f1000000.bin", port);
    in.start = 2000000;
    ASSERT_EQ(connection.Exchange(in, &head_), 0);
    EXPECT_EQ(head_.status, 416u);
    EXPECT_EQ(head_.range_total, 1000000u);
  }
  {
    Connection connection(port);
    ASSERT_EQ(connection.Exchange(Get("/missing.bin", port), &head_), 0);
    EXPECT_EQ(head_.status, 404u);
    EXPECT_EQ(head_.not_html, 0u);
  }
  {
    Connection connection(port);
    ASSERT_EQ(connection.Exchange(Get("/echo-chunks", port), &head_), 0);
    EXPECT_EQ(head_.status, 200u);
    EXPECT_EQ(head_.chunked, 1u);
    std::string body = connection.Body(head_, 20);
    EXPECT_NE(body.find("hello"), std::string::npos);
  }
  {
    Connection connection(port);
    ASSERT_EQ(connection.Exchange(Get("/redirect-cookie", port), &head_), 0);
    EXPECT_EQ(head_.status, 302u);
    EXPECT_EQ(Text(head_.cookie, head_.cookie_length), "Cookie: n=1");
    std::string location = Text(head_.location, head_.location_length);
    EXPECT_EQ(location, "http://127.0.0.1:" + std::to_string(port) + "/f1000.bin");
    // The cookie as the resource keeps it goes back in the next request.
    DownloadResource res;
    res_init(&res);
    ASSERT_EQ(url_parse(location.c_str(), static_cast<uint32_t>(location.size()), &res.url), 0);
    ASSERT_EQ(res_set_cookie(&res, head_.cookie, head_.cookie_length), 0);
    HttpRequestInput in = Get("/echo-cookie", port);
    in.cookie = res_cookie_for_host(&res, "127.0.0.1");
    Connection second(port);
    ASSERT_EQ(second.Exchange(in, &head_), 0);
    EXPECT_EQ(head_.chunked, 1u);  // the echo module sends chunks
    EXPECT_NE(second.Body(head_, 13).find("\r\nn=1\r\n"), std::string::npos);
    res_clear(&res);
  }
  EXPECT_TRUE(nginx_->WaitForLog("- n=1 1")) << nginx_->AccessLog();
}

}  // namespace
