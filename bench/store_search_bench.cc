// search_local_by_keyword over 5,000 friends in 20 groups and 500 round
// tables with two- and three-character Chinese names, beside the floor: a
// plain substring scan of the same keywords over the lowercase names and
// their precomputed pinyin. Also friend_list without a filter.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "bench/bench_store.h"
#include "store/local_search.h"
#include "store/local_store.h"
#include "store/pinyin.h"
#include "store/user_answers.h"

namespace {

const char* const kKeywords[] = {"z", "zh", "zha"};

std::unique_ptr<LocalStore> MakeStore() {
  auto store = std::make_unique<LocalStore>();
  FillBenchStore(*store);
  return store;
}

LocalStore& Store() {
  static std::unique_ptr<LocalStore> store = MakeStore();
  return *store;
}

struct Forms {
  std::string lower, full, initials;
};

// The floor's input: every searched name lowercased, with its pinyin.
const std::vector<Forms>& FloorForms() {
  static const std::vector<Forms> forms = [] {
    std::vector<Forms> out;
    auto add = [&out](const std::string& name) {
      if (name.empty()) return;
      Forms f{name, ToPinyin(name, false), ToPinyin(name, true)};
      AsciiToLower(f.lower);
      AsciiToLower(f.full);
      AsciiToLower(f.initials);
      out.push_back(std::move(f));
    };
    for (const auto& g : Store().friend_groups.groups()) {
      for (const auto& u : g->members()) {
        add(u->user_name);
        add(u->nick_name);
      }
    }
    for (const auto& r : Store().roundtables.records) add(r->name);
    return out;
  }();
  return forms;
}

void BM_SubstringFloor(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(0)];
  const std::vector<Forms>& forms = FloorForms();
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Forms& f : forms) {
      if (f.lower.find(keyword) != std::string::npos || f.full.find(keyword) != std::string::npos ||
          f.initials.find(keyword) != std::string::npos) {
        ++hits;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(keyword);
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchLocalByKeyword(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(0)];
  LocalStore& store = Store();
  SearchLocalByKeyword(store, keyword);  // the first search derives the search texts
  size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = SearchLocalByKeyword(store, keyword);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(keyword);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The first search over a store that has never been searched.
void BM_SearchLocalByKeywordFirst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<LocalStore> store = MakeStore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(SearchLocalByKeyword(*store, "z"));
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

// The keyword matches of the search alone, without the answer (the
// keywords are lower case already, as the search makes them once).
void BM_KeywordMatchOnly(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(0)];
  const LocalStore& store = Store();
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const auto& g : store.friend_groups.groups()) {
      for (const auto& u : g->members()) hits += u->MatchLowercaseKeyword(keyword);
    }
    for (const auto& r : store.roundtables.records) hits += r->MatchLowercaseKeyword(keyword);
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(keyword);
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_FriendListNoFilter(benchmark::State& state) {
  const FriendGroupList& groups = Store().friend_groups;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = FriendListToJson(groups, FriendListFilter());
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_SubstringFloor)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLocalByKeyword)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeywordMatchOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLocalByKeywordFirst)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_FriendListNoFilter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
