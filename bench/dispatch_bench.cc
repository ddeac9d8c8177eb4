// Local answers through the client, as JsonCall runs them (its log line
// written to a log file, then CZLClient::Dispatch up to the host's result
// slot), beside the store's answer builders called directly: a keyword
// search for "zh" and a friend_list page of 20, over 5,000 friends in 20
// groups and 500 round tables.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>

#include "bench/bench_store.h"
#include "core/client.h"
#include "core/logger.h"
#include "store/local_search.h"
#include "store/local_store.h"
#include "store/user_answers.h"
#include "zelani/host.h"

namespace {

// Takes every answer and keeps its size, so that nothing is optimised away.
class CountingHost final : public HostCallback {
 public:
  void OnUnreadTotal(int) override {}
  void OnExtensionSignal() override {}
  void OnCommandEvent(int, int, MsgWrap*) override {}
  void OnJsonResult(int, int, const char*, const char* json) override { bytes += strlen(json); }
  void OnNotice(const char*) override {}
  void OnOwnFaceChanged(const char*) override {}
  void OnMessageAlert(int, const char*, const char*, const char*, const char*) override {}
  size_t bytes = 0;
};

struct Fixture {
  Fixture() {
    char tmpl[] = "/tmp/zl_dispatch_bench_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    log = std::make_unique<Logger>(dir);
    FillBenchStore(store);
    client = std::make_unique<CZLClient>(&store, log.get());
    client->SetHost(&host);
    client->friends_loaded_ = true;
  }
  ~Fixture() {
    client.reset();
    log.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  // What JsonCall does once its arguments are checked.
  void JsonCall(const std::string& type, const std::string& param) {
    log->Write(0, "%s", JsonCallLogLine(type, param).c_str());
    client->Dispatch(type, param, "cb", 1, 2);
  }

  std::string dir;
  std::unique_ptr<Logger> log;
  LocalStore store;
  CountingHost host;
  std::unique_ptr<CZLClient> client;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_SearchThroughDispatch(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.JsonCall("search_local_by_keyword", "{\"keyword\":\"zh\"}");
  benchmark::DoNotOptimize(f.host.bytes);
}
BENCHMARK(BM_SearchThroughDispatch)->Unit(benchmark::kMicrosecond);

void BM_SearchDirect(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::string json = SearchLocalByKeyword(f.store, "zh");
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_SearchDirect)->Unit(benchmark::kMicrosecond);

void BM_FriendListThroughDispatch(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.JsonCall("friend_list", "{\"limit\":20}");
  benchmark::DoNotOptimize(f.host.bytes);
}
BENCHMARK(BM_FriendListThroughDispatch)->Unit(benchmark::kMicrosecond);

void BM_FriendListDirect(benchmark::State& state) {
  Fixture& f = Shared();
  FriendListFilter filter;
  filter.limit = 20;
  for (auto _ : state) {
    std::string json = FriendListToJson(f.store.friend_groups, filter);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_FriendListDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
