/*
 * Moves an HTTP response from the socket into the owner's buffers and picks the pipe's next step.
 * A receive completion counts its bytes as head, plain body or chunk; pipe_after_receive and
 * pipe_chunk_progress then parse and check them, pipe_deliver_buffer hands over a full or final
 * buffer, and pipe_on_range_delivered chooses the next range. pipe_receive_more starts the next
 * read, and a timer asks again when the owner has no buffer. All share BodyState, where
 * buffer_bytes counts the present buffer and body_received the whole response.
 */
#include "download/pipe_body.h"

#include <string.h>

#include "download/connection_style.h"
#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/head_buffer_pool.h"
#include "download/http_chunk.h"
#include "download/mini_http.h"
#include "download/pipe_html_check.h"
#include "download/pipe_ranges.h"
#include "download/pipe_status.h"
#include "net/bandwidth_limiter.h"
#include "net/net_inbox.h"
#include "net/net_layer.h"
#include "net/sock_layer.h"

namespace {

constexpr uint64_t kBelow4G = 1ULL << 32;

// Until the head is parsed, incoming bytes belong to the head, even if a chunk state exists.
bool chunked(const DownloadPipe* pipe) { return pipe->head_parsed && pipe->body.chunk != nullptr; }

uint64_t remaining_body(const DownloadPipe* pipe) {
  // The values are unsigned, so expected_body must not fall below body_received, or the result
  // wraps to a huge number.
  return pipe->body.expected_body - pipe->body.body_received;
}

// Asks the owner for a buffer of `wanted` bytes. A grant without a buffer
// or of no bytes counts as none; a smaller grant shrinks what the buffer
// is to hold to its whole blocks (none at all: the grant goes back).
bool ask_for_buffer(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  void* buffer = nullptr;
  uint32_t size = body->wanted;
  body->buffer_bytes = 0;
  if (pipe_cb_get_buffer(pipe, &buffer, &size) != 0 || buffer == nullptr) return false;
  // If a block were 16 KiB, a grant of 40 KiB for 64 KiB wanted would give 2 blocks: the current
  // range shrinks to 2 and wanted to 32 KiB, so that delivery still ends on a block border.
  if (size < body->wanted) {
    uint32_t blocks = size / range_block_size();
    if (size == 0 || blocks == 0) {
      pipe_cb_release_buffer(pipe, &buffer, size);
      return false;
    }
    BlockSpan current;
    pipe_get_current_range(pipe, &current);
    if (current.count > blocks) current.count = blocks;
    pipe_set_current_range(pipe, &current);
    uint32_t whole = blocks * range_block_size();
    if (whole < body->wanted) body->wanted = whole;
  }
  body->buffer = buffer;
  body->buffer_size = size;
  return true;
}

int start_wait(DownloadPipe* pipe) {
  // While this flag is set, pipe_receive_more starts no read; pipe_on_wait_timer clears it and
  // asks for the buffer again.
  pipe->waiting_for_buffer = 1;
  pipe_set_buffer_wait(pipe, 1);
  return net_timer_start(pipe_on_wait_timer, 1, pipe_wait_period(pipe), 0, pipe, &pipe->wait_timer);
}

// The owner's buffer is final and held nothing: the body ended where the
// previous buffer did.
int deliver_nothing(DownloadPipe* pipe, const BlockSpan* current) {
  BodyState* body = &pipe->body;
  if (body->buffer != nullptr) {
    void* buffer = body->buffer;
    pipe_cb_release_buffer(pipe, &buffer, body->buffer_size);
  }
  body->buffer = nullptr;
  body->buffer_size = 0;
  body->buffer_bytes = 0;
  body->wanted = 0;
  // No byte of the current range came, so the next offset is the range's own start.
  return pipe_on_range_delivered(pipe, range_block_offset(current->first));
}

// A close that ended nothing cleanly still fails the pipe.
int peer_closed(DownloadPipe* pipe, uint32_t n) {
  int code = pipe_on_peer_closed(pipe, n);
  return code == 0 ? DL_ERR_PEER_CLOSED : code;
}

// Returns 0 even for an error, because the code is handed to pipe_fail here and not to the caller
// of the completion.
int finish_receive(DownloadPipe* pipe, int code) {
  if (code == 0) {
    pipe_next_step(pipe);
  } else {
    pipe_fail(pipe, code);
  }
  return 0;
}

// Counts n body bytes that came into the receive buffer.
void take_body_bytes(DownloadPipe* pipe, uint32_t n) {
  pipe->body.buffer_bytes += n;
  pipe->body.body_received += n;
  pipe->total_received += n;
  speed_meter_add(&pipe->speed_meter, n);
}

// Copies held-back body bytes to the end of the receive buffer.
int append_to_buffer(BodyState* body, const char* bytes, uint32_t n) {
  // The bytes must fit both the response and the buffer: with 90 of 100 wanted bytes filled, 20
  // more are refused as a whole. total_received is left alone because these bytes were counted
  // there when they arrived.
  if (body->buffer == nullptr || bytes == nullptr || body->body_received + n > body->expected_body ||
      static_cast<uint64_t>(body->buffer_bytes) + n > body->wanted)
    return DL_ERR_BODY_OVERRUN;
  memcpy(static_cast<char*>(body->buffer) + body->buffer_bytes, bytes, n);
  body->buffer_bytes += n;
  body->body_received += n;
  return 0;
}

}  // namespace

// Replaces a reused connection that failed before any byte of an answer came. True means the case
// is settled, even if the reconnect failed and went to pipe_fail, so the caller returns at once.
bool pipe_retry_stale_connection(DownloadPipe* pipe, uint32_t n) {
  bool answered = pipe->sub_state == PIPE_SUB_RECEIVING &&
                  (pipe->head_parsed || pipe->head.head_bytes != 0 || pipe->head.dropped_bytes != 0);
  // Fewer than 2 requests means the connection was not reused. A POST is not repeated, since the
  // server may already have acted on it, and stale_retries allows one retry until a head is
  // parsed.
  if (n != 0 || answered || pipe->connection_requests < 2 || pipe->resource->post || pipe->stale_retries != 0 ||
      pipe->closing || pipe_request_range_count(pipe) == 0)
    return false;
  uint32_t pending = 0;
  // A socket with something still pending, or whose count cannot be read, is left open and the
  // normal error path runs.
  if (sock_count_pending(pipe->socket, kDeviceTcp, &pending) != 0 || pending != 0) return false;
  pipe->stale_retries = 1;
  sock_close(pipe->socket);
  // The marks of the old connection are cleared before pipe_reconnect, which then starts from a
  // pipe without a socket.
  pipe->socket = kPipeNoSocket;
  pipe->connected = 0;
  pipe->connect_tick = 0;
  pipe->range_requested = 1;
  pipe->sub_state = PIPE_SUB_IDLE;
  int rc = pipe_reconnect(pipe);
  if (rc != 0) pipe_fail(pipe, rc);
  return true;
}

int pipe_on_recv_some(int result, uint32_t, void*, uint32_t n, void* user) {
  DownloadPipe* pipe = static_cast<DownloadPipe*>(user);
  int settled = 0;
  // When the completion is not to go on, the helper has already set the answer, and nothing more
  // is done to the pipe here.
  if (!pipe_completion_goes_on(pipe, PIPE_SUB_RECEIVING, &settled)) return settled;
  int code;
  if (result == 0) {
    pipe->activity_tick = pipe_now_ms();
    if (n > 0) {
      if (!pipe->head_parsed) {
        code = pipe_on_head_bytes(pipe, n);
      } else if (chunked(pipe)) {
        code = pipe_on_chunked_bytes(pipe, n);
      } else if (pipe->head.has_content_length) {
        // pipe_receive_more reads a body with a Content-Length through pipe_sock_recv_exact, so
        // its bytes do not belong in this completion.
        code = DL_ERR_PIPE_INTERNAL;
      } else {
        code = pipe_on_body_bytes(pipe, n);
      }
      http_count_receive();
    } else {
      // Returns without finish_receive, which would take a further step on a pipe that is already
      // reconnecting.
      if (pipe_retry_stale_connection(pipe, n)) return 0;
      code = pipe_on_empty_read(pipe);
    }
  } else if (result == DL_ERR_PEER_CLOSED) {
    if (pipe_retry_stale_connection(pipe, n)) return 0;
    code = peer_closed(pipe, n);
    http_count_peer_close();
  } else {
    // A result of -2 goes straight to finish_receive as a failure; other errors may first get the
    // one retry.
    if (result != -2 && pipe_retry_stale_connection(pipe, n)) return 0;
    code = result;
  }
  // A head still short of its end reads on.
  return finish_receive(pipe, code == DL_ERR_HEAD_INCOMPLETE ? 0 : code);
}

int pipe_on_recv_exact(int result, uint32_t, void*, uint32_t n, void* user) {
  DownloadPipe* pipe = static_cast<DownloadPipe*>(user);
  int settled = 0;
  if (!pipe_completion_goes_on(pipe, PIPE_SUB_RECEIVING, &settled)) return settled;
  int code;
  if (result == 0) {
    pipe->activity_tick = pipe_now_ms();
    if (n > 0) {
      // No head case is needed: pipe_receive_more uses exact reads for chunk data and for bodies
      // with a Content-Length, both after the head.
      code = chunked(pipe) ? pipe_on_chunked_bytes(pipe, n) : pipe_on_body_bytes(pipe, n);
    } else {
      code = pipe_on_empty_read(pipe);
    }
  } else if (result == DL_ERR_PEER_CLOSED) {
    code = peer_closed(pipe, n);
  } else {
    code = result;
  }
  return finish_receive(pipe, code);
}

int pipe_on_head_bytes(DownloadPipe* pipe, uint32_t n) {
  // The bytes already lie in the head buffer, where pipe_receive_more aimed the read; only the
  // count moves on.
  pipe->head.head_bytes += n;
  pipe->total_received += n;
  return pipe_after_receive(pipe);
}

int pipe_on_body_bytes(DownloadPipe* pipe, uint32_t n) {
  take_body_bytes(pipe, n);
  return pipe_after_receive(pipe);
}

int pipe_on_chunked_bytes(DownloadPipe* pipe, uint32_t n) {
  pipe->total_received += n;
  ChunkState* chunk = pipe->body.chunk;
  BodyState* body = &pipe->body;
  // The state tells where the read went: into the owner's buffer for CHUNK_DATA, into chunk->line
  // for CHUNK_SIZE_LINE.
  switch (chunk->state) {
    case CHUNK_DATA:
      if (n > 0) {
        body->buffer_bytes += n;
        body->body_received += n;
        chunk->chunk_taken += n;
        speed_meter_add(&pipe->speed_meter, n);
      }
      // Also runs for n of 0, so that an ended connection is noticed in pipe_chunk_progress.
      return pipe_after_receive(pipe);
    case CHUNK_SIZE_LINE: {
      // A body that ends inside a size line is truncated.
      if (n == 0) return DL_ERR_BAD_CHUNK;
      chunk->line_length += n;
      int rc = http_chunk_parse(pipe, chunk->line, chunk->line_length);
      if (rc != 0) return rc;
      // The last chunk or a full buffer needs work now. Otherwise the pipe reads on, unless the
      // connection has ended and no more can come.
      if (chunk->state == CHUNK_LAST || (body->buffer_bytes != 0 && body->buffer_bytes == body->wanted))
        return pipe_chunk_progress(pipe);
      if (body->end_of_body) return DL_ERR_BAD_CHUNK;
      return 0;
    }
    default:
      return DL_ERR_PIPE_INTERNAL;
  }
}

int pipe_on_empty_read(DownloadPipe* pipe) {
  if (chunked(pipe)) {
    pipe->body.end_of_body = 1;
    return pipe_on_chunked_bytes(pipe, 0);
  }
  // Without a Content-Length the end of the connection is the regular end of the body, not an
  // error.
  if (pipe->head_parsed && !pipe->head.has_content_length) {
    pipe->body.end_of_body = 1;
    return pipe_after_receive(pipe);
  }
  if (pipe_request_range_count(pipe) == 0) return DL_ERR_NOTHING_REQUESTED;
  // Resume on a new connection.
  pipe->range_requested = 1;
  if (pipe->socket != kPipeNoSocket) {
    uint32_t pending = 0;
    if (sock_count_pending(pipe->socket, kDeviceTcp, &pending) == 0 && pending != 0)
      return pipe_restart_or_fail(pipe);
    sock_close(pipe->socket);
    pipe->connected = 0;
    pipe->connect_tick = 0;
    pipe->socket = kPipeNoSocket;
  }
  pipe->state = PIPE_CONNECTED;
  pipe->sub_state = PIPE_SUB_NEXT_REQUEST;
  return pipe_connect(pipe);
}

int pipe_on_peer_closed(DownloadPipe* pipe, uint32_t n) {
  if (chunked(pipe)) {
    // Set before the bytes are counted, because the checks that follow use it to tell a cut-off
    // body from one still arriving.
    pipe->body.end_of_body = 1;
    return pipe_on_chunked_bytes(pipe, n);
  }
  if (!pipe->head_parsed) {
    // The bytes that came with the close may complete the head and the
    // body of a close-delimited answer.
    if (n == 0) return DL_ERR_PEER_CLOSED;
    pipe->head.head_bytes += n;
    pipe->total_received += n;
    pipe->body.end_of_body = 1;
    int rc = pipe_after_receive(pipe);
    // An incomplete head must not leave here as such: pipe_on_recv_some would take it as a reason
    // to read on from a closed connection.
    return rc == DL_ERR_HEAD_INCOMPLETE ? DL_ERR_PEER_CLOSED : rc;
  }
  if (n > 0) take_body_bytes(pipe, n);
  pipe->body.end_of_body = 1;
  return pipe_after_receive(pipe);
}

int pipe_after_receive(DownloadPipe* pipe) {
  if (!pipe->head_parsed) {
    int rc = http_parse_response_head(&pipe->head);
    if (rc != 0) return rc;
    pipe->head_parsed = 1;
    // An answer came, so a later request may use its one stale retry again.
    pipe->stale_retries = 0;
    // Kept across http_handle_status and put back if the head still stands, so that a close which
    // came with the head is not lost.
    uint32_t end_of_body = pipe->body.end_of_body;
    rc = http_handle_status(pipe);
    if (rc != 0) {
      if (pipe->mini_http != 0) mini_http_report_head(pipe, &pipe->head, rc);
      return rc;
    }
    if (pipe->head_parsed) pipe->body.end_of_body = end_of_body;
  }
  int code = 0;
  if (pipe->head_parsed && !pipe->recheck_pending) code = pipe_begin_body(pipe);
  void* buffer = pipe->body.buffer;
  // The owner is told whatever pipe_begin_body returned. The buffer may be null by then, for
  // example after a delivery.
  pipe_cb_head_received(pipe, &buffer, pipe->body.wanted);
  return code;
}

int pipe_begin_body(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  // Carry bytes are body bytes held from before a buffer was there. They must go in ahead of newly
  // read ones.
  if (body->carry_bytes != 0) {
    if (body->buffer == nullptr) {
      int rc = pipe_get_receive_buffer(pipe);
      if (rc != 0) return rc;
      // The carry bytes stay where they are; pipe_on_wait_timer takes them once a buffer is
      // granted.
      if (pipe->waiting_for_buffer) return 0;
    }
    int rc = pipe_take_carry_bytes(pipe);
    if (rc != 0) return rc;
  }
  if (body->buffer != nullptr) return pipe_check_body_start(pipe);
  // A close-delimited or chunked body that ended with nothing left to put
  // into a buffer.
  if (body->end_of_body && !pipe->head.has_content_length) {
    if (body->chunk != nullptr) return pipe_chunk_progress(pipe);
    return pipe_deliver_buffer(pipe);
  }
  return 0;
}

int pipe_receive_more(DownloadPipe* pipe) {
  if (!pipe->head_parsed) {
    ResponseHead* head = &pipe->head;
    int rc = http_head_normalise(head);
    if (rc != 0) return rc;
    // The last byte of the head buffer is never read into. A head that fills the rest fails here
    // instead of starting a read of 0 bytes.
    if (head->head_bytes >= kHeadBufferSize - 1) return DL_ERR_PIPE_INTERNAL;
    return pipe_sock_recv_some(pipe, head->buffer + head->head_bytes,
                               kHeadBufferSize - 1 - head->head_bytes);
  }
  if (pipe->waiting_for_buffer) return 0;
  BodyState* body = &pipe->body;
  ChunkState* chunk = body->chunk;
  // A size line is read into chunk->line, so it needs no owner's buffer unless held data waits to
  // be stored first.
  if (body->buffer == nullptr &&
      (chunk == nullptr || chunk->state == CHUNK_DATA || chunk->held != 0)) {
    int rc = pipe_get_receive_buffer(pipe);
    if (rc != 0) return rc;
    if (pipe->waiting_for_buffer) return 0;
  }
  if (chunk != nullptr) {
    if (chunk->state == CHUNK_SIZE_LINE) {
      if (chunk->held != 0) {
        int rc = pipe_flush_chunk_hold(pipe);
        if (rc != 0) return rc;
      }
      uint32_t k = chunk->line_length;
      // Clears what an earlier, longer line left behind, so the parser cannot take it for part of
      // this one.
      memset(chunk->line + k, 0, sizeof(chunk->line) - k);
      // A new line starts with a read of up to 8 bytes; one already begun may use all that is left
      // of the limit, so with 5 bytes there it is kChunkLineLimit - 5.
      uint32_t room = k != 0 ? kChunkLineLimit - k : 8;
      return pipe_sock_recv_some(pipe, chunk->line + k, room);
    }
    if (chunk->state == CHUNK_LAST) return pipe_chunk_progress(pipe);
    if (chunk->state != CHUNK_DATA) return 0;
    // Held bytes come earlier in the body than what the next read brings, so they are stored
    // first.
    if (chunk->held != 0) {
      int rc = pipe_flush_chunk_hold(pipe);
      if (rc != 0) return rc;
    }
  }
  uint32_t size = pipe_receive_size(pipe);
  // A read of 0 bytes would complete at once, for ever.
  if (size == 0) {
    if (chunk != nullptr) return pipe_chunk_progress(pipe);
    // A full buffer, or a body with nothing left, is delivered. An empty buffer with body bytes
    // still due has no valid reason for a size of 0.
    if (body->buffer_bytes != 0 || remaining_body(pipe) == 0) return pipe_deliver_buffer(pipe);
    return DL_ERR_PIPE_INTERNAL;
  }
  char* at = static_cast<char*>(body->buffer) + body->buffer_bytes;
  // The length of a close-delimited body is unknown, so an exact read could wait for bytes that
  // never come.
  if (chunk == nullptr && !pipe->head.has_content_length) return pipe_sock_recv_some(pipe, at, size);
  return pipe_sock_recv_exact(pipe, at, size);
}

// The smallest of the receive limit, the rest of the chunk, the rest of the body and the room in
// the buffer. With a limit of 16384, 4000 left in the chunk, 1000000 in the body and room for
// 3000, it is 3000.
uint32_t pipe_receive_size(DownloadPipe* pipe) {
  const BodyState* body = &pipe->body;
  uint64_t limit = bw_get_recv_chunk();
  uint64_t n = body->chunk != nullptr ? body->chunk->chunk_size - body->chunk->chunk_taken : limit;
  uint64_t remaining = remaining_body(pipe);
  if (remaining < kBelow4G && remaining < n) n = remaining;
  uint64_t room = body->wanted - body->buffer_bytes;
  if (room < n) n = room;
  return static_cast<uint32_t>(limit < n ? limit : n);
}

// Returns 0 both when a buffer was granted and when the wait timer was started, so callers must
// test waiting_for_buffer before they use the buffer.
int pipe_get_receive_buffer(DownloadPipe* pipe) {
  uint64_t size = pipe_known_file_size(pipe);
  BlockSpan current;
  int rc = pipe_get_current_range(pipe, &current);
  if (rc != 0) return rc;
  BodyState* body = &pipe->body;
  uint64_t wanted = range_span_bytes(&current, size);
  // wanted is a 32-bit field; without the cap a larger span would be cut to its low bits.
  if (wanted > 0xFFFFFFFFu) wanted = 0xFFFFFFFFu;
  uint64_t remaining = remaining_body(pipe);
  if (remaining < kBelow4G && remaining < wanted) wanted = remaining;
  body->wanted = static_cast<uint32_t>(wanted);
  body->buffer_size = body->wanted;
  body->buffer_bytes = 0;
  if (ask_for_buffer(pipe)) return 0;
  // wanted is kept, because the timer's next call of ask_for_buffer asks for that size.
  body->buffer_size = 0;
  return start_wait(pipe);
}

uint32_t pipe_wait_period(DownloadPipe* pipe) {
  // A faster pipe asks again sooner: a speed of 60000 gives 100, 30000 gives 200, and exactly
  // 20000 gives 300.
  if (pipe->speed > 100000) return 50;
  if (pipe->speed > 50000) return 100;
  if (pipe->speed <= 20000) return 300;
  return 200;
}

int pipe_on_wait_timer(OpTarget* target, int result, int, uint32_t, OperationId id) {
  DownloadPipe* pipe = target != nullptr ? static_cast<DownloadPipe*>(target->context) : nullptr;
  if (pipe == nullptr) return DL_ERR_NOT_A_PIPE;
  // A late call from an earlier timer must not clear the id of the one now running.
  bool mine = pipe->wait_timer == id;
  if (mine) pipe->wait_timer = 0;
  if (pipe->closing) {
    pipe_close(pipe);
    return 0;
  }
  // A new request for a buffer needs a result of -1, the pipe's present timer, and a pipe that is
  // still receiving and waiting.
  if (result != -1 || !mine || pipe->sub_state != PIPE_SUB_RECEIVING || !pipe->waiting_for_buffer)
    return 0;
  pipe->waiting_for_buffer = 0;
  pipe_set_buffer_wait(pipe, 0);
  if (!ask_for_buffer(pipe)) {
    int rc = start_wait(pipe);
    if (rc != 0) pipe_fail(pipe, rc);
    return 0;
  }
  if (pipe->body.carry_bytes != 0) {
    int rc = pipe_take_carry_bytes(pipe);
    // The carry bytes alone may fill the buffer or complete the body, so the checks and a possible
    // delivery come before the next step.
    if (rc == 0) rc = pipe_check_body_start(pipe);
    if (rc != 0) {
      pipe_fail(pipe, rc);
      return 0;
    }
  }
  pipe_next_step(pipe);
  return 0;
}

int pipe_take_carry_bytes(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  if (body->chunk != nullptr) {
    // Carry bytes of a chunked body still hold size lines, so they go through the parser and not
    // straight into the buffer.
    int rc = http_chunk_parse(pipe, body->carry, body->carry_bytes);
    if (rc != 0) return rc;
  } else {
    int rc = append_to_buffer(body, body->carry, body->carry_bytes);
    if (rc != 0) return rc;
  }
  // Cleared only after success, so the same bytes are not taken twice.
  body->carry_bytes = 0;
  return 0;
}

int pipe_check_body_start(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  // The page check looks at the first bytes of a response once; html_checked then stays set until
  // pipe_body_reset clears the body state.
  if (!body->html_checked && body->buffer_bytes != 0 && !pipe->head.not_html &&
      pipe_wants_html_check(pipe)) {
    if (http_is_html_page(static_cast<const char*>(body->buffer), body->buffer_bytes))
      return DL_ERR_WRONG_CONTENT;
    body->html_checked = 1;
  }
  if (body->chunk != nullptr) return pipe_chunk_progress(pipe);
  if (body->buffer_bytes == body->wanted) return pipe_deliver_buffer(pipe);
  // A body may end before its buffer is full: with 65536 wanted but 1000 of 1000 expected bytes
  // in, the short buffer is delivered now.
  if (body->body_received == body->expected_body ||
      (body->end_of_body && !pipe->head.has_content_length))
    return pipe_deliver_buffer(pipe);
  return 0;
}

int pipe_chunk_progress(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  ChunkState* chunk = body->chunk;
  // Done before the delivery below, so that reading resumes at the next size line and not in a
  // finished chunk.
  if (chunk->state == CHUNK_DATA && chunk->chunk_taken == chunk->chunk_size) {
    chunk->state = CHUNK_SIZE_LINE;
    chunk->chunk_taken = 0;
    chunk->chunk_size = 0;
  }
  // A full buffer goes out even in the last chunk; data still held then goes into the next buffer.
  if (body->buffer != nullptr && body->buffer_bytes == body->wanted) return pipe_deliver_buffer(pipe);
  if (chunk->state == CHUNK_LAST) {
    // Held data goes out before the body ends.
    if (chunk->held != 0) {
      if (body->buffer == nullptr) {
        int rc = pipe_get_receive_buffer(pipe);
        if (rc != 0 || pipe->waiting_for_buffer) return rc;
      }
      int rc = pipe_flush_chunk_hold(pipe);
      if (rc != 0) return rc;
    }
    return pipe_deliver_buffer(pipe);
  }
  // The connection ended before the last chunk: the body is truncated.
  if (body->end_of_body) return DL_ERR_BAD_CHUNK;
  return 0;
}

int pipe_flush_chunk_hold(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  ChunkState* chunk = body->chunk;
  // The held bytes go in as a whole or not at all; held is set to 0 only once they are stored.
  int rc = append_to_buffer(body, chunk->hold, chunk->held);
  if (rc != 0) return rc;
  chunk->held = 0;
  return 0;
}

int pipe_deliver_buffer(DownloadPipe* pipe) {
  BlockSpan current;
  int rc = pipe_get_current_range(pipe, &current);
  if (rc != 0) return rc;
  BodyState* body = &pipe->body;
  bool ended = body->end_of_body && !pipe->head.has_content_length;
  bool last_chunk =
      body->chunk != nullptr && body->chunk->state == CHUNK_LAST && body->chunk->held == 0;
  bool final = ended || last_chunk || body->body_received == body->expected_body;
  // The length of such a body is known only now. Making both counts equal lets
  // pipe_on_range_delivered see the body as complete.
  if (final && (ended || last_chunk)) body->expected_body = body->body_received;
  if (final && body->buffer_bytes == 0) return deliver_nothing(pipe, &current);
  if (body->buffer == nullptr) return DL_ERR_NO_BUFFER;
  if (final) {
    // The final buffer counts for what it holds, with its blocks rounded up: if a block were 16384
    // bytes, 20000 bytes would make 2 blocks.
    body->wanted = body->buffer_bytes;
    uint32_t blocks = (body->wanted + range_block_size() - 1) / range_block_size();
    if (blocks < current.count) current.count = blocks;
  }
  // A range that starts at block 0 must also pass pipe_may_deliver_first_block; if it does not,
  // the response is dropped and the pipe set to restart.
  if (current.first != 0 || pipe_may_deliver_first_block(pipe)) {
    void* buffer = body->buffer;
    uint32_t length = body->wanted;
    rc = pipe_cb_put_data(pipe, &current, &buffer, length, body->buffer_size, pipe->source);
    // On a failure the body state still holds the buffer, so pipe_body_reset can release it.
    if (rc != 0) return rc;
    // The buffer is the owner's now.
    body->buffer = nullptr;
    body->buffer_size = 0;
    body->buffer_bytes = 0;
    body->wanted = 0;
    // Stores the shortened range, so that pipe_on_range_delivered subtracts just the blocks
    // delivered.
    if (final) pipe_set_current_range(pipe, &current);
    return pipe_on_range_delivered(pipe, range_block_offset(current.first) + length);
  }
  return pipe_drop_response(pipe);
}

int pipe_may_deliver_first_block(DownloadPipe* pipe) {
  if (pipe->resource->size_check || pipe->prepared_request) return 1;
  uint32_t kind = pipe_owner_kind(pipe);
  // For owner kinds 0, 1 and 4 the first delivery must hold at least one whole block, unless a
  // size check or a prepared request lifts the rule.
  if (kind != 0 && kind != 1 && kind != 4) return 1;
  return pipe->body.wanted >= range_block_size() ? 1 : 0;
}

int pipe_drop_response(DownloadPipe* pipe) {
  pipe->sub_state = PIPE_SUB_RESTART;
  pipe_reset_response(pipe);
  return 0;
}

int pipe_on_range_delivered(DownloadPipe* pipe, uint64_t next_offset) {
  BlockSpan current;
  int rc = pipe_get_current_range(pipe, &current);
  // The delivered blocks leave the request list before the next range is chosen, or the same ones
  // would be picked again.
  if (rc == 0) rc = pipe_subtract_request_range(pipe, &current);
  BlockSpan none = {0, 0};
  if (rc == 0) rc = pipe_set_current_range(pipe, &none);
  if (rc != 0) return rc;
  uint64_t size = pipe_known_file_size(pipe);
  BodyState* body = &pipe->body;
  const ResponseHead* head = &pipe->head;
  // True for a body whose end, not its head, gave its length.
  bool by_ending = (body->chunk != nullptr && !head->has_content_length && !head->has_range_total) ||
                   (body->end_of_body && !head->has_content_length);
  bool from_length = body->body_received == body->expected_body && by_ending;
  if (from_length) {
    // The body ended by itself, so the offset behind it is the size of the file, and no further
    // range is looked for.
    rc = pipe_check_file_size(pipe, next_offset);
    if (rc != 0) return rc;
  } else {
    rc = pipe_select_current_range(pipe);
    if (rc == 0) rc = pipe_get_current_range(pipe, &current);
    if (rc != 0) return rc;
    if (current.count != 0) {
      uint64_t start = range_block_offset(current.first);
      uint64_t length = range_span_bytes(&current, size);
      // The present response is used on only if the next range starts right where the last ended
      // and lies wholly before request_end.
      if (start == next_offset && start + length <= pipe->request_end) {
        // The response runs on into this range.
        if (body->body_received == body->expected_body) {
          // With 1000 received and 1000 expected, a next range of 500 raises the expected count to
          // 1500. If more than 1000 was expected, it is raised only where fewer than 500 bytes are
          // still due.
          body->expected_body += length;
        } else if (body->expected_body - body->body_received < length) {
          body->expected_body = body->body_received + length;
        }
        pipe->range_requested = 0;
        return 0;
      }
      // The response was used up to its end, so the next range can be asked for with a new
      // request, which needs a server that supports ranges.
      if (next_offset == pipe->request_end && start >= next_offset) {
        if (!pipe->resource->ranges_supported) return DL_ERR_RANGE_MISFIT;
        pipe->sub_state = PIPE_SUB_NEXT_REQUEST;
        pipe->range_requested = 1;
        return 0;
      }
      // The next range does not follow on from this response, so the pipe restarts, from the first
      // block if the server has no range support.
      pipe->sub_state = PIPE_SUB_RESTART;
      pipe->range_requested = 1;
      return pipe_widen_request_to_start(pipe);
    }
  }
  pipe->sub_state = PIPE_SUB_RANGE_DONE;
  if (pipe->connected && !pipe->closing) {
    // Unwanted bytes of this response may still arrive and would be read as the head of the next
    // one, so the connection is dropped.
    bool rest_unwanted =
        !from_length && (next_offset < pipe->request_end || next_offset < size);
    // A connection the server said it would close is never reused.
    if (rest_unwanted || !pipe->resource->keep_alive || !pipe->head.keep_alive) {
      rc = pipe_disconnect(pipe);
      if (rc != 0) return rc;
    }
  }
  if (!pipe->recheck_pending) pipe_cb_need_range(pipe);
  return 0;
}

int pipe_select_current_range(DownloadPipe* pipe) {
  BlockSpan run;
  int rc = pipe_first_request_range(pipe, &run);
  if (rc != 0) return rc;
  BlockSpan current = {0, 0};
  // With an empty list the current range becomes empty too, which the caller reads as nothing left
  // to do.
  if (run.count == 0) return pipe_set_current_range(pipe, &current);
  uint64_t size = pipe_known_file_size(pipe);
  // A run at or past the end of the file has nothing left to fetch.
  if (size != 0 && range_block_offset(run.first) >= size) {
    pipe_clear_request_ranges(pipe);
    return pipe_set_current_range(pipe, &current);
  }
  uint32_t cap = pipe_max_request_blocks();
  // One request takes at most cap blocks: with a cap of 16, a run of 40 blocks from block 10 gives
  // blocks 10 to 25, and the rest stays on the list.
  current = {run.first, run.count < cap ? run.count : cap};
  // The run fits into this one request, so the owner is asked for more before the pipe runs out.
  if (run.count <= cap) pipe_cb_need_range(pipe);
  return pipe_set_current_range(pipe, &current);
}

int pipe_widen_request_to_start(DownloadPipe* pipe) {
  // A server without range support sends the file from its first byte, so the request must begin
  // at block 0: a run of 3 blocks from block 5 becomes 8 blocks from block 0.
  if (pipe->resource->ranges_supported) return 0;
  BlockSpan run;
  int rc = pipe_first_request_range(pipe, &run);
  if (rc != 0 || run.count == 0 || run.first == 0) return rc;
  // Added in 64 bits, so the sum cannot wrap before it is capped to the 32-bit count.
  uint64_t end = static_cast<uint64_t>(run.first) + run.count;
  BlockSpan whole = {0, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end)};
  pipe_clear_request_ranges(pipe);
  return pipe_add_request_range(pipe, &whole);
}

int pipe_body_reset(DownloadPipe* pipe) {
  BodyState* body = &pipe->body;
  // The buffer goes back to its owner, and the carry and chunk state are freed, before the memset
  // wipes the pointers to them.
  if (body->buffer != nullptr) {
    void* buffer = body->buffer;
    pipe_cb_release_buffer(pipe, &buffer, body->buffer_size);
  }
  pipe_head_buffer_free(body->carry);
  pipe_chunk_state_free(body);
  memset(body, 0, sizeof(*body));
  return 0;
}
