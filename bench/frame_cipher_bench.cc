// The body cipher against OpenSSL's AES-128-ECB with PKCS#7, on the body
// sizes of a small answer, a typical list page and a large history page.
// The body cipher runs on the implementation chosen at load (named in the
// label); the portable one is measured beside it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <string>

#include "net/aes.h"
#include "net/frame_cipher.h"
#include "net/slab_allocator.h"

namespace {

// Times the body cipher through frame_encrypt_with and frame_decrypt_with, and the same work done
// by OpenSSL's EVP calls. Each registered benchmark only picks a cipher or a direction and passes
// it to one of three shared loops. They all use this one key and a plaintext of 'd' bytes whose
// length is the benchmark's argument. Throughput is counted in plaintext bytes in both directions,
// so the figures for one size can be compared directly.
const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void Encrypt(benchmark::State& state, const AesCipher* cipher) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  for (auto _ : state) {
    // Each call hands back a buffer that is released with sd_free, so an allocation and a release
    // are part of the time. The OpenSSL loop writes into one buffer it keeps.
    uint8_t* out = nullptr;
    uint32_t length = 0;
    frame_encrypt_with(cipher, reinterpret_cast<const uint8_t*>(data.data()),
                       static_cast<uint32_t>(data.size()), kKey, &out, &length);
    benchmark::DoNotOptimize(out);
    sd_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetLabel(cipher->name);
}

void Decrypt(benchmark::State& state, const AesCipher* cipher) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  uint8_t* encrypted = nullptr;
  uint32_t encrypted_length = 0;
  // The ciphertext is made once, outside the timing, by frame_encrypt and not by the cipher under
  // test. Decrypting it therefore relies on every implementation agreeing on the format.
  frame_encrypt(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), kKey,
                &encrypted, &encrypted_length);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t length = 0;
    frame_decrypt_with(cipher, encrypted, encrypted_length, kKey, &out, &length);
    benchmark::DoNotOptimize(out);
    sd_free(out);
  }
  sd_free(encrypted);
  // Counts plaintext, not ciphertext: for 64 bytes PKCS#7 adds a whole block, so 80 bytes are
  // decrypted but 64 are counted.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetLabel(cipher->name);
}

void BM_FrameEncrypt(benchmark::State& state) { Encrypt(state, aes_cipher()); }
void BM_FrameDecrypt(benchmark::State& state) { Decrypt(state, aes_cipher()); }
void BM_FrameEncryptPortable(benchmark::State& state) { Encrypt(state, aes_portable_cipher()); }
void BM_FrameDecryptPortable(benchmark::State& state) { Decrypt(state, aes_portable_cipher()); }

// OpenSSL with a fresh key per call, as the body cipher takes one.
void OpenSsl(benchmark::State& state, bool encrypt) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  std::string input = data;
  if (!encrypt) {
    // Whole blocks with valid pad bytes to take off.
    input.assign(data.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(&input[0]);
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
    EVP_EncryptUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx, o + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // Update and Final each report what they wrote: for 64 bytes n is 64 and tail is 16, which
    // leaves 80 bytes.
    input.resize(static_cast<size_t>(n + tail));
  }
  // PKCS#7 can add up to one block, so encryption needs these 16 spare bytes.
  std::string out(input.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    // Setting the key inside the loop puts the key schedule in the time; the context itself is
    // reused.
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(input.data()),
                     static_cast<int>(input.size()));
    // When decrypting, Update holds back the last block until Final has checked its padding. For
    // 80 bytes of input Update gives 64 and Final gives none.
    EVP_CipherFinal_ex(ctx, o + n, &tail);
    benchmark::DoNotOptimize(o);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslEncrypt(benchmark::State& state) { OpenSsl(state, true); }
void BM_OpenSslDecrypt(benchmark::State& state) { OpenSsl(state, false); }

BENCHMARK(BM_FrameEncrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameDecrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpenSslEncrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpenSslDecrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameEncryptPortable)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameDecryptPortable)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
