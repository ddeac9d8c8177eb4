// The pool of pipe records, and the pipes taken from it. download_engine_init
// creates it; download_engine_uninit closes the pipes still open
// (pipe_close_all_live) and then destroys it, after the manager. Closing
// them calls their owners, so an owner outlives each pipe it takes until
// it closes it or the layer stops (download/download_pipe.h).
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
// The oldest pipe taken and not yet given back, or null.
DownloadPipe* pipe_first_live();

#endif  // ZELANI_DOWNLOAD_PIPE_POOL_H_
