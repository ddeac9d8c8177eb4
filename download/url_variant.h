// The forms in which a URL path can be written, and the variants of a path
// that the pipe tries, one after another, when a server does not find it.
#ifndef ZELANI_DOWNLOAD_URL_VARIANT_H_
#define ZELANI_DOWNLOAD_URL_VARIANT_H_

#include <stdint.h>

enum UrlForm : uint32_t {
  URL_FORM_ASCII = 0,
  URL_FORM_ASCII_ESCAPED = 1,
  URL_FORM_GBK = 2,
  URL_FORM_GBK_ESCAPED = 3,
  URL_FORM_BIG5 = 4,
  URL_FORM_BIG5_ESCAPED = 5,
  URL_FORM_UTF8 = 6,
  URL_FORM_UTF8_ESCAPED = 7,
};

// Path variants, each formed from the path with its escapes decoded (those
// of reserved characters, controls, the blank and 0x7F stay escaped).
enum UrlVariant : uint32_t {
  URL_VARIANT_NONE = 0,           // nothing tried yet
  URL_VARIANT_DECODED = 1,
  URL_VARIANT_ESCAPED = 2,        // the path as given, escaped
  URL_VARIANT_GBK_TO_UTF8_ESCAPED = 3,
  URL_VARIANT_GBK_TO_UTF8 = 4,
  URL_VARIANT_UTF8_TO_GBK_ESCAPED = 5,
  URL_VARIANT_UTF8_TO_GBK = 6,
  URL_VARIANT_BIG5_TO_UTF8_ESCAPED = 7,
  URL_VARIANT_BIG5_TO_UTF8 = 8,
  URL_VARIANT_NONE_LEFT = 9,
};

// The form of `length` bytes of text.
uint32_t url_form_code(const char* text, uint32_t length);
// The path in variant 1 to 8, written into out (cleared first, out_size
// bytes with the terminator). -1 for another variant, a step that fails,
// a conversion that gives nothing, or an output that does not fit.
int url_path_apply_variant(const char* path, uint32_t length, char* out, uint32_t out_size,
                           uint32_t variant);
// The next variant after *variant that can be formed, written into out;
// its number goes to *variant. -1 when none is left, with *variant = 9.
int url_path_next_variant(const char* path, uint32_t length, char* out, uint32_t out_size,
                          uint32_t* variant);

#endif  // ZELANI_DOWNLOAD_URL_VARIANT_H_
