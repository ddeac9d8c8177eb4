/*
 * Builds the text of one HTTP/1.1 GET or POST request in a heap buffer that the caller keeps from
 * call to call. The inputs are checked first, then each part is formatted in its own stack buffer,
 * so that the total size is known before the caller's buffer is touched. That buffer grows at most
 * once per call, and the parts are then copied in sending order. A call that fails leaves the
 * caller's text, capacity and length as they were.
 */
#include "download/http_request.h"

#include <string.h>

#include "download/connection_style.h"
#include "download/download_errors.h"
#include "download/http_base64.h"
#include "net/sd_format.h"
#include "net/sd_string.h"
#include "net/slab_allocator.h"

const char kHttpProductVersion[] = "1.0.0";

namespace {

// Covers the method, the escaped path and a NUL; the HTTP version is a separate piece.
const uint32_t kRequestLineSize = 2048;
const uint32_t kPieceSize = 512;
const uint32_t kRefererLimit = 3072;

const char kAgentLines[] =
    "User-Agent: Orvomessage-center/%s\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Connection: Keep-Alive\r\nAccept: */*\r\n";
// Differs from kAgentLines only in naming the connection field Proxy-Connection; http_proxy_style
// picks between them.
const char kProxyAgentLines[] =
    "User-Agent: Orvomessage-center/%s\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Proxy-Connection: Keep-Alive\r\nAccept: */*\r\n";

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool has_line_break(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') return true;
  }
  return false;
}

bool has_line_break(const char* text) {
  return text != nullptr && has_line_break(text, strlen(text));
}

// Folds ASCII letters only. A text shorter than the prefix ends the loop at its NUL, which differs
// from the prefix character there.
bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    char a = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text + 32) : *text;
    char b = *prefix >= 'A' && *prefix <= 'Z' ? static_cast<char>(*prefix + 32) : *prefix;
    if (a != b) return false;
  }
  return true;
}

// "GET " or "POST " and the path with blanks as %20; false when it does
// not leave the request line within its size.
bool write_request_line(const char* method, const char* path, char* out) {
  size_t w = strlen(method);
  memcpy(out, method, w);
  for (const char* p = path; *p != '\0'; ++p) {
    size_t need = *p == ' ' ? 3 : 1;
    // The extra 1 keeps room for the NUL, so method and escaped path together come to at most 2047
    // bytes; a blank counts as 3.
    if (w + need + 1 > kRequestLineSize) return false;
    if (*p == ' ') {
      memcpy(out + w, "%20", 3);
    } else {
      out[w] = *p;
    }
    w += need;
  }
  out[w] = '\0';
  return true;
}

}  // namespace

int http_platform_text(char* out, uint32_t size) {
  if (out == nullptr || size < 64) return -1;
  // Clears 64 bytes whatever the size, which is why a smaller buffer is refused above.
  memset(out, 0, 64);
  memcpy(out, "PC", 2);
  return 0;
}

int http_build_request(const HttpRequestInput* in, char** text, uint32_t* capacity,
                       uint32_t* length) {
  if (in == nullptr || text == nullptr || capacity == nullptr || length == nullptr) return -1;
  if (in->path == nullptr || empty(in->host)) return -1;
  // A line break would end the request line early. For the path this gives the same code as an
  // overlong one, for the other texts -1.
  if (has_line_break(in->path)) return DL_ERR_PATH_TOO_LONG;
  if (has_line_break(in->host) || has_line_break(in->referer) || has_line_break(in->user) ||
      has_line_break(in->password)) {
    return -1;
  }
  if (in->post && in->body == nullptr && in->body_length > 0) return -1;

  // The cookie's own line end is written once, whichever form it has.
  const char* cookie = in->cookie;
  // Takes off one LF and then one CR: "Cookie: a=1\r\n" goes from 13 bytes to 11. A break left
  // after that lies inside the text and would begin another header line, so the request is
  // refused.
  size_t cookie_length = cookie != nullptr ? strlen(cookie) : 0;
  if (cookie_length > 0 && cookie[cookie_length - 1] == '\n') --cookie_length;
  if (cookie_length > 0 && cookie[cookie_length - 1] == '\r') --cookie_length;
  if (cookie_length > 0 && has_line_break(cookie, cookie_length)) return -1;
  // The cookie may come as a whole header line or as the bare value; the field name is added below
  // only for the bare value.
  bool cookie_is_line = cookie_length > 0 && starts_with_nocase(cookie, "Cookie: ");

  char request_line[kRequestLineSize];
  if (!write_request_line(in->post ? "POST " : "GET ", in->path, request_line)) {
    return DL_ERR_PATH_TOO_LONG;
  }

  char host_piece[kPieceSize];
  // Port 80 is the HTTP default and is left out of the Host line.
  int host_length = in->port != 80
                        ? sd_snprintf(host_piece, sizeof(host_piece), "Host: %s:%u\r\n", in->host,
                                      in->port)
                        : sd_snprintf(host_piece, sizeof(host_piece), "Host: %s\r\n", in->host);
  // Both texts must be non-empty for the line to be sent. User "a" with password "b" encodes "a:b"
  // as "YTpi".
  if (!empty(in->user) && !empty(in->password)) {
    char credentials[kPieceSize];
    char encoded[kPieceSize * 2];
    int n = sd_snprintf(credentials, sizeof(credentials), "%s:%s", in->user, in->password);
    if (n < 0 || static_cast<uint32_t>(n) * 4 / 3 + 4 >= sizeof(encoded) ||
        http_base64_encode(reinterpret_cast<const uint8_t*>(credentials),
                           static_cast<uint32_t>(n), encoded) != 0) {
      return -1;
    }
    // The 24 covers the 20 characters before the encoded text, CR LF and the NUL, with one to
    // spare.
    if (static_cast<size_t>(host_length) + strlen(encoded) + 24 >= sizeof(host_piece)) return -1;
    host_length += sd_snprintf(host_piece + host_length, sizeof(host_piece) - host_length,
                               "Authorization:Basic %s\r\n", encoded);
  }

  char range_piece[kPieceSize] = {};
  // A POST carries no Range line, even when a start is given. Content-Length states post_length,
  // while body_length counts the bytes appended to this text.
  if (in->post) {
    sd_snprintf(range_piece, sizeof(range_piece),
                "Content-Length: %llu\r\nContent-Type: application/octet-stream\r\n",
                static_cast<unsigned long long>(in->post_length));
  } else if (in->start != kHttpNoRange) {
    int n = sd_snprintf(range_piece, sizeof(range_piece), "Range: bytes=%llu-",
                        static_cast<unsigned long long>(in->start));
    // The end is exclusive here but inclusive in HTTP: start 65536 and end 131072 give
    // "bytes=65536-131071". An end of 0 or kHttpNoRange leaves the range open, as "bytes=65536-".
    if (in->end != 0 && in->end != kHttpNoRange) {
      n += sd_snprintf(range_piece + n, sizeof(range_piece) - n, "%llu",
                       static_cast<unsigned long long>(in->end - 1));
    }
    sd_snprintf(range_piece + n, sizeof(range_piece) - n, "\r\n");
  }

  char referer_piece[kRefererLimit + 12] = {};
  // A referer over the limit is left out and the request still goes ahead. The 12 spare bytes hold
  // "Referer: ", CR LF and the NUL.
  if (!empty(in->referer) && strlen(in->referer) <= kRefererLimit) {
    sd_snprintf(referer_piece, sizeof(referer_piece), "Referer: %s\r\n", in->referer);
  }

  char tail[kPieceSize];
  int tail_length = sd_snprintf(tail, sizeof(tail), http_proxy_style() ? kProxyAgentLines
                                                                        : kAgentLines,
                                kHttpProductVersion);
  if (in->mini_http) {
    char os_text[64];
    int code = http_platform_text(os_text, sizeof(os_text));
    if (code != 0) return code;
    if (in->accept_gzip) {
      tail_length += sd_snprintf(tail + tail_length, sizeof(tail) - tail_length,
                                 "Accept-Encoding: gzip,deflate\r\n");
    }
    if (in->post && in->post_gzip) {
      tail_length += sd_snprintf(tail + tail_length, sizeof(tail) - tail_length,
                                 "Content-Encoding: gzip\r\n");
    }
    // With the text "PC" and the two zeros the line reads "TE: PC&0x0".
    sd_snprintf(tail + tail_length, sizeof(tail) - tail_length, "TE: %s&%dx%d\r\n", os_text, 0,
                0);
  }

  static const char kVersion[] = " HTTP/1.1\r\n";
  // An upper bound: the cookie's field name and line end are counted even when they are not
  // written. The last 2 is the blank line that ends the head.
  size_t needed = strlen(request_line) + strlen(kVersion) + strlen(host_piece) +
                  strlen(range_piece) + strlen(referer_piece) + strlen(tail) + cookie_length +
                  (in->post ? in->body_length : 0) + strlen("Cookie: ") + 2 + 2;
  if (needed + 1 > 0xFFFFFFFFu) return -1;
  // A large enough buffer is reused; a first one has at least 512 bytes. The new block is obtained
  // before the old one is freed, so a failed allocation leaves the old text valid.
  if (*capacity < needed + 1) {
    uint32_t size = static_cast<uint32_t>(needed + 1);
    if (*capacity == 0 && size < 512) size = 512;
    void* block = nullptr;
    int code = sd_malloc(size, &block);
    if (code != 0) return code;
    if (*text != nullptr) sd_free(*text);
    *text = static_cast<char*>(block);
    *capacity = size;
  }

  char* out = *text;
  // The pieces are copied without their NULs, so this clearing is what terminates the text.
  memset(out, 0, *capacity);
  size_t w = 0;
  auto put = [&](const char* piece, size_t n) {
    memcpy(out + w, piece, n);
    w += n;
  };
  put(request_line, strlen(request_line));
  put(kVersion, strlen(kVersion));
  put(host_piece, strlen(host_piece));
  put(range_piece, strlen(range_piece));
  put(referer_piece, strlen(referer_piece));
  if (cookie_length > 0) {
    if (!cookie_is_line) put("Cookie: ", 8);
    put(cookie, cookie_length);
    put("\r\n", 2);
  }
  put(tail, strlen(tail));
  put("\r\n", 2);
  *length = static_cast<uint32_t>(w);
  // The body is copied by length and may contain zero bytes, so the caller has to send *length
  // bytes and not rely on the NUL.
  if (in->post && in->body_length > 0) {
    put(in->body, in->body_length);
    *length += in->body_length;
  }
  return 0;
}
