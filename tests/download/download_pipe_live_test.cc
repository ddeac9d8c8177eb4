// The download pipe on the real network thread against both test servers:
// whole files into a folder through the file owner, ranges, redirects and
// cookies, path forms, chunks, statuses, broken heads and connections.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>

#include <string>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/mini_http.h"
#include "net/name_lookup.h"
#include "pipe_test_util.h"
#include "test_servers.h"

namespace {

// The network layer per test, with a fresh folder.
class PipeLiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net_init(), 0); }
  // Pipes are counted while the layer is still up, so a test must have waited for its pipes to go
  // before it ends.
  void TearDown() override {
    EXPECT_EQ(LivePipes(), 0u);
    EXPECT_EQ(net_uninit(), 0);
  }
  // The test framework builds a new fixture object for each test, which gives each one its own
  // folder.
  TempFolder folder_;
};

// One server serves the whole suite, since starting it for each test would be slow; its state is
// therefore static. Tests must leave the served files as they are.
class NginxPipeTest : public PipeLiveTest {
 protected:
  // The files are in place before the server starts. A failed start is only noted in started_ and
  // error_, for SetUp to act on.
  static void SetUpTestSuite() {
    nginx_ = new NginxServer;
    nginx_->WriteFile("f1000000.bin", TestFileBody(1000000));
    nginx_->WriteFile("f1000.bin", TestFileBody(1000));
    nginx_->WriteFile("page.html", "<!DOCTYPE html>\n<html><body>not here</body></html>\n");
    // The name is held as UTF-8 bytes; EscapedGbkPathFoundAsUtf8 asks for it in another encoding.
    nginx_->WriteFile("\xE4\xB8\xAD\xE6\x96\x87.bin", TestFileBody(3000));
    started_ = nginx_->Start(&error_);
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    // Evaluated for each test, before the network layer is started, with the outcome and error
    // text that the suite setup noted.
    ZL_REQUIRE_SERVER(NginxInstalled(), started_, error_);
    PipeLiveTest::SetUp();
  }
  // The path must begin with a slash, as it follows the port directly. The port is asked from the
  // running server.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(nginx_->port()) + path;
  }
  static NginxServer* nginx_;
  static bool started_;
  static std::string error_;
};
NginxServer* NginxPipeTest::nginx_ = nullptr;
bool NginxPipeTest::started_ = false;
std::string NginxPipeTest::error_;

TEST_F(NginxPipeTest, WholeFileIdenticalWithEveryCap) {
  // The file has 1000000 / 65536, rounded up, = 16 blocks. A cap of 1 therefore means 16
  // deliveries and a cap of 4 means four.
  for (uint32_t cap : {1u, 4u}) {
    SCOPED_TRACE(cap);
    ScopedCap scoped(cap);
    // A folder for each round, because a finished download does not replace a file that is already
    // there.
    TempFolder folder;
    Download d = RunDownload(Url("/f1000000.bin"), folder.path());
    ASSERT_EQ(d.code, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of content.
    EXPECT_TRUE(ReadWholeFile(folder.path() + "/f1000000.bin") == TestFileBody(1000000));
    EXPECT_EQ(FolderNames(folder.path()), std::set<std::string>{"f1000000.bin"});
    // Every delivery but the last fills the cap.
    std::vector<FileOwnerEvent> deliveries = d.owner->deliveries();
    ASSERT_FALSE(deliveries.empty());
    // Adding 1 to i, rather than subtracting 1 from the unsigned size, keeps the bound from
    // wrapping around.
    for (size_t i = 0; i + 1 < deliveries.size(); ++i) EXPECT_EQ(deliveries[i].span.count, cap);
  }
}

// A block is 65536 bytes. Run {1, 2} covers bytes 65536 to 3 * 65536 - 1 = 196607. Run {15, 1}
// starts at 983040 and reaches the end of the file, so its request leaves the end open. The last
// number in the log text is the request's place on its connection.
TEST_F(NginxPipeTest, RunsAskTheirRangeAndEndTheirConnection) {
  const std::string file = TestFileBody(1000000);
  struct Case {
    BlockSpan run;
    const char* log;
  };
  // Each run ends short of the request's end or the file's, so its
  // connection ends with it: every request is the first on its connection.
  const Case cases[] = {
      {{1, 2}, "bytes=65536-196607 - 1"},
      {{15, 1}, "bytes=983040- - 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    FileOwnerOptions options;
    options.to_memory = true;
    // The size must be known for the run's end to be worked out: without it, block 15 could not be
    // told to be the last.
    options.known_size = 1000000;
    options.run = c.run;
    Download d = RunDownload(Url("/f1000000.bin"), folder_.path(), options);
    ASSERT_EQ(d.code, 0);
    uint64_t first = c.run.first * 65536ull;
    // The last block is cut at the file size: {15, 1} gives 1000000 - 983040 = 16960 bytes, while
    // {1, 2} gives the full 131072.
    uint64_t length = range_span_bytes(&c.run, 1000000);
    // The memory is laid out by file offset, so the run's data begins at first and not at 0.
    // Nothing may follow the run, as the rest of the memory is compared.
    EXPECT_TRUE(d.owner->memory().substr(first) == file.substr(first, length));
    // Waits, because the server may write its log line a little after the client has its data.
    EXPECT_TRUE(nginx_->WaitForLog(c.log)) << nginx_->AccessLog();
  }
}

TEST_F(NginxPipeTest, RedirectCookieReachesTheTarget) {
  FileOwnerOptions options;
  options.to_memory = true;
  Download d = RunDownload(Url("/redirect-cookie"), folder_.path(), options);
  ASSERT_EQ(d.code, 0);
  EXPECT_TRUE(d.owner->memory() == TestFileBody(1000));
  // The log text reads as no range, the cookie n=1, and the first request on its connection. The
  // cookie set by the redirecting answer was thus sent along to the target.
  EXPECT_TRUE(nginx_->WaitForLog("- n=1 1")) << nginx_->AccessLog();
}

TEST_F(NginxPipeTest, StatusesEndInTheirCodes) {
  struct Case {
    const char* path;
    BlockSpan run;
    int code;
  };
  // The run {100, 1} starts at byte 6553600, past the end of the 1000000-byte file, hence the 416.
  // The two page cases get the same content; only the .exe name in the query makes the first one
  // an error.
  const Case cases[] = {
      {"/f1000000.bin", {100, 1}, DL_ERR_RANGE_REFUSED},  // 416
      {"/missing.bin", {0, 0}, DL_ERR_NOT_FOUND},          // 404 on an ASCII path
      // A page where a file with a known extension is expected.
      {"/page.html?f=a.exe", {0, 0}, DL_ERR_WRONG_CONTENT},
      {"/page.html", {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileOwnerOptions options;
    options.to_memory = true;
    options.run = c.run;
    Download d = RunDownload(Url(c.path), folder_.path(), options);
    EXPECT_EQ(d.code, c.code);
  }
}

TEST_F(NginxPipeTest, EscapedGbkPathFoundAsUtf8) {
  Download d = RunDownload(Url("/%D6%D0%CE%C4.bin"), folder_.path());
  ASSERT_EQ(d.code, 0);
  // Shows that the pipe did not stay with the path as given but went on to another form of it,
  // since the server holds only the UTF-8 name.
  EXPECT_EQ(d.owner->resource()->url.form_in_use, 3u);
  // The local name keeps the escaped text of the address, whichever form the server accepted.
  EXPECT_TRUE(ReadWholeFile(folder_.path() + "/%D6%D0%CE%C4.bin") == TestFileBody(3000));
}

TEST_F(NginxPipeTest, EchoChunks) {
  FileOwnerOptions options;
  options.to_memory = true;
  Download d = RunDownload(Url("/echo-chunks"), folder_.path(), options);
  ASSERT_EQ(d.code, 0);
  // The body must come out joined, without chunk size lines.
  EXPECT_EQ(d.owner->memory(), "helloworld");
}

// Uses a scripted peer that can send malformed heads, cut bodies and chosen chunk sizes. As with
// the other server, one instance lives for the suite and a failed start is noted for SetUp.
class PeerPipeTest : public PipeLiveTest {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HttpPeer;
    started_ = peer_->Start(&error_);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ZL_REQUIRE_SERVER(!PeerPython().empty(), started_, error_);
    PipeLiveTest::SetUp();
  }
  // The host can be replaced so that tests with a resolver can reach the same peer by name.
  std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(peer_->port()) + path;
  }
  static HttpPeer* peer_;
  static bool started_;
  static std::string error_;
};
HttpPeer* PeerPipeTest::peer_ = nullptr;
bool PeerPipeTest::started_ = false;
std::string PeerPipeTest::error_;

TEST_F(PeerPipeTest, BadHeadsEndInTheirCodes) {
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {
      {"oversized", DL_ERR_PIPE_INTERNAL},  {"nostatus", DL_ERR_PEER_CLOSED},
      {"junk", DL_ERR_BAD_STATUS_LINE},     {"zerostatus", DL_ERR_STATUS_ZERO},
      {"neglength", DL_ERR_BAD_HEADER_LINE}, {"hugelength", DL_ERR_BAD_HEADER_LINE},
      {"twolengths", DL_ERR_BAD_HEADER_LINE}, {"longchunk", DL_ERR_BAD_CHUNK},
      {"nodigitchunk", DL_ERR_BAD_CHUNK},   {"wrongstart", DL_ERR_RANGE_MISFIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Download d = RunDownload(Url(std::string("/bad/") + c.name), folder.path());
    EXPECT_EQ(d.code, c.code);
    // Neither a finished file nor a ".part" may stay, even in the cases where the head was fine
    // and a chunk was bad.
    EXPECT_TRUE(FolderNames(folder.path()).empty());
  }
}

TEST_F(PeerPipeTest, ServerFileNameStaysInTheFolder) {
  Download d = RunDownload(Url("/bad/dotdot"), folder_.path());
  ASSERT_EQ(d.code, 0);
  // The whole folder is compared, so the name from the server must have been reduced to its last
  // part, "x".
  EXPECT_EQ(FolderNames(folder_.path()), std::set<std::string>{"x"});
  EXPECT_EQ(ReadWholeFile(folder_.path() + "/x"), "abc");
  // Never over an existing file: the second download stays a ".part".
  Download again = RunDownload(Url("/bad/dotdot"), folder_.path());
  // The system's error number is handed on as the result unchanged.
  EXPECT_EQ(again.code, EEXIST);
  EXPECT_EQ(FolderNames(folder_.path()), (std::set<std::string>{"x", "x.part"}));
}

TEST_F(PeerPipeTest, RefusedTargetsAndMisplacedData) {
  struct Case {
    std::string url;
    BlockSpan run;
    int code;
  };
  std::string port = std::to_string(peer_->port());
  const Case cases[] = {
      // Only plain HTTP is connected.
      {"https://127.0.0.1:" + port + "/f100.bin", {0, 0}, DL_ERR_NO_TARGET_URL},
      {"ftp://127.0.0.1:" + port + "/f100.bin", {0, 0}, DL_ERR_NO_TARGET_URL},
      // A whole file (200) where block 1 on was asked for would land at
      // the wrong offset.
      {Url("/http10/200000"), {1, 1}, DL_ERR_RANGE_MISFIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FileOwnerOptions options;
    options.to_memory = true;
    options.run = c.run;
    Download d = RunDownload(c.url, folder_.path(), options);
    EXPECT_EQ(d.code, c.code);
    // The error has to come before any data reaches the owner. For the misplaced 200 answer this
    // matters most: its first byte belongs to offset 0, but the run begins at 65536.
    EXPECT_TRUE(d.owner->deliveries().empty());
  }
}

TEST_F(PeerPipeTest, BodiesByLengthChunksAndClose) {
  // With one block for each delivery, bodies cross many block ends, which is where the chunk cases
  // are hard.
  ScopedCap cap(1);
  struct Case {
    const char* path;
    int code;
    const char* left;  // the one name left in the folder
  };
  // In the slow case, 65535 leaves one byte in the first block, so the chunk of 3 splits into 1
  // and 2. The next chunks bring the second block to 2 + 3 + 65530 = 65535, and the chunk of 7
  // splits again. In the 131072 case, 65534 + 1 + 1 ends exactly on a block end, as does the last
  // chunk. The truncated body keeps its ".part" file.
  const Case cases[] = {
      {"/f200000.bin", 0, "f200000.bin"},
      {"/f200000.bin?close=1", 0, "f200000.bin"},
      {"/f200000.bin?chunks=1000,70000,5", 0, "f200000.bin"},
      {"/f200000.bin?chunks=65536,65536", 0, "f200000.bin"},
      // Chunk data that arrives with a size line when the buffer has
      // room for part of it.
      {"/f200000.bin?chunks=65535,3,1,1,1,65530,7&slow=5", 0, "f200000.bin"},
      {"/f131072.bin?chunks=65534,1,1,65536", 0, "f131072.bin"},
      {"/http10/200000", 0, "200000"},
      {"/f200000.bin?truncate=100000", DL_ERR_PEER_CLOSED, "f200000.bin.part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TempFolder folder;
    Download d = RunDownload(Url(c.path), folder.path());
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(FolderNames(folder.path()), std::set<std::string>{c.left});
    if (c.code == 0) {
      // The expected size is taken from the path text, so a case with a third size needs a change
      // here.
      size_t size = strstr(c.path, "131072") != nullptr ? 131072 : 200000;
      EXPECT_TRUE(ReadWholeFile(folder.path() + "/" + c.left) == TestFileBody(size));
    }
  }
}

TEST_F(PeerPipeTest, RedirectsResolveAndTheLoopStops) {
  struct Case {
    const char* path;
    int code;
  };
  // The good cases all lead to the same 100-byte file. The loop has no such end, so the pipe must
  // give up by itself.
  const Case cases[] = {
      {"/redirect/relative", 0},  // /redirect/dir/f100.bin
      {"/redirect/port", 0},
      {"/redirect/cookie", 0},
      {"/redirect/loop", DL_ERR_BAD_REDIRECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileOwnerOptions options;
    options.to_memory = true;
    Download d = RunDownload(Url(c.path), folder_.path(), options);
    EXPECT_EQ(d.code, c.code);
    if (c.code == 0) {
      EXPECT_TRUE(d.owner->memory() == TestFileBody(100));
    }
  }
}

TEST_F(PeerPipeTest, ClosedPortRetriesUpToTheLimit) {
  // The peer's port with nothing listening once it is known: a port taken
  // and given back.
  uint16_t closed = 1;
  // A limit of 0 means a single attempt; a limit of 2 must be used up in full before the error is
  // reported.
  for (uint32_t limit : {0u, 2u}) {
    SCOPED_TRACE(limit);
    FileOwnerOptions options;
    options.retry_limit = limit;
    std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/f100.bin";
    Download d = RunDownload(url, folder_.path(), options);
    // The exact code is left open, since a failed connect can end in different system errors.
    EXPECT_NE(d.code, 0);
    EXPECT_NE(d.code, -100);
    EXPECT_EQ(d.owner->retries(), limit);
  }
}

TEST_F(PeerPipeTest, MiniHttpPostInTwoPieces) {
  // What the callback saw, in order; it is cleared before each round.
  struct Seen {
    std::vector<uintptr_t> operations;
    std::vector<uintptr_t> sent;
    uint32_t status = 0;
  };
  // Static because the callback is a lambda without captures and can reach only static data.
  static Seen seen;
  seen = Seen();
  static char second[] = "world";
  MiniHttp object = {};
  // The total of both pieces. Only the first 5 bytes are set in advance; the callback supplies the
  // other 5 when asked.
  object.body_length = 10;
  static char hello[] = "hello";
  object.first_piece = hello;
  object.first_piece_length = 5;
  object.user_value = 77;
  object.callback = [](HttpCallBackParam* param) {
    seen.operations.push_back(param->operation);
    if (param->operation == MINI_HTTP_GIVE_BODY) {
      *param->piece_out = second;
      *param->length_out = 5;
    } else if (param->operation == MINI_HTTP_BODY_SENT) {
      seen.sent.push_back(param->bytes_sent);
    } else if (param->operation == MINI_HTTP_HEAD) {
      seen.status = param->info->status;
    }
    return 0;
  };
  // The enabled round must post the body. The disabled round must fail without a callback and
  // without a request to the server.
  for (uint32_t enabled : {1u, 0u}) {
    SCOPED_TRACE(enabled);
    seen = Seen();
    // The object is used for both rounds, so its progress has to be set back.
    object.sent = 0;
    RunOnNet([&] {
      mini_http_enable(enabled);
      return mini_http_register(7, &object);
    });
    FileOwnerOptions options;
    options.to_memory = true;
    // Has to be the number the object was registered under, as the pipe finds it by that number.
    options.mini_http = 7;
    // Must agree with body_length, the sum of the two pieces.
    options.post_length = 10;
    Download d = RunDownload(Url("/echo"), folder_.path(), options);
    // Unregistered before the ASSERT below: an early return would otherwise leave a registered
    // pointer to an object on this test's stack.
    RunOnNet([&] {
      mini_http_enable(0);
      return mini_http_unregister(7);
    });
    if (enabled) {
      ASSERT_EQ(d.code, 0);
      EXPECT_EQ(d.owner->memory(), "helloworld");
      // In order: first piece sent, second piece asked for, second piece sent, head of the answer
      // received.
      EXPECT_EQ(seen.operations, (std::vector<uintptr_t>{2, 1, 2, 0}));
      // Each report gives the bytes of its own piece and not the running total, which would be 5
      // and 10.
      EXPECT_EQ(seen.sent, (std::vector<uintptr_t>{5, 5}));
      EXPECT_EQ(seen.status, 200u);
    } else {
      EXPECT_EQ(d.code, -1);
      EXPECT_TRUE(seen.operations.empty());
    }
  }
  std::string log = peer_->Log();
  size_t first = log.find("POST /echo");
  ASSERT_NE(first, std::string::npos) << log;
  // The search starts one character after the first match, so it finds only a second request.
  EXPECT_EQ(log.find("POST /echo", first + 1), std::string::npos) << "one POST only: " << log;
}

TEST_F(PeerPipeTest, StatusesEndInTheirCodes) {
  const struct {
    uint32_t status;
    int code;
  } cases[] = {
      {200, DL_ERR_WRONG_CONTENT},  // Content-Length 0
      {206, DL_ERR_WRONG_CONTENT},  // Content-Length 0, before its missing Content-Range counts
      {202, 202},
      {303, DL_ERR_BAD_REDIRECT},  // a redirect without Location
      {304, DL_ERR_NOT_MODIFIED},
      {307, DL_ERR_BAD_REDIRECT},
      {308, 308},
      {400, DL_ERR_NOT_FOUND},
      {403, DL_ERR_FORBIDDEN},
      {404, DL_ERR_NOT_FOUND},
      {407, DL_ERR_PROXY_AUTH},
      {416, DL_ERR_RANGE_REFUSED},
      {500, 500},
      {502, DL_ERR_SERVER_UNAVAILABLE},
      {503, DL_ERR_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Download d = RunDownload(Url("/status/" + std::to_string(c.status)), folder_.path());
    EXPECT_EQ(d.code, c.code);
    // The folder can serve all cases because each one must leave it empty.
    EXPECT_TRUE(FolderNames(folder_.path()).empty());
  }
}

// How the pipe treats its owner: blocks of a final buffer, first blocks by
// owner kind, refused and short buffers, a size the owner wants to see again.
TEST_F(PeerPipeTest, OwnerRules) {
  // Besides 0 and real codes, the table uses -3 for a download that ends when the owner drops a
  // block, and -100 for one that gives no result at all.
  struct Case {
    const char* name;
    std::string path;
    FileOwnerOptions options;
    int code;
    uint32_t size;              // of the file, checked when code is 0
    std::vector<BlockSpan> spans;  // every delivery, when given
  };
  // Starts from options that collect into memory, so a case states only what is special about it.
  auto with = [](std::function<void(FileOwnerOptions*)> set) {
    FileOwnerOptions options;
    options.to_memory = true;
    set(&options);
    return options;
  };
  // The file is known to be 1000 bytes, so its only block is far short of 65536. That isolates the
  // one question of whether this owner kind accepts a short first block. The kind is captured by
  // value.
  auto small_owner = [&](uint32_t kind) {
    return with([kind](FileOwnerOptions* o) {
      o->kind = kind;
      o->size_check = 0;
      o->known_size = 1000;
      o->close_on_drop = true;
    });
  };
  // A grant counts in whole blocks. 65536 + 100 bytes hold one, so 300000 bytes arrive as five
  // single blocks; 1000 bytes hold none. A case without spans has its content checked but not the
  // way it was split.
  const Case cases[] = {
      {"131072 bytes are 2 blocks", "/f131072.bin?close=1", with([](FileOwnerOptions*) {}), 0,
       131072, {{0, 2}}},
      {"131073 bytes are 3 blocks", "/f131073.bin?close=1", with([](FileOwnerOptions*) {}), 0,
       131073, {{0, 3}}},
      {"kind 0 drops a short first block", "/f1000.bin", small_owner(0), -3, 0, {}},
      {"kind 1 too", "/f1000.bin", small_owner(1), -3, 0, {}},
      {"kind 4 too", "/f1000.bin", small_owner(4), -3, 0, {}},
      {"kind 2 takes it", "/f1000.bin", small_owner(2), 0, 1000, {{0, 1}}},
      {"refused buffers, fast", "/f100000.bin",
       with([](FileOwnerOptions* o) { o->refuse_buffers = 2, o->speed = 100001; }), 0, 100000, {}},
      {"refused buffers, slow", "/f100000.bin",
       with([](FileOwnerOptions* o) { o->refuse_buffers = 2, o->speed = 20000; }), 0, 100000, {}},
      {"short grants", "/f300000.bin",
       with([](FileOwnerOptions* o) { o->grant_limit = 65536 + 100; }), 0, 300000,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"a grant below a block counts as none", "/f100000.bin",
       with([](FileOwnerOptions* o) { o->grant_limit = 1000, o->close_on_drop = false; }), -100, 0,
       {}},
      {"the owner checks the size again", "/f300000.bin",
       with([](FileOwnerOptions* o) { o->rechecks = 2; }), 0, 300000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Driven by hand because the owner must be examined and stopped while its download is still
    // unfinished.
    if (c.code == -100) {
      // The owner never grants a usable buffer: the pipe keeps asking.
      FileOwner owner(Url(c.path), folder_.path(), c.options);
      ASSERT_EQ(RunOnNet([&] { return owner.Start(); }), 0);
      int code = 0;
      // No result within 700 ms is the expected outcome, so this wait always takes its full time
      // when the test passes.
      EXPECT_FALSE(owner.WaitResult(&code, 700));
      EXPECT_TRUE(owner.Stop(kNetDeadlineMs));
      // Several calls show that the pipe asks again after a useless grant instead of waiting for
      // ever.
      EXPECT_GE(owner.get_buffer_calls(), 3u);
      EXPECT_TRUE(owner.deliveries().empty());
      // The pipe may go a little later than the owner stops, and TearDown demands that none is
      // left.
      EXPECT_TRUE(WaitForNoPipes());
      continue;
    }
    Download d = RunDownload(Url(c.path), folder_.path(), c.options);
    EXPECT_EQ(d.code, c.code);
    if (c.code == -3) {
      EXPECT_GE(d.owner->drops(), 1u);
    }
    if (c.code != 0) continue;
    EXPECT_TRUE(d.owner->memory() == TestFileBody(c.size));
    if (c.options.refuse_buffers != 0) {
      // Two refusals and at least one grant make three calls or more.
      EXPECT_GE(d.owner->get_buffer_calls(), 3u);
    }
    if (c.options.rechecks != 0) {
      // The first report plus the two rechecks the owner asked for.
      EXPECT_EQ(d.owner->reports(), 3u);
    }
    if (c.spans.empty()) continue;
    std::vector<FileOwnerEvent> got = d.owner->deliveries();
    // Has to end the test on a mismatch, as the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.spans.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].span.first, c.spans[i].first) << i;
      EXPECT_EQ(got[i].span.count, c.spans[i].count) << i;
    }
  }
}

TEST_F(PeerPipeTest, ConnectionTheServerClosesIsNotKept) {
  // Both bodies end with their last chunk; only one answer keeps the
  // connection.
  const struct {
    const char* path;
    int kept;
  } cases[] = {{"/f1000.bin?chunks=500", 1}, {"/f1000.bin?chunks=500&close=1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileOwnerOptions options;
    options.to_memory = true;
    FileOwner owner(Url(c.path), folder_.path(), options);
    ASSERT_EQ(RunOnNet([&] { return owner.Start(); }), 0);
    int code = -1;
    ASSERT_TRUE(owner.WaitResult(&code, kNetDeadlineMs));
    EXPECT_EQ(code, 0);
    // The pipe belongs to the network thread, so its state is read there, and before Stop, while
    // the pipe still exists.
    EXPECT_EQ(RunOnNet([&] { return owner.pipe()->connected ? 1 : 0; }), c.kept);
    EXPECT_TRUE(owner.Stop(kNetDeadlineMs));
    EXPECT_TRUE(WaitForNoPipes());
  }
}

TEST_F(PeerPipeTest, ReusedConnectionClosedByTheServerIsOpenedAgain) {
  // A chunked body of unknown length ends the run and keeps the connection;
  // the server then closes it, as an idle time-out does.
  FileOwnerOptions options;
  options.to_memory = true;
  FileOwner owner(Url("/f70000.bin?chunks=1000&drop=1"), folder_.path(), options);
  ASSERT_EQ(RunOnNet([&] { return owner.Start(); }), 0);
  int code = -1;
  ASSERT_TRUE(owner.WaitResult(&code, kNetDeadlineMs));
  ASSERT_EQ(code, 0);
  EXPECT_EQ(RunOnNet([&] { return owner.pipe()->connected ? 1 : 0; }), 1);
  // The next run goes out on that connection, finds it closed before any
  // answer, and goes out once more on a new one.
  BlockSpan run = {1, 1};
  // Starts the run directly on the existing pipe, which keeps the connection of the first download
  // in use.
  ASSERT_EQ(RunOnNet([&] { return pipe_request_range(owner.pipe(), &run); }), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNetDeadlineMs);
  // The first download was the first delivery, so the second one marks the run's arrival. The
  // deadline keeps a lost run from hanging the test.
  while (owner.deliveries().size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<FileOwnerEvent> got = owner.deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].span.first, 1u);
  // Block 1 is the file's last and holds 4464 bytes.
  EXPECT_EQ(got[1].length, 70000u - 65536u);
  EXPECT_TRUE(owner.Stop(kNetDeadlineMs));
  EXPECT_TRUE(WaitForNoPipes());
  // The run wrote block 1 again at its own offset, so the content must still be the whole file.
  EXPECT_TRUE(owner.memory() == TestFileBody(70000));
  std::string log = peer_->Log();
  size_t seen = 0;
  const std::string path = "/f70000.bin?chunks=1000&drop=1";
  // Moving on by one character after each match counts every occurrence in the log.
  for (size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) ++seen;
  // The server read two requests: the whole file, and the run once; the
  // run's first sending went to the connection it had closed.
  EXPECT_EQ(seen, 2u) << log;
}

// Names go through the lookup thread; the cookie of one host goes to no
// other.
class PeerNamePipeTest : public PeerPipeTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp starts the network layer, so no lookup can run without it. Only
    // the two test names resolve, both to the loopback address in network byte order; any other
    // name fails.
    name_lookup_set_resolver([](const char* host, uint32_t* address) {
      if (strcmp(host, "peer.test") != 0 && strcmp(host, "other.test") != 0) return -1;
      *address = htonl(0x7F000001);
      return 0;
    });
    PeerPipeTest::SetUp();
  }
  void TearDown() override {
    PeerPipeTest::TearDown();
    // Taken out only after the layer has stopped, so that a lookup still under way does not see
    // the change.
    name_lookup_set_resolver(nullptr);
  }
};

TEST_F(PeerNamePipeTest, CookieStaysWithItsHost) {
  FileOwnerOptions options;
  options.to_memory = true;
  Download d = RunDownload(Url("/redirect/host?to=other.test", "peer.test"), folder_.path(), options);
  ASSERT_EQ(d.code, 0);
  EXPECT_TRUE(d.owner->memory() == TestFileBody(100));
  std::string log = peer_->Log();
  // The peer's other port in the log line picks out the redirected request, not the first one.
  size_t target = log.find("> " + std::to_string(peer_->other_port()) + " GET /f100.bin");
  ASSERT_NE(target, std::string::npos) << log;
  // Cuts out this request alone, up to the blank line that ends its head, so that a cookie in
  // another request cannot be mistaken for one here.
  std::string request = log.substr(target, log.find("\n\n", target) - target);
  EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
  // Confirms that the text examined is the request to the second host; without this, a missing
  // cookie would prove little.
  EXPECT_NE(request.find("Host: other.test"), std::string::npos) << request;
}

}  // namespace
