/*
 * Feeds HTTP response heads to the parser, whole or cut into reads of chosen sizes, and checks the
 * return code, the parsed fields and the body bytes that arrived along with the head. A test works
 * on one ResponseHead, which Read starts afresh for each input. Apart from the cookie, text fields
 * point into the head's buffer and carry a length, so they are compared as copies and do not
 * outlast the next Read. The buffer pool must exist before HeadStart, and http_head_reset must
 * return the buffer before the pool is destroyed.
 */
#include "download/response_head.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "download/download_errors.h"
#include "download/head_buffer_pool.h"
#include "head_reader.h"

namespace {

// The marker keeps a missing value apart from an empty one, and no string is built from a null
// pointer.
std::string Value(const char* p, uint32_t n) { return p != nullptr ? std::string(p, n) : "<null>"; }

class HeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(head_buffer_pool_create(), 0);
    // The first HeadStart gets a zeroed head; the later ones, from Read, get a head that already
    // has a buffer and perhaps a cookie.
    memset(&head_, 0, sizeof(head_));
    ASSERT_TRUE(HeadStart(&head_));
  }
  void TearDown() override {
    http_head_reset(&head_);
    EXPECT_EQ(head_buffer_pool_destroy(), 0);
  }
  // Nothing of an earlier Read in the same test carries over: LineForms expects a null location
  // right after heads that had one.
  int Read(const std::string& data, const std::vector<size_t>& cuts = {}) {
    EXPECT_TRUE(HeadStart(&head_));
    return HeadReadPieces(&head_, data, cuts);
  }
  std::string Location() const { return Value(head_.location, head_.location_length); }
  std::string FileName() const { return Value(head_.file_name, head_.file_name_length); }
  std::string Cookie() const { return Value(head_.cookie, head_.cookie_length); }
  // Meaningful only after a Read that returned 0.
  std::string Body() const { return std::string(head_.body_start, head_.body_with_head); }

  ResponseHead head_;
};

// Varies the letter case of names and the space around values, and separates the two Set-Cookie
// lines by other headers. The body repeats a Location line, which must not replace the one in the
// head.
const char kFullHead[] =
    "HTTP/1.1 206 Partial Content\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Transfer-Encoding: chunked\r\n"
    "Set-Cookie: a=1; path=/\r\n"
    "LOCATION: http://c.d/x\r\n"
    "Content-Range: bytes 100-199/1000\r\n"
    "content-length: 100\r\n"
    "Accept-Ranges: none\r\n"
    "Content-Disposition: attachment; filename=\"a b.zip\"\r\n"
    "Connection: close\r\n"
    "Last-Modified: Tue, 01 Jan 2030 00:00:00 GMT\r\n"
    "Set-Cookie:b=2\r\n"
    "Content-Encoding:  gzip \r\n"
    "\r\n"
    "body\r\nLocation: http://evil/\r\n";

void ExpectFullHead(const HeadTest& t, const ResponseHead& h) {
  EXPECT_EQ(h.status, 206u);
  EXPECT_EQ(h.not_html, 0u);
  EXPECT_EQ(h.chunked, 1u);
  EXPECT_EQ(Value(h.location, h.location_length), "http://c.d/x");
  EXPECT_EQ(h.has_range_total, 1u);
  EXPECT_EQ(h.range_total, 1000u);
  EXPECT_EQ(h.has_range_span, 1u);
  EXPECT_EQ(h.range_first, 100u);
  EXPECT_EQ(h.range_last, 199u);
  EXPECT_EQ(h.has_content_length, 1u);
  EXPECT_EQ(h.content_length, 100u);
  EXPECT_EQ(h.accepts_ranges, 0u);
  EXPECT_EQ(Value(h.file_name, h.file_name_length), "a b.zip");
  EXPECT_EQ(h.keep_alive, 0u);
  EXPECT_EQ(Value(h.last_modified, h.last_modified_length), "Tue, 01 Jan 2030 00:00:00 GMT");
  // The stored text is a complete request header line; attributes such as path=/ are left out.
  EXPECT_EQ(Value(h.cookie, h.cookie_length), "Cookie: a=1; b=2");
  EXPECT_EQ(Value(h.content_encoding, h.content_encoding_length), "gzip");
  // The body bytes that came with the head's last read.
  std::string body(h.body_start, h.body_with_head);
  // How much body came along depends on the cuts, so only a prefix is compared. If a read ends
  // four bytes after the blank line, body is just "body".
  EXPECT_EQ(std::string("body\r\nLocation: http://evil/\r\n").substr(0, body.size()), body);
  // This must hold even after Set-Cookie lines were cut out of the buffer and the bytes behind
  // them moved.
  EXPECT_EQ(h.body_start + h.body_with_head, h.buffer + h.head_bytes);
  (void)t;
}

TEST_F(HeadTest, EveryKnownHeader) {
  ASSERT_EQ(Read(kFullHead), 0);
  ExpectFullHead(*this, head_);
  EXPECT_EQ(Body(), "body\r\nLocation: http://evil/\r\n");
}

TEST_F(HeadTest, AnyCutsGiveTheSameHead) {
  std::string data = kFullHead;
  // Puts the boundary at every position once, so names, values, line ends and the blank line all
  // get split.
  for (size_t cut = 1; cut < data.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(Read(data, {cut, data.size()}), 0);
    ExpectFullHead(*this, head_);
  }
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<size_t> cuts;
    for (int i = 0; i < 40; ++i) cuts.push_back(1 + random() % 12);
    ASSERT_EQ(Read(data, cuts), 0);
    ExpectFullHead(*this, head_);
  }
}

TEST_F(HeadTest, SplitInsideSetCookie) {
  std::string first = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-A: 1\r\nSet-Cookie: b=";
  std::string second = "2\r\nContent-Length: 3\r\n\r\nabc";
  // Does by hand what a reading loop does: append at head_bytes, raise the count, parse, and
  // normalise while the head is incomplete.
  ASSERT_TRUE(HeadStart(&head_));
  memcpy(head_.buffer, first.data(), first.size());
  head_.head_bytes = static_cast<uint32_t>(first.size());
  ASSERT_EQ(http_parse_response_head(&head_), DL_ERR_HEAD_INCOMPLETE);
  // Taking the last line now would store b with no value, as its "2" is still to come.
  ASSERT_EQ(http_head_normalise(&head_), 0);
  // The complete line is cut out and taken; the unfinished one stays.
  EXPECT_STREQ(head_.buffer, "HTTP/1.1 200 OK\r\nX-A: 1\r\nSet-Cookie: b=");
  EXPECT_EQ(Cookie(), "Cookie: a=1");
  // Normalising shortened the buffer's contents, so the next bytes go to the new head_bytes and
  // not to first.size().
  memcpy(head_.buffer + head_.head_bytes, second.data(), second.size());
  head_.head_bytes += static_cast<uint32_t>(second.size());
  ASSERT_EQ(http_parse_response_head(&head_), 0);
  EXPECT_EQ(Cookie(), "Cookie: a=1; b=2");
  EXPECT_EQ(Body(), "abc");
}

TEST_F(HeadTest, GarbageFirst) {
  ASSERT_EQ(Read("garbage HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), 0);
  EXPECT_EQ(head_.status, 200u);
  EXPECT_EQ(Body(), "ok");
  EXPECT_EQ(Read("junk without a mark|HTTP/1.1 204 No\r\n\r\n", {20, 100}), 0);
  EXPECT_EQ(head_.status, 204u);
  // The first read is exactly the 20 bytes up to "|". None of its tail could begin "HTTP/", so all
  // of it is dropped and counted.
  EXPECT_EQ(head_.dropped_bytes, 20u);
  // A read that ends inside the mark keeps that tail.
  EXPECT_EQ(Read("xxHT" "TP/1.1 304 Not Modified\r\n\r\n", {4, 100}), 0);
  EXPECT_EQ(head_.status, 304u);
  EXPECT_EQ(Read("HTTP/1.1 200 OK\r\n\r\n", {1}), 0);  // one byte at a time
  EXPECT_EQ(head_.status, 200u);
}

TEST_F(HeadTest, LineForms) {
  // A bare line feed ends a line, and also the head.
  ASSERT_EQ(Read("HTTP/1.1 302 Found\nLocation: /a\nX: y\n\nrest"), 0);
  EXPECT_EQ(head_.status, 302u);
  EXPECT_EQ(Location(), "/a");
  EXPECT_EQ(Body(), "rest");
  // A line that starts with a space or tab continues the value. Each line break and the blanks
  // after it become one space.
  ASSERT_EQ(Read("HTTP/1.1 302 Found\r\nLocation: http://a.b/\r\n  x\r\n\tyz\r\n\r\n"), 0);
  EXPECT_EQ(Location(), "http://a.b/ x yz");
  // A line without a name and a header without a value are passed over without failing the head.
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\n:nothing\r\nempty:\r\nContent-Length:7\r\n\r\n"), 0);
  EXPECT_EQ(head_.content_length, 7u);
  // The body's lines are not the head's.
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"
                 "\r\nLocation: http://other.host/\r\nSet-Cookie: x=1\r\n"),
            0);
  EXPECT_EQ(head_.location, nullptr);
  EXPECT_EQ(head_.cookie, nullptr);
  // A text value from outside the head bytes is not kept; unknown indexes
  // do nothing.
  EXPECT_EQ(http_store_header(&head_, HTTP_HEADER_LOCATION, "http://a.b/", 11), 0);
  EXPECT_EQ(head_.location, nullptr);
  EXPECT_EQ(http_store_header(&head_, 12, "x", 1), 0);
}

TEST_F(HeadTest, StatusLines) {
  struct Case {
    const char* line;
    int rc;
    uint32_t status;
  };
  // An empty status field, as after two spaces, is a bad line; a field that is there but holds no
  // positive number is a zero status. The reason text may be missing.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 0, 200},
      {"HTTP/1.1 404", 0, 404},
      {"HTTP/1.1  200 OK", DL_ERR_BAD_STATUS_LINE, 0},
      {"HTTP/1.1 abc OK", DL_ERR_STATUS_ZERO, 0},
      {"HTTP/1.1 0 OK", DL_ERR_STATUS_ZERO, 0},
      {"HTTP/1.1 -5 OK", DL_ERR_STATUS_ZERO, 0},
      {"HTTP/1.1", DL_ERR_BAD_STATUS_LINE, 0},
      {"XTTP/1.1 200 OK", DL_ERR_BAD_STATUS_LINE, 0},
      {"", DL_ERR_BAD_STATUS_LINE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t status = 0;
    EXPECT_EQ(http_parse_status_line(c.line, &status), c.rc);
    EXPECT_EQ(status, c.status);
  }
  EXPECT_EQ(Read("HTTP/1.1  200 OK\r\n\r\n"), DL_ERR_BAD_STATUS_LINE);
  EXPECT_EQ(Read("HTTP/1.1 x\r\n\r\n"), DL_ERR_STATUS_ZERO);
}

TEST_F(HeadTest, Numbers) {
  struct Case {
    const char* headers;
    int rc;
    uint64_t length;
    uint64_t total;
    uint32_t has_total;
  };
  // 18446744073709551615 is the largest 64-bit value. Two more would wrap to 1, so the number is
  // refused instead. A repeated Content-Length passes only if it is equal. A reversed span such as
  // 7-3 still yields its total, and a total of "*" is no error but leaves has_range_total at 0.
  const Case cases[] = {
      {"Content-Length: 18446744073709551615\r\n", 0, ~0ULL, 0, 0},
      {"Content-Length: 18446744073709551617\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Length: -1\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Length: +5\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Length: 5 5\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 0, 5, 0, 0},
      {"Content-Range: bytes 7-3/1000\r\n", 0, 0, 1000, 1},
      {"Content-Range: bytes */1000\r\n", 0, 0, 1000, 1},
      {"Content-Range: bytes 0-1/*\r\n", 0, 0, 0, 0},
      {"Content-Range: bytes 0-1/-1\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
      {"Content-Range: bytes 0-1/18446744073709551616\r\n", DL_ERR_BAD_HEADER_LINE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    ASSERT_EQ(Read(std::string("HTTP/1.1 206 P\r\n") + c.headers + "\r\n"), c.rc);
    // After an error the fields are not compared, so the zeros in those rows are only filler.
    if (c.rc != 0) continue;
    EXPECT_EQ(head_.content_length, c.length);
    EXPECT_EQ(head_.range_total, c.total);
    EXPECT_EQ(head_.has_range_total, c.has_total);
  }
}

TEST_F(HeadTest, Connection) {
  struct Case {
    const char* head;
    uint32_t keep_alive;
  };
  // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it unless told otherwise.
  // "close" is matched in any letter case and as one item of a comma list.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nConnection: Upgrade, Close\r\n\r\n", 0},
      {"HTTP/1.0 200 OK\r\n\r\n", 0},
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ASSERT_EQ(Read(c.head), 0);
    EXPECT_EQ(head_.keep_alive, c.keep_alive);
  }
}

TEST_F(HeadTest, FileNames) {
  struct Case {
    const char* value;
    const char* name;
  };
  // An unquoted name ends at the semicolon, and a backslash inside quotes is kept, not read as an
  // escape. An unclosed quote gives no name, but the head itself still succeeds.
  const Case cases[] = {
      {"attachment; filename=\"q.zip\"", "q.zip"},
      {"attachment; filename=plain.rar; size=3", "plain.rar"},
      {"attachment; filename=\"../../x\"", "../../x"},  // the resource keeps only "x"
      {"attachment; filename=\"a\\b\"", "a\\b"},
      {"attachment; filename=\"unclosed", "<null>"},
      {"attachment", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Read(std::string("HTTP/1.1 200 OK\r\nContent-Disposition: ") + c.value +
                   "\r\n\r\n"),
              0);
    EXPECT_EQ(FileName(), c.name);
  }
  std::string name(600, 'n');
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"" + name +
                 "\"\r\n\r\n"),
            0);
  // A name that is too long is shortened, not refused.
  EXPECT_EQ(head_.file_name_length, 503u);
}

TEST_F(HeadTest, Limits) {
  // No "HTTP/" within 8 KiB.
  EXPECT_EQ(Read(std::string(9000, 'g'), {1000}), DL_ERR_BAD_STATUS_LINE);
  // A head that does not fit the buffer.
  EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nX: " + std::string(1100, 'x') + "\r\n\r\n", {500}),
            DL_ERR_PIPE_INTERNAL);
  // Set-Cookie lines are cut out between reads, up to 64 KiB in all.
  std::string cookies;
  // These lines come to 5890 bytes, far more than the buffer takes at once, as the 1100-byte
  // header above shows. They pass because each finished line leaves the buffer before the next
  // read.
  for (int i = 0; i < 300; ++i) cookies += "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\n" + cookies + "\r\n", {200}), 0);
  EXPECT_EQ(Cookie().substr(0, 24), "Cookie: c0=v; c1=v; c2=v");
  EXPECT_NE(Cookie().find("; c299=v"), std::string::npos);
  std::string endless;
  // About 67900 bytes of lines, just over 65536. Each cookie replaces the one before, so the
  // stored text stays short and the limit has to count the bytes cut out.
  for (int i = 0; i < 3000; ++i) endless += "Set-Cookie: same=" + std::to_string(i) + "\r\n";
  EXPECT_EQ(Read("HTTP/1.1 200 OK\r\n" + endless + "\r\n", {500}), DL_ERR_PIPE_INTERNAL);
  // A cookie of a name given again replaces the earlier one.
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nSet-Cookie: a=3\r\n\r\n"),
            0);
  // The replacing cookie goes to the end and does not take the old one's place.
  EXPECT_EQ(Cookie(), "Cookie: b=2; a=3");
  // A cookie with control bytes would go back into requests: it is dropped.
  ASSERT_EQ(Read(std::string("HTTP/1.1 200 OK\r\nSet-Cookie: a=\x01x\r\nSet-Cookie: z=\0y\r\n"
                             "Set-Cookie: b=2\r\n\r\n", 72)),
            0);
  // The explicit length of 72 carries the string past the zero byte in the z cookie; without it
  // the input would end there and b=2 would never arrive.
  EXPECT_EQ(Cookie(), "Cookie: b=2");
}

TEST_F(HeadTest, IncompleteAndLineEnd) {
  EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nX: 1\r\n"), DL_ERR_HEAD_INCOMPLETE);
  // Without "HTTP/" the answer is still only incomplete while the 8 KiB limit is not reached,
  // since the mark may follow.
  EXPECT_EQ(Read("nothing at all"), DL_ERR_HEAD_INCOMPLETE);
  uint32_t n = 0;
  // The line feed at index 3 is followed by a space, so the line goes on; the one at index 7 is
  // followed by "d" and ends it.
  EXPECT_EQ(http_line_end("ab\r\n c\r\nd", 9, &n), 0);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(http_line_end("ab", 2, &n), -1);
}

TEST_F(HeadTest, ResetGivesTheBufferBack) {
  ASSERT_EQ(Read("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n"), 0);
  http_head_reset(&head_);
  EXPECT_EQ(head_.buffer, nullptr);
  EXPECT_EQ(head_.cookie, nullptr);
  // These three flags return to 1, not 0, so a reset head differs from a zeroed one. TearDown then
  // resets the head a second time, which has to work without a buffer.
  EXPECT_EQ(head_.keep_alive, 1u);
  EXPECT_EQ(head_.accepts_ranges, 1u);
  EXPECT_EQ(head_.not_html, 1u);
}

}  // namespace
