#include "download/pipe_pool.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "net/element_pool.h"
#include "net/linked_list.h"
#include "net/net_log.h"
#include "net/sock_layer.h"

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
    sd_pool_free(g_pool, pipe);
    return rc;
  }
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
  list_remove(&g_live, pipe);
  return sd_pool_free(g_pool, pipe);
}

uint32_t pipe_live_count() { return g_pool != nullptr ? list_size(&g_live) : 0; }

uint32_t pipe_close_all_live() {
  if (g_pool == nullptr) return 0;
  uint32_t closed = 0;
  while (list_size(&g_live) > 0) {
    DownloadPipe* pipe = static_cast<DownloadPipe*>(list_first(&g_live)->data);
    const UrlRecord* target = pipe_target_url(pipe);
    net_log("download engine stop: a pipe to %s still open (state %u, sub-state %d), closed\n",
            target != nullptr ? target->host : "", pipe->state, pipe->sub_state);
    uint32_t pending = 0;
    if (pipe->socket != kPipeNoSocket &&
        (sock_count_pending(pipe->socket, kDeviceTcp, &pending) != 0 || pending != 0)) {
      pipe->socket = kPipeNoSocket;
    }
    // pipe_destroy closes the socket and takes the pipe off the list.
    pipe_destroy(pipe);
    ++closed;
  }
  return closed;
}
