// The frame protocol as the test message server speaks it, written apart
// from the library's own code: its own header reading and writing, and
// OpenSSL for MD5 and AES-128-ECB. A data frame is a 64-byte big-endian
// header and a body encrypted under the MD5 digest of the header's first
// 60 bytes; a keep-alive is "SOOG" alone.
#ifndef ZELANI_TESTS_PEER_PEER_WIRE_H_
#define ZELANI_TESTS_PEER_PEER_WIRE_H_

#include <stdint.h>

#include <string>

namespace zl_peer {

constexpr size_t kHeaderSize = 64;
constexpr size_t kMaxFrame = 1048576;  // what the library accepts, header included
constexpr uint16_t kTypeAnswer = 77;
constexpr uint16_t kTypePush = 78;

struct PeerHeader {
  std::string magic = "SOOF";
  uint16_t version = 0;
  uint16_t msg_type = kTypeAnswer;
  uint16_t service_id = 0;
  uint8_t call_level = 0;
  uint64_t session_id = 0;
  uint32_t route_id = 0;
  uint32_t reserve = 0;
  uint32_t seq_id = 0;
  uint64_t ignore_session_id = 0;
  uint8_t client_type = 5;
  std::string reserve_head = std::string(20, '\0');
  uint32_t body_len = 0;
};

// 64 bytes; magic and reserve_head are cut or zero-filled to their widths.
std::string EncodeHeader(const PeerHeader& header);
// Reads the first 64 bytes; false when fewer are given.
bool DecodeHeader(const std::string& bytes, PeerHeader* header);

std::string Md5(const std::string& data);
// AES-128-ECB; `pad` adds (encrypt) or strictly checks and removes
// (decrypt) PKCS#7 pad bytes. False when OpenSSL refuses, e.g. on a pad
// byte that is wrong or a length that is not whole blocks.
bool AesEcb(const std::string& key, const std::string& in, bool encrypt, bool pad, std::string* out);

// A whole frame: the header with body_len set, then `body` encrypted under
// the header's key.
std::string BuildFrame(PeerHeader header, const std::string& body);
// The header the library sends with a request.
PeerHeader RequestHeader(uint32_t user_id, uint32_t device_id, uint32_t seq);

}  // namespace zl_peer

#endif  // ZELANI_TESTS_PEER_PEER_WIRE_H_
