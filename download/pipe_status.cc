/*
 * Decides from a parsed response head whether the pipe reads on, asks again or fails.
 * http_handle_status passes a 200 or 206 to accept_data, which checks that the data starts at the
 * byte asked for, keeps the body bytes that came with the head, and then tests the sizes. An
 * accepted size redraws the block ranges in pipe_accept_file_size. While the owner wants time,
 * recheck_pending holds that step back until pipe_on_recheck_timer repeats the question. Redirects
 * and further path forms only leave flags and PIPE_SUB_IDLE for the pipe's next step.
 */
#include "download/pipe_status.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/head_buffer_pool.h"
#include "download/http_chunk.h"
#include "download/mini_http.h"
#include "download/pipe_body.h"
#include "download/pipe_html_check.h"
#include "download/pipe_ranges.h"
#include "download/url_redirect.h"
#include "download/url_variant.h"
#include "net/net_inbox.h"

namespace {

constexpr uint32_t kRecheckMs = 1000;
// With kTinyFileSize this refuses a size without asking the owner: 600 bytes reported against an
// owner size of 50000 is wrong content at once, while 600 against 5000 can still be put to the
// owner.
constexpr uint64_t kSmallOwnerSize = 10241;
constexpr uint64_t kTinyFileSize = 1023;
constexpr uint32_t kFileNameLimit = 502;

// Statuses that only reset the response and fail the pipe with a code.
struct StatusCode {
  uint32_t status;
  int code;
};
const StatusCode kStatusCodes[] = {
    {304, DL_ERR_NOT_MODIFIED},  {403, DL_ERR_FORBIDDEN},   {407, DL_ERR_PROXY_AUTH},
    {416, DL_ERR_RANGE_REFUSED}, {502, DL_ERR_SERVER_UNAVAILABLE}, {503, DL_ERR_SERVER_UNAVAILABLE},
};

// From here until the timer fires, pipe_accept_file_size returns 0 without touching the ranges, so
// the response is held and not failed.
int start_recheck(DownloadPipe* pipe) {
  pipe->recheck_pending = 1;
  return net_timer_start(pipe_on_recheck_timer, 1, kRecheckMs, 0, pipe, &pipe->recheck_timer);
}

// The first bytes of the body when they show an HTML page.
bool body_is_page(DownloadPipe* pipe) {
  // A carry that is long enough decides alone; too few bytes in both places count as no page.
  const BodyState* body = &pipe->body;
  if (body->carry != nullptr && body->carry_bytes > kHtmlMarkerLength)
    return http_is_html_page(body->carry, body->carry_bytes) != 0;
  if (body->buffer != nullptr && body->buffer_bytes > kHtmlMarkerLength)
    return http_is_html_page(static_cast<const char*>(body->buffer), body->buffer_bytes) != 0;
  return false;
}

int redirect(DownloadPipe* pipe) {
  ResponseHead* head = &pipe->head;
  if (head->location == nullptr || head->location_length == 0) return DL_ERR_BAD_REDIRECT;
  // The limit itself is still allowed; only the redirect after it fails.
  if (++pipe->redirects > kPipeRedirectLimit) return DL_ERR_BAD_REDIRECT;
  UrlRecord* current = pipe_target_url(pipe);
  // Copied before the resolve call, which is handed the same record, so that the cookie goes to
  // the host that answered. The last byte stays zero as terminator.
  char host[sizeof(current->host)] = {};
  if (current != nullptr) memcpy(host, current->host, sizeof(host) - 1);
  int rc = url_resolve_redirect(pipe->resource, current, head->location, head->location_length);
  if (rc != 0) return rc;
  UrlRecord* target = res_get_redirect_url(pipe->resource);
  if (pipe->prepared_request && target != nullptr && !target->extension_known && !target->has_query)
    return DL_ERR_BAD_REDIRECT;
  // The cookie belongs to the host that set it.
  if (head->cookie != nullptr && head->cookie_length != 0) {
    rc = res_set_host_cookie(pipe->resource, head->cookie, head->cookie_length, host);
    if (rc != 0) return rc;
  }
  // Comes after the cookie is stored, since http_head_reset frees it.
  pipe_reset_response(pipe);
  pipe->follow_redirect = 1;
  pipe->sub_state = PIPE_SUB_IDLE;
  return 0;
}

// Where the body's first byte belongs: the start of the current range.
uint64_t asked_offset(DownloadPipe* pipe) {
  BlockSpan current;
  pipe_get_current_range(pipe, &current);
  return range_block_offset(current.first);
}

// Copies the body bytes that arrived behind the head, so that they outlast the head buffer. With
// 900 bytes at hand and a content length of 300, 300 are kept. This runs before the size checks
// because body_is_page reads the carry.
int take_carry(DownloadPipe* pipe) {
  ResponseHead* head = &pipe->head;
  uint64_t n = head->body_with_head;
  if (head->has_content_length && head->content_length < n) n = head->content_length;
  if (head->has_range_total && head->range_total < n) n = head->range_total;
  if (n > kPipeCarryLimit) n = kPipeCarryLimit;
  if (n == 0 || head->body_start == nullptr) return 0;
  BodyState* body = &pipe->body;
  if (body->carry == nullptr) {
    void* buffer = nullptr;
    int rc = pipe_head_buffer_alloc(&buffer);
    if (rc != 0) return rc;
    body->carry = static_cast<char*>(buffer);
  }
  memset(body->carry, 0, kHeadBufferSize);
  memcpy(body->carry, head->body_start, n);
  body->carry_bytes = static_cast<uint32_t>(n);
  speed_meter_add(&pipe->speed_meter, body->carry_bytes);
  return 0;
}

int check_content_length(DownloadPipe* pipe) {
  ResponseHead* head = &pipe->head;
  uint64_t length = head->content_length;
  if (length == 0) return DL_ERR_WRONG_CONTENT;
  BlockSpan current;
  int rc = pipe_get_current_range(pipe, &current);
  if (rc != 0) return rc;
  uint64_t owner = pipe_cb_get_file_size(pipe);
  // Without a range total, at block 0, and with an open end or no owner size, the length is taken
  // as the whole file's. Otherwise it may cover just the part asked for and is not checked as a
  // file size.
  bool known = head->has_range_total || current.first != 0 ||
               (pipe->request_end != kPipeOpenEnd && owner != 0);
  if (!known) {
    rc = pipe_check_file_size(pipe, length);
    if (rc != 0) return rc;
  } else if (current.first != 0) {
    uint64_t total = head->has_range_total ? head->range_total
                     : owner != 0          ? owner
                                           : pipe->resource->file_size;
    uint64_t offset = range_block_offset(current.first);
    if (total != 0 && offset < total) {
      // With a total of 100000 and an offset of 65536, 34464 bytes remain. A length of 40000 is a
      // misfit; with 16384 expected, 10000 is wrong content and 34464 passes. When less remains
      // than expected, a short length passes and lowers the expectation below.
      uint64_t remaining = total - offset;
      if (remaining < length) {
        pipe->resource->range_end = 1;
        return DL_ERR_RANGE_MISFIT;
      }
      if (remaining >= pipe->body.expected_body && length < pipe->body.expected_body)
        return DL_ERR_WRONG_CONTENT;
    }
  }
  if (length < pipe->body.expected_body) pipe->body.expected_body = length;
  return 0;
}

int accept_data(DownloadPipe* pipe) {
  ResponseHead* head = &pipe->head;
  DownloadResource* resource = pipe->resource;
  // A head reset sets not_html to 1, so this applies only once that was cleared for the head. Such
  // an answer after a redirect counts as not found, and one with a Location is followed.
  if (!head->not_html && pipe_wants_html_check(pipe)) {
    if (pipe->follow_redirect) {
      pipe_reset_response(pipe);
      return pipe_not_found(pipe);
    }
    if (head->location != nullptr) return redirect(pipe);
  }
  // An empty body is no answer, whatever else the head says.
  if (head->has_content_length && head->content_length == 0) return DL_ERR_WRONG_CONTENT;
  // Data that does not begin where it was asked for would land at the
  // wrong offset: a 206 must start at the request's first byte, and a 200
  // (which starts at byte 0) is no answer to a request that starts later:
  // that server sends the whole file for a range.
  uint64_t asked = asked_offset(pipe);
  if (head->status == 206 && (!head->has_range_span || head->range_first != asked))
    return DL_ERR_RANGE_MISFIT;
  if (head->status == 200 && asked != 0) {
    resource->range_end = 1;
    return DL_ERR_RANGE_MISFIT;
  }

  UrlRecord* target = pipe_target_url(pipe);
  // Recorded only after the range checks, so a misfit does not settle the form. On the own URL
  // this also stops pipe_not_found from trying further forms.
  if (target != nullptr && target->form_in_use == 0 && pipe->path_variant != URL_VARIANT_NONE &&
      pipe->path_variant != URL_VARIANT_NONE_LEFT) {
    target->form_in_use = pipe->path_variant;
    target->form_in_use_copy = pipe->path_variant;
  }
  int rc = 0;
  if (head->file_name != nullptr && head->file_name_length != 0) {
    uint32_t length = head->file_name_length < kFileNameLimit ? head->file_name_length : kFileNameLimit;
    rc = res_set_file_name(resource, head->file_name, length);
    if (rc != 0) return rc;
  }
  if (head->chunked) {
    resource->chunked = 1;
    if (pipe->body.chunk == nullptr) {
      rc = pipe_chunk_state_alloc(&pipe->body.chunk);
      if (rc != 0) return rc;
    }
  }
  if (!head->accepts_ranges) {
    resource->ranges_supported = 0;
    pipe->range_word = 0;
  }
  if (!head->keep_alive) resource->keep_alive = 0;
  rc = take_carry(pipe);
  if (rc != 0) return rc;
  if (head->has_content_length) {
    rc = check_content_length(pipe);
    if (rc != 0) return rc;
  }
  if (head->has_range_total) {
    if (head->range_total == 0) return DL_ERR_WRONG_CONTENT;
    // A total equal to the owner's size leaves the file ranges as they stand.
    if (head->range_total != pipe_cb_get_file_size(pipe)) {
      rc = pipe_check_file_size(pipe, head->range_total);
      if (rc != 0) return rc;
    }
  }
  // The head goes to the mini-HTTP object; its answer changes nothing.
  if (pipe->mini_http != 0) mini_http_report_head(pipe, head, static_cast<int>(head->status));
  return 0;
}

}  // namespace

// Frees the buffer body_start points into, so no pointer taken from the head may be used
// afterwards.
void pipe_reset_response(DownloadPipe* pipe) {
  http_head_reset(&pipe->head);
  pipe_body_reset(pipe);
  pipe->head_parsed = 0;
}

int pipe_not_found(DownloadPipe* pipe) {
  // Keeps the answer to the next form from being judged as a page behind a redirect.
  pipe->follow_redirect = 0;
  UrlRecord* own = res_get_url(pipe->resource);
  if (own != nullptr && (own->folder_form != 0 || own->name_form != 0) && own->form_in_use == 0) {
    pipe->next_variant = 1;
    pipe->sub_state = PIPE_SUB_IDLE;
    return 0;
  }
  return DL_ERR_NOT_FOUND;
}

int http_handle_status(DownloadPipe* pipe) {
  // Read before the resets below, which zero the head.
  uint32_t status = pipe->head.status;
  switch (status) {
    case 200:
    case 206:
      return accept_data(pipe);
    case 301:
    case 302:
    case 303:
    case 307:
      return redirect(pipe);
    case 400:
    case 404:
      pipe_reset_response(pipe);
      return pipe_not_found(pipe);
    default:
      break;
  }
  pipe_reset_response(pipe);
  for (const StatusCode& row : kStatusCodes) {
    if (row.status == status) return row.code;
  }
  // A status without a row is its own code: 500 fails the pipe with 500.
  return static_cast<int>(status);
}

int pipe_check_file_size(DownloadPipe* pipe, uint64_t size) {
  if (size == 0) return DL_ERR_WRONG_CONTENT;
  DownloadResource* resource = pipe->resource;
  if (resource->file_size != 0 && resource->file_size == size) return pipe_accept_file_size(pipe, size);
  // Stored before the owner is asked, because pipe_on_recheck_timer takes the size to ask about
  // from here.
  resource->file_size = size;
  uint64_t owner = pipe_cb_get_file_size(pipe);
  // Without either flag, a size other than the owner's fails with no question asked.
  if ((resource->size_check || resource->size_change) && size != owner) {
    if (pipe_wants_html_check(pipe) && !pipe->head.not_html && body_is_page(pipe))
      return DL_ERR_WRONG_CONTENT;
    if (owner < kSmallOwnerSize || size >= (1ULL << 32) || size > kTinyFileSize) {
      int answer = pipe_cb_report_file_size(pipe, size);
      if (answer == 0) return pipe_accept_file_size(pipe, size);
      if (answer == DL_OWNER_RECHECK) return start_recheck(pipe);
    }
    return DL_ERR_WRONG_CONTENT;
  }
  if (size == owner) return pipe_accept_file_size(pipe, size);
  return DL_ERR_WRONG_CONTENT;
}

int pipe_accept_file_size(DownloadPipe* pipe, uint64_t size) {
  if (pipe->recheck_pending) return 0;
  BlockSpan blocks = range_bytes_to_blocks(0, size, size);
  // Cleared, not merged into: after a smaller size the former blocks past its end would otherwise
  // remain.
  pipe_clear_file_ranges(pipe);
  int rc = pipe_add_file_range(pipe, &blocks);
  if (rc != 0) return rc;
  // A run asked for while the size was unknown ends with the file.
  if (blocks.count < kPipeWholeFileCount) {
    // With 10 blocks in the file, a request run of blocks 5 to 19 keeps 5 to 9.
    BlockSpan beyond = {blocks.count, kPipeWholeFileCount - blocks.count};
    rc = pipe_subtract_request_range(pipe, &beyond);
    if (rc != 0) return rc;
  }
  if (pipe->body.expected_body > size) pipe->body.expected_body = size;
  return 0;
}

int pipe_on_recheck_timer(OpTarget* target, int result, int, uint32_t, OperationId id) {
  DownloadPipe* pipe = target != nullptr ? static_cast<DownloadPipe*>(target->context) : nullptr;
  if (pipe == nullptr) return DL_ERR_NOT_A_PIPE;
  bool mine = pipe->recheck_timer == id;
  // Cleared before the closing branch, so that pipe_close does not find this finished timer on the
  // pipe.
  if (mine) pipe->recheck_timer = 0;
  if (pipe->closing) {
    pipe_close(pipe);
    return 0;
  }
  if (result != -1 || !mine || !pipe->recheck_pending) return 0;
  // Must precede pipe_accept_file_size, which does nothing while the mark is set; start_recheck
  // sets it again for another round.
  pipe->recheck_pending = 0;
  if (pipe->sub_state != PIPE_SUB_RECEIVING && pipe->sub_state != PIPE_SUB_RANGE_DONE) {
    pipe_fail(pipe, DL_ERR_RECHECK_STATE);
    return 0;
  }
  DownloadResource* resource = pipe->resource;
  uint64_t owner = pipe_cb_get_file_size(pipe);
  if (owner != resource->file_size) {
    if (owner >= kSmallOwnerSize && resource->file_size <= kTinyFileSize) {
      pipe_fail(pipe, DL_ERR_WRONG_CONTENT);
      return 0;
    }
    int answer = pipe_cb_report_file_size(pipe, resource->file_size);
    if (answer == DL_OWNER_RECHECK) {
      int rc = start_recheck(pipe);
      if (rc != 0) pipe_fail(pipe, rc);
      return 0;
    }
    if (answer != 0) {
      pipe_fail(pipe, DL_ERR_WRONG_CONTENT);
      return 0;
    }
  }
  int rc = pipe_accept_file_size(pipe, resource->file_size);
  // A pipe in PIPE_SUB_RANGE_DONE, or one without a parsed head, skips the start of the body and
  // goes straight to its next step.
  if (rc == 0 && pipe->sub_state != PIPE_SUB_RANGE_DONE && pipe->head_parsed) rc = pipe_begin_body(pipe);
  if (rc != 0) {
    pipe_fail(pipe, rc);
  } else {
    pipe_next_step(pipe);
  }
  return 0;
}
