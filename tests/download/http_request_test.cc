#include "download/http_request.h"

#include <gtest/gtest.h>

#include <string>

#include "download/connection_style.h"
#include "download/download_errors.h"
#include "download/http_base64.h"
#include "net/slab_allocator.h"

namespace {

const char kAgent[] =
    "User-Agent: Orvomessage-center/1.0.0\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Connection: Keep-Alive\r\nAccept: */*\r\n";
const char kProxyAgent[] =
    "User-Agent: Orvomessage-center/1.0.0\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Proxy-Connection: Keep-Alive\r\nAccept: */*\r\n";

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_connection_style_reset();
    in_ = HttpRequestInput{};
    in_.path = "/f.bin";
    in_.host = "a.b";
    in_.port = 80;
    in_.start = kHttpNoRange;
    in_.end = kHttpNoRange;
  }
  void TearDown() override {
    if (text_ != nullptr) sd_free(text_);
    http_connection_style_reset();
  }
  int Build() { return http_build_request(&in_, &text_, &capacity_, &length_); }
  std::string Text() const { return std::string(text_, length_); }

  HttpRequestInput in_;
  char* text_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

TEST_F(RequestTest, Lines) {
  struct Case {
    const char* what;
    uint32_t port;
    uint64_t start;
    uint64_t end;
    const char* user;
    const char* password;
    const char* referer;
    const char* cookie;
    std::string expected;
  };
  const Case cases[] = {
      {"blocks [1, 2] of a 1000000-byte file on port 8080", 8080, 65536, 3 * 65536, nullptr,
       nullptr, nullptr, nullptr,
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b:8080\r\nRange: bytes=65536-196607\r\n") +
           kAgent + "\r\n"},
      {"the whole file on port 80", 80, kHttpNoRange, kHttpNoRange, nullptr, nullptr, nullptr,
       nullptr, std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kAgent + "\r\n"},
      {"the last short block: open-ended", 80, 983040, kHttpNoRange, nullptr, nullptr, nullptr,
       nullptr,
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\nRange: bytes=983040-\r\n") + kAgent +
           "\r\n"},
      {"no variant left: from 0", 80, 0, kHttpNoRange, nullptr, nullptr, nullptr, nullptr,
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\nRange: bytes=0-\r\n") + kAgent + "\r\n"},
      {"user and password", 80, kHttpNoRange, kHttpNoRange, "Aladdin", "open sesame", nullptr,
       nullptr,
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n"
                   "Authorization:Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n") +
           kAgent + "\r\n"},
      {"empty password: no authorisation", 80, kHttpNoRange, kHttpNoRange, "u", "", nullptr,
       nullptr, std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kAgent + "\r\n"},
      {"empty user: no authorisation", 80, kHttpNoRange, kHttpNoRange, "", "p", nullptr, nullptr,
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kAgent + "\r\n"},
      {"referer and a server cookie line", 80, 10, 20, nullptr, nullptr, "http://r.s/",
       "Cookie: a=1; b=2\r\n",
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\nRange: bytes=10-19\r\n"
                   "Referer: http://r.s/\r\nCookie: a=1; b=2\r\n") +
           kAgent + "\r\n"},
      {"a bare cookie gets its name once, one CR LF", 80, kHttpNoRange, kHttpNoRange, nullptr,
       nullptr, "", "a=1\r\n",
       std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\nCookie: a=1\r\n") + kAgent + "\r\n"},
      {"cookie without line end", 80, kHttpNoRange, kHttpNoRange, nullptr, nullptr, nullptr,
       "cookie: a=1", std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\ncookie: a=1\r\n") + kAgent +
                          "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    in_.port = c.port;
    in_.start = c.start;
    in_.end = c.end;
    in_.user = c.user;
    in_.password = c.password;
    in_.referer = c.referer;
    in_.cookie = c.cookie;
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(Text(), c.expected);
  }
}

TEST_F(RequestTest, Post) {
  in_.post = 1;
  in_.post_length = 5;
  in_.body = "hello";
  in_.body_length = 5;
  in_.start = 0;  // a POST has no Range line
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text(), std::string("POST /f.bin HTTP/1.1\r\nHost: a.b\r\nContent-Length: 5\r\n"
                                "Content-Type: application/octet-stream\r\n") +
                        kAgent + "\r\nhello");
}

TEST_F(RequestTest, MiniHttp) {
  in_.mini_http = 1;
  in_.accept_gzip = 1;
  in_.post = 1;
  in_.post_gzip = 1;
  in_.post_length = 1000;
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text(), std::string("POST /f.bin HTTP/1.1\r\nHost: a.b\r\nContent-Length: 1000\r\n"
                                "Content-Type: application/octet-stream\r\n") +
                        kAgent +
                        "Accept-Encoding: gzip,deflate\r\nContent-Encoding: gzip\r\n"
                        "TE: PC&0x0\r\n\r\n");
  in_.post = 0;
  in_.accept_gzip = 0;
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text(), std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kAgent +
                        "TE: PC&0x0\r\n\r\n");
  char os[64];
  EXPECT_EQ(http_platform_text(os, 63), -1);
  EXPECT_EQ(http_platform_text(os, 64), 0);
  EXPECT_STREQ(os, "PC");
}

TEST_F(RequestTest, ProxyStyleAfter51Closes) {
  for (int i = 0; i < 50; ++i) http_count_peer_close();
  ASSERT_EQ(Build(), 0);
  EXPECT_NE(Text().find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);
  http_count_peer_close();
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text(), std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kProxyAgent + "\r\n");
  // Eleven reads with the flag set restart the count at 50: one close more
  // keeps the flag.
  for (int i = 0; i < 11; ++i) http_count_receive();
  EXPECT_EQ(http_proxy_style(), 1u);
  http_count_peer_close();
  EXPECT_EQ(http_proxy_style(), 1u);
  for (int i = 0; i < 48; ++i) http_count_peer_close();
  EXPECT_EQ(http_proxy_style(), 1u);  // 99 closes
  http_count_peer_close();
  EXPECT_EQ(http_proxy_style(), 0u);  // 100
  http_connection_style_reset();
  for (int i = 0; i < 11; ++i) http_count_receive();
  for (int i = 0; i < 51; ++i) http_count_peer_close();
  EXPECT_EQ(http_proxy_style(), 1u);
}

TEST_F(RequestTest, PathForms) {
  in_.path = "/a b/c d.txt";
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text().substr(0, 30), "GET /a%20b/c%20d.txt HTTP/1.1\r");
  std::string longest(2043, 'p');  // "GET " + path + terminator = 2048
  longest[0] = '/';
  in_.path = longest.c_str();
  EXPECT_EQ(Build(), 0);
  std::string over = longest + "p";
  in_.path = over.c_str();
  EXPECT_EQ(Build(), DL_ERR_PATH_TOO_LONG);
  std::string blanks = "/" + std::string(700, ' ');  // 2101 bytes written
  in_.path = blanks.c_str();
  EXPECT_EQ(Build(), DL_ERR_PATH_TOO_LONG);
}

TEST_F(RequestTest, RefusesLineBreaks) {
  struct Case {
    const char* path;
    const char* host;
    const char* referer;
    const char* user;
    const char* password;
    const char* cookie;
    int rc;
  };
  const Case cases[] = {
      {"/f\r\nX: 1", "a.b", nullptr, nullptr, nullptr, nullptr, DL_ERR_PATH_TOO_LONG},
      {"/f\n", "a.b", nullptr, nullptr, nullptr, nullptr, DL_ERR_PATH_TOO_LONG},
      {"/f", "a.b\r\nX: 1", nullptr, nullptr, nullptr, nullptr, -1},
      {"/f", "a.b", "r\nX: 1", nullptr, nullptr, nullptr, -1},
      {"/f", "a.b", nullptr, "u\r", "p", nullptr, -1},
      {"/f", "a.b", nullptr, "u", "p\n", nullptr, -1},
      {"/f", "a.b", nullptr, nullptr, nullptr, "Cookie: a=1\r\nX: 1\r\n", -1},
      {"/f", "a.b", nullptr, nullptr, nullptr, "a=1\r\n\r\n", -1},
      {"/f", "", nullptr, nullptr, nullptr, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    in_.path = c.path;
    in_.host = c.host;
    in_.referer = c.referer;
    in_.user = c.user;
    in_.password = c.password;
    in_.cookie = c.cookie;
    EXPECT_EQ(Build(), c.rc);
  }
}

TEST_F(RequestTest, LongRefererLeftOut) {
  std::string referer(3073, 'r');
  in_.referer = referer.c_str();
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(Text().find("Referer"), std::string::npos);
  referer.resize(3072);
  in_.referer = referer.c_str();
  ASSERT_EQ(Build(), 0);
  EXPECT_NE(Text().find("Referer: " + referer + "\r\n"), std::string::npos);
}

TEST_F(RequestTest, BufferGrows) {
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(capacity_, 512u);  // the first buffer is at least 512 bytes
  std::string body(5000, 'b');
  in_.post = 1;
  in_.body = body.data();
  in_.body_length = static_cast<uint32_t>(body.size());
  in_.post_length = body.size();
  ASSERT_EQ(Build(), 0);
  EXPECT_GT(capacity_, 5000u);
  EXPECT_EQ(Text().substr(Text().size() - 5000), body);
  // A smaller request reuses the buffer.
  uint32_t grown = capacity_;
  in_.post = 0;
  ASSERT_EQ(Build(), 0);
  EXPECT_EQ(capacity_, grown);
  EXPECT_EQ(Text(), std::string("GET /f.bin HTTP/1.1\r\nHost: a.b\r\n") + kAgent + "\r\n");
}

TEST(Base64Test, Rfc4648Vectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                            {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    char out[16];
    ASSERT_EQ(http_base64_encode(reinterpret_cast<const uint8_t*>(c[0]),
                                 static_cast<uint32_t>(strlen(c[0])), out),
              0);
    EXPECT_STREQ(out, c[1]);
  }
  const uint8_t high[] = {0xFF, 0xFE, 0x00};
  char out[8];
  ASSERT_EQ(http_base64_encode(high, 3, out), 0);
  EXPECT_STREQ(out, "//4A");
  EXPECT_EQ(http_base64_encode(nullptr, 1, out), -1);
  EXPECT_EQ(http_base64_encode(high, 1, nullptr), -1);
}

}  // namespace
