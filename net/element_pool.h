// Fixed-size element pools. A pool is one block from sd_malloc: a small head
// followed by its elements, chained through their first word. Beyond its
// elements a pool serves single blocks: from the allocator's class lists for
// elements under 128 bytes, else from the system heap. All calls take the
// allocator lock.
#ifndef ZELANI_NET_ELEMENT_POOL_H_
#define ZELANI_NET_ELEMENT_POOL_H_

#include <stdint.h>

struct ElementPool {
  uint32_t element_size;  // the stride: the requested size rounded up to 16
  void* free_head;
  char* block_end;
};

// Builds a pool of `count` elements of at least `size` bytes; 0 or the
// allocation's code.
int sd_create_pool(uint32_t size, uint32_t count, ElementPool** out);
// The form with an unused third argument that the download engine calls.
int sd_create_pool(uint32_t size, uint32_t count, int unused, ElementPool** out);
// Releases the pool's block. Elements still handed out and overflow blocks
// are not tracked.
int sd_destroy_pool(ElementPool* pool);
// An element, not cleared; 0 or the allocation's code.
int sd_pool_alloc(ElementPool* pool, void** out);
int sd_pool_free(ElementPool* pool, void* element);

#endif  // ZELANI_NET_ELEMENT_POOL_H_
