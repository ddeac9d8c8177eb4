// The pipe's rules on bare records, run on the network thread: refused
// runs, widening without range support, the wait for a buffer, and the
// decoder of chunked bodies.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/http_chunk.h"
#include "download/manager_callbacks.h"
#include "download/pipe_body.h"
#include "download/pipe_pool.h"
#include "download/pipe_ranges.h"
#include "download/pipe_request.h"
#include "tests/net/net_test_util.h"

namespace {

// A pipe from the pool with a resource, owned through the engine's default
// table (whose ranges are stored as they are), not connected.
class BarePipeTest : public NetLayerTest {
 protected:
  // The resource, owner and pipe are made on the network thread, where the tests also use them. A
  // failed pipe_create returns its own code before pipe_ is touched, so the assertion shows that
  // code.
  void SetUp() override {
    NetLayerTest::SetUp();
    ASSERT_EQ(RunOnNet([this] {
                res_init(&resource_);
                owner_.kind = 2;
                owner_.callbacks = dm_callback_table();
                int rc = pipe_create(&pipe_);
                if (rc != 0) return rc;
                pipe_->resource = &resource_;
                pipe_set_owner(pipe_, &owner_);
                return 0;
              }),
              0);
  }
  // The pipe is destroyed first because it still points at resource_; both must go before the base
  // class ends its own setup.
  void TearDown() override {
    RunOnNet([this] {
      pipe_destroy(pipe_);
      res_clear(&resource_);
      return 0;
    });
    NetLayerTest::TearDown();
  }
  // The run starts empty and the call's code is dropped, so a count of 0 means that no run was
  // stored.
  BlockSpan FirstRun() {
    BlockSpan run = {0, 0};
    RunOnNet([&] { return pipe_first_request_range(pipe_, &run); });
    return run;
  }
  DownloadResource resource_ = {};
  PipeOwner owner_ = {};
  DownloadPipe* pipe_ = nullptr;
};

TEST_F(BarePipeTest, RefusedRuns) {
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t closing;
    uint32_t state;
    BlockSpan run;
    int code;
  };
  const Case cases[] = {
      {"not a pipe", 7, 0, PIPE_IDLE, {0, 1}, DL_ERR_NOT_A_PIPE},
      {"closing", kPipeKind, 1, PIPE_IDLE, {0, 1}, DL_ERR_PIPE_CLOSING},
      {"empty run", kPipeKind, 0, PIPE_IDLE, {3, 0}, DL_ERR_EMPTY_RUN},
      {"failed", kPipeKind, 0, PIPE_FAILED, {0, 1}, DL_ERR_PIPE_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three fields are put back before the lambda returns, because FirstRun, the next case and
    // TearDown all use this same pipe.
    int rc = RunOnNet([&] {
      pipe_->kind = c.kind;
      pipe_->closing = c.closing;
      pipe_->state = c.state;
      int code = pipe_request_range(pipe_, &c.run);
      pipe_->kind = kPipeKind;
      pipe_->closing = 0;
      pipe_->state = PIPE_IDLE;
      return code;
    });
    EXPECT_EQ(rc, c.code);
    // A refusal must leave nothing stored, besides returning its code.
    EXPECT_EQ(FirstRun().count, 0u);
  }
}

TEST_F(BarePipeTest, WideningWithoutRangeSupport) {
  struct Case {
    BlockSpan run;
    uint32_t current_start;
    uint64_t request_end;
    BlockSpan want;
  };
  // Without ranges the wanted run grows backwards to where a response can begin, and its end stays
  // put. Blocks 10 to 14 end at 15: from block 4 that makes 15 - 4 = 11 blocks, from block 0 it
  // makes 15. One byte of request_end past the start of block 10 decides between the two. In the
  // last case 0xFFFFFFF0 + 0x20 does not fit 32 bits, so the count stops at 0xFFFFFFFF.
  const Case cases[] = {
      // The run continues the response under way...
      {{10, 5}, 4, range_block_offset(10) + 1, {4, 11}},
      // ...unless that response ends before it, or it starts before it.
      {{10, 5}, 4, range_block_offset(10), {0, 15}},
      {{2, 5}, 4, kPipeOpenEnd, {0, 7}},
      // The end saturates.
      {{0xFFFFFFF0u, 0x20}, 0, 0, {0, 0xFFFFFFFFu}},
  };
  // Nothing is cleared between cases. The third expects 7 blocks after the second stored 15, so it
  // would fail if the earlier run were merged into the new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.first);
    RunOnNet([&] {
      resource_.ranges_supported = 0;
      // Receiving: the run is stored for the next step, nothing is sent.
      pipe_->state = PIPE_CONNECTED;
      pipe_->sub_state = PIPE_SUB_RECEIVING;
      BlockSpan current = {c.current_start, 1};
      pipe_set_current_range(pipe_, &current);
      pipe_->request_end = c.request_end;
      return pipe_request_range(pipe_, &c.run);
    });
    BlockSpan run = FirstRun();
    EXPECT_EQ(run.first, c.want.first);
    EXPECT_EQ(run.count, c.want.count);
  }
}

TEST_F(BarePipeTest, WithoutOwnerNothingIsStored) {
  int rc = RunOnNet([&] {
    pipe_set_owner(pipe_, nullptr);
    pipe_->state = PIPE_CONNECTED;
    pipe_->sub_state = PIPE_SUB_RECEIVING;
    BlockSpan run = {1, 2};
    // The code of this call is not looked at; the proof is that the prepare step below finds no
    // run to request.
    pipe_request_range(pipe_, &run);
    uint64_t start = 0;
    uint64_t end = 0;
    return pipe_prepare_request_range(pipe_, &start, &end);
  });
  EXPECT_EQ(rc, DL_ERR_EMPTY_RUN);
}

TEST_F(BarePipeTest, RequestRangeOfAKnownFile) {
  struct Case {
    BlockSpan run;
    uint64_t start;
    uint64_t end;
    BlockSpan current;
  };
  // A file of 1000000 bytes has 16 blocks of 65536, and block 15 starts at 983040 and is only
  // partly filled. The end is exclusive: blocks 1 and 2 give 65536 to 196608. The cap of 4 blocks
  // cuts the current range but not the requested bytes, so ten blocks still ask for 655360.
  const Case cases[] = {
      {{1, 2}, 65536, 3 * 65536, {1, 2}},
      {{15, 1}, 983040, kPipeOpenEnd, {15, 1}},  // reaches the end: open-ended
      {{0, 0xFFFFFFFFu}, 0, kPipeOpenEnd, {0, 4}},
      {{0, 10}, 0, 10 * 65536, {0, 4}},  // cut to the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.first);
    // Both start at 1, so that an expected 0 proves the call wrote it.
    uint64_t start = 1;
    uint64_t end = 1;
    BlockSpan current = {};
    int rc = RunOnNet([&] {
      resource_.file_size = 1000000;
      // A run left from the case before would otherwise be prepared in place of this one, or
      // together with it.
      pipe_clear_request_ranges(pipe_);
      pipe_add_request_range(pipe_, &c.run);
      int code = pipe_prepare_request_range(pipe_, &start, &end);
      pipe_get_current_range(pipe_, &current);
      return code;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(current.first, c.current.first);
    EXPECT_EQ(current.count, c.current.count);
  }
  // At or past the end of the file.
  BlockSpan past = {16, 1};
  uint64_t start = 0;
  uint64_t end = 0;
  // Block 16 would start at byte 1048576, beyond the file size of 1000000 that the loop left in
  // the resource. Block 15 is the last one that can be asked for.
  EXPECT_EQ(RunOnNet([&] {
              pipe_clear_request_ranges(pipe_);
              pipe_add_request_range(pipe_, &past);
              return pipe_prepare_request_range(pipe_, &start, &end);
            }),
            DL_ERR_EMPTY_RUN);
}

// Each limit is tested on both sides and belongs to the slower group: 100000 still waits 100 ms,
// 100001 only 50. The function needs just the speed, so a zeroed record does without the pool and
// the network thread.
TEST(PipeWaitPeriod, BySpeed) {
  const struct {
    uint32_t speed;
    uint32_t ms;
  } cases[] = {{100001, 50}, {100000, 100}, {50001, 100}, {50000, 200},
               {20001, 200}, {20000, 300},  {0, 300}};
  DownloadPipe pipe = {};
  for (const auto& c : cases) {
    pipe.speed = c.speed;
    EXPECT_EQ(pipe_wait_period(&pipe), c.ms) << c.speed;
  }
}

// The chunk decoder on a bare record: a 16-byte receive buffer.
class ChunkParseTest : public ::testing::Test {
 protected:
  // A zeroed ChunkState stands at the start of a size line. The Cases test calls this again to
  // reset both records; the bytes of buffer_ may stay, since Taken reads no further than
  // buffer_bytes.
  void SetUp() override {
    memset(&pipe_, 0, sizeof(pipe_));
    memset(&chunk_, 0, sizeof(chunk_));
    pipe_.head_parsed = 1;
    pipe_.body.chunk = &chunk_;
    pipe_.body.buffer = buffer_;
    pipe_.body.wanted = sizeof(buffer_);
    pipe_.body.expected_body = 1000;
  }
  std::string Taken() const { return std::string(buffer_, pipe_.body.buffer_bytes); }
  int Parse(const std::string& data) {
    return http_chunk_parse(&pipe_, data.data(), static_cast<uint32_t>(data.size()));
  }
  DownloadPipe pipe_;
  ChunkState chunk_;
  char buffer_[16] = {};
};

TEST_F(ChunkParseTest, Cases) {
  struct Case {
    const char* name;
    std::string data;
    uint32_t wanted;
    int code;
    std::string taken;
    uint32_t state;
    std::string line;  // what waits in the line buffer
    uint32_t held;
  };
  // A chunk counts as done with its last data byte: "leading zeros" ends right after hello and is
  // already back at the size line. With room for 4, a chunk of 8 puts 4 bytes in the buffer and
  // holds 4, while a chunk of 13 leaves 9, which is too many. Leading zeros do not count as
  // significant digits but do count towards the line's length, so nine characters with a line end
  // pass and eleven without one fail.
  const Case cases[] = {
      {"one chunk and the last", "5\r\nhello\r\n0\r\n\r\n", 16, 0, "hello", CHUNK_LAST, "", 0},
      {"two chunks", "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n", 16, 0, "hello", CHUNK_LAST, "", 0},
      {"extension skipped", "5;x=1\r\nhello\r\n0\r\n\r\n", 16, 0, "hello", CHUNK_LAST, "", 0},
      {"upper-case digits", "A\r\n0123456789\r\n0\r\n", 16, 0, "0123456789", CHUNK_LAST, "", 0},
      {"leading zeros", "000000005\r\nhello", 16, 0, "hello", CHUNK_SIZE_LINE, "", 0},
      {"data cut", "5\r\nhel", 16, 0, "hel", CHUNK_DATA, "", 0},
      {"size line cut", "5\r\nhello\r\n1", 16, 0, "hello", CHUNK_SIZE_LINE, "1", 0},
      {"LF only", "5\nhello\n0\n", 16, 0, "hello", CHUNK_LAST, "", 0},
      {"held once the buffer is full", "8\r\nabcdefgh", 4, 0, "abcd", CHUNK_SIZE_LINE, "", 4},
      {"too much to hold", "d\r\nabcdefghijklm", 4, DL_ERR_WRONG_CONTENT, "abcd", CHUNK_DATA, "", 0},
      {"no digits", "zz\r\nhello", 16, DL_ERR_BAD_CHUNK, "", CHUNK_SIZE_LINE, "", 0},
      {"nine significant digits", "123456789\r\n", 16, DL_ERR_BAD_CHUNK, "", CHUNK_SIZE_LINE, "", 0},
      {"line too long", "00000000000000005\r\nhello", 16, DL_ERR_BAD_CHUNK, "", CHUNK_SIZE_LINE,
       "", 0},
      {"no line end within the limit", "00000000005", 16, DL_ERR_BAD_CHUNK, "", CHUNK_SIZE_LINE, "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's own setup covers only the first case; without this call, state and bytes would
    // carry over to the next.
    SetUp();
    pipe_.body.wanted = c.wanted;
    EXPECT_EQ(Parse(c.data), c.code);
    EXPECT_EQ(Taken(), c.taken);
    // For a failing case the last three columns are filler, as only the code and the bytes already
    // taken are checked.
    if (c.code != 0) continue;
    EXPECT_EQ(chunk_.state, c.state);
    EXPECT_EQ(std::string(chunk_.line, chunk_.line_length), c.line);
    EXPECT_EQ(chunk_.held, c.held);
  }
}

TEST_F(ChunkParseTest, WithoutStateOrData) {
  pipe_.body.chunk = nullptr;
  EXPECT_EQ(Parse("5\r\nhello"), DL_ERR_PIPE_INTERNAL);
  pipe_.body.chunk = &chunk_;
  // Null data is accepted as nothing to do, even with a length of 4.
  EXPECT_EQ(http_chunk_parse(&pipe_, nullptr, 4), 0);
}

}  // namespace
