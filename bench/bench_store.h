// The store the local-answer benchmarks run over: 5,000 friends in 20
// groups and 500 round tables, with two- and three-character Chinese names
// (GBK), made the same way on every run.
#ifndef ZELANI_BENCH_BENCH_STORE_H_
#define ZELANI_BENCH_BENCH_STORE_H_

#include <memory>
#include <random>
#include <string>

#include "bench/bench_names.h"
#include "store/local_store.h"

inline void FillBenchStore(LocalStore& store) {
  std::mt19937 rng(20261227);
  for (int g = 0; g < 20; ++g) store.friend_groups.AddGroup(g + 1, BenchChineseName(rng), 250);
  store.friend_groups.total_friends = 5000;
  for (int i = 0; i < 5000; ++i) {
    auto u = std::make_unique<UserRecord>();
    u->user_id = 1000000 + i * 7;
    u->group_id = i % 20 + 1;
    u->user_name = BenchChineseName(rng);
    if (i % 4 == 0) u->nick_name = BenchChineseName(rng);
    u->face = "http://face.example/" + std::to_string(i) + ".png";
    u->email = "user" + std::to_string(i) + "@example.com";
    store.friend_groups.FindGroup(u->group_id)->AddMember(u, false);
  }
  for (int i = 0; i < 500; ++i) {
    auto r = std::make_unique<RoundtableRecord>();
    r->tid = "RT" + std::to_string(i);
    r->show_id = 500000 + i;
    r->name = BenchChineseName(rng);
    r->face_l = "http://face.example/rt" + std::to_string(i) + ".png";
    store.roundtables.AddUnique(r);
  }
}

#endif  // ZELANI_BENCH_BENCH_STORE_H_
