// The input of result_frame_fuzz, one server result: which command it
// answers, how that command was asked for, and the response frame. The
// seed maker writes it, the fuzz bench reads it; any bytes read as one
// (what is missing reads as zero or empty).
//
//   byte     the command's row in the command table (modulo the row count)
//   byte     kind: the low two bits 0 (a frame of the fields below), 1 (the
//            rest is the frame's body as received) or 2 (a time-out); then
//            the flags below
//   4 bytes  code, little-endian, when kHasCode
//   text     call_param: a little-endian 16-bit length and its bytes
//   text     message, when kHasMessage and not raw
//   rest     the typed response as `data` (when kHasData), or the raw body
#ifndef ZELANI_TESTS_CORE_RESULT_FUZZ_INPUT_H_
#define ZELANI_TESTS_CORE_RESULT_FUZZ_INPUT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

struct ResultInput {
  enum Kind : uint8_t { kFields = 0, kRaw = 1, kTimeout = 2 };
  enum Flag : uint8_t {
    kHasState = 1 << 2,
    kState = 1 << 3,
    kHasCode = 1 << 4,
    kHasMessage = 1 << 5,
    kHasData = 1 << 6,
    kChain = 1 << 7,  // sent as the first download sends: no callback, cookies 0
  };

  uint8_t row = 0;
  uint8_t kind = kFields;
  int32_t code = 0;
  std::string call_param;
  std::string message;
  std::string rest;

  Kind form() const { return static_cast<Kind>(kind & 3); }

  static ResultInput Read(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ResultInput r;
    r.row = in.Byte();
    r.kind = in.Byte();
    if (r.kind & kHasCode) {
      uint32_t code = 0;
      for (int i = 0; i < 4; ++i) code |= static_cast<uint32_t>(in.Byte()) << (8 * i);
      r.code = static_cast<int32_t>(code);
    }
    r.call_param = in.Text();
    if ((r.kind & kHasMessage) && r.form() != kRaw) r.message = in.Text();
    r.rest.assign(reinterpret_cast<const char*>(data + in.at), size - in.at);
    return r;
  }

  std::string Write() const {
    std::string out;
    out.push_back(static_cast<char>(row));
    out.push_back(static_cast<char>(kind));
    if (kind & kHasCode) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(code) >> (8 * i)));
    }
    AppendText(call_param, &out);
    if ((kind & kHasMessage) && form() != kRaw) AppendText(message, &out);
    return out + rest;
  }

 private:
  struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Text() {
      size_t n = Byte();
      n |= static_cast<size_t>(Byte()) << 8;
      if (n > size - at) n = size - at;
      std::string text(reinterpret_cast<const char*>(data + at), n);
      at += n;
      return text;
    }
  };
  static void AppendText(const std::string& text, std::string* out) {
    const size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
    out->push_back(static_cast<char>(n & 0xFF));
    out->push_back(static_cast<char>(n >> 8));
    out->append(text, 0, n);
  }
};

#endif  // ZELANI_TESTS_CORE_RESULT_FUZZ_INPUT_H_
