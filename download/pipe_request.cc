/*
 * Turns the first run of the request ranges into an HTTP request and sends it. A prepared request
 * goes out with its text unchanged; otherwise the path form is chosen, the byte range worked out
 * and the text built from the target URL and the resource. Both ways pass through
 * pipe_prepare_request_range, which also resets the body counters and sets the current range, so
 * it has to run before the send.
 */
#include "download/pipe_request.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/download_pipe.h"
#include "download/http_request.h"
#include "download/mini_http.h"
#include "download/pipe_ranges.h"
#include "download/url_variant.h"

namespace {

int send_text(DownloadPipe* pipe) {
  // A length of 0 means the text was supplied without one and must end in a NUL.
  if (pipe->request_length == 0) pipe->request_length = static_cast<uint32_t>(strlen(pipe->request));
  pipe->sub_state = PIPE_SUB_SENDING;
  int rc = pipe_sock_send(pipe, pipe->request, pipe->request_length);
  if (rc != 0) return rc;
  // Only a send that was accepted counts as a request on this connection and renews the activity
  // time.
  ++pipe->connection_requests;
  pipe->activity_tick = pipe_now_ms();
  return 0;
}

}  // namespace

int pipe_prepare_request_range(DownloadPipe* pipe, uint64_t* start, uint64_t* end) {
  BlockSpan run;
  int rc = pipe_first_request_range(pipe, &run);
  if (rc != 0) return rc;
  if (run.count == 0) return DL_ERR_EMPTY_RUN;
  pipe->body.request_run = run;
  uint64_t first = range_block_offset(run.first);
  uint64_t size = pipe_known_file_size(pipe);
  if (size != 0 && first >= size) return DL_ERR_EMPTY_RUN;
  uint64_t bytes = range_span_bytes(&run, size);
  uint64_t last = kPipeOpenEnd;
  if (!(run.first == 0 && run.count == kPipeWholeFileCount)) {
    last = first + bytes;
    // The end is exclusive. A run at 1000 with 500 bytes ends at 1500 in a file of 2000, but is
    // left open in a file of 1500. An unknown size is 0, so the end is then open too.
    if (last >= size) last = kPipeOpenEnd;
  }
  if (!pipe->resource->ranges_supported) last = kPipeOpenEnd;
  // The run's own byte count is kept even when the end is left open.
  pipe->body.expected_body = bytes;
  pipe->range_requested = 0;
  pipe->body.body_received = 0;
  pipe->request_end = last;
  uint32_t cap = pipe_max_request_blocks();
  // With a limit of 4, a run of 10 blocks from block 8 makes blocks 8 to 11 current; request_run
  // keeps all 10.
  BlockSpan current = {run.first, run.count < cap ? run.count : cap};
  rc = pipe_set_current_range(pipe, &current);
  if (rc != 0) return rc;
  *start = first;
  *end = last;
  return 0;
}

int pipe_send_request(DownloadPipe* pipe) {
  uint64_t start = 0;
  uint64_t end = 0;
  pipe->request_head_length = 0;
  if (pipe->prepared_request) {
    // Finished text cannot take another path form.
    if (pipe->next_variant) return DL_ERR_PREPARED_VARIANT;
    pipe->path_variant = URL_VARIANT_NONE_LEFT;
    int rc = pipe_prepare_request_range(pipe, &start, &end);
    if (rc != 0) return rc;
    return send_text(pipe);
  }
  UrlRecord* target = pipe_target_url(pipe);
  if (target == nullptr) return DL_ERR_NO_TARGET_URL;
  char work[kUrlWorkSize];
  const char* path = target->path;
  uint32_t path_length = static_cast<uint32_t>(strlen(target->path));
  bool range_line = false;
  if (pipe->next_variant) {
    // Cleared at once, so one setting of the flag tries one further form.
    pipe->next_variant = 0;
    if (url_path_next_variant(target->path, path_length, work, sizeof(work), &pipe->path_variant) ==
        0) {
      path = work;
    } else {
      BlockSpan current;
      pipe_get_current_range(pipe, &current);
      // With no form left, the last resort is to state the range explicitly. That alters only a
      // request starting at 0, because any other start is passed on anyway.
      if (current.first != 0) return DL_ERR_FAILED;
      range_line = true;
    }
  } else if (pipe->follow_redirect) {
    // The redirect target's path as it stands.
  } else if (target->form_in_use >= URL_VARIANT_DECODED &&
             target->form_in_use <= URL_VARIANT_BIG5_TO_UTF8) {
    int rc = url_path_apply_variant(target->path, path_length, work, sizeof(work),
                                    target->form_in_use);
    if (rc != 0) return rc;
    path = work;
  } else if (pipe->path_variant == URL_VARIANT_NONE_LEFT) {
    range_line = true;
  }
  // Checked on the chosen path, since a conversion can change its length.
  if (strlen(path) >= kUrlPathSize) return DL_ERR_PATH_TOO_LONG;
  // Runs after the path is settled: it replaces the current range read above, and an earlier
  // failure leaves the body counters untouched.
  int rc = pipe_prepare_request_range(pipe, &start, &end);
  if (rc != 0) return rc;
  // A whole-file request normally carries no range; range_line keeps start at 0 instead.
  if (start == 0 && end == kPipeOpenEnd && !range_line) start = kHttpNoRange;

  DownloadResource* resource = pipe->resource;
  HttpRequestInput input = {};
  char* body = nullptr;
  uint32_t body_length = 0;
  if (pipe->mini_http != 0) {
    rc = mini_http_get_body(pipe, &body, &body_length);
    if (rc != 0) return rc;
  }
  input.path = path;
  input.referer = res_get_referer(resource);
  input.host = target->host;
  input.port = target->port;
  input.user = target->user;
  input.password = target->password;
  // A cookie goes only to the host that set it.
  input.cookie = res_cookie_for_host(resource, target->host);
  input.start = start;
  input.end = end;
  input.mini_http = pipe->mini_http != 0 ? 1 : 0;
  input.post = resource->post;
  input.body = body;
  input.body_length = body_length;
  input.accept_gzip = res_get_accept_gzip(resource);
  input.post_gzip = res_get_post_gzip(resource);
  input.post_length = res_get_post_length(resource);
  rc = http_build_request(&input, &pipe->request, &pipe->request_capacity, &pipe->request_length);
  if (rc != 0) return rc;
  // A request of 700 bytes with a body of 200 has a head of 500.
  pipe->request_head_length = pipe->request_length - body_length;
  return send_text(pipe);
}
