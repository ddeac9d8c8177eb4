// The text of one HTTP/1.1 request of a pipe: a GET with an optional byte
// range, or a POST with its body.
#ifndef ZELANI_DOWNLOAD_HTTP_REQUEST_H_
#define ZELANI_DOWNLOAD_HTTP_REQUEST_H_

#include <stdint.h>

// No Range line (start) or an open-ended one (end).
constexpr uint64_t kHttpNoRange = ~0ULL;

// What goes into a request. Texts are NUL-terminated; a null or empty
// referer, user, password or cookie is left out.
struct HttpRequestInput {
  const char* path;
  const char* referer;
  const char* host;
  uint32_t port;
  const char* user;
  const char* password;
  const char* cookie;  // "name=value; ..." or a whole "Cookie: ..." line
  uint64_t start;      // first byte, or kHttpNoRange
  uint64_t end;        // one past the last byte; 0 or kHttpNoRange for open-ended
  uint32_t mini_http;
  uint32_t post;
  const char* body;  // POST only; not checked
  uint32_t body_length;
  uint32_t accept_gzip;
  uint32_t post_gzip;
  uint64_t post_length;
};

// The product version in the agent line.
extern const char kHttpProductVersion[];

// Writes the request into *text, growing the buffer (*capacity bytes, from
// sd_malloc) when it is too small; *length receives the bytes to send (the
// head, and a POST's body after it). Blanks in the path go out as %20.
// 0; 9249 for a path that does not fit the request line or holds CR or LF;
// -1 for CR or LF in host, referer, user or password, or inside the cookie
// (a final CR LF is its own), and when the authorisation cannot be
// encoded; or the allocator's code. A referer over 3072 bytes is left out.
int http_build_request(const HttpRequestInput* input, char** text, uint32_t* capacity,
                       uint32_t* length);
// Writes "PC" into a cleared 64-byte area; -1 for a null out or a size
// below 64.
int http_platform_text(char* out, uint32_t size);

#endif  // ZELANI_DOWNLOAD_HTTP_REQUEST_H_
