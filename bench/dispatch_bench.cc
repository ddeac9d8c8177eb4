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

#include "core/client.h"
#include "core/logger.h"
#include "core/secret_mask.h"
#include "store/local_search.h"
#include "store/local_store.h"
#include "store/user_answers.h"
#include "zelani/host.h"

namespace {

// A name of two or three GB2312 level-1 characters, as GBK bytes.
std::string ChineseName(std::mt19937& rng) {
  std::uniform_int_distribution<int> area(16, 55), position(1, 94), length(2, 3);
  std::string name;
  for (int n = length(rng); n > 0; --n) {
    int a = area(rng), p = position(rng);
    if (a == 55 && p > 89) p = 89;  // area 55 ends at position 89
    name.push_back(static_cast<char>(a + 160));
    name.push_back(static_cast<char>(p + 160));
  }
  return name;
}

void FillStore(LocalStore& store) {
  std::mt19937 rng(20261227);
  for (int g = 0; g < 20; ++g) store.friend_groups.AddGroup(g + 1, ChineseName(rng), 250);
  store.friend_groups.total_friends = 5000;
  for (int i = 0; i < 5000; ++i) {
    auto u = std::make_unique<UserRecord>();
    u->user_id = 1000000 + i * 7;
    u->group_id = i % 20 + 1;
    u->user_name = ChineseName(rng);
    if (i % 4 == 0) u->nick_name = ChineseName(rng);
    u->face = "http://face.example/" + std::to_string(i) + ".png";
    u->email = "user" + std::to_string(i) + "@example.com";
    store.friend_groups.FindGroup(u->group_id)->AddMember(u, false);
  }
  for (int i = 0; i < 500; ++i) {
    auto r = std::make_unique<RoundtableRecord>();
    r->tid = "RT" + std::to_string(i);
    r->show_id = 500000 + i;
    r->name = ChineseName(rng);
    r->face_l = "http://face.example/rt" + std::to_string(i) + ".png";
    store.roundtables.AddUnique(r);
  }
}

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
    FillStore(store);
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
    const std::string line = "[JsonCall]call_type:" + type + ",call_param:" + MaskSecrets(param, false);
    log->Write(0, "%s", line.c_str());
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
