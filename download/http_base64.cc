/*
 * Turns each 3 input bytes into 4 characters of 6 bits and pads a shorter last group.
 */
#include "download/http_base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

int http_base64_encode(const uint8_t* bytes, uint32_t length, char* out) {
  if (bytes == nullptr || out == nullptr) return -1;
  char* w = out;
  uint32_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *w++ = kAlphabet[(v >> 18) & 63];
    *w++ = kAlphabet[(v >> 12) & 63];
    *w++ = kAlphabet[(v >> 6) & 63];
    *w++ = kAlphabet[v & 63];
  }
  // One or two bytes are left: 0x4D alone gives indices 19 and 16, so "TQ=="; two bytes give three
  // characters and one "=".
  if (i < length) {
    uint32_t v = bytes[i] << 16;
    if (i + 1 < length) v |= bytes[i + 1] << 8;
    *w++ = kAlphabet[(v >> 18) & 63];
    *w++ = kAlphabet[(v >> 12) & 63];
    *w++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    *w++ = '=';
  }
  *w = '\0';
  return 0;
}
