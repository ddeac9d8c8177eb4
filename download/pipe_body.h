// Body reception and delivery: the body is read into receive buffers that
// the owner lends, one current range of blocks per buffer, and each filled
// buffer goes back to the owner with the blocks it holds (put_data). The
// body ends by its Content-Length, by the last chunk, or by the server
// closing. After a delivery the response runs on into the next range, or
// the next request goes out, or the connection ends, or the pipe starts
// over.
#ifndef ZELANI_DOWNLOAD_PIPE_BODY_H_
#define ZELANI_DOWNLOAD_PIPE_BODY_H_

#include <stdint.h>

#include "net/net_operation.h"

struct DownloadPipe;

int pipe_on_head_bytes(DownloadPipe* pipe, uint32_t n);
int pipe_on_body_bytes(DownloadPipe* pipe, uint32_t n);
int pipe_on_chunked_bytes(DownloadPipe* pipe, uint32_t n);
int pipe_on_empty_read(DownloadPipe* pipe);
int pipe_on_peer_closed(DownloadPipe* pipe, uint32_t n);
// Parses the head when it is not parsed yet, then goes on with the body.
int pipe_after_receive(DownloadPipe* pipe);
int pipe_begin_body(DownloadPipe* pipe);
// Starts the next read of the head or the body; 0 without one while the
// pipe waits for a buffer.
int pipe_receive_more(DownloadPipe* pipe);
uint32_t pipe_receive_size(DownloadPipe* pipe);
int pipe_get_receive_buffer(DownloadPipe* pipe);
// 50, 100, 200 or 300 ms by the pipe's speed.
uint32_t pipe_wait_period(DownloadPipe* pipe);
int pipe_take_carry_bytes(DownloadPipe* pipe);
int pipe_check_body_start(DownloadPipe* pipe);
int pipe_chunk_progress(DownloadPipe* pipe);
int pipe_flush_chunk_hold(DownloadPipe* pipe);
int pipe_deliver_buffer(DownloadPipe* pipe);
int pipe_may_deliver_first_block(DownloadPipe* pipe);
int pipe_drop_response(DownloadPipe* pipe);
int pipe_on_range_delivered(DownloadPipe* pipe, uint64_t next_offset);
int pipe_select_current_range(DownloadPipe* pipe);
int pipe_widen_request_to_start(DownloadPipe* pipe);
// A reused connection that ends before the first byte of its answer was
// most likely closed by the server while idle: a GET goes out once more on
// a new connection (true when it did). A POST is never sent twice.
bool pipe_retry_stale_connection(DownloadPipe* pipe, uint32_t n);
// Gives the receive buffer back to the owner, the carry buffer to its
// pool, frees the chunk state and zeroes the body state.
int pipe_body_reset(DownloadPipe* pipe);

#endif  // ZELANI_DOWNLOAD_PIPE_BODY_H_
