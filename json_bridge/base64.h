// Base64 of bytes fields: RFC 4648 alphabet with "=" padding, no line
// breaks. Decoding is lenient the way the message server's peers expect:
// "=" reads as 0 wherever it stands, and every group, not only the last,
// drops its second byte when its third character is "=" and its third
// byte when its fourth character is "=".
#ifndef ZELANI_JSON_BRIDGE_BASE64_H_
#define ZELANI_JSON_BRIDGE_BASE64_H_

#include <string>

std::string Base64Encode(const std::string& bytes);

// Throws j2pb_error "Invalid base64 data size" when the length is not a
// multiple of 4, and "Invalid hex data: <group>" for a group holding a
// character outside the alphabet and "=".
std::string Base64Decode(const std::string& text);

#endif  // ZELANI_JSON_BRIDGE_BASE64_H_
