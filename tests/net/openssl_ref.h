// OpenSSL as the independent reference for the library's own AES and MD5.
#ifndef ZELANI_TESTS_NET_OPENSSL_REF_H_
#define ZELANI_TESTS_NET_OPENSSL_REF_H_

#include <openssl/evp.h>

#include <string>

namespace ossl {

// AES-128/192/256-ECB by key length; `pad` selects PKCS#7.
inline std::string aes_ecb(const std::string& key, const std::string& data, bool encrypt, bool pad) {
  // A key of 16 bytes selects AES-128 and one of 24 AES-192. Other lengths fall to AES-256, which
  // reads 32 bytes of key.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  // Leaves room for padding: 16 bytes of data come out as 32 when padded. The resize below cuts
  // the rest.
  std::string out(data.size() + 32, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(&out[0]);
  // The final step fails on bad padding or, without padding, on data that is not a multiple of 16
  // bytes.
  bool ok = EVP_CipherUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, o + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return "<openssl failed>";
  out.resize(n + tail);
  return out;
}

// Returns the 16 raw digest bytes, not hex text.
inline std::string md5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), n);
}

}  // namespace ossl

#endif  // ZELANI_TESTS_NET_OPENSSL_REF_H_
