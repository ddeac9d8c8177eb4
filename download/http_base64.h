// Standard Base64 (RFC 4648 alphabet, "=" padding) for the Basic
// authorisation line.
#ifndef ZELANI_DOWNLOAD_HTTP_BASE64_H_
#define ZELANI_DOWNLOAD_HTTP_BASE64_H_

#include <stdint.h>

// Encodes `length` bytes into out, which must hold 4 * ceil(length / 3) + 1
// bytes, terminated; -1 for a null input or output.
int http_base64_encode(const uint8_t* bytes, uint32_t length, char* out);

#endif  // ZELANI_DOWNLOAD_HTTP_BASE64_H_
