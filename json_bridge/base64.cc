/*
 * Turns bytes into Base64 text and back, four characters for three bytes, by packing each group
 * into the low 24 bits of an integer. Encoding indexes the alphabet with 6-bit pieces; decoding
 * looks characters up in a reverse table built from that same alphabet, so the two directions
 * cannot drift apart.
 */
#include "json_bridge/base64.h"

#include <stddef.h>
#include <stdint.h>

#include "json_bridge/j2pb_error.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character; -1 for characters outside the alphabet. "="
// reads as 0.
const int8_t* Values() {
  static const struct Table {
    int8_t value[256];
    Table() {
      for (int i = 0; i < 256; ++i) value[i] = -1;
      for (int i = 0; i < 64; ++i) {
        value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
      }
      value[static_cast<unsigned char>('=')] = 0;
    }
  } table;
  return table.value;
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left. The missing ones count as zero bits and "=" stands in for them:
  // "Ma" gives "TWE=" and "M" gives "TQ==".
  if (i < n) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (i + 1 < n) v |= uint32_t{p[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  if (text.empty()) return out;
  if (text.size() % 4 != 0) throw j2pb_error("Invalid base64 data size");
  const int8_t* values = Values();
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int8_t d = values[static_cast<unsigned char>(text[i + k])];
      // Tested before the cast below, since -1 as an unsigned value would set all 32 bits of the
      // group.
      if (d < 0) throw j2pb_error("Invalid hex data: " + text.substr(i, 4));
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // Four times 6 bits fill only 24, so the top byte needs no mask.
    out += static_cast<char>(v >> 16);
    if (text[i + 2] != '=') out += static_cast<char>((v >> 8) & 0xFF);
    if (text[i + 3] != '=') out += static_cast<char>(v & 0xFF);
  }
  return out;
}
