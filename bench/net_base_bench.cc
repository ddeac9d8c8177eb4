// The network layer's allocator and pools against the C library's heap for
// the sizes the layer uses, and the timer wheel with 10,000 timers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "net/element_pool.h"
#include "net/linked_list.h"
#include "net/slab_allocator.h"
#include "net/timer_wheel.h"

namespace {

// Runs one loop over three allocators, taking a batch of blocks and then releasing them all, and
// times the timer wheel in two ways. main sets up the slab allocator, the list pool and the six
// element pools before any benchmark runs, and tears them down in reverse order afterwards. The
// wheel benchmarks share one set of timers and timeouts and read a clock that moves only when
// BM_WheelAddCollect advances it.
constexpr int kBatch = 64;  // blocks held at once per thread

void BM_SdMalloc(benchmark::State& state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& p : blocks) sd_malloc(size, &p);
    benchmark::DoNotOptimize(blocks);
    for (void* p : blocks) sd_free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CMalloc(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& p : blocks) p = malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* p : blocks) free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One pool per size, shared by every thread, with room for all of them.
ElementPool* g_pools[6];
// Gives the first power of two from 16 up that holds the size: 16 gives 0, 100 gives 3 (128), 512
// gives 5. The result must match the order in which main creates the pools, and a size above 512
// would index past the array.
int PoolIndex(int64_t size) {
  int i = 0;
  for (int64_t s = 16; s < size; s *= 2) ++i;
  return i;
}

void BM_PoolAlloc(benchmark::State& state) {
  ElementPool* pool = g_pools[PoolIndex(state.range(0))];
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& p : blocks) sd_pool_alloc(pool, &p);
    benchmark::DoNotOptimize(blocks);
    for (void* p : blocks) sd_pool_free(pool, p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Doubling from 16 to 512 gives six sizes, one for each entry of g_pools.
#define SIZES RangeMultiplier(2)->Range(16, 512)
BENCHMARK(BM_SdMalloc)->SIZES;
BENCHMARK(BM_CMalloc)->SIZES;
BENCHMARK(BM_PoolAlloc)->SIZES;
BENCHMARK(BM_SdMalloc)->SIZES->Threads(4)->UseRealTime();
BENCHMARK(BM_CMalloc)->SIZES->Threads(4)->UseRealTime();
// Four threads holding 64 blocks each need 256, exactly the room main gives each pool. More
// threads or a larger batch need larger pools.
BENCHMARK(BM_PoolAlloc)->SIZES->Threads(4)->UseRealTime();

uint32_t g_clock = 0;
uint32_t BenchClock() { return g_clock; }

struct Timer {
  int id;
};
// Returns 0 for a match, as strcmp does. It compares addresses only, because the operations passed
// here are really Timer objects behind a cast.
int MatchTimer(const NetOperation* a, const NetOperation* b) { return a == b ? 0 : 1; }

constexpr int kTimers = 10000;

std::vector<Timer>& Timers() {
  static std::vector<Timer> timers(kTimers);
  return timers;
}

std::vector<uint32_t>& Timeouts() {
  static std::vector<uint32_t> timeouts = [] {
    // The fixed seed gives the same timeouts, from 0 to 5000, in every run.
    std::mt19937 rng(3);
    std::vector<uint32_t> t(kTimers);
    for (uint32_t& v : t) v = rng() % 5001;
    return t;
  }();
  return timeouts;
}

void BM_WheelAddRemove(benchmark::State& state) {
  timer_wheel_set_tick_source(BenchClock);
  timer_wheel_init();
  std::vector<int16_t> slots(kTimers);
  for (auto _ : state) {
    for (int i = 0; i < kTimers; ++i) {
      // The slot stored here is what the removal below passes back for the same timer.
      timer_wheel_add(Timeouts()[i], reinterpret_cast<NetOperation*>(&Timers()[i]), &slots[i]);
    }
    for (int i = 0; i < kTimers; ++i) {
      timer_wheel_remove(reinterpret_cast<NetOperation*>(&Timers()[i]), MatchTimer, slots[i], nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
  timer_wheel_uninit();
}
BENCHMARK(BM_WheelAddRemove)->Unit(benchmark::kMillisecond);

void BM_WheelAddCollect(benchmark::State& state) {
  timer_wheel_set_tick_source(BenchClock);
  timer_wheel_init();
  LinkedList due;
  list_init(&due);
  int16_t slot;
  for (auto _ : state) {
    for (int i = 0; i < kTimers; ++i) {
      timer_wheel_add(Timeouts()[i], reinterpret_cast<NetOperation*>(&Timers()[i]), &slot);
    }
    // The network thread's passes: 10 ms apart until every timer is due.
    for (int pass = 0; pass <= 501; ++pass) {
      // The 502 passes move the clock by 5020, beyond the longest timeout of 5000.
      g_clock += 10;
      timer_wheel_update_clock();
      timer_wheel_collect(&due);
    }
    if (list_size(&due) != kTimers) state.SkipWithError("timers lost");
    // Without this the next iteration would count its timers on top of these and fail the size
    // check.
    list_clear(&due);
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
  timer_wheel_uninit();
}
BENCHMARK(BM_WheelAddCollect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  slab_allocator_init();
  list_pool_init();
  for (int i = 0; i < 6; ++i) sd_create_pool(16u << i, 4 * kBatch, &g_pools[i]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (ElementPool* pool : g_pools) sd_destroy_pool(pool);
  list_pool_uninit();
  slab_allocator_uninit();
  return 0;
}
