#include "download/pipe_pool.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "net/element_pool.h"

namespace {

ElementPool* g_pool = nullptr;
uint32_t g_live = 0;

}  // namespace

int pipe_pool_create() {
  if (g_pool != nullptr) return 0;
  return sd_create_pool(sizeof(DownloadPipe), kPipePoolCount, 0, &g_pool);
}

int pipe_pool_destroy() {
  if (g_pool == nullptr) return 0;
  int rc = sd_destroy_pool(g_pool);
  if (rc == 0) g_pool = nullptr;
  return rc;
}

int pipe_create(DownloadPipe** out) {
  *out = nullptr;
  if (g_pool == nullptr) return DL_ERR_FAILED;
  void* element = nullptr;
  int rc = sd_pool_alloc(g_pool, &element);
  if (rc != 0) return rc;
  DownloadPipe* pipe = static_cast<DownloadPipe*>(element);
  memset(pipe, 0, sizeof(*pipe));
  pipe->kind = kPipeKind;
  pipe->socket = kPipeNoSocket;
  http_head_reset(&pipe->head);
  speed_meter_init(&pipe->speed_meter);
  ++g_live;
  *out = pipe;
  return 0;
}

int pipe_pool_release(DownloadPipe* pipe) {
  if (g_pool == nullptr) return DL_ERR_FAILED;
  --g_live;
  return sd_pool_free(g_pool, pipe);
}

uint32_t pipe_live_count() { return g_live; }
