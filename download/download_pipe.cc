#include "download/download_pipe.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/head_buffer_pool.h"
#include "download/mini_http.h"
#include "download/pipe_body.h"
#include "download/pipe_pool.h"
#include "download/pipe_ranges.h"
#include "download/pipe_request.h"
#include "download/pipe_status.h"
#include "download/url_variant.h"
#include "net/bandwidth_limiter.h"
#include "net/net_inbox.h"
#include "net/net_layer.h"
#include "net/net_log.h"
#include "net/slab_allocator.h"
#include "net/sock_layer.h"

namespace {

constexpr uint32_t kRetryMs = 1000;

bool is_pipe(const DownloadPipe* pipe) { return pipe != nullptr && pipe->kind == kPipeKind; }
bool has_socket(const DownloadPipe* pipe) { return pipe->socket != kPipeNoSocket; }

// Added in 64 bits so that an open-ended count cannot wrap: first 10 with count 0xFFFFFFFF gives
// 0xFFFFFFFF, where a 32-bit sum would give 9.
uint32_t saturating_end(uint32_t first, uint32_t count) {
  uint64_t end = static_cast<uint64_t>(first) + count;
  return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
}

int create_socket(DownloadPipe* pipe) {
  if (has_socket(pipe)) {
    sock_close(pipe->socket);
    pipe->socket = kPipeNoSocket;
  }
  int rc = pipe->mini_http != 0 ? sock_create_tunnel(&pipe->socket, 1) : sock_create(&pipe->socket, 1);
  // A negative handle counts as a failure even when the call returned 0. The field goes back to
  // kPipeNoSocket so that has_socket does not take it for an open socket.
  if (rc != 0 || pipe->socket < 0) {
    pipe->socket = kPipeNoSocket;
    return rc != 0 ? rc : DL_ERR_FAILED;
  }
  return 0;
}

// Only plain HTTP is fetched: another scheme would carry cookies and
// credentials in clear to a port that expects something else.
int start_connect(DownloadPipe* pipe) {
  pipe->state = PIPE_CONNECTING;
  // Set before the connect starts, because pipe_on_connect goes on only from this sub-state.
  pipe->sub_state = PIPE_SUB_CONNECTING;
  pipe->connection_requests = 0;
  UrlRecord* target = pipe_target_url(pipe);
  if (target == nullptr || target->scheme != URL_SCHEME_HTTP) return DL_ERR_NO_TARGET_URL;
  return sock_connect_host(pipe->socket, target->host, static_cast<uint16_t>(target->port),
                           pipe_on_connect, pipe);
}

}  // namespace

// A mini_http pipe got its socket from sock_create_tunnel and sends through the plain call; the
// two receive wrappers below choose the same way.
int pipe_sock_send(DownloadPipe* pipe, const void* data, uint32_t length) {
  return pipe->mini_http != 0 ? sock_send_plain(pipe->socket, data, length, pipe_on_sent, pipe)
                              : sock_send(pipe->socket, data, length, pipe_on_sent, pipe);
}

int pipe_sock_recv_some(DownloadPipe* pipe, void* buffer, uint32_t length) {
  return pipe->mini_http != 0
             ? sock_recv_some_plain(pipe->socket, buffer, length, pipe_on_recv_some, pipe)
             : sock_recv_some(pipe->socket, buffer, length, pipe_on_recv_some, pipe);
}

int pipe_sock_recv_exact(DownloadPipe* pipe, void* buffer, uint32_t length) {
  return pipe->mini_http != 0
             ? sock_recv_exact_plain(pipe->socket, buffer, length, pipe_on_recv_exact, pipe)
             : sock_recv_exact(pipe->socket, buffer, length, pipe_on_recv_exact, pipe);
}

// Unfit arguments and states come back as codes. Once the old request is being replaced, a failure
// is recorded with pipe_fail and the call still returns 0, so the caller learns of it from the
// pipe. A connect started here is the exception: its code is returned as well.
int pipe_request_range(DownloadPipe* pipe, const BlockSpan* span) {
  if (!is_pipe(pipe)) return DL_ERR_NOT_A_PIPE;
  if (pipe->closing) return DL_ERR_PIPE_CLOSING;
  if (span == nullptr || span->count == 0) return DL_ERR_EMPTY_RUN;
  if (pipe->state == PIPE_FAILED) return DL_ERR_PIPE_STATE;
  if (pipe->resource == nullptr) return DL_ERR_NO_TARGET_URL;
  BlockSpan run = *span;
  if (!pipe->resource->ranges_supported) {
    // The server answers from the start of the file: the run continues the
    // response under way, or starts at block 0.
    uint32_t current = 0;
    pipe_current_range_start(pipe, &current);
    uint32_t end = saturating_end(span->first, span->count);
    // The response under way can serve only a run that starts at or after its current block and
    // before request_end. With current at 20, a request for blocks 30 to 39 becomes 20 to 39,
    // since the bytes between arrive anyway; one for blocks 5 to 9 becomes 0 to 9.
    if (span->first < current || pipe->request_end <= range_block_offset(span->first)) {
      run = {0, end};
    } else {
      run = {current, end - current};
    }
  }
  int rc = 0;
  if (pipe_request_range_count(pipe) != 0) rc = pipe_clear_request_ranges(pipe);
  if (rc == 0) rc = pipe_add_request_range(pipe, &run);
  if (rc != 0) {
    pipe_fail(pipe, rc);
    return 0;
  }
  pipe->range_requested = 1;
  // With a recheck or a buffer outstanding the run is only stored; no request goes out from here.
  if (pipe->recheck_pending || pipe->waiting_for_buffer) return 0;
  if (pipe->state == PIPE_CONNECTED && pipe->connected &&
      (pipe->sub_state == PIPE_SUB_RANGE_DONE || pipe->sub_state == PIPE_SUB_CONNECTED)) {
    rc = pipe_send_request(pipe);
    if (rc != 0) pipe_fail(pipe, rc);
    return 0;
  }
  if ((pipe->state == PIPE_IDLE || pipe->state == PIPE_CONNECTED) &&
      pipe->sub_state == PIPE_SUB_IDLE)
    return pipe_connect(pipe);
  // In the other sub-states the run stays stored. If a connect is under way, pipe_on_connect finds
  // the run and sends the request.
  return 0;
}

int pipe_connect(DownloadPipe* pipe) {
  if (!is_pipe(pipe)) return DL_ERR_NOT_A_PIPE;
  if (pipe->closing) return DL_ERR_PIPE_CLOSING;
  if ((pipe->state != PIPE_IDLE && pipe->state != PIPE_CONNECTED) ||
      (pipe->sub_state != PIPE_SUB_IDLE && pipe->sub_state != PIPE_SUB_NEXT_REQUEST &&
       pipe->sub_state != PIPE_SUB_RANGE_DONE) ||
      pipe->connected)
    return DL_ERR_PIPE_TIMING;
  int rc = create_socket(pipe);
  if (rc == 0) {
    pipe->activity_tick = 0xFFFFFFFFu;
    rc = start_connect(pipe);
  }
  if (rc != 0) pipe_fail(pipe, rc);
  return rc;
}

// Unlike pipe_connect, this checks no state and does not fail the pipe; the caller has to do that
// with the returned code.
int pipe_reconnect(DownloadPipe* pipe) {
  int rc = create_socket(pipe);
  if (rc != 0) return rc;
  return start_connect(pipe);
}

uint32_t pipe_now_ms() {
  uint32_t tick = 0;
  sd_time_ms(&tick);
  return tick;
}

// Gate at the head of the socket completions. A disconnecting pipe uses the completion to run
// pipe_disconnect again, which may destroy the pipe, so on false the caller must return the code
// without touching it. A completion in any other unexpected sub-state is refused and changes
// nothing.
bool pipe_completion_goes_on(DownloadPipe* pipe, int32_t expected, int* rc) {
  if (pipe == nullptr) {
    *rc = DL_ERR_NOT_A_PIPE;
    return false;
  }
  if (pipe->sub_state == PIPE_SUB_DISCONNECTING) {
    pipe_disconnect(pipe);
    *rc = 0;
    return false;
  }
  if (pipe->sub_state != expected) {
    *rc = DL_ERR_PIPE_STATE;
    return false;
  }
  return true;
}

int pipe_on_connect(int result, uint32_t, void* user) {
  DownloadPipe* pipe = static_cast<DownloadPipe*>(user);
  int settled = 0;
  if (!pipe_completion_goes_on(pipe, PIPE_SUB_CONNECTING, &settled)) return settled;
  if (result == 0) {
    pipe->state = PIPE_CONNECTED;
    pipe->connected = 1;
    pipe->connect_tick = pipe_now_ms();
    pipe->sub_state = PIPE_SUB_CONNECTED;
    if (pipe->follow_redirect) ++pipe->resource->redirect_connections;
    uint64_t size = pipe_known_file_size(pipe);
    if (pipe_file_range_count(pipe) == 0) {
      BlockSpan file = {0, kPipeUnknownSizeBlocks};
      if (size != 0) file = range_bytes_to_blocks(0, size, size);
      pipe_add_file_range(pipe, &file);
    }
    // A stored run is sent at once. Without one, the owner is asked for a run if the size is
    // known; if not, the whole file is requested, and pipe_request_range can send that directly
    // because the state and sub-state were set to connected above.
    if (pipe_request_range_count(pipe) != 0) {
      pipe->range_requested = 1;
      int rc = pipe_send_request(pipe);
      if (rc != 0) pipe_fail(pipe, rc);
    } else if (size != 0) {
      pipe_cb_need_range(pipe);
    } else {
      BlockSpan whole = {0, kPipeWholeFileCount};
      pipe_request_range(pipe, &whole);
    }
    return 0;
  }
  // A cancelled connect is neither retried nor recorded as a failure.
  if (result == -2) return 0;
  // The connect failed: retry while retries are left.
  int rc = sock_close(pipe->socket);
  pipe->socket = kPipeNoSocket;
  if (rc != 0) {
    pipe_fail(pipe, rc);
    return 0;
  }
  // The count rises only when the timer fires. From a count of 0, a retry_limit of 3 allows three
  // more connects, each kRetryMs after the failure before it, and then the last result fails the
  // pipe.
  if (pipe->retry_count < pipe->retry_limit) {
    pipe->sub_state = PIPE_SUB_RETRY_WAIT;
    rc = net_timer_start(pipe_on_retry_timer, 1, kRetryMs, 0, pipe, &pipe->retry_timer);
    if (rc != 0) pipe_fail(pipe, rc);
    return 0;
  }
  pipe_fail(pipe, result);
  return 0;
}

int pipe_on_retry_timer(OpTarget* target, int result, int, uint32_t, OperationId id) {
  DownloadPipe* pipe = target != nullptr ? static_cast<DownloadPipe*>(target->context) : nullptr;
  if (pipe == nullptr) return DL_ERR_NOT_A_PIPE;
  // Comparing ids keeps a late completion of an earlier timer from clearing or acting for a newer
  // one.
  bool mine = pipe->retry_timer == id;
  if (mine) pipe->retry_timer = 0;
  // Has to come before the result check: a timer stopped by pipe_close arrives with -2, and this
  // call is what carries the close on.
  if (pipe->closing) {
    pipe_close(pipe);
    return 0;
  }
  if (result != -1 || !mine || pipe->sub_state != PIPE_SUB_RETRY_WAIT) return 0;
  ++pipe->retry_count;
  int rc = pipe_reconnect(pipe);
  if (rc != 0) pipe_fail(pipe, rc);
  return 0;
}

int pipe_on_sent(int result, uint32_t, void*, uint32_t done, void* user) {
  DownloadPipe* pipe = static_cast<DownloadPipe*>(user);
  int settled = 0;
  if (!pipe_completion_goes_on(pipe, PIPE_SUB_SENDING, &settled)) return settled;
  DownloadResource* resource = pipe->resource;
  // A posted body goes out in pieces. Each completion reports the body bytes sent and, while more
  // remain, sends the next piece with this same function as its completion. Only after the last
  // piece does control fall through to reading the response.
  if (result == 0 && resource->post) {
    // Only the body bytes of what went out count as sent.
    uint32_t head = pipe->request_head_length < done ? pipe->request_head_length : done;
    // The head counts once: with a head of 300 bytes and 1000 done, 700 are body, and later pieces
    // count in full. Taking the smaller value above keeps done - head from wrapping below zero.
    pipe->request_head_length = 0;
    uint32_t finished = 1;
    int rc = mini_http_report_sent(pipe, done - head, &finished);
    if (rc != 0) {
      pipe_fail(pipe, rc);
      return 0;
    }
    if (!finished) {
      char* piece = nullptr;
      uint32_t length = 0;
      rc = mini_http_get_body(pipe, &piece, &length);
      if (rc == 0) {
        pipe->sub_state = PIPE_SUB_SENDING;
        rc = sock_send_plain(pipe->socket, piece, length, pipe_on_sent, pipe);
      }
      if (rc != 0) pipe_fail(pipe, rc);
      return 0;
    }
  }
  if (result != 0) {
    // A failed send may be taken over by pipe_retry_stale_connection, in which case nothing is
    // recorded here; a cancel is not offered to it.
    if (result != -2 && pipe_retry_stale_connection(pipe, 0)) return 0;
    if (resource->post) {
      uint32_t finished = 0;
      mini_http_report_sent(pipe, 0, &finished);
    }
    pipe_fail(pipe, result);
    return 0;
  }
  // The request is out: read the response head.
  uint64_t expected = pipe->body.expected_body;
  pipe->sub_state = PIPE_SUB_RECEIVING;
  http_head_reset(&pipe->head);
  // The expected body length belongs to the request just sent, so it is saved above and put back
  // after this reset.
  pipe_body_reset(pipe);
  pipe->body.expected_body = expected;
  pipe->head_parsed = 0;
  pipe->head.buffer_size = kHeadBufferSize;
  int rc = 0;
  if (pipe->head.buffer == nullptr) {
    void* buffer = nullptr;
    rc = pipe_head_buffer_alloc(&buffer);
    pipe->head.buffer = static_cast<char*>(buffer);
  }
  if (rc == 0) {
    // Zero filling and reading one byte less than the buffer holds keep a 0 after the received
    // text, even when a read fills all the space.
    memset(pipe->head.buffer, 0, kHeadBufferSize);
    rc = pipe_sock_recv_some(pipe, pipe->head.buffer, kHeadBufferSize - 1);
  }
  if (rc != 0) pipe_fail(pipe, rc);
  return 0;
}

// Picks the next action from the sub-state and its flags; a sub-state without a case here does
// nothing.
int pipe_next_step(DownloadPipe* pipe) {
  switch (pipe->sub_state) {
    case PIPE_SUB_RECEIVING:
      if (!pipe->recheck_pending) {
        int rc = pipe_receive_more(pipe);
        if (rc != 0) pipe_fail(pipe, rc);
      }
      return 0;
    case PIPE_SUB_NEXT_REQUEST:
      // The open connection is reused only under keep-alive; otherwise the next request needs a
      // new one.
      if (pipe->resource->keep_alive == 1 && pipe->connected) {
        int rc = pipe_send_request(pipe);
        if (rc != 0) pipe_fail(pipe, rc);
      } else {
        pipe_restart_or_fail(pipe);
      }
      return 0;
    case PIPE_SUB_RESTART:
      pipe_restart_or_fail(pipe);
      return 0;
    case PIPE_SUB_IDLE:
      // An idle pipe moves on only to try another path form or to follow a redirect. When no path
      // form is left, it fails as not found.
      if (pipe->next_variant) {
        if (pipe->path_variant == URL_VARIANT_NONE_LEFT) {
          pipe_fail(pipe, DL_ERR_NOT_FOUND);
          return 0;
        }
        pipe_restart_or_fail(pipe);
      } else if (pipe->follow_redirect) {
        pipe_restart_or_fail(pipe);
      }
      return 0;
    case PIPE_SUB_RANGE_DONE:
      if (!pipe->waiting_for_buffer && !pipe->recheck_pending) pipe_cb_need_range(pipe);
      return 0;
    default:
      return 0;
  }
}

// With a connection or socket still there this only disconnects, and pipe_disconnect reconnects by
// itself once the socket is gone. A pipe with neither reconnects directly, provided it has a run
// to fetch or a redirect to follow.
int pipe_restart_or_fail(DownloadPipe* pipe) {
  if (pipe->connected || has_socket(pipe)) return pipe_disconnect(pipe);
  if (pipe->state == PIPE_FAILED) return 0;
  if (pipe_request_range_count(pipe) == 0 && !pipe->follow_redirect) {
    pipe_fail(pipe, DL_ERR_PIPE_INTERNAL);
    return 0;
  }
  int rc = pipe_reconnect(pipe);
  if (rc != 0) pipe_fail(pipe, rc);
  return 0;
}

// The first pass may only cancel pending operations and return; their completions lead back here
// through pipe_completion_goes_on, and the pass that finds none pending closes the socket. Then
// the flags decide: a closing pipe is destroyed, a failed one rests, and one with work left
// reconnects. A caller must therefore not use a closing pipe after this returns.
int pipe_disconnect(DownloadPipe* pipe) {
  if (has_socket(pipe)) {
    uint32_t pending = 0;
    int rc = sock_count_pending(pipe->socket, kDeviceTcp, &pending);
    if (rc == 0 && pending != 0) {
      // Each cancelled operation comes back with -2 and brings the pipe
      // here again; the socket closes once none is left.
      pipe->sub_state = PIPE_SUB_DISCONNECTING;
      rc = sock_cancel_all(pipe->socket, kDeviceTcp);
      if (rc == 0) return 0;
      pipe_fail(pipe, rc);
      return rc;
    }
    if (rc == 0) {
      pipe->sub_state = PIPE_SUB_DISCONNECTING;
      rc = sock_close(pipe->socket);
      pipe->socket = kPipeNoSocket;
    }
    if (rc != 0) {
      // The handle is gone, so no further pass could come to finish the close; the pipe is
      // destroyed now.
      if (pipe->closing && !has_socket(pipe)) return pipe_destroy(pipe);
      // A close that failed still leaves no socket: the disconnect is over,
      // and its code fails the pipe (a pipe still disconnecting would keep
      // the failure from being recorded).
      if (!has_socket(pipe)) {
        pipe->connected = 0;
        pipe->sub_state = PIPE_SUB_IDLE;
      }
      pipe_fail(pipe, rc);
      return rc;
    }
  }
  pipe->connected = 0;
  pipe->connect_tick = 0;
  pipe->sub_state = PIPE_SUB_IDLE;
  if (pipe->closing) {
    pipe_destroy(pipe);
    return 0;
  }
  // Disconnecting overwrote the sub-state, so the failed one is put back, and a failed pipe does
  // not reconnect.
  if (pipe->state == PIPE_FAILED) {
    pipe->sub_state = PIPE_SUB_FAILED;
    return 0;
  }
  if (pipe_request_range_count(pipe) == 0 && !pipe->follow_redirect && !pipe->next_variant)
    return 0;
  int rc = pipe_reconnect(pipe);
  if (rc != 0) pipe_fail(pipe, rc);
  return rc;
}

// One call may not finish the close. It stops at the first timer or pending socket operation that
// must come back, and that completion resumes the work until pipe_destroy runs. A return of 0
// covers both cases, so the caller has to treat the pipe as gone.
int pipe_close(DownloadPipe* pipe) {
  if (!is_pipe(pipe)) return DL_ERR_NOT_A_PIPE;
  pipe->closing = 1;
  pipe->range_requested = 0;
  pipe->follow_redirect = 0;
  if (pipe->mini_http == 0 && !pipe->keep_owner) pipe->owner = nullptr;
  // Each stopped timer comes back with -2 and brings the pipe here again.
  OperationId* timers[] = {&pipe->retry_timer, &pipe->wait_timer, &pipe->recheck_timer};
  for (OperationId* timer : timers) {
    if (*timer == 0) continue;
    // A successful stop ends this pass, and the next timer is handled when the completion returns.
    // If the stop fails, no completion is waited for and the id is just cleared.
    if (net_timer_stop(*timer) == 0) return 0;
    *timer = 0;
  }
  // The cancelled operations are still coming back; with closing now set, the last of them ends in
  // pipe_destroy.
  if (pipe->sub_state == PIPE_SUB_DISCONNECTING) return DL_ERR_PIPE_TIMING;
  if (has_socket(pipe)) {
    pipe_disconnect(pipe);
    return 0;
  }
  pipe->state = PIPE_IDLE;
  pipe->sub_state = PIPE_SUB_IDLE;
  pipe_destroy(pipe);
  return 0;
}

// Records the code even for a pipe on its way out, but only one that is staying changes to the
// failed state. The return value is 0 in every case and says nothing about the failure.
int pipe_fail(DownloadPipe* pipe, int code) {
  pipe->error = code;
  if (pipe->resource != nullptr) pipe->resource->error_code = static_cast<uint32_t>(code);
  if (code == DL_ERR_WRONG_CONTENT || code == DL_ERR_FORBIDDEN) pipe_source_set_state(pipe->source, 2);
  // A pipe on its way out keeps going out.
  if (pipe->sub_state == PIPE_SUB_DISCONNECTING || pipe->closing) return 0;
  BodyState* body = &pipe->body;
  // Bytes a mini_http pipe has already received are offered to the owner as a single block before
  // the pipe fails. If they are accepted, the pipe forgets the buffer, so that a later reset does
  // not treat it as its own.
  if (pipe->mini_http != 0 && body->buffer != nullptr && body->buffer_bytes != 0) {
    BlockSpan current;
    if (pipe_get_current_range(pipe, &current) == 0) {
      current.count = 1;
      void* buffer = body->buffer;
      if (pipe_cb_put_data(pipe, &current, &buffer, body->buffer_bytes, body->buffer_size,
                           pipe->source) == 0) {
        body->buffer = nullptr;
        body->buffer_size = 0;
        body->buffer_bytes = 0;
        body->wanted = 0;
      }
    }
  }
  pipe->state = PIPE_FAILED;
  pipe->sub_state = PIPE_SUB_FAILED;
  return 0;
}

int pipe_destroy(DownloadPipe* pipe) {
  if (pipe == nullptr) return DL_ERR_NOT_A_PIPE;
  pipe_clear(pipe);
  return pipe_pool_release(pipe);
}

int pipe_clear(DownloadPipe* pipe) {
  pipe_clear_ranges(pipe);
  pipe_body_reset(pipe);
  http_head_reset(&pipe->head);
  if (pipe->request != nullptr) sd_free(pipe->request);
  if (has_socket(pipe)) sock_close(pipe->socket);
  memset(pipe, 0, sizeof(*pipe));
  // The zero left by memset would read as an open socket in has_socket.
  pipe->socket = kPipeNoSocket;
  return 0;
}

uint32_t pipe_close_all_live() {
  uint32_t closed = 0;
  while (DownloadPipe* pipe = pipe_first_live()) {
    const UrlRecord* target = pipe_target_url(pipe);
    net_log("download engine stop: a pipe to %s still open (state %u, sub-state %d), closed\n",
            target != nullptr ? target->host : "", pipe->state, pipe->sub_state);
    if (has_socket(pipe)) {
      // The limiter would only drop these at its own stop, closing nothing,
      // and they name this pipe as the one to call back: they go with it.
      bw_forget_queued(pipe->socket, static_cast<int16_t>(kDeviceTcp));
      // What is still on the poller or in a name lookup keeps the socket:
      // the poller closes it at its stop, the socket layer at its own.
      uint32_t pending = 0;
      if (sock_count_pending(pipe->socket, kDeviceTcp, &pending) != 0 || pending != 0) {
        pipe->socket = kPipeNoSocket;
      }
    }
    // pipe_destroy closes the socket and takes the pipe off the live list.
    pipe_destroy(pipe);
    ++closed;
  }
  return closed;
}

DownloadPipe* pipe_set_owner(DownloadPipe* pipe, PipeOwner* owner) {
  pipe->owner = owner;
  return pipe;
}

UrlRecord* pipe_target_url(DownloadPipe* pipe) {
  if (pipe->resource == nullptr) return nullptr;
  // The flag also decides where the next connect goes, so it has to be settled before
  // pipe_reconnect runs.
  return pipe->follow_redirect ? res_get_redirect_url(pipe->resource) : res_get_url(pipe->resource);
}

uint64_t pipe_known_file_size(DownloadPipe* pipe) {
  // A size of 0 means unknown; the owner is asked only when the resource has none.
  if (pipe->resource != nullptr && pipe->resource->file_size != 0) return pipe->resource->file_size;
  return pipe_cb_get_file_size(pipe);
}
