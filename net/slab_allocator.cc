/*
 * Serves small blocks from one preallocated region and passes the rest to the system heap.
 * slab_build lays out the region, slab_alloc and slab_free move elements between callers and the
 * per-class free lists, and a tag in front of the elements leads a freed block back to its list.
 * sd_malloc and sd_free wrap this in the process-wide lock and a live count; the _locked calls are
 * for callers that hold the lock already. The heap functions sit behind an atomic pointer, so they
 * can be reached without the lock.
 */
#include "net/slab_allocator.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <new>

#include "net/net_errors.h"

pthread_mutex_t g_sd_alloc_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The allocator lock. It is never taken twice by one thread, so a plain
// mutex serves. Built statically and never destroyed: blocks are allocated
// and released before the allocator is set up and after it is taken down.
void lock() { sd_alloc_lock(); }

void unlock() { sd_alloc_unlock(); }

SlabAllocator* g_allocator = nullptr;
uint64_t g_live_blocks = 0;  // under the lock

const SdHeapHooks kCHeap = {malloc, free};
std::atomic<const SdHeapHooks*> g_heap{&kCHeap};

size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// The tag occupies the first pointer of the kSlabTagSize bytes; the full 16 keep the element
// behind it aligned.
SlabClassHead*& tag_at(char* p) { return *reinterpret_cast<SlabClassHead**>(p); }

// The link is stored in the free element itself, which is why no class may hold less than a
// pointer.
void push(SlabClassHead* head, void* block) {
  *static_cast<void**>(block) = head->first;
  head->first = block;
}

// The list must not be empty: head->first is read without a check, and slab_alloc tests it
// beforehand.
void* pop(SlabClassHead* head) {
  void* block = head->first;
  head->first = *static_cast<void**>(block);
  return block;
}

// The class head of a block inside the region.
SlabClassHead* head_of(const SlabAllocator* a, char* p) {
  // Chunks have a fixed stride of 4112 bytes, so the division finds the chunk of an element:
  // offset 4192 lies in chunk 1, whose tag is at 4112.
  if (p < a->large_start) {
    size_t chunk = static_cast<size_t>(p - a->data_base) / kSlabChunkSize;
    return tag_at(a->data_base + chunk * kSlabChunkSize);
  }
  return tag_at(p - kSlabTagSize);
}

}  // namespace

// The two formulas meet without a gap: class 10 gives 4 << 10 = 4096 and class 11 gives (11 - 9) *
// 4096 = 8192.
uint32_t slab_class_size(uint32_t k) {
  if (k < kSlabSmallClasses) {
    uint32_t size = 4u << k;
    return size < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : size;
  }
  return (k - 9) * kSlabPageSize;
}

int slab_class_of(uint32_t n) {
  if (n == 0 || n >= kSlabPageSize) return -1;
  // The number of bits in q is the smallest class that fits: n = 8 gives q = 1 and class 1, n = 9
  // gives q = 2 and class 2 (16 bytes), n = 4095 gives q = 1023 and class 10.
  uint32_t q = (n - 1) / 4;
  int bits = 0;
  while (q != 0) {
    ++bits;
    q >>= 1;
  }
  return bits;
}

const uint16_t* slab_default_counts() {
  struct Table {
    uint16_t counts[kSlabClassCount] = {};
    Table() {
      const struct {
        uint32_t k;
        uint16_t count;
      } kCounts[] = {{0, 1024}, {1, 512}, {2, 1024}, {3, 2048}, {4, 64},  {5, 128}, {6, 128},
                     {7, 128},  {8, 32},  {9, 320},  {10, 32},  {11, 8},  {25, 112}};
      for (const auto& c : kCounts) counts[c.k] = c.count;
    }
  };
  // Built on the first call; classes that kCounts does not name keep a count of 0 and get no
  // preallocated elements.
  static const Table table;
  return table.counts;
}

int slab_build(uint32_t pages, uint32_t class_count, const uint16_t* counts, SlabAllocator** out) {
  *out = nullptr;
  if (pages < 2) return ERR_SLAB_FEW_PAGES;
  size_t bytes = static_cast<size_t>(pages) * kSlabPageSize;
  // sd_sys_malloc takes a 32-bit size, so a region of 4 GiB or more would be cut short by the cast
  // below.
  if (bytes > UINT32_MAX) return ERR_NO_ROOM;
  void* region = nullptr;
  int rc = sd_sys_malloc(static_cast<uint32_t>(bytes), &region);
  if (rc != 0) return rc;
  char* base = static_cast<char*>(region);
  // The allocator and its class table live at the start of the region they describe, so freeing
  // the region releases all of it at once.
  SlabAllocator* a = new (base) SlabAllocator();
  a->classes = reinterpret_cast<SlabClassHead*>(base + round16(sizeof(SlabAllocator)));
  a->class_count = class_count;
  a->region_end = base + bytes;
  size_t header = round16(sizeof(SlabAllocator)) + class_count * sizeof(SlabClassHead);
  // Rounded up to whole pages: a header of 4240 bytes takes 8192.
  size_t header_area = (header + kSlabPageSize - 1) / kSlabPageSize * kSlabPageSize;
  if (header_area >= bytes) {
    sd_sys_free(region);
    return ERR_NO_ROOM;
  }
  a->data_base = base + header_area;
  a->large_start = nullptr;

  char* pos = a->data_base;
  for (uint32_t k = 0; k < class_count; ++k) {
    SlabClassHead* head = &a->classes[k];
    head->first = nullptr;
    uint32_t count = counts[k];
    if (count == 0) continue;
    size_t size = slab_class_size(k);
    if (count * size < kSlabPageSize) rc = ERR_SLAB_CLASS_SMALL;
    size_t span;
    if (size < kSlabPageSize) {
      // Each page of elements carries its own tag: 2048 elements of 32 bytes fill 16 pages and
      // span 16 * 4112 = 65792 bytes.
      span = (count * size + kSlabPageSize - 1) / kSlabPageSize * kSlabChunkSize;
    } else {
      span = count * (kSlabTagSize + size);
    }
    if (rc == 0 && span > static_cast<size_t>(a->region_end - pos)) rc = ERR_NO_ROOM;
    if (rc != 0) {
      sd_sys_free(region);
      return rc;
    }
    // Class sizes do not fall as k grows, so the first class this large divides chunk tags below
    // from element tags above.
    if (size >= kSlabPageSize && a->large_start == nullptr) a->large_start = pos;
    // Chain the elements in address order.
    void** link = &head->first;
    if (size < kSlabPageSize) {
      uint32_t per_chunk = static_cast<uint32_t>(kSlabPageSize / size);
      for (uint32_t i = 0; i < count; ++i) {
        // With 32-byte elements a chunk holds 128, so element 130 is slot 2 of chunk 1, at 4112 +
        // 16 + 64 = 4192 from pos.
        char* chunk = pos + (i / per_chunk) * kSlabChunkSize;
        if (i % per_chunk == 0) tag_at(chunk) = head;
        char* element = chunk + kSlabTagSize + (i % per_chunk) * size;
        *link = element;
        link = reinterpret_cast<void**>(element);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        char* tag = pos + i * (kSlabTagSize + size);
        tag_at(tag) = head;
        *link = tag + kSlabTagSize;
        link = reinterpret_cast<void**>(tag + kSlabTagSize);
      }
    }
    *link = nullptr;
    pos += span;
  }
  // Without large classes the boundary is the start of the carve area, whose elements have tags of
  // their own; head_of would otherwise look for chunk tags there.
  if (a->large_start == nullptr) a->large_start = pos;
  a->carve_start = pos;
  a->carve_top = pos;
  *out = a;
  return 0;
}

void slab_destroy(SlabAllocator* allocator) {
  if (allocator != nullptr) sd_sys_free(allocator);
}

int slab_alloc(SlabAllocator* a, uint32_t size, void** out) {
  *out = nullptr;
  if (size == 0) return 0;
  int k = slab_class_of(size);
  if (k < 0 || static_cast<uint32_t>(k) >= a->class_count) return sd_sys_malloc(size, out);
  uint32_t last_small = a->class_count < kSlabSmallClasses ? a->class_count : kSlabSmallClasses;
  // An empty class is helped out by the next larger small one; the tag still names the element's
  // own class, so it returns there when freed.
  for (uint32_t j = static_cast<uint32_t>(k); j < last_small; ++j) {
    if (a->classes[j].first != nullptr) {
      *out = pop(&a->classes[j]);
      return 0;
    }
  }
  size_t stride = round16(slab_class_size(static_cast<uint32_t>(k)));
  // New elements are cut to the requested class's size, not to that of a larger class.
  if (kSlabTagSize + stride < static_cast<size_t>(a->region_end - a->carve_top)) {
    tag_at(a->carve_top) = &a->classes[k];
    *out = a->carve_top + kSlabTagSize;
    a->carve_top += kSlabTagSize + stride;
    return 0;
  }
  // Large elements are the last resort inside the region, since even a request of a few bytes
  // would take a whole one.
  for (uint32_t j = kSlabSmallClasses; j < a->class_count; ++j) {
    if (a->classes[j].first != nullptr) {
      *out = pop(&a->classes[j]);
      return 0;
    }
  }
  return sd_sys_malloc(size, out);
}

int slab_free(SlabAllocator* a, void* block) {
  char* p = static_cast<char*>(block);
  // Blocks that came from the system heap, also those served before the allocator was set up, lie
  // outside the region and go back there.
  if (p < a->data_base || p >= a->region_end) return sd_sys_free(block);
  SlabClassHead* head = head_of(a, p);
  if (p >= a->carve_start) {
    // The distance from the class table gives the class number, and thus the same stride that
    // slab_alloc used when it cut the element.
    size_t stride = round16(slab_class_size(static_cast<uint32_t>(head - a->classes)));
    if (p + stride == a->carve_top) {
      // The topmost carved element gives its bytes back; nothing further is
      // merged.
      a->carve_top = p - kSlabTagSize;
      return 0;
    }
  }
  push(head, block);
  return 0;
}

int slab_block_class(const SlabAllocator* a, const void* block) {
  char* p = const_cast<char*>(static_cast<const char*>(block));
  if (p < a->data_base || p >= a->region_end) return -1;
  return static_cast<int>(head_of(a, p) - a->classes);
}

int slab_allocator_init() {
  lock();
  int rc = 0;
  // A second call finds the allocator in place and returns 0. slab_build runs under the lock, so
  // it takes its region through sd_sys_malloc, which does not lock; sd_malloc would deadlock here.
  if (g_allocator == nullptr) rc = slab_build(kSlabPages, kSlabClassCount, slab_default_counts(), &g_allocator);
  unlock();
  return rc;
}

// Blocks of the region must be back before this call: without an allocator sd_free_locked hands
// every pointer to the system heap.
int slab_allocator_uninit() {
  lock();
  slab_destroy(g_allocator);
  g_allocator = nullptr;
  unlock();
  return 0;
}

SlabAllocator* slab_allocator_current() {
  lock();
  SlabAllocator* a = g_allocator;
  unlock();
  return a;
}


int sd_alloc_locked(uint32_t size, void** out) {
  if (g_allocator != nullptr) return slab_alloc(g_allocator, size, out);
  *out = nullptr;
  // Size 0 does not reach the heap, because malloc may return null for it and that would be
  // reported as ERR_NO_ROOM.
  return size == 0 ? 0 : sd_sys_malloc(size, out);
}

int sd_free_locked(void* block) {
  if (g_allocator != nullptr) return slab_free(g_allocator, block);
  return sd_sys_free(block);
}

int sd_malloc(uint32_t size, void** out) {
  *out = nullptr;
  lock();
  int rc = sd_alloc_locked(size, out);
  // Only real blocks count; size 0 and failures leave *out null, matching the null test in
  // sd_free.
  if (*out != nullptr) ++g_live_blocks;
  unlock();
  return rc;
}

int sd_free(void* block) {
  lock();
  if (block != nullptr) --g_live_blocks;
  sd_free_locked(block);
  unlock();
  return 0;
}

uint64_t sd_live_blocks() {
  lock();
  uint64_t n = g_live_blocks;
  unlock();
  return n;
}

int sd_sys_malloc(uint32_t size, void** out) {
  *out = g_heap.load(std::memory_order_acquire)->alloc(size);
  return *out == nullptr ? ERR_NO_ROOM : 0;
}

int sd_sys_free(void* block) {
  g_heap.load(std::memory_order_acquire)->release(block);
  return 0;
}

// The pointer is kept, not the contents, so *hooks must outlive its use. A block is released
// through the hooks in force at that moment, so they should change only while no heap block is
// outstanding.
void sd_set_heap_hooks(const SdHeapHooks* hooks) {
  g_heap.store(hooks != nullptr ? hooks : &kCHeap, std::memory_order_release);
}
