// The pool of 1024-byte response buffers: the head of each response, and
// the body bytes that arrive with it. download_engine_init creates it and
// download_engine_uninit destroys it.
#ifndef ZELANI_DOWNLOAD_HEAD_BUFFER_POOL_H_
#define ZELANI_DOWNLOAD_HEAD_BUFFER_POOL_H_

#include <stdint.h>

constexpr uint32_t kHeadBufferSize = 1024;
constexpr uint32_t kHeadBufferCount = 16;

// 0 when the pool exists or was made; the allocator's code.
int head_buffer_pool_create();
// Destroys the pool when it exists; 0 or the pool's code.
int head_buffer_pool_destroy();

// A buffer, not cleared; beyond the pool's buffers one from the heap. -1
// when there is no pool.
int pipe_head_buffer_alloc(void** out);
// A null buffer does nothing.
int pipe_head_buffer_free(void* buffer);

#endif  // ZELANI_DOWNLOAD_HEAD_BUFFER_POOL_H_
