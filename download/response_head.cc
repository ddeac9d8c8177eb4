/*
 * Turns the raw bytes of a response into a ResponseHead, working in place in the head buffer.
 * http_head_normalise drops what precedes "HTTP/" and moves complete Set-Cookie lines out of the
 * buffer, which leaves room for long heads. http_parse_response_head reports an incomplete head
 * until the empty line is there, then joins folded lines, locates the body and hands each header
 * line to http_parse_header_line. Cuts move the bytes behind them, so offsets are computed anew
 * after each one, and body_start is set only after the last.
 */
#include "download/response_head.h"

#include <string.h>

#include "download/download_errors.h"
#include "download/head_buffer_pool.h"
#include "download/response_header_value.h"
#include "net/sd_format.h"
#include "net/slab_allocator.h"

// The position is the index http_store_header receives, so the order must not change; the loop in
// http_parse_header_line repeats the count of 12.
const char* const kHttpHeaderNames[12] = {
    "Content-Type",        "Transfer-Encoding", "Location",      "location",
    "Content-Range",       "Content-Length",    "Accept-Ranges", "Content-Disposition",
    "Connection",          "Last-Modified",     "Set-Cookie",    "Content-Encoding",
};

namespace {

const char kHttpMark[] = "HTTP/";
const uint32_t kHttpMarkLength = 5;
const uint32_t kStatusTextSize = 32;
const uint32_t kHeaderNameLimit = 32;

const char* find_bytes(const char* text, uint32_t length, const char* needle, uint32_t n) {
  for (uint32_t i = 0; i + n <= length; ++i) {
    if (memcmp(text + i, needle, n) == 0) return text + i;
  }
  return nullptr;
}

// Gives length when there is no line feed, so a caller that adds 1 lands past the end and its loop
// stops.
uint32_t find_lf(const char* text, uint32_t from, uint32_t length) {
  const void* lf = from < length ? memchr(text + from, '\n', length - from) : nullptr;
  return lf != nullptr ? static_cast<uint32_t>(static_cast<const char*>(lf) - text) : length;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Clears what lies behind the head bytes, so that no search sees stale
// bytes and the buffer stays terminated.
void set_head_bytes(ResponseHead* head, uint32_t n) {
  if (n < head->head_bytes) memset(head->buffer + n, 0, head->head_bytes - n);
  head->head_bytes = n;
}

// Removes the bytes from `from` up to `to`, which must not exceed head_bytes; pointers behind
// `from` no longer fit afterwards.
void cut(ResponseHead* head, uint32_t from, uint32_t to) {
  memmove(head->buffer + from, head->buffer + to, head->head_bytes - to);
  set_head_bytes(head, head->head_bytes - (to - from));
}

bool starts_with_nocase(const char* text, uint32_t length, const char* prefix) {
  uint32_t n = static_cast<uint32_t>(strlen(prefix));
  return n <= length && header_name_equal(text, n, prefix);
}

// The end of the head: the offset behind the first empty line after the
// status line (CR LF or a bare LF); 0 while it has not arrived.
uint32_t find_head_end(const char* b, uint32_t n, uint32_t* headers_end) {
  // For "HTTP/1.1 200 OK", CR LF, "A: b", CR LF, CR LF, headers_end is 23 and the result 25. A CR
  // as the last byte so far gives 0, since its line feed may still come.
  uint32_t pos = find_lf(b, 0, n) + 1;
  while (pos < n) {
    if (b[pos] == '\n') {
      *headers_end = pos;
      return pos + 1;
    }
    if (b[pos] == '\r' && pos + 1 < n && b[pos + 1] == '\n') {
      *headers_end = pos;
      return pos + 2;
    }
    uint32_t lf = find_lf(b, pos, n);
    if (lf >= n) return 0;
    pos = lf + 1;
  }
  return 0;
}

}  // namespace

// Frees what the head points to, so the struct must be zeroed or valid before the first call. The
// three flags set to 1 hold until a header says otherwise.
void http_head_reset(ResponseHead* head) {
  if (head == nullptr) return;
  pipe_head_buffer_free(head->buffer);
  if (head->cookie != nullptr) sd_free(head->cookie);
  memset(head, 0, sizeof(*head));
  head->accepts_ranges = 1;
  head->keep_alive = 1;
  head->not_html = 1;
}

int http_line_end(const char* text, uint32_t length, uint32_t* line_length) {
  if (text == nullptr || line_length == nullptr) return -1;
  for (uint32_t i = 0; i < length; ++i) {
    // A line feed as the last byte counts as an end although a continuation may follow;
    // http_strip_set_cookie tests for that itself. The length leaves out the line feed but
    // includes a CR.
    if (text[i] == '\n' && (i + 1 >= length || !is_blank(text[i + 1]))) {
      *line_length = i;
      return 0;
    }
  }
  return -1;
}

int http_parse_status_line(const char* text, uint32_t* status) {
  if (text == nullptr || status == nullptr || text[0] == '\0') return DL_ERR_BAD_STATUS_LINE;
  const char* http = strstr(text, "HTTP");
  if (http == nullptr) return DL_ERR_BAD_STATUS_LINE;
  const char* blank = strchr(http, ' ');
  if (blank == nullptr) return DL_ERR_BAD_STATUS_LINE;
  const char* number = blank + 1;
  // The number ends at the next blank, a CR, or (a head with bare line
  // feeds) the end of the line.
  size_t digits = strcspn(number, " \r");
  if (digits == 0) return DL_ERR_BAD_STATUS_LINE;
  // At most 9 digits are taken, which fit an int and leave the terminator in place.
  char value[10] = {};
  memcpy(value, number, digits < 9 ? digits : 9);
  int code = sd_atoi(value);
  if (code <= 0) return DL_ERR_STATUS_ZERO;
  *status = static_cast<uint32_t>(code);
  return 0;
}

int http_parse_header_line(ResponseHead* head, const char* line, uint32_t length) {
  if (head == nullptr || line == nullptr) return DL_ERR_BAD_HEADER_LINE;
  const char* colon = static_cast<const char*>(memchr(line, ':', length));
  // A name or value of no length is refused; http_parse_response_head passes over such lines.
  if (colon == nullptr || colon == line || colon == line + length - 1) return DL_ERR_BAD_HEADER_LINE;
  uint32_t name_length = static_cast<uint32_t>(colon - line);
  if (name_length >= kHeaderNameLimit) return 0;
  for (uint32_t index = 0; index < 12; ++index) {
    const char* name = kHttpHeaderNames[index];
    if (strlen(name) == name_length && header_name_equal(line, name_length, name)) {
      // The value keeps its leading blank: "Content-Length: 42" has 18 bytes, a name of 14 and a
      // value of 3.
      uint32_t value_length = length - name_length - 1;
      if (value_length > 1023) value_length = 1023;
      return http_store_header(head, index, colon + 1, value_length);
    }
  }
  return 0;
}

// Can run after each read, starting at the status line each time; lines already taken are gone
// from the buffer. A failure to store a cookie leaves its line in place.
int http_strip_set_cookie(ResponseHead* head) {
  if (head == nullptr || head->buffer == nullptr) return 0;
  char* b = head->buffer;
  uint32_t pos = find_lf(b, 0, head->head_bytes) + 1;
  while (pos < head->head_bytes) {
    uint32_t n = head->head_bytes;
    // The empty line ends the headers, so body bytes are not taken for a cookie.
    if (b[pos] == '\n' || (b[pos] == '\r' && pos + 1 < n && b[pos + 1] == '\n')) break;
    // A line is complete once the byte after its line feed shows that no
    // folded continuation follows.
    uint32_t line_length = 0;
    if (http_line_end(b + pos, n - pos, &line_length) != 0) break;
    uint32_t lf = pos + line_length;
    if (lf + 1 >= n) break;
    if (starts_with_nocase(b + pos, line_length, "Set-Cookie:")) {
      uint32_t value_length = line_length - 11;
      if (value_length > 0 && b[lf - 1] == '\r') --value_length;
      int code = head_add_cookie(head, b + pos + 11, value_length);
      if (code != 0) return code;
      // Counted so that http_head_normalise still holds removed cookies against the head limit.
      head->stripped_bytes += lf + 1 - pos;
      cut(head, pos, lf + 1);
      // pos stays, because the cut moved the next line to it.
      continue;
    }
    pos = lf + 1;
  }
  return 0;
}

int http_head_normalise(ResponseHead* head) {
  if (head == nullptr || head->buffer == nullptr) return DL_ERR_PIPE_INTERNAL;
  char* b = head->buffer;
  uint32_t n = head->head_bytes;
  const char* mark = find_bytes(b, n, kHttpMark, kHttpMarkLength);
  uint32_t drop = 0;
  if (mark != nullptr) {
    drop = static_cast<uint32_t>(mark - b);
  } else {
    // A read that ends inside "HTTP/" keeps that tail for the next one.
    uint32_t keep = n < kHttpMarkLength - 1 ? n : kHttpMarkLength - 1;
    while (keep > 0 && memcmp(b + n - keep, kHttpMark, keep) != 0) --keep;
    // For "xyzHT" the kept tail is "HT" and 3 bytes are dropped.
    drop = n - keep;
  }
  if (drop > 0) {
    // Summed over the reads, so the search limit covers all of them together.
    head->dropped_bytes += drop;
    cut(head, 0, drop);
  }
  if (head->dropped_bytes > kHttpHeadSearchLimit) return DL_ERR_BAD_STATUS_LINE;
  if (mark != nullptr) {
    // Only once the mark is found: the status line then starts at offset 0, as the cookie search
    // requires.
    int code = http_strip_set_cookie(head);
    if (code != 0) return code;
  }
  if (head->stripped_bytes + head->head_bytes > kHttpHeadLimit) return DL_ERR_PIPE_INTERNAL;
  // One byte must stay free for the terminator, so a full buffer fails.
  if (head->buffer_size == 0 || head->head_bytes + 1 >= head->buffer_size) {
    return DL_ERR_PIPE_INTERNAL;
  }
  return 0;
}

int http_parse_response_head(ResponseHead* head) {
  if (head == nullptr || head->buffer == nullptr) return DL_ERR_HEAD_INCOMPLETE;
  // Leaves room for the terminator.
  if (head->buffer_size > 0 && head->head_bytes >= head->buffer_size) {
    head->head_bytes = head->buffer_size - 1;
  }
  char* b = head->buffer;
  const char* mark = find_bytes(b, head->head_bytes, kHttpMark, kHttpMarkLength);
  if (mark == nullptr) return DL_ERR_HEAD_INCOMPLETE;
  uint32_t headers_end = 0;
  uint32_t start = static_cast<uint32_t>(mark - b);
  if (find_head_end(b + start, head->head_bytes - start, &headers_end) == 0) {
    return DL_ERR_HEAD_INCOMPLETE;
  }
  if (start > 0) {
    head->dropped_bytes += start;
    cut(head, 0, start);
  }

  // Folded lines are joined with one blank, in place, so that every value
  // is one run of bytes on its own line.
  uint32_t end = find_head_end(b, head->head_bytes, &headers_end);
  for (uint32_t i = 0; i < headers_end; ++i) {
    if (b[i] != '\n' || i + 1 >= headers_end || !is_blank(b[i + 1])) continue;
    // The CR goes with the line feed and the blanks: "A: b", CR LF, two blanks and "c" become "A:
    // b c".
    uint32_t from = i > 0 && b[i - 1] == '\r' ? i - 1 : i;
    uint32_t to = i + 1;
    while (to < headers_end && is_blank(b[to])) ++to;
    b[from] = ' ';
    cut(head, from + 1, to);
    end = find_head_end(b, head->head_bytes, &headers_end);
    // Goes on behind the inserted blank, so several continuations join one after another.
    i = from;
  }
  if (end == 0 || end > head->head_bytes) return DL_ERR_BAD_STATUS_LINE;
  head->body_start = b + end;
  head->body_with_head = head->head_bytes - end;

  uint32_t status_end = find_lf(b, 0, head->head_bytes);
  uint32_t status_length = status_end;
  if (status_length > 0 && b[status_length - 1] == '\r') --status_length;
  // http_parse_status_line needs terminated text, so up to 31 bytes are copied out.
  char status_text[kStatusTextSize] = {};
  memcpy(status_text, b, status_length < kStatusTextSize - 1 ? status_length : kStatusTextSize - 1);
  int code = http_parse_status_line(status_text, &head->status);
  if (code != 0) return code;
  head->http10 = strncmp(status_text, "HTTP/1.0", 8) == 0 ? 1 : 0;

  for (uint32_t pos = status_end + 1; pos < headers_end;) {
    uint32_t lf = find_lf(b, pos, headers_end);
    uint32_t length = lf - pos;
    if (length > 0 && b[pos + length - 1] == '\r') --length;
    if (length > 0) {
      code = http_parse_header_line(head, b + pos, length);
      // A malformed line is skipped; another code ends the parse.
      if (code != 0 && code != DL_ERR_BAD_HEADER_LINE) return code;
    }
    pos = lf + 1;
  }
  if (head->number_refused) return DL_ERR_BAD_HEADER_LINE;
  // An HTTP/1.0 server closes the connection unless it says otherwise.
  if (head->http10 && !head->connection_keep_alive) head->keep_alive = 0;
  return 0;
}
