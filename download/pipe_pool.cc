/*
 * Hands out pipe records from a fixed-element pool and keeps a list of those in use. A record
 * joins the list when it is created and leaves it when released, so the list can be walked to
 * close what remains before the pool is destroyed.
 */
#include "download/pipe_pool.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "net/element_pool.h"
#include "net/linked_list.h"

namespace {

ElementPool* g_pool = nullptr;
// Every pipe taken and not given back: the stop closes what owners left.
LinkedList g_live;

}  // namespace

int pipe_pool_create() {
  if (g_pool != nullptr) return 0;
  list_init(&g_live);
  return sd_create_pool(sizeof(DownloadPipe), kPipePoolCount, 0, &g_pool);
}

int pipe_pool_destroy() {
  if (g_pool == nullptr) return 0;
  int rc = sd_destroy_pool(g_pool);
  // The pointer is cleared only on success, so after a failure the pool still counts as present.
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
  rc = list_push_back(&g_live, pipe);
  if (rc != 0) {
    // A record that cannot be listed goes straight back, or nothing could find it later.
    sd_pool_free(g_pool, pipe);
    return rc;
  }
  // Zeroing must come before the fields and sub-records below are set, or it would wipe them.
  memset(pipe, 0, sizeof(*pipe));
  pipe->kind = kPipeKind;
  pipe->socket = kPipeNoSocket;
  http_head_reset(&pipe->head);
  speed_meter_init(&pipe->speed_meter);
  *out = pipe;
  return 0;
}

int pipe_pool_release(DownloadPipe* pipe) {
  if (g_pool == nullptr) return DL_ERR_FAILED;
  // Unlisted before it is freed, so pipe_first_live cannot return a freed record.
  list_remove(&g_live, pipe);
  return sd_pool_free(g_pool, pipe);
}

uint32_t pipe_live_count() { return g_pool != nullptr ? list_size(&g_live) : 0; }

DownloadPipe* pipe_first_live() {
  // The pool is tested first because g_live is initialised only when the pool is created. The pipe
  // found stays listed until it is released.
  if (g_pool == nullptr || list_size(&g_live) == 0) return nullptr;
  return static_cast<DownloadPipe*>(list_first(&g_live)->data);
}
