/*
 * Drives the frame receiver without a socket, over streams cut into reads in chosen ways. Feed
 * plays the transport: it calls frame_rx_step until the step asks for bytes, copies some in,
 * raises held and steps again. Whatever comes out is written to a log string, so a test can
 * compare the order of events, the error and the final buffer state at once. Frame and HeaderOnly
 * make the streams, and Cut and Bytewise split them.
 */
#include "net/frame_receiver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/frame_cipher.h"
#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

std::string Frame(uint32_t seq, uint16_t type, const std::string& body, uint32_t flags = kFrameFlagEncrypted) {
  FrameHeader header;
  frame_header_init_request(&header, 10001, 42, seq);
  // Set before the build, since the body key is derived from the header bytes and a later change
  // would make the body undecryptable.
  header.msg_type = type;
  uint8_t* frame = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(frame_build_data(&header, flags, reinterpret_cast<const uint8_t*>(body.data()),
                             static_cast<uint32_t>(body.size()), &frame, &length),
            0);
  std::string out(reinterpret_cast<char*>(frame), length);
  sd_free(frame);
  return out;
}

// A header alone, announcing `body_len` bytes.
std::string HeaderOnly(uint32_t body_len) {
  FrameHeader header;
  frame_header_init_request(&header, 1, 1, 1);
  // Set by hand, as no body is built: the header can then announce bytes that never come or a size
  // no frame may have.
  header.body_len = body_len;
  uint8_t bytes[64];
  frame_header_write(&header, bytes, sizeof(bytes));
  return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
}

struct Outcome {
  std::string log;  // "K" per keep-alive, "F<seq>[p]:<body>" per frame, "D" per drop
  // Stays 0 when the reads simply run out while the receiver is waiting for more.
  int error = 0;
  uint32_t held = 0;
  uint32_t capacity = 0;
};

// Hands the receiver `reads` one after the other, each read also bounded by
// what the step asked for, until every byte is in or a step fails.
Outcome Feed(const std::vector<std::string>& reads, uint32_t flags = kFrameFlagEncrypted) {
  Outcome out;
  FrameReceiver rx;
  frame_rx_init(&rx);
  size_t read = 0, pos = 0;
  for (;;) {
    FrameStep step;
    // Stepped again after each keep-alive or frame before new bytes go in, because one read can
    // hold several items.
    int rc = frame_rx_step(&rx, flags, &step);
    if (rc != 0) {
      out.error = rc;
      break;
    }
    if (step.kind == FRAME_STEP_KEEPALIVE) {
      out.log += "K ";
      continue;
    }
    if (step.kind == FRAME_STEP_FRAME) {
      out.log += "F" + std::to_string(step.header.seq_id) + (step.is_push ? "p" : "") + ":" +
                 std::string(reinterpret_cast<char*>(step.body), step.body_length) + " ";
      // The body belongs to the caller once the step hands it over.
      sd_free(step.body);
      continue;
    }
    // A drop is no step kind of its own: it is a mark on a step that asks for more bytes, so
    // control goes on to the read below.
    if (step.dropped) out.log += "D ";
    while (read < reads.size() && pos == reads[read].size()) ++read, pos = 0;
    if (read == reads.size()) break;
    size_t n = reads[read].size() - pos;
    // An exact step names how many bytes it still lacks and gets no more than that; any other read
    // is bound by the free room.
    size_t limit = step.kind == FRAME_STEP_READ_EXACT ? step.missing : frame_rx_room(&rx);
    if (n > limit) n = limit;
    memcpy(frame_rx_end(&rx), reads[read].data() + pos, n);
    // The copy goes straight into the receiver's buffer, so held must grow by the same n or the
    // next step would not count the new bytes.
    rx.held += static_cast<uint32_t>(n);
    pos += n;
  }
  // Read before the release, while the buffer's state is still the receiver's own.
  out.held = rx.held;
  out.capacity = rx.capacity;
  frame_rx_release(&rx);
  return out;
}

// Offsets count from the start of the stream and must ascend; n of them give n + 1 pieces. Cutting
// "abcdef" at 2 and 5 gives "ab", "cde" and "f".
std::vector<std::string> Cut(const std::string& stream, std::vector<size_t> at) {
  std::vector<std::string> reads;
  size_t from = 0;
  for (size_t to : at) {
    reads.push_back(stream.substr(from, to - from));
    from = to;
  }
  reads.push_back(stream.substr(from));
  return reads;
}

std::vector<std::string> Bytewise(const std::string& stream) {
  std::vector<std::string> reads;
  for (char c : stream) reads.push_back(std::string(1, c));
  return reads;
}

TEST(FrameReceiverTest, SameFramesWhateverTheChunks) {
  const std::string a = Frame(1, 77, "first answer");
  const std::string push = Frame(2, 78, "a pushed notice, longer than one block");
  const std::string c = Frame(3, 0, std::string(300, 'c'));
  const std::string stream = "SOOG" + a + push + "SOOG" + c;
  const std::string expected = "K F1:first answer F2p:a pushed notice, longer than one block K F3:" +
                               std::string(300, 'c') + " ";
  // The 4 in each offset steps over the leading "SOOG". Frame a is 80 bytes, 64 of header and 12
  // padded to 16, so "header split" cuts at 34, 67, 68 and 85: inside the header, one byte before
  // its end, at its end, and one byte into the pushed frame.
  const struct {
    const char* name;
    std::vector<std::string> reads;
  } kPatterns[] = {
      {"whole", {stream}},
      {"byte by byte", Bytewise(stream)},
      {"keep-alive and half a frame", Cut(stream, {4 + a.size() / 2})},
      {"header split", Cut(stream, {4 + 30, 4 + 63, 4 + 64, 4 + a.size() + 1})},
      {"three frames, then the rest", Cut(stream, {4 + a.size() + push.size() + 4 + c.size() - 1})},
  };
  for (const auto& p : kPatterns) {
    SCOPED_TRACE(p.name);
    Outcome out = Feed(p.reads);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.log, expected);
    EXPECT_EQ(out.held, 0u);
  }
}

TEST(FrameReceiverTest, StrayBytesAndBadMagic) {
  const std::string frame = Frame(9, 77, "after");
  // Unknown bytes are dropped while fewer than 64 are held; from a full header's worth on, a wrong
  // magic is an error. "HELLO" glued to an 80-byte frame makes 85 bytes and fails, since the
  // receiver does not search ahead for a magic.
  const struct {
    const char* name;
    std::vector<std::string> reads;
    const char* log;
    int error;
  } kCases[] = {
      {"short junk alone is dropped", {"HELLO", frame}, "D F9:after ", 0},
      {"63 junk bytes are dropped", {std::string(63, 'j'), frame}, "D F9:after ", 0},
      {"64 junk bytes fail", {std::string(64, 'j')}, "", ERR_BAD_FRAME},
      {"junk glued to a frame fails", {"HELLO" + frame}, "", ERR_BAD_FRAME},
      {"keep-alive then junk", {"SOOGjunk", frame}, "K D F9:after ", 0},
      // Fewer than four bytes wait for more, and then belong to what follows.
      {"keep-alive, stray bytes, frame", {"SOOGxx", frame}, "K ", ERR_BAD_FRAME},
      {"a partial magic waits", {"SOO", "G", frame}, "K F9:after ", 0},
      {"a frame's start waits", {frame.substr(0, 40), frame.substr(40)}, "F9:after ", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome out = Feed(c.reads);
    EXPECT_EQ(out.log, c.log);
    EXPECT_EQ(out.error, c.error);
  }
}

TEST(FrameReceiverTest, SizeLimitIsExactlyOneMebibyte) {
  // 1,048,511 plain bytes encrypt to 1,048,512: with the header, exactly 1 MiB.
  const std::string body(kFrameMaxSize - kFrameHeaderSize - 1, 'm');
  const std::string big = Frame(5, 77, body);
  ASSERT_EQ(big.size(), kFrameMaxSize);
  // The same bytes arrive as two reads split at the frame's end, then cut at 100 and 5000, both
  // inside the body.
  for (const auto& reads : {std::vector<std::string>{big, "SOOG"}, Cut(big + "SOOG", {100, 5000})}) {
    Outcome out = Feed(reads);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.log, "F5:" + body + " K ");
    EXPECT_EQ(out.capacity, kFrameRxInitialCapacity);  // back to 1024 once nothing is held
  }
  const uint32_t limit_body = kFrameMaxSize - kFrameHeaderSize;
  // These three are refused on the header alone, before any body byte arrives.
  EXPECT_EQ(Feed({HeaderOnly(limit_body + 16)}).error, ERR_BAD_FRAME);
  EXPECT_EQ(Feed({HeaderOnly(limit_body + 1)}).error, ERR_BAD_FRAME);
  // Added in 32 bits, 64 + 0xFFFFFFFF would wrap to 63 and look small, so the limit has to hold
  // for this value too.
  EXPECT_EQ(Feed({HeaderOnly(0xFFFFFFFFu)}).error, ERR_BAD_FRAME);
  Outcome waiting = Feed({HeaderOnly(limit_body)});
  EXPECT_EQ(waiting.error, 0);
  EXPECT_EQ(waiting.capacity, kFrameMaxSize);  // grown to exactly the frame
}

TEST(FrameReceiverTest, BodiesThatDoNotDecryptToDataFail) {
  // An empty plaintext is a valid frame to build and its one pad block decrypts without error, yet
  // the receiver refuses it because no data is left.
  const struct {
    const char* name;
    std::string stream;
  } kCases[] = {
      {"empty plaintext", Frame(1, 77, "")},
      {"no body", HeaderOnly(0)},
      {"not whole blocks", HeaderOnly(17) + std::string(17, 'x')},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Feed({c.stream}).error, ERR_BAD_FRAME) << c.name;
  }
}

TEST(FrameReceiverTest, UnencryptedAndHttpWrapped) {
  const std::string plain = Frame(4, 78, "clear", 0);
  EXPECT_EQ(Feed({plain}, 0).log, "F4p:clear ");
  // The 99 matches neither item, as the wrapped frame is 64 + 16 = 80 bytes and the keep-alive 4.
  // Items are still found, so their ends do not come from this field.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n";
  const std::string wrapped = head + Frame(6, 77, "inside");
  EXPECT_EQ(Feed({wrapped + head + "SOOG"}, kFrameFlagHttp | kFrameFlagEncrypted).log, "F6:inside K ");
  // One byte per read makes the end of the HTTP head arrive in pieces as well.
  EXPECT_EQ(Feed(Bytewise(wrapped), kFrameFlagHttp | kFrameFlagEncrypted).log, "F6:inside ");
}

}  // namespace
