// libFuzzer target: any bytes as the decrypted body of a pushed frame, given
// to the registered receiver on a fresh store, and every notice object it
// makes handed back through HandlePbMsg. Nothing may crash, leak or throw,
// whatever the frame, its notice type or its body hold.
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include <google/protobuf/stubs/logging.h>

#include "core/incoming_message.h"
#include "tests/core/notice_fuzz_bench.h"

// Damaged text fields are what these inputs are about: protobuf's own
// complaints about them would only drown the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NoticeFuzzBench bench;
  std::atomic<HostCallback*> host{&bench.host};
  ZL_IncomingMessage receiver(&host);
  receiver.OnResult(0, data, static_cast<uint32_t>(size));
  bench.HandBack();
  // Once more, as a second push on the store the first one changed.
  receiver.OnResult(0, data, static_cast<uint32_t>(size));
  bench.HandBack();
  return 0;
}
