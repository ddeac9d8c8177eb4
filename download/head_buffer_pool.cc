/*
 * Hands out response buffers from one shared pool, which exists between the create and destroy
 * calls; repeating either call does nothing.
 */
#include "download/head_buffer_pool.h"

#include "net/element_pool.h"

namespace {
ElementPool* g_head_pool = nullptr;
}  // namespace

int head_buffer_pool_create() {
  if (g_head_pool != nullptr) return 0;
  return sd_create_pool(kHeadBufferSize, kHeadBufferCount, 0, &g_head_pool);
}

int head_buffer_pool_destroy() {
  if (g_head_pool == nullptr) return 0;
  int code = sd_destroy_pool(g_head_pool);
  // A failed destroy keeps the pointer, so the call can be repeated.
  if (code == 0) g_head_pool = nullptr;
  return code;
}

int pipe_head_buffer_alloc(void** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (g_head_pool == nullptr) return -1;
  return sd_pool_alloc(g_head_pool, out);
}

int pipe_head_buffer_free(void* buffer) {
  if (buffer == nullptr || g_head_pool == nullptr) return 0;
  return sd_pool_free(g_head_pool, buffer);
}
