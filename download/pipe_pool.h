// The pool of pipe records. download_engine_init creates it and
// download_engine_uninit destroys it, after the manager; pipes still alive
// then are not touched (owners close theirs before the layer stops).
#ifndef ZELANI_DOWNLOAD_PIPE_POOL_H_
#define ZELANI_DOWNLOAD_PIPE_POOL_H_

#include <stdint.h>

struct DownloadPipe;

constexpr uint32_t kPipePoolCount = 16;

int pipe_pool_create();
int pipe_pool_destroy();
// A fresh pipe: kind 202, no socket, everything else 0. The creator fills
// the inputs (resource, owner, retry limit, speed, source, mini-HTTP
// handle, keep-owner flag). -1 without a pool, or the allocator's code.
int pipe_create(DownloadPipe** out);
// Gives a cleared record back to the pool.
int pipe_pool_release(DownloadPipe* pipe);
// Pipes taken and not yet given back.
uint32_t pipe_live_count();

#endif  // ZELANI_DOWNLOAD_PIPE_POOL_H_
