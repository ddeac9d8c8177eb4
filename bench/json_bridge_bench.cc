// The bridge against protobuf's own JSON utilities (JsonStringToMessage,
// MessageToJsonString), both ways, on a friend-list page of 100 friends
// and on a pushed chat. Each side reads the JSON it writes itself. After
// the runs, the time of the bridge over that of protobuf is printed per
// case: below 1 means the bridge is faster.
#include <benchmark/benchmark.h>
#include <google/protobuf/util/json_util.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "json_bridge/json_bridge.h"
#include "tests/json_bridge/sample_messages.h"

namespace {

namespace pbutil = google::protobuf::util;

// Times the bridge and protobuf's JSON utilities on the same two messages, then compares them.
// Four templates hold the timed loops, and the BM_ functions bind each one to a message.
// RatioReporter collects the times while the benchmarks run, so main can print the ratios only
// after RunSpecifiedBenchmarks returns. The two sides of a case are paired purely by name, BM_
// plus the case plus _Bridge or _Protobuf, so renaming a benchmark drops its ratio unless the list
// in PrintRatios follows. The print options here keep the field names of the .proto file instead
// of lowerCamelCase.
pbutil::JsonPrintOptions ProtobufPrintOptions() {
  pbutil::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  return options;
}

template <typename M>
void BridgeToJson(benchmark::State& state, const M& msg) {
  for (auto _ : state) benchmark::DoNotOptimize(MessageToJson(msg));
}

template <typename M>
void ProtobufToJson(benchmark::State& state, const M& msg) {
  pbutil::JsonPrintOptions options = ProtobufPrintOptions();
  for (auto _ : state) {
    std::string out;
    // A failure marks the run as an error, and ReportRuns then keeps it out of the ratios.
    if (!pbutil::MessageToJsonString(msg, &out, options).ok()) state.SkipWithError("print");
    benchmark::DoNotOptimize(out);
  }
}

template <typename M>
void BridgeFromJson(benchmark::State& state, const M& msg) {
  // The text is made before the loop, so only parsing is timed.
  const std::string json = MessageToJson(msg);
  for (auto _ : state) {
    // A fresh message per pass keeps fields from piling up, and its construction and destruction
    // are timed on both sides.
    M parsed;
    JsonToMessage(json.data(), &parsed, json.size());
    benchmark::DoNotOptimize(parsed);
  }
}

template <typename M>
void ProtobufFromJson(benchmark::State& state, const M& msg) {
  std::string json;
  pbutil::MessageToJsonString(msg, &json, ProtobufPrintOptions());
  for (auto _ : state) {
    M parsed;
    if (!pbutil::JsonStringToMessage(json, &parsed).ok()) state.SkipWithError("parse");
    benchmark::DoNotOptimize(parsed);
  }
}

const my::myfriend::FriendListResponse& FriendList() {
  // Built once, on first use. The call is an argument of the template function, so it is evaluated
  // before that function's timed loop begins.
  static const my::myfriend::FriendListResponse page = SampleFriendList(100);
  return page;
}

const im::chat::Chat& Chat() {
  static const im::chat::Chat chat = SampleChat();
  return chat;
}

void BM_FriendList_ToJson_Bridge(benchmark::State& s) { BridgeToJson(s, FriendList()); }
void BM_FriendList_ToJson_Protobuf(benchmark::State& s) { ProtobufToJson(s, FriendList()); }
void BM_FriendList_FromJson_Bridge(benchmark::State& s) { BridgeFromJson(s, FriendList()); }
void BM_FriendList_FromJson_Protobuf(benchmark::State& s) { ProtobufFromJson(s, FriendList()); }
void BM_Chat_ToJson_Bridge(benchmark::State& s) { BridgeToJson(s, Chat()); }
void BM_Chat_ToJson_Protobuf(benchmark::State& s) { ProtobufToJson(s, Chat()); }
void BM_Chat_FromJson_Bridge(benchmark::State& s) { BridgeFromJson(s, Chat()); }
void BM_Chat_FromJson_Protobuf(benchmark::State& s) { ProtobufFromJson(s, Chat()); }

BENCHMARK(BM_FriendList_ToJson_Bridge);
BENCHMARK(BM_FriendList_ToJson_Protobuf);
BENCHMARK(BM_FriendList_FromJson_Bridge);
BENCHMARK(BM_FriendList_FromJson_Protobuf);
BENCHMARK(BM_Chat_ToJson_Bridge);
BENCHMARK(BM_Chat_ToJson_Protobuf);
BENCHMARK(BM_Chat_FromJson_Bridge);
BENCHMARK(BM_Chat_FromJson_Protobuf);

// Keeps the CPU time per iteration of every case for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A run that failed or never iterated has no usable time. Its name stays out of the map, and
      // PrintRatios then leaves out the whole case.
      if (run.error_occurred || run.iterations <= 0) continue;
      // With repetitions, the mean comes last and stands for the case.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      // The key is the name without an aggregate suffix, so the mean overwrites the values of the
      // single repetitions. The time is in the run's own unit; the benchmarks here all keep the
      // default one, so the quotient compares like with like.
      cpu_ns_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const char* cases[] = {"FriendList_ToJson", "FriendList_FromJson", "Chat_ToJson",
                           "Chat_FromJson"};
    printf("\nbridge / protobuf time:\n");
    for (const char* c : cases) {
      auto bridge = cpu_ns_.find(std::string("BM_") + c + "_Bridge");
      auto protobuf = cpu_ns_.find(std::string("BM_") + c + "_Protobuf");
      // A filter on the command line can leave one side of a case unrun, and a time of zero cannot
      // be divided by.
      if (bridge == cpu_ns_.end() || protobuf == cpu_ns_.end() || protobuf->second <= 0) continue;
      // For example, 2000 ns for the bridge and 8000 ns for protobuf print 0.250.
      printf("  %-20s %.3f\n", c, bridge->second / protobuf->second);
    }
  }

 private:
  std::map<std::string, double> cpu_ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
