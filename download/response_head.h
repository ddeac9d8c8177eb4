// The head of an HTTP response as the pipe reads it: a 1024-byte response
// buffer that fills over one or more reads, and what is parsed from it.
// Text values point into the buffer's head bytes and are not terminated;
// their lengths say where they end.
#ifndef ZELANI_DOWNLOAD_RESPONSE_HEAD_H_
#define ZELANI_DOWNLOAD_RESPONSE_HEAD_H_

#include <stdint.h>

struct ResponseHead {
  char* buffer;          // a response buffer (head_buffer_pool.h), or null
  uint32_t buffer_size;  // 1024; the head bytes stay below it, so the buffer ends in a NUL
  uint32_t head_bytes;   // bytes read into the buffer
  uint32_t status;
  uint32_t not_html;  // 1 unless the Content-Type begins with "text/html"
  uint32_t chunked;   // the Transfer-Encoding begins with "chunked"
  char* location;
  uint64_t range_total;  // the total after the "/" of Content-Range
  uint64_t content_length;
  uint32_t accepts_ranges;  // 1 unless an Accept-Ranges value other than "bytes..."
  char* file_name;          // from Content-Disposition, without quotes
  uint32_t keep_alive;      // 1 unless "Connection: close", or HTTP/1.0 without keep-alive
  char* last_modified;
  char* cookie;  // "Cookie: a=1; b=2" from every Set-Cookie, owned by the head (sd_malloc)
  char* content_encoding;
  char* body_start;         // the first byte after the head
  uint32_t body_with_head;  // body bytes that arrived in the buffer after the head
  uint32_t has_range_total;
  uint32_t has_content_length;
  uint32_t location_length;
  uint32_t file_name_length;
  uint32_t last_modified_length;
  uint32_t cookie_length;
  uint32_t content_encoding_length;
  uint32_t wap;  // the Content-Type holds "vnd.wap."
  // Content-Range's first and last byte, when it gives them.
  uint32_t has_range_span;
  uint64_t range_first;
  uint64_t range_last;
  uint32_t http10;                 // the status line says HTTP/1.0
  uint32_t connection_keep_alive;  // "Connection: keep-alive" was given
  uint32_t number_refused;         // a Content-Length or range total that fails the head
  // Between reads: bytes before "HTTP/" dropped, Set-Cookie lines cut out.
  uint32_t dropped_bytes;
  uint32_t stripped_bytes;
  uint32_t cookie_capacity;
};

// The known header names, in table order; names compare without case.
enum HttpHeader : uint32_t {
  HTTP_HEADER_CONTENT_TYPE = 0,
  HTTP_HEADER_TRANSFER_ENCODING = 1,
  HTTP_HEADER_LOCATION = 2,
  HTTP_HEADER_LOCATION_LOWER = 3,
  HTTP_HEADER_CONTENT_RANGE = 4,
  HTTP_HEADER_CONTENT_LENGTH = 5,
  HTTP_HEADER_ACCEPT_RANGES = 6,
  HTTP_HEADER_CONTENT_DISPOSITION = 7,
  HTTP_HEADER_CONNECTION = 8,
  HTTP_HEADER_LAST_MODIFIED = 9,
  HTTP_HEADER_SET_COOKIE = 10,
  HTTP_HEADER_CONTENT_ENCODING = 11,
};
extern const char* const kHttpHeaderNames[12];

// Limits of one head: "HTTP/" within the first 8 KiB that arrive, and the
// whole head, Set-Cookie lines included, within 64 KiB.
constexpr uint32_t kHttpHeadSearchLimit = 8192;
constexpr uint32_t kHttpHeadLimit = 65536;

// Gives the buffer back to its pool, frees the cookie, clears every field
// and sets accepts_ranges, keep_alive and not_html.
void http_head_reset(ResponseHead* head);
// Prepares an unfinished head for the next read: bytes before "HTTP/" are
// dropped (without one, all but a tail that may begin it), the rest of the
// buffer is cleared, and complete Set-Cookie lines are taken and cut out.
// 0; 9230 when no "HTTP/" began within 8 KiB; 9217 when the head passes
// 64 KiB or leaves no room in the buffer; or the allocator's code.
int http_head_normalise(ResponseHead* head);
// Takes each complete Set-Cookie line of the unfinished head into the
// cookie and cuts it out. 0 or the allocator's code.
int http_strip_set_cookie(ResponseHead* head);
// Parses a complete head: 9229 while "HTTP/" or the blank line after the
// head is missing; 9230 or 9231 for the status line; 9232 for a
// Content-Length or range total that is not a plain 64-bit number, or two
// different Content-Lengths; the allocator's code; else 0. Folded lines are
// joined with one blank first.
int http_parse_response_head(ResponseHead* head);
// The bytes up to the first line feed (within length) that is not followed
// by a blank or a tab; -1 when there is none.
int http_line_end(const char* text, uint32_t length, uint32_t* line_length);
// A status line of "HTTP", one blank and the number: 9230 for a bad line,
// 9231 for a number of 0 (or none), else 0.
int http_parse_status_line(const char* text, uint32_t* status);
// One header line (without its line end) inside the head's buffer: 9232
// for a line without a usable colon, the code of http_store_header, else 0.
int http_parse_header_line(ResponseHead* head, const char* line, uint32_t length);
// Applies a known header's value; indexes above 11 do nothing. Text values
// are kept only when they lie inside the head bytes. 0, 9232 for a number
// that fails the head, or the allocator's code.
int http_store_header(ResponseHead* head, uint32_t index, const char* value, uint32_t length);

#endif  // ZELANI_DOWNLOAD_RESPONSE_HEAD_H_
