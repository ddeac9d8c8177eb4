/*
 * Turns header structs into wire bytes and back, and wraps OpenSSL so that a whole encrypted frame
 * can be built from a header and a plain body. EncodeHeader and DecodeHeader walk the same fields
 * in the same order, so a change to one needs its mirror in the other. Nothing is kept between
 * calls.
 */
#include "tests/peer/peer_wire.h"

#include <openssl/evp.h>

namespace zl_peer {
namespace {

// Writes the high byte first: 0x1234 at width 2 gives 0x12, then 0x34. Bits above the width are
// dropped silently.
void Put(std::string* out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Moves *pos past what it reads without a bounds check; DecodeHeader checks the size once for all
// its calls.
uint64_t Get(const std::string& in, size_t* pos, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(in[(*pos)++]);
  return value;
}

std::string Fixed(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, '\0');
  return out;
}

}  // namespace

// The widths add up to 64 with body_len in the last four bytes, which BuildFrame relies on when it
// cuts at 60.
std::string EncodeHeader(const PeerHeader& h) {
  std::string out = Fixed(h.magic, 4);
  Put(&out, h.version, 2);
  Put(&out, h.msg_type, 2);
  Put(&out, h.service_id, 2);
  Put(&out, h.call_level, 1);
  Put(&out, h.session_id, 8);
  Put(&out, h.route_id, 4);
  Put(&out, h.reserve, 4);
  Put(&out, h.seq_id, 4);
  Put(&out, h.ignore_session_id, 8);
  Put(&out, h.client_type, 1);
  out += Fixed(h.reserve_head, 20);
  Put(&out, h.body_len, 4);
  return out;
}

bool DecodeHeader(const std::string& in, PeerHeader* h) {
  if (in.size() < kHeaderSize) return false;
  size_t pos = 4;
  h->magic = in.substr(0, 4);
  h->version = static_cast<uint16_t>(Get(in, &pos, 2));
  h->msg_type = static_cast<uint16_t>(Get(in, &pos, 2));
  h->service_id = static_cast<uint16_t>(Get(in, &pos, 2));
  h->call_level = static_cast<uint8_t>(Get(in, &pos, 1));
  h->session_id = Get(in, &pos, 8);
  h->route_id = static_cast<uint32_t>(Get(in, &pos, 4));
  h->reserve = static_cast<uint32_t>(Get(in, &pos, 4));
  h->seq_id = static_cast<uint32_t>(Get(in, &pos, 4));
  h->ignore_session_id = Get(in, &pos, 8);
  h->client_type = static_cast<uint8_t>(Get(in, &pos, 1));
  h->reserve_head = in.substr(pos, 20);
  pos += 20;
  h->body_len = static_cast<uint32_t>(Get(in, &pos, 4));
  return true;
}

std::string Md5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), n);
}

bool AesEcb(const std::string& key, const std::string& in, bool encrypt, bool pad, std::string* out) {
  if (key.size() != 16) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  // Padding adds at most 16 bytes, so the result fits. The caller's string is replaced only after
  // every step has succeeded.
  std::string buffer(in.size() + 32, '\0');
  auto* o = reinterpret_cast<unsigned char*>(&buffer[0]);
  int n = 0, tail = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                              encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                             static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, o + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return false;
  buffer.resize(n + tail);
  *out = buffer;
  return true;
}

// The key does not cover body_len, so the length can be filled in after encryption without
// changing the key. A 5-byte body becomes 16 bytes and a 16-byte one 32, since padding adds at
// least one byte.
std::string BuildFrame(PeerHeader header, const std::string& body) {
  const std::string key = Md5(EncodeHeader(header).substr(0, 60));
  std::string encrypted;
  AesEcb(key, body, true, true, &encrypted);
  header.body_len = static_cast<uint32_t>(encrypted.size());
  return EncodeHeader(header) + encrypted;
}

PeerHeader RequestHeader(uint32_t user_id, uint32_t device_id, uint32_t seq) {
  PeerHeader h;
  h.session_id = device_id;
  h.route_id = user_id;
  h.seq_id = seq;
  return h;
}

}  // namespace zl_peer
