/*
 * Tells in which encoding and escaping a URL path is written, and rewrites it in other ones. The
 * entry points work on a terminated copy and on its unescaped text; form_variant builds a variant
 * from one of these, and write_out hands it to the caller. Stepping through the variants keeps no
 * state here: the number in *variant alone says where the sequence stands.
 */
#include "download/url_variant.h"

#include <string.h>

#include "download/code_page.h"
#include "download/url_escape.h"
#include "download/url_record.h"

namespace {

// The path as a terminated text; false when it does not fit.
bool copy_path(const char* path, uint32_t length, char* buffer) {
  // The length must stay below the buffer size so that a zero byte from the memset ends the text.
  if (path == nullptr || length >= kUrlWorkSize) return false;
  memset(buffer, 0, kUrlWorkSize);
  memcpy(buffer, path, length);
  return true;
}

using Converter = int (*)(const char*, uint32_t, char*, int*);

// Converts into out; false when the conversion fails or gives nothing.
bool convert(Converter converter, const char* text, char* out, uint32_t out_size) {
  // The size goes in as the room in out and is read back as the length of the result, so an empty
  // result counts as a failure.
  int size = static_cast<int>(out_size);
  if (converter(text, static_cast<uint32_t>(strlen(text)), out, &size) < 0) return false;
  return size > 0;
}

// The text of one variant into out (kUrlWorkSize bytes).
bool form_variant(const char* path, const char* decoded, uint32_t variant, char* out) {
  char converted[kUrlWorkSize];
  Converter converter = nullptr;
  switch (variant) {
    case URL_VARIANT_DECODED:
      // Copies the whole buffer, not just the text, so both sides must have kUrlWorkSize bytes.
      memcpy(out, decoded, kUrlWorkSize);
      return true;
    case URL_VARIANT_ESCAPED:
      // This variant starts from the path as given; the conversions below start from the unescaped
      // text.
      return url_escape(path, out, kUrlWorkSize) >= 0;
    case URL_VARIANT_GBK_TO_UTF8_ESCAPED:
    case URL_VARIANT_GBK_TO_UTF8:
      converter = cp_gbk_to_utf8;
      break;
    case URL_VARIANT_UTF8_TO_GBK_ESCAPED:
    case URL_VARIANT_UTF8_TO_GBK:
      converter = cp_utf8_to_gbk;
      break;
    case URL_VARIANT_BIG5_TO_UTF8_ESCAPED:
    case URL_VARIANT_BIG5_TO_UTF8:
      converter = cp_big5_to_utf8;
      break;
    default:
      return false;
  }
  if (!convert(converter, decoded, converted, sizeof(converted))) return false;
  // Each converter serves two variants; this flag alone decides whether its result is escaped
  // afterwards.
  bool escaped = variant == URL_VARIANT_GBK_TO_UTF8_ESCAPED ||
                 variant == URL_VARIANT_UTF8_TO_GBK_ESCAPED ||
                 variant == URL_VARIANT_BIG5_TO_UTF8_ESCAPED;
  if (escaped) return url_escape(converted, out, kUrlWorkSize) >= 0;
  memcpy(out, converted, kUrlWorkSize);
  return true;
}

bool write_out(const char* text, char* out, uint32_t out_size) {
  if (out == nullptr || out_size == 0) return false;
  // Clearing comes before the length check, so a text that does not fit leaves out empty, not
  // holding a cut path.
  memset(out, 0, out_size);
  size_t length = strlen(text);
  if (length >= out_size) return false;
  memcpy(out, text, length);
  return true;
}

// Only probes whether a conversion works; the converted text is thrown away.
bool converts(Converter converter, const char* text) {
  char scratch[kUrlWorkSize];
  return convert(converter, text, scratch, sizeof(scratch));
}

}  // namespace

// Encoding is detected on the unescaped bytes when there were escapes, otherwise on the raw copy.
// A failed unescape gives a negative count and is handled like a text without escapes, so decoded
// is read only after a success. A null or too long text is reported as plain ASCII.
uint32_t url_form_code(const char* text, uint32_t length) {
  char copy[kUrlWorkSize];
  char decoded[kUrlWorkSize];
  if (!copy_path(text, length, copy)) return URL_FORM_ASCII;
  int escapes = url_unescape_keep_reserved(copy, decoded, sizeof(decoded));
  bool escaped = escapes > 0;
  switch (cp_detect_encoding(escaped ? decoded : copy)) {
    case kCpGbk:
      return escaped ? URL_FORM_GBK_ESCAPED : URL_FORM_GBK;
    case kCpUtf8:
      return escaped ? URL_FORM_UTF8_ESCAPED : URL_FORM_UTF8;
    case kCpBig5:
      return escaped ? URL_FORM_BIG5_ESCAPED : URL_FORM_BIG5;
    default:
      return escaped ? URL_FORM_ASCII_ESCAPED : URL_FORM_ASCII;
  }
}

int url_path_apply_variant(const char* path, uint32_t length, char* out, uint32_t out_size,
                           uint32_t variant) {
  if (variant < URL_VARIANT_DECODED || variant > URL_VARIANT_BIG5_TO_UTF8) return -1;
  char copy[kUrlWorkSize];
  char decoded[kUrlWorkSize];
  char formed[kUrlWorkSize];
  if (!copy_path(path, length, copy)) return -1;
  if (url_unescape_keep_reserved(copy, decoded, sizeof(decoded)) < 0) return -1;
  if (!form_variant(copy, decoded, variant, formed)) return -1;
  return write_out(formed, out, out_size) ? 0 : -1;
}

int url_path_next_variant(const char* path, uint32_t length, char* out, uint32_t out_size,
                          uint32_t* variant) {
  if (variant == nullptr) return -1;
  // The old number is saved before *variant is set to 9, so every later failure return already
  // reports that none is left.
  uint32_t previous = *variant;
  *variant = URL_VARIANT_NONE_LEFT;
  char copy[kUrlWorkSize];
  char decoded[kUrlWorkSize];
  char scratch[kUrlWorkSize];
  if (!copy_path(path, length, copy)) return -1;
  int escapes = url_unescape_keep_reserved(copy, decoded, sizeof(decoded));
  if (escapes < 0) return -1;

  // Candidates in the order tried; the first that can be formed is taken
  // where the sequence names alternatives, otherwise only the one.
  uint32_t candidates[3] = {};
  int count = 0;
  // The sequence depends on the path. One with escapes, detected as GBK and with every step
  // succeeding, goes 1, 2, 3, 4, 7, 8, 5, 6 and then 9. Without escapes, 1 is skipped; when
  // url_escape returns 0 or less, 2 is skipped and detection follows at once.
  if (previous == URL_VARIANT_NONE && escapes > 0) {
    candidates[count++] = URL_VARIANT_DECODED;
  } else if ((previous == URL_VARIANT_NONE || previous == URL_VARIANT_DECODED) &&
             url_escape(copy, scratch, sizeof(scratch)) > 0) {
    candidates[count++] = URL_VARIANT_ESCAPED;
  } else if (previous <= URL_VARIANT_ESCAPED) {
    switch (cp_detect_encoding(decoded)) {
      case kCpGbk:
        // The further entries are fallbacks for a conversion that fails: if GBK to UTF-8 cannot be
        // formed, Big5 is tried in the same call, then UTF-8 to GBK.
        candidates[count++] = URL_VARIANT_GBK_TO_UTF8_ESCAPED;
        candidates[count++] = URL_VARIANT_BIG5_TO_UTF8_ESCAPED;
        candidates[count++] = URL_VARIANT_UTF8_TO_GBK_ESCAPED;
        break;
      case kCpBig5:
        candidates[count++] = URL_VARIANT_BIG5_TO_UTF8_ESCAPED;
        candidates[count++] = URL_VARIANT_UTF8_TO_GBK_ESCAPED;
        break;
      case kCpUtf8:
        candidates[count++] = URL_VARIANT_UTF8_TO_GBK_ESCAPED;
        break;
      default:
        break;
    }
  } else if (previous == URL_VARIANT_GBK_TO_UTF8_ESCAPED) {
    candidates[count++] = URL_VARIANT_GBK_TO_UTF8;
  } else if (previous == URL_VARIANT_GBK_TO_UTF8) {
    // The probe picks the next step here: 7 if the text converts from Big5, else straight to 5.
    candidates[count++] = converts(cp_big5_to_utf8, decoded) ? URL_VARIANT_BIG5_TO_UTF8_ESCAPED
                                                             : URL_VARIANT_UTF8_TO_GBK_ESCAPED;
  } else if (previous == URL_VARIANT_UTF8_TO_GBK_ESCAPED) {
    candidates[count++] = URL_VARIANT_UTF8_TO_GBK;
  } else if (previous == URL_VARIANT_BIG5_TO_UTF8_ESCAPED) {
    candidates[count++] = URL_VARIANT_BIG5_TO_UTF8;
  } else if (previous == URL_VARIANT_BIG5_TO_UTF8) {
    candidates[count++] = URL_VARIANT_UTF8_TO_GBK_ESCAPED;
  }
  for (int i = 0; i < count; ++i) {
    if (!form_variant(copy, decoded, candidates[i], scratch)) continue;
    // A variant that is formed but too long for out ends the search; no further candidate is
    // tried, and *variant stays 9.
    if (!write_out(scratch, out, out_size)) return -1;
    *variant = candidates[i];
    return 0;
  }
  // Also reached with no candidates, as after variant 6 or when *variant came in as 9.
  return -1;
}
