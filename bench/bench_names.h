// Chinese names for the benchmarks' stores and worlds: GB2312 level-1
// characters, which the store's code page holds, drawn the same way on
// every run of a given generator.
#ifndef ZELANI_BENCH_BENCH_NAMES_H_
#define ZELANI_BENCH_BENCH_NAMES_H_

#include <random>
#include <string>

// A name of `min_length` to `max_length` characters, as GBK bytes.
inline std::string BenchChineseName(std::mt19937& rng, int min_length = 2, int max_length = 3) {
  std::uniform_int_distribution<int> area(16, 55), position(1, 94), length(min_length, max_length);
  std::string name;
  for (int n = length(rng); n > 0; --n) {
    int a = area(rng), p = position(rng);
    if (a == 55 && p > 89) p = 89;  // area 55 ends at position 89
    name.push_back(static_cast<char>(a + 160));
    name.push_back(static_cast<char>(p + 160));
  }
  return name;
}

#endif  // ZELANI_BENCH_BENCH_NAMES_H_
