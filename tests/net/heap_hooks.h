// Counting system-heap hooks for the allocator tests.
#ifndef ZELANI_TESTS_NET_HEAP_HOOKS_H_
#define ZELANI_TESTS_NET_HEAP_HOOKS_H_

#include <stdlib.h>

#include <atomic>

#include "net/slab_allocator.h"

// Routes the slab allocator's system-heap calls through counting wrappers of malloc and free for
// as long as an instance lives; the hooks and counters are shared by the whole process, so two
// instances must not overlap.
class CountingHeap {
 public:
  CountingHeap() {
    // Static counters keep an earlier instance's totals, so they are cleared before the hooks go
    // in.
    allocs_ = 0;
    frees_ = 0;
    sd_set_heap_hooks(&kHooks);
  }
  ~CountingHeap() { sd_set_heap_hooks(nullptr); }
  int allocs() const { return allocs_; }
  // Releases of non-null blocks.
  int frees() const { return frees_; }

 private:
  static void* Alloc(size_t n) {
    ++allocs_;
    return malloc(n);
  }
  static void Release(void* p) {
    if (p != nullptr) ++frees_;
    free(p);
  }
  static inline std::atomic<int> allocs_{0};
  static inline std::atomic<int> frees_{0};
  static constexpr SdHeapHooks kHooks = {Alloc, Release};
};

#endif  // ZELANI_TESTS_NET_HEAP_HOOKS_H_
