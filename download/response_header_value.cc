/*
 * Turns the value text of one response header into fields of a ResponseHead. http_store_header
 * picks the handling by the header's table index, and the helpers work on a pointer and a length,
 * so the value needs no terminator. Text results stay in the head's buffer and live only as long
 * as it does; the cookie line alone is allocated, and it is rebuilt for each cookie added. A
 * number that cannot be accepted sets number_refused and returns an error, while other values that
 * cannot be used leave their fields as they were.
 */
#include "download/response_header_value.h"

#include <string.h>

#include "download/download_errors.h"
#include "net/slab_allocator.h"

namespace {

const char kCookiePrefix[] = "Cookie: ";
// Must stay the length of kCookiePrefix, since the copies and the test for an empty cookie line
// rest on it.
const uint32_t kCookiePrefixLength = 8;
const uint32_t kFileNameLimit = 503;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A view of bytes owned elsewhere: p is not terminated, so every read has to be bounded by n.
struct Text {
  const char* p;
  uint32_t n;
};

Text trim_front(Text t) {
  while (t.n > 0 && is_space(*t.p)) {
    ++t.p;
    --t.n;
  }
  return t;
}

Text trim_back(Text t) {
  while (t.n > 0 && is_space(t.p[t.n - 1])) --t.n;
  return t;
}

Text trim(Text t) { return trim_back(trim_front(t)); }

// The length test comes first, so a text shorter than the prefix is refused without a read past
// its end.
bool begins_nocase(Text t, const char* prefix) {
  uint32_t n = static_cast<uint32_t>(strlen(prefix));
  return t.n >= n && header_name_equal(t.p, n, prefix);
}

// The match is exact in case. Writing the bound as i + n <= t.n also covers a text shorter than
// the needle, where t.n - n would wrap.
const char* find(Text t, const char* needle) {
  uint32_t n = static_cast<uint32_t>(strlen(needle));
  for (uint32_t i = 0; i + n <= t.n; ++i) {
    if (memcmp(t.p + i, needle, n) == 0) return t.p + i;
  }
  return nullptr;
}

// Plain decimal digits that fit 64 bits.
bool read_u64(Text t, uint64_t* out) {
  // No digits is a failure, not the number 0.
  if (t.n == 0) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < t.n; ++i) {
    char c = t.p[i];
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so value never wraps. With 1844674407370955161 read so
    // far, a next digit 5 gives the largest 64-bit number and passes, while a 6 lowers the bound
    // to 1844674407370955160 and is refused.
    if (value > (~0ULL - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

// The text lies inside the head bytes, so that a pointer to it stays valid
// and bounded.
bool in_head(const ResponseHead* head, Text t) {
  return head->buffer != nullptr && t.p >= head->buffer &&
         t.p + t.n <= head->buffer + head->head_bytes;
}

// An empty text, or one outside the head bytes, leaves the earlier value in place; otherwise a
// repeated header replaces it.
void keep_text(const ResponseHead* head, Text t, char** out, uint32_t* out_length) {
  if (t.n == 0 || !in_head(head, t)) return;
  *out = const_cast<char*>(t.p);
  *out_length = t.n;
}

// "bytes first-last/total", "bytes */total" or with a "*" total.
int store_content_range(ResponseHead* head, Text value) {
  // For "bytes 0-499/1234" the total becomes 1234, the first byte 0 and the last 499. The total is
  // stored before the span is looked at, so a span that cannot be read still leaves a usable total
  // and returns 0.
  value = trim(value);
  if (value.n == 0) return 0;
  const char* slash = nullptr;
  for (uint32_t i = value.n; i > 0; --i) {
    if (value.p[i - 1] == '/') {
      slash = value.p + i - 1;
      break;
    }
  }
  if (slash == nullptr) return 0;
  Text total = trim({slash + 1, static_cast<uint32_t>(value.p + value.n - slash - 1)});
  // A "*" total is valid but unknown: has_range_total stays as it was and the span is still read.
  if (!(total.n == 1 && total.p[0] == '*')) {
    uint64_t number = 0;
    if (!read_u64(total, &number)) {
      head->number_refused = 1;
      return DL_ERR_BAD_HEADER_LINE;
    }
    head->range_total = number;
    head->has_range_total = 1;
  }
  Text span = trim({value.p, static_cast<uint32_t>(slash - value.p)});
  if (begins_nocase(span, "bytes")) span = trim_front({span.p + 5, span.n - 5});
  // Takes the "bytes=0-499/1234" spelling as well.
  if (span.n > 0 && span.p[0] == '=') span = trim_front({span.p + 1, span.n - 1});
  const char* dash = static_cast<const char*>(memchr(span.p, '-', span.n));
  if (dash == nullptr) return 0;
  uint64_t first = 0;
  uint64_t last = 0;
  // Both ends must parse before either is stored, so has_range_span never stands beside half a
  // span.
  if (read_u64(trim({span.p, static_cast<uint32_t>(dash - span.p)}), &first) &&
      read_u64(trim({dash + 1, static_cast<uint32_t>(span.p + span.n - dash - 1)}), &last)) {
    head->range_first = first;
    head->range_last = last;
    head->has_range_span = 1;
  }
  return 0;
}

// An empty value counts as no header. Repeating the same length is accepted, but a list such as
// "10, 10" in one value is refused for its comma.
int store_content_length(ResponseHead* head, Text value) {
  value = trim(value);
  if (value.n == 0) return 0;
  uint64_t number = 0;
  // A sign, a wrap or a second, different length would make the body end
  // somewhere else than the server means.
  if (!read_u64(value, &number) || (head->has_content_length && head->content_length != number)) {
    head->number_refused = 1;
    return DL_ERR_BAD_HEADER_LINE;
  }
  head->content_length = number;
  head->has_content_length = 1;
  return 0;
}

void store_disposition(ResponseHead* head, Text value) {
  value = trim(value);
  // "filename*=" does not match, because the "*" stands before the "=".
  const char* at = find(value, "filename=");
  if (at == nullptr) return;
  Text name = trim_front({at + 9, static_cast<uint32_t>(value.p + value.n - at - 9)});
  if (name.n == 0) return;
  // A quoted name may hold semicolons and ends at the next quote; without a closing quote no name
  // is taken. An unquoted name ends at the first semicolon, so "filename=a.zip; size=3" gives
  // "a.zip".
  if (name.p[0] == '"') {
    const char* close = static_cast<const char*>(memchr(name.p + 1, '"', name.n - 1));
    if (close == nullptr) return;
    name = {name.p + 1, static_cast<uint32_t>(close - name.p - 1)};
  } else {
    const char* semicolon = static_cast<const char*>(memchr(name.p, ';', name.n));
    if (semicolon != nullptr) name.n = static_cast<uint32_t>(semicolon - name.p);
    name = trim_back(name);
  }
  // Only the length is cut; the bytes in the buffer stay untouched.
  if (name.n > kFileNameLimit) name.n = kFileNameLimit;
  keep_text(head, name, &head->file_name, &head->file_name_length);
}

// Goes through the comma-separated tokens. The two fields are independent: "keep-alive, close"
// sets connection_keep_alive to 1 and keep_alive to 0.
void store_connection(ResponseHead* head, Text value) {
  value = trim_front(value);
  while (value.n > 0) {
    const char* comma = static_cast<const char*>(memchr(value.p, ',', value.n));
    uint32_t n = comma != nullptr ? static_cast<uint32_t>(comma - value.p) : value.n;
    Text token = trim({value.p, n});
    if (begins_nocase(token, "close")) head->keep_alive = 0;
    if (begins_nocase(token, "keep-alive")) head->connection_keep_alive = 1;
    if (comma == nullptr) break;
    value = trim_front({comma + 1, value.n - n - 1});
  }
}

}  // namespace

bool header_name_equal(const char* text, uint32_t n, const char* name) {
  for (uint32_t i = 0; i < n; ++i) {
    // The NUL test keeps the loop inside a name shorter than n. A name longer than n still
    // matches, so a caller that wants the whole name must compare the lengths too.
    if (name[i] == '\0' || lower(text[i]) != lower(name[i])) return false;
  }
  return true;
}

int head_add_cookie(ResponseHead* head, const char* value, uint32_t length) {
  Text pair = trim({value, length});
  const char* semicolon = static_cast<const char*>(memchr(pair.p, ';', pair.n));
  if (semicolon != nullptr) pair.n = static_cast<uint32_t>(semicolon - pair.p);
  pair = trim(pair);
  if (pair.n == 0) return 0;
  // A cookie goes back into requests: one with control bytes is dropped.
  for (uint32_t i = 0; i < pair.n; ++i) {
    uint8_t c = static_cast<uint8_t>(pair.p[i]);
    if (c < 0x20 || c == 0x7F) return 0;
  }
  // A pair without "=" is all name.
  const char* equals = static_cast<const char*>(memchr(pair.p, '=', pair.n));
  uint32_t name_length = equals != nullptr ? static_cast<uint32_t>(equals - pair.p) : pair.n;

  // The new line: the earlier pairs but one of the same name, then this.
  uint32_t old_length = head->cookie_length;
  // Room for the old line or the bare prefix, a "; ", the pair and the NUL. Adding "b=2" to
  // "Cookie: a=1" takes 11 + 2 + 3 + 1 = 17 bytes, which "Cookie: a=1; b=2" fills exactly; a
  // replaced pair leaves some unused.
  uint32_t size = (old_length > 0 ? old_length : kCookiePrefixLength) + 2 + pair.n + 1;
  void* block = nullptr;
  int code = sd_malloc(size, &block);
  // The head has not been touched yet, so a failed allocation keeps the earlier cookie line.
  if (code != 0) return code;
  char* line = static_cast<char*>(block);
  memcpy(line, kCookiePrefix, kCookiePrefixLength);
  uint32_t w = kCookiePrefixLength;
  if (old_length > kCookiePrefixLength) {
    const char* p = head->cookie + kCookiePrefixLength;
    const char* end = head->cookie + old_length;
    while (p < end) {
      const char* next = static_cast<const char*>(memchr(p, ';', static_cast<size_t>(end - p)));
      uint32_t n = static_cast<uint32_t>((next != nullptr ? next : end) - p);
      // n > name_length keeps the look at p[name_length] inside this pair, and the "=" there stops
      // name "a" from matching "ab=1".
      bool same = n > name_length && p[name_length] == '=' && memcmp(p, pair.p, name_length) == 0;
      same = same || (n == name_length && equals == nullptr && memcmp(p, pair.p, n) == 0);
      if (!same) {
        if (w > kCookiePrefixLength) {
          memcpy(line + w, "; ", 2);
          w += 2;
        }
        memcpy(line + w, p, n);
        w += n;
      }
      // Steps over the "; " written between pairs below. No pair holds a semicolon itself, as each
      // was cut at its first one.
      p = next != nullptr ? next + 2 : end;
    }
  }
  if (w > kCookiePrefixLength) {
    memcpy(line + w, "; ", 2);
    w += 2;
  }
  memcpy(line + w, pair.p, pair.n);
  w += pair.n;
  line[w] = '\0';
  // Freed only now, because the loop above copies from it.
  if (head->cookie != nullptr) sd_free(head->cookie);
  head->cookie = line;
  head->cookie_length = w;
  head->cookie_capacity = size;
  return 0;
}

int http_store_header(ResponseHead* head, uint32_t index, const char* value, uint32_t length) {
  if (head == nullptr || value == nullptr) return 0;
  Text t = {value, length};
  switch (index) {
    case HTTP_HEADER_CONTENT_TYPE:
      t = trim_front(t);
      if (t.n > 0) {
        // An empty Content-Type leaves not_html alone; "text/html; charset=utf-8" clears it, as
        // only the beginning counts.
        head->not_html = begins_nocase(t, "text/html") ? 0 : 1;
        if (find(t, "vnd.wap.") != nullptr) head->wap = 1;
      }
      return 0;
    case HTTP_HEADER_TRANSFER_ENCODING:
      if (begins_nocase(trim_front(t), "chunked")) head->chunked = 1;
      return 0;
    case HTTP_HEADER_LOCATION:
    // Two table entries share one field, so whichever is stored last wins.
    case HTTP_HEADER_LOCATION_LOWER:
      keep_text(head, trim(t), &head->location, &head->location_length);
      return 0;
    case HTTP_HEADER_CONTENT_RANGE:
      return store_content_range(head, t);
    case HTTP_HEADER_CONTENT_LENGTH:
      return store_content_length(head, t);
    case HTTP_HEADER_ACCEPT_RANGES:
      t = trim_front(t);
      if (t.n > 0 && !begins_nocase(t, "bytes")) head->accepts_ranges = 0;
      return 0;
    case HTTP_HEADER_CONTENT_DISPOSITION:
      store_disposition(head, t);
      return 0;
    case HTTP_HEADER_CONNECTION:
      store_connection(head, t);
      return 0;
    case HTTP_HEADER_LAST_MODIFIED:
      keep_text(head, trim(t), &head->last_modified, &head->last_modified_length);
      return 0;
    case HTTP_HEADER_SET_COOKIE:
      return head_add_cookie(head, value, length);
    case HTTP_HEADER_CONTENT_ENCODING:
      keep_text(head, trim(t), &head->content_encoding, &head->content_encoding_length);
      return 0;
    default:
      return 0;
  }
}
