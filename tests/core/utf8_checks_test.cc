// The client repairs server text by the platform's UTF-8 check and then
// hands it to the bridge, which keeps a check of its own: a sequence one
// takes and the other refuses would leave text neither repaired nor
// written. The two agree on every sequence of one to three bytes, and on
// every four-byte sequence over the bytes at the edges of UTF-8's byte
// classes (which byte of a class stands there decides nothing more).
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "json_bridge/json_writer.h"
#include "platform/os_codepage.h"

namespace {

// The first and last byte of each class a UTF-8 check tells apart: ASCII,
// the continuation ranges that follow E0, ED, F0 and F4, the bytes that
// start nothing, the lead bytes by the ranges their second byte takes.
const unsigned char kEdges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    out += ' ';
  }
  return out;
}

// Counts the well-formed sequences; false at the first disagreement.
struct Agreement {
  bool Check(const unsigned char* bytes, size_t n) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const bool platform = os_is_utf8(text, n);
    if (platform) ++well_formed;
    if (platform == IsBridgeUtf8(text, n)) return true;
    ADD_FAILURE() << Hex(bytes, n) << (platform ? "platform takes it, the bridge refuses it"
                                                : "the bridge takes it, the platform refuses it");
    return false;
  }
  size_t well_formed = 0;
};

TEST(Utf8Checks, TheBridgeAndThePlatformAgree) {
  Agreement agree;
  unsigned char b[4];
  for (unsigned n = 1; n <= 3; ++n) {
    for (uint32_t v = 0; v < (1u << (8 * n)); ++v) {
      for (unsigned i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
      if (!agree.Check(b, n)) return;
    }
  }
  // As many as there are strings of scalar values in shortest form: 128
  // one-byte, 1920 two-byte and 61440 three-byte characters (no
  // surrogates) give 128, 128 * 128 + 1920 and 128^3 + 2 * 128 * 1920 +
  // 61440 strings of one, two and three bytes.
  EXPECT_EQ(agree.well_formed, 128u + 18304u + 2650112u);
  for (unsigned char b0 : kEdges) {
    for (unsigned char b1 : kEdges) {
      for (unsigned char b2 : kEdges) {
        for (unsigned char b3 : kEdges) {
          b[0] = b0, b[1] = b1, b[2] = b2, b[3] = b3;
          if (!agree.Check(b, 4)) return;
        }
      }
    }
  }
}

}  // namespace
