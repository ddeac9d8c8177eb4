// The body cipher against OpenSSL's AES-128-ECB with PKCS#7, on the body
// sizes of a small answer, a typical list page and a large history page.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <string>

#include "net/frame_cipher.h"
#include "net/slab_allocator.h"

namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void BM_FrameEncrypt(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t length = 0;
    frame_encrypt(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                  kKey, &out, &length);
    benchmark::DoNotOptimize(out);
    sd_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FrameDecrypt(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  uint8_t* encrypted = nullptr;
  uint32_t encrypted_length = 0;
  frame_encrypt(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), kKey,
                &encrypted, &encrypted_length);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t length = 0;
    frame_decrypt(encrypted, encrypted_length, kKey, &out, &length);
    benchmark::DoNotOptimize(out);
    sd_free(out);
  }
  sd_free(encrypted);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslEncrypt(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  std::string out(data.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
    EVP_EncryptUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx, o + n, &tail);
    benchmark::DoNotOptimize(o);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FrameEncrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_FrameDecrypt)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpenSslEncrypt)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
