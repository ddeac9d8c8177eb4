/*
 * Checks the slab allocator at three levels: class arithmetic and region building, a small
 * allocator whose sources are drained one by one, and the global allocator behind sd_malloc and
 * the element pools. A small request is served from its class's free list, then a larger class,
 * then the carve area, then the large elements, and at last the heap. Frees go by address, so
 * blocks from the region and from the heap use the same call. CountingHeap tells which requests
 * reached the heap.
 */
#include "net/slab_allocator.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <thread>
#include <vector>

#include "heap_hooks.h"
#include "net/element_pool.h"
#include "net/net_errors.h"

namespace {

TEST(SlabClasses, RequestSizesMapToClasses) {
  // 4 and 5 bytes go to different classes although both have 8-byte elements. 4095 is the largest
  // request a class serves; 4096 goes to the heap although class 10 has elements of that size.
  const struct {
    uint32_t request;
    int cls;          // -1: the system heap
    uint32_t bytes;   // element size of that class
  } kCases[] = {
      {1, 0, 8},      {4, 0, 8},      {5, 1, 8},       {8, 1, 8},       {9, 2, 16},   {16, 2, 16},
      {17, 3, 32},    {2048, 9, 2048}, {2049, 10, 4096}, {4095, 10, 4096}, {4096, -1, 0}, {0, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(slab_class_of(c.request), c.cls);
    if (c.cls >= 0) {
      EXPECT_EQ(slab_class_size(static_cast<uint32_t>(c.cls)), c.bytes);
      EXPECT_GE(slab_class_size(static_cast<uint32_t>(c.cls)), c.request);
    }
  }
  // From class 10 on the size grows by 4096 per class: class 25 has (25 - 9) * 4096 = 65536.
  EXPECT_EQ(slab_class_size(11), 8192u);
  EXPECT_EQ(slab_class_size(25), 65536u);
  EXPECT_EQ(slab_class_size(521), 2097152u);
}

int FreeCount(const SlabAllocator* a, uint32_t k) {
  int n = 0;
  // A free element holds the pointer to the next one in its first bytes. The walk takes no lock,
  // so no other thread may use the allocator meanwhile.
  for (void* p = a->classes[k].first; p != nullptr; p = *static_cast<void**>(p)) ++n;
  return n;
}

TEST(SlabBuild, DefaultAllocatorPreallocatesEveryClass) {
  SlabAllocator* a = nullptr;
  ASSERT_EQ(slab_build(kSlabPages, kSlabClassCount, slab_default_counts(), &a), 0);
  const uint16_t* counts = slab_default_counts();
  for (uint32_t k = 0; k < kSlabClassCount; ++k) {
    ASSERT_EQ(FreeCount(a, k), counts[k]) << "class " << k;
  }
  EXPECT_EQ(a->carve_start, a->carve_top);
  EXPECT_LT(a->carve_start, a->region_end);
  // The allocator structure sits at the start of its own region, so the page count covers it too.
  EXPECT_EQ(a->region_end - reinterpret_cast<char*>(a), static_cast<ptrdiff_t>(kSlabPages) * 4096);
  // Every preallocated element is 16-byte aligned where its size allows.
  for (uint32_t k = 0; k < kSlabClassCount; ++k) {
    for (void* p = a->classes[k].first; p != nullptr; p = *static_cast<void**>(p)) {
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (slab_class_size(k) < 16 ? 8 : 16), 0u);
      ASSERT_EQ(slab_block_class(a, p), static_cast<int>(k));
    }
  }
  slab_destroy(a);
}

TEST(SlabBuild, RefusesBadShapes) {
  std::vector<uint16_t> counts(kSlabClassCount, 0);
  SlabAllocator* a = nullptr;
  EXPECT_EQ(slab_build(1, kSlabClassCount, counts.data(), &a), ERR_SLAB_FEW_PAGES);
  counts[3] = 100;  // 3200 bytes
  EXPECT_EQ(slab_build(64, kSlabClassCount, counts.data(), &a), ERR_SLAB_CLASS_SMALL);
  counts[3] = 0;
  // 4 * 65536 bytes are exactly 64 pages, which leaves nothing for the allocator structure in the
  // same region.
  counts[25] = 4;  // 256 KiB does not fit 64 pages
  EXPECT_EQ(slab_build(64, kSlabClassCount, counts.data(), &a), ERR_NO_ROOM);
  EXPECT_EQ(a, nullptr);
}

class SmallAllocator : public ::testing::Test {
 protected:
  void Build(uint32_t pages, std::vector<uint16_t> counts) {
    counts.resize(kSlabClassCount, 0);
    ASSERT_EQ(slab_build(pages, kSlabClassCount, counts.data(), &a_), 0);
  }
  void TearDown() override { slab_destroy(a_); }
  void* Alloc(uint32_t n) {
    void* p = nullptr;
    EXPECT_EQ(slab_alloc(a_, n, &p), 0);
    return p;
  }
  // Preallocated elements lie below carve_start, and heap blocks lie outside the region.
  bool Carved(void* p) const {
    char* c = static_cast<char*>(p);
    return c >= a_->carve_start && c < a_->region_end;
  }
  SlabAllocator* a_ = nullptr;
};

TEST_F(SmallAllocator, SmallRequestFallsBackThroughClassesCarveLargeAndHeap) {
  // Class 1: 512 x 8 bytes, class 2: 256 x 16, one 8192- and one
  // 12288-byte element; the rest of 16 pages is carve area.
  std::vector<uint16_t> counts(kSlabClassCount, 0);
  counts[1] = 512;
  counts[2] = 256;
  counts[11] = 1;
  counts[12] = 1;
  Build(16, counts);
  // Installed after Build, so the counts start with the requests below.
  CountingHeap heap;
  for (int i = 0; i < 512; ++i) ASSERT_EQ(slab_block_class(a_, Alloc(5)), 1);
  // Class 1 is used up, so the same 5-byte requests now take 16-byte elements.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(slab_block_class(a_, Alloc(5)), 2);
  int carved = 0;
  void* p;
  // Next come fresh 8-byte elements from the carve area, until a block from elsewhere shows it is
  // used up. At most 9 of the 16 pages are left for it, or 4608 elements, so 500 is a low bar.
  for (;;) {
    p = Alloc(5);
    if (!Carved(p)) break;
    ASSERT_EQ(slab_block_class(a_, p), 1);
    ++carved;
  }
  EXPECT_GT(carved, 500);
  // The large elements follow, smallest first, each spent whole on 5 bytes; the heap comes last.
  EXPECT_EQ(slab_block_class(a_, p), 11);
  EXPECT_EQ(slab_block_class(a_, Alloc(5)), 12);
  EXPECT_EQ(heap.allocs(), 0);
  void* from_heap = Alloc(5);
  EXPECT_EQ(slab_block_class(a_, from_heap), -1);
  EXPECT_EQ(heap.allocs(), 1);
  slab_free(a_, from_heap);
  EXPECT_EQ(heap.frees(), 1);
  // A released large element goes back to its own class.
  slab_free(a_, p);
  EXPECT_EQ(Alloc(5), p);
}

TEST_F(SmallAllocator, CarveTopReturnsAndOlderCarvedElementsAreReused) {
  Build(4, {});
  void* a = Alloc(16);
  void* b = Alloc(16);
  ASSERT_TRUE(Carved(a) && Carved(b));
  char* top = a_->carve_top;
  // b is the topmost carved element, so freeing it lowers carve_top instead of filling the class
  // list.
  slab_free(a_, b);
  EXPECT_LT(a_->carve_top, top);
  EXPECT_EQ(Alloc(16), b);  // carved again at the same place
  slab_free(a_, a);         // not the topmost: onto the class list
  EXPECT_EQ(a_->classes[2].first, a);
  // 9 bytes belong to the same 16-byte class, and its list is tried before carving.
  EXPECT_EQ(Alloc(9), a);
  EXPECT_EQ(a_->classes[2].first, nullptr);
}

TEST_F(SmallAllocator, ZeroBytesAndLargeRequests) {
  Build(4, {});
  CountingHeap heap;
  // A non-null start value shows that the call itself stores null.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(slab_alloc(a_, 0, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(slab_free(a_, nullptr), 0);
  void* big = Alloc(4096);
  EXPECT_EQ(slab_block_class(a_, big), -1);
  EXPECT_EQ(heap.allocs(), 1);
  slab_free(a_, big);
  EXPECT_EQ(heap.frees(), 1);
}

class GlobalAllocator : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(slab_allocator_init(), 0); }
  void TearDown() override { slab_allocator_uninit(); }
};

TEST_F(GlobalAllocator, PoolOverflowGoesToClassListsOrHeap) {
  CountingHeap heap;
  ElementPool* small = nullptr;
  ASSERT_EQ(sd_create_pool(64, 16, &small), 0);
  char* base = reinterpret_cast<char*>(small);
  std::vector<void*> taken;
  for (int i = 0; i < 16; ++i) {
    void* e = nullptr;
    ASSERT_EQ(sd_pool_alloc(small, &e), 0);
    ASSERT_TRUE(static_cast<char*>(e) > base && static_cast<char*>(e) < small->block_end);
    taken.push_back(e);
  }
  // The pool's 16 elements are out, so the seventeenth has to come from the allocator.
  void* extra = nullptr;
  ASSERT_EQ(sd_pool_alloc(small, &extra), 0);
  EXPECT_EQ(slab_block_class(slab_allocator_current(), extra), 4);  // the 64-byte class
  // The pool has to see from the address that this element is not its own.
  sd_pool_free(small, extra);
  void* again = nullptr;
  ASSERT_EQ(sd_malloc(64, &again), 0);
  EXPECT_EQ(again, extra);  // it went back to the class list
  sd_free(again);
  for (void* e : taken) sd_pool_free(small, e);
  void* first = nullptr;
  ASSERT_EQ(sd_pool_alloc(small, &first), 0);
  EXPECT_EQ(first, taken.back());
  sd_pool_free(small, first);
  EXPECT_EQ(sd_destroy_pool(small), 0);

  ElementPool* large = nullptr;
  ASSERT_EQ(sd_create_pool(256, 2, 0, &large), 0);
  void* e[3];
  for (void*& p : e) ASSERT_EQ(sd_pool_alloc(large, &p), 0);
  // Counts over both pools: their blocks and the small pool's overflow came from the region, and
  // the third 256-byte element is the one heap block.
  EXPECT_EQ(heap.allocs(), 1);
  EXPECT_EQ(slab_block_class(slab_allocator_current(), e[2]), -1);
  for (void* p : e) sd_pool_free(large, p);
  EXPECT_EQ(heap.frees(), 1);
  sd_destroy_pool(large);
}

TEST(Allocator, HeapServesBeforeSetUpAndAfterTakeDown) {
  CountingHeap heap;
  // Every served block counts as live until it is freed, wherever it lives.
  const uint64_t live = sd_live_blocks();
  void* early = nullptr;
  ASSERT_EQ(sd_malloc(100, &early), 0);
  EXPECT_EQ(heap.allocs(), 1);
  ASSERT_EQ(slab_allocator_init(), 0);
  EXPECT_EQ(heap.allocs(), 2);  // the region
  // The region itself does not count as a served block.
  EXPECT_EQ(sd_live_blocks(), live + 1);
  sd_free(early);               // not in the region: back to the heap
  EXPECT_EQ(heap.frees(), 1);
  void* inside = nullptr;
  ASSERT_EQ(sd_malloc(100, &inside), 0);
  EXPECT_EQ(heap.allocs(), 2);
  EXPECT_EQ(sd_live_blocks(), live + 1);
  sd_free(inside);
  slab_allocator_uninit();
  EXPECT_EQ(heap.frees(), 2);
  void* late = nullptr;
  ASSERT_EQ(sd_malloc(100, &late), 0);
  EXPECT_EQ(heap.allocs(), 3);
  sd_free(late);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(sd_malloc(0, &none), 0);
  EXPECT_EQ(none, nullptr);
  sd_free(nullptr);
  EXPECT_EQ(sd_live_blocks(), live);
}

TEST(Allocator, FailingHeapGivesNoRoom) {
  static const SdHeapHooks kEmpty = {[](size_t) -> void* { return nullptr; }, free};
  sd_set_heap_hooks(&kEmpty);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(sd_malloc(64, &p), ERR_NO_ROOM);
  EXPECT_EQ(p, nullptr);
  // Set-up needs a heap block for the region, so it fails the same way.
  EXPECT_EQ(slab_allocator_init(), ERR_NO_ROOM);
  sd_set_heap_hooks(nullptr);
}

TEST_F(GlobalAllocator, ThreadsShareAllocatorAndPool) {
  ElementPool* pool = nullptr;
  ASSERT_EQ(sd_create_pool(48, 64, &pool), 0);
  auto work = [pool](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned char*, uint32_t>> live;
    std::vector<void*> elements;
    for (int i = 0; i < 40000; ++i) {
      // A draw whose list is full or empty falls to a later branch: with 200 live blocks, an
      // allocation turns into a free.
      uint32_t r = rng() % 10;
      if (r < 4 && live.size() < 200) {
        // Sizes are mostly up to 600; about one draw in eight ranges to 5000 and so can reach the
        // heap too.
        uint32_t n = 1 + rng() % (rng() % 8 == 0 ? 5000 : 600);
        void* p = nullptr;
        ASSERT_EQ(sd_malloc(n, &p), 0);
        // Each block is filled with the low byte of its size and both ends are checked before a
        // random free, so overlapping blocks are likely to be noticed.
        memset(p, static_cast<int>(n & 0xFF), n);
        live.emplace_back(static_cast<unsigned char*>(p), n);
      } else if (r < 7 && !live.empty()) {
        size_t k = rng() % live.size();
        auto [p, n] = live[k];
        ASSERT_EQ(p[0], n & 0xFF);
        ASSERT_EQ(p[n - 1], n & 0xFF);
        sd_free(p);
        live[k] = live.back();
        live.pop_back();
      } else if (r < 9 && elements.size() < 100) {
        // Four threads with up to 100 elements each can exceed the pool's 64, so its overflow path
        // runs under contention as well.
        void* e = nullptr;
        ASSERT_EQ(sd_pool_alloc(pool, &e), 0);
        memset(e, 0x5A, 48);
        elements.push_back(e);
      } else if (!elements.empty()) {
        sd_pool_free(pool, elements.back());
        elements.pop_back();
      }
    }
    for (auto& [p, n] : live) sd_free(p);
    for (void* e : elements) sd_pool_free(pool, e);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(work, t + 1);
  for (auto& t : threads) t.join();
  sd_destroy_pool(pool);
}

}  // namespace
