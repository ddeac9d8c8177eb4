/*
 * Hands out fixed-size elements from one block, using each free element's first word as the link
 * to the next. sd_pool_alloc pops the head of that chain and falls back to single blocks once it
 * is empty. sd_pool_free tells the two kinds apart by address alone and pushes pool elements back,
 * so the latest one freed is the next one handed out.
 */
#include "net/element_pool.h"

#include "net/net_errors.h"
#include "net/slab_allocator.h"

namespace {

// With 8-byte pointers the head is 24 bytes and is rounded up to 32, keeping the elements at
// multiples of 16 from the block's start.
constexpr uint32_t kPoolHeadSize = (sizeof(ElementPool) + 15) & ~15u;
constexpr uint32_t kSlabOverflowLimit = 128;

char* first_element(ElementPool* pool) { return reinterpret_cast<char*>(pool) + kPoolHeadSize; }

}  // namespace

int sd_create_pool(uint32_t size, uint32_t count, ElementPool** out) {
  if (out == nullptr) return ERR_INVALID_ARG;
  *out = nullptr;
  // A size of 40 gives a stride of 48. The minimum of 16 leaves room for the link.
  uint32_t stride = size < 16 ? 16 : (size + 15) & ~15u;
  // Computed in 64 bits so that a large product is refused below rather than wrapping.
  uint64_t bytes = kPoolHeadSize + static_cast<uint64_t>(stride) * count;
  if (bytes > UINT32_MAX) return ERR_INVALID_ARG;
  void* block = nullptr;
  int rc = sd_malloc(static_cast<uint32_t>(bytes), &block);
  if (rc != 0) return rc;
  ElementPool* pool = static_cast<ElementPool*>(block);
  pool->element_size = stride;
  pool->block_end = static_cast<char*>(block) + bytes;
  pool->free_head = nullptr;
  // Chained in address order: the first element is handed out first.
  for (uint32_t i = count; i > 0; --i) {
    char* element = first_element(pool) + static_cast<uint64_t>(i - 1) * stride;
    *reinterpret_cast<void**>(element) = pool->free_head;
    pool->free_head = element;
  }
  *out = pool;
  return 0;
}

int sd_create_pool(uint32_t size, uint32_t count, int /*unused*/, ElementPool** out) {
  return sd_create_pool(size, count, out);
}

int sd_destroy_pool(ElementPool* pool) { return sd_free(pool); }

int sd_pool_alloc(ElementPool* pool, void** out) {
  *out = nullptr;
  if (pool == nullptr) return ERR_INVALID_ARG;
  sd_alloc_lock();
  int rc = 0;
  if (pool->free_head != nullptr) {
    *out = pool->free_head;
    pool->free_head = *static_cast<void**>(pool->free_head);
  } else if (pool->element_size < kSlabOverflowLimit) {
    // The allocator lock is already held, hence the locked form.
    rc = sd_alloc_locked(pool->element_size, out);
  } else {
    rc = sd_sys_malloc(pool->element_size, out);
  }
  sd_alloc_unlock();
  return rc;
}

int sd_pool_free(ElementPool* pool, void* element) {
  if (element == nullptr) return 0;
  char* p = static_cast<char*>(element);
  sd_alloc_lock();
  // A null pool, or an address outside the elements, means a single block.
  if (pool != nullptr && p >= first_element(pool) && p < pool->block_end) {
    *static_cast<void**>(element) = pool->free_head;
    pool->free_head = element;
  } else {
    sd_free_locked(element);
  }
  sd_alloc_unlock();
  return 0;
}
