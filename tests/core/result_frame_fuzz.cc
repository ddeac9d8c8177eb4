// libFuzzer target: any bytes as one server result (result_fuzz_input.h)
// for a command of any row, built as its sender builds it and answered on
// a store loaded with the test world's first download. Nothing may crash,
// leak or throw; every text the host gets must be UTF-8 and every JSON
// parse as strict UTF-8 JSON, also the local answers of what the result
// may have changed in the store.
#include <stddef.h>
#include <stdint.h>

#include <google/protobuf/stubs/logging.h>

#include "tests/core/result_fuzz_bench.h"

// Damaged text fields are what these inputs are about: protobuf's own
// complaints about them would only drown the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResultFuzzBench bench;
  bench.Answer(ResultInput::Read(data, size));
  for (const char* keyword :
       {"group_list", "friend_list", "roundtable_list", "united_contact_list", "get_self_user_info"}) {
    bench.Ask(keyword, "{}");
  }
  bench.Ask("list_history", "{\"to_id\":\"10002\",\"limit\":20}");
  bench.Ask("get_user_info", "{\"user_id\":20001}");
  bench.Ask("roundtable_info", "{\"tid\":\"T500001\"}");
  return 0;
}
