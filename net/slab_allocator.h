// The layer's size-class allocator. One process-wide SlabAllocator owns a
// region taken once from the system heap: a header area with the class
// table, then the preallocated elements of every class in class order, then
// a carve area from which further small elements are cut. Requests of 4096
// bytes or more, and whatever the region cannot serve, go to the system
// heap; so does everything while no allocator is set up. One lock that
// lives as long as the process guards the allocator and every element pool.
//
// Class k holds elements of 4 << k bytes for k <= 10 (at least a pointer, so
// classes 0 and 1 both hold 8 bytes) and of (k - 9) * 4096 bytes above. Every
// element is preceded by a tag naming its class's free-list head: one tag per
// 4096-byte chunk for the small classes, one per element for the large ones
// and for carved elements. Elements are 16-byte aligned where their size
// allows.
#ifndef ZELANI_NET_SLAB_ALLOCATOR_H_
#define ZELANI_NET_SLAB_ALLOCATOR_H_

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kSlabPageSize = 4096;
constexpr uint32_t kSlabPages = 3584;
constexpr uint32_t kSlabClassCount = 522;
constexpr uint32_t kSlabSmallClasses = 11;  // classes 0 to 10 are below 8192 bytes
constexpr size_t kSlabTagSize = 16;
constexpr size_t kSlabChunkSize = kSlabTagSize + kSlabPageSize;

struct SlabClassHead {
  void* first;  // the first free element; each free element links the next
};

struct SlabAllocator {
  char* data_base;    // the first preallocated element area
  char* large_start;  // where the classes of 4096 bytes or more begin
  char* carve_start;  // the end of the preallocated elements
  char* carve_top;    // the next free byte of the carve area
  char* region_end;
  SlabClassHead* classes;
  uint32_t class_count;
};

// The element size of class k.
uint32_t slab_class_size(uint32_t k);
// The class of a request of n bytes, 1 <= n < 4096; -1 for any other n.
int slab_class_of(uint32_t n);
// The preallocation counts of the process-wide allocator, kSlabClassCount
// entries.
const uint16_t* slab_default_counts();

// Builds an allocator over a region of `pages` pages with `class_count`
// classes and `counts[k]` preallocated elements of class k. 0, or 1028
// (fewer than 2 pages), 1027 (a class with elements holds under 4096
// bytes), 1025 (no region, or the counts do not fit it).
int slab_build(uint32_t pages, uint32_t class_count, const uint16_t* counts, SlabAllocator** out);
// Returns the whole region to the system heap.
void slab_destroy(SlabAllocator* allocator);
// No lock is taken by these two; the process-wide calls below take it.
int slab_alloc(SlabAllocator* allocator, uint32_t size, void** out);
int slab_free(SlabAllocator* allocator, void* block);
// The class that holds a block of the region, or -1 for a heap block.
int slab_block_class(const SlabAllocator* allocator, const void* block);

// The process-wide allocator.
int slab_allocator_init();
int slab_allocator_uninit();
// The process-wide allocator while one is set up, else null.
SlabAllocator* slab_allocator_current();

// Sets *out to null, then serves `size` bytes; 0 with a null block for
// size 0; 1025 when neither the allocator nor the system heap can serve.
int sd_malloc(uint32_t size, void** out);
int sd_free(void* block);
// The blocks sd_malloc has served and sd_free has not yet taken back, from
// the region and the heap alike: a leak inside the region, which the
// system's leak checker cannot see, shows here.
uint64_t sd_live_blocks();

// The system heap; 1025 when it gives nothing.
int sd_sys_malloc(uint32_t size, void** out);
int sd_sys_free(void* block);

// Replaces the system heap's functions (null restores the C library's).
struct SdHeapHooks {
  void* (*alloc)(size_t size);
  void (*release)(void* block);
};
void sd_set_heap_hooks(const SdHeapHooks* hooks);

// For the element pools: the allocator lock, and allocation and release
// with the lock held (through the allocator when there is one, else the
// system heap).
extern pthread_mutex_t g_sd_alloc_lock;
inline void sd_alloc_lock() { pthread_mutex_lock(&g_sd_alloc_lock); }
inline void sd_alloc_unlock() { pthread_mutex_unlock(&g_sd_alloc_lock); }
int sd_alloc_locked(uint32_t size, void** out);
int sd_free_locked(void* block);

#endif  // ZELANI_NET_SLAB_ALLOCATOR_H_
