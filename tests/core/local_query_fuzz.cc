// libFuzzer target: any text as the `call_param` of each keyword the client
// answers itself, or first tries to, through Dispatch on a store loaded
// with the test world's first download. The first byte picks the keyword,
// the rest is the parameter. Nothing may crash, leak or throw, and every
// answer must parse as strict UTF-8 JSON.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <google/protobuf/stubs/logging.h>

#include "core/conversion_error_box.h"
#include "tests/core/result_fuzz_bench.h"
#include "tests/core/local_query_keywords.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  // Most inputs do not convert into their request: the box they raise
  // would fill standard error.
  SetConversionBoxDisplay([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* keyword = kLocalQueryKeywords[data[0] % kLocalQueryKeywordCount];
  ResultFuzzBench bench;
  bench.Ask(keyword, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (bench.host.results.size() > 1) {
    fprintf(stderr, "%s answered %zu times\n", keyword, bench.host.results.size());
    abort();
  }
  return 0;
}
