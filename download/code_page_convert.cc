// The text converters between GBK, Big5, UTF-8 and UTF-16. They work over
// the caller's buffers only.
#include <string.h>

#include "download/code_page.h"
#include "download/code_page_table.h"
#include "download/utf8_reader.h"

namespace {

// Looks one byte past the length, so text[length] must be readable. "ab" passes with 2 but fails
// with 1, where no NUL follows in time; an embedded NUL fails as well.
bool length_matches(const char* text, uint32_t length) {
  return text != nullptr && strnlen(text, static_cast<size_t>(length) + 1) == length;
}

// Where converted text goes: the caller's buffer, or nowhere while
// counting. One unit of the room stays free for the terminating zero.
template <typename Unit>
struct Output {
  // Null while counting; used then still grows and becomes the reported length.
  Unit* out;
  uint32_t room;
  uint32_t used;

  // The strict comparison reserves the terminator: with room 4 and used 2, one more unit fits but
  // two do not. Since used stays below room, the subtraction cannot wrap.
  bool fits(uint32_t units) const { return out == nullptr || units < room - used; }
};

// Opens the output: checks the size, clears the room.
template <typename Unit>
bool output_open(Unit* out, int64_t size, Output<Unit>* o) {
  o->out = out;
  o->room = 0;
  o->used = 0;
  // Counting ignores the incoming size, so the caller need not set it.
  if (out == nullptr) return true;
  // The size arrives as int64_t so that a negative int is still negative here and is refused, not
  // taken as a huge room.
  if (size <= 0 || size > UINT32_MAX) return false;
  o->room = static_cast<uint32_t>(size);
  // This clearing also supplies the terminating zero; the converters do not write one.
  memset(out, 0, o->room * sizeof(Unit));
  return true;
}

// A form tells how many units a character takes and writes exactly that many; the loop checks the
// first before it calls the second.
struct ToUtf8 {
  using Unit = char;
  static uint32_t length(uint32_t code_point) { return utf8_char_length(code_point); }
  static void write(uint32_t code_point, char* out) { utf8_write_char(code_point, out); }
};

struct ToUtf16 {
  using Unit = char16_t;
  // One unit is enough because the double-byte tables give 16-bit characters, so no surrogate pair
  // arises.
  static uint32_t length(uint32_t) { return 1; }
  static void write(uint32_t code_point, char16_t* out) {
    *out = static_cast<char16_t>(code_point);
  }
};

// A byte above `lead_above` followed by another byte of the text is a pair
// whose character `char_of` gives; any other byte is copied as one unit.
// The number of pairs, or -1.
template <typename Form>
int convert_double_byte(const char* text, uint32_t length, Output<typename Form::Unit>* o,
                        uint8_t lead_above, uint16_t (*char_of)(uint32_t)) {
  // Read as unsigned, since a signed char would make bytes above 0x7F negative and break the lead
  // comparison.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  int pairs = 0;
  for (uint32_t i = 0; i < length;) {
    uint8_t b = p[i];
    // A lead byte at the very end has no partner and is copied as it is. The bytes C4 E3 are
    // looked up as 0xC4E3; an unsuitable second byte shows up as kCpNoChar.
    if (b > lead_above && i + 1 < length) {
      uint16_t code_point = char_of((static_cast<uint32_t>(b) << 8) | p[i + 1]);
      if (code_point == kCpNoChar) return -1;
      uint32_t units = Form::length(code_point);
      // Checked for the whole character before writing, so a character is not left half written.
      if (!o->fits(units)) return -1;
      if (o->out != nullptr) Form::write(code_point, o->out + o->used);
      o->used += units;
      i += 2;
      ++pairs;
      continue;
    }
    if (!o->fits(1)) return -1;
    if (o->out != nullptr) o->out[o->used] = static_cast<typename Form::Unit>(b);
    o->used += 1;
    ++i;
  }
  return pairs;
}

// The named forms: 0 with *size set, or -1 with *size 0.
template <typename Form, typename SizeT>
int run_double_byte(const char* text, uint32_t length, typename Form::Unit* out, SizeT* size,
                    uint8_t lead_above, uint16_t (*char_of)(uint32_t)) {
  if (size == nullptr) return -1;
  Output<typename Form::Unit> o;
  int rc = -1;
  // The length is checked first, so a mismatch fails before the buffer is cleared and leaves its
  // contents as they were.
  if (length_matches(text, length) && output_open(out, static_cast<int64_t>(*size), &o)) {
    rc = convert_double_byte<Form>(text, length, &o, lead_above, char_of);
  }
  *size = rc < 0 ? 0 : static_cast<SizeT>(o.used);
  // A count of 0 pairs, as for plain ASCII, is a success; only a negative result is a failure.
  return rc < 0 ? -1 : 0;
}

// The limits are exclusive: 0x81 is the first GBK lead and 0xA1 the first Big5 lead. Bytes from
// 0x81 to 0xA0 in Big5 text are therefore copied singly.
constexpr uint8_t kGbkLeadAbove = 0x80;
constexpr uint8_t kBig5LeadAbove = 0xA0;

}  // namespace

int cp_gbk_to_utf8(const char* text, uint32_t length, char* out, int* size) {
  return run_double_byte<ToUtf8>(text, length, out, size, kGbkLeadAbove, cp_gbk_char);
}

int cp_big5_to_utf8(const char* text, uint32_t length, char* out, int* size) {
  return run_double_byte<ToUtf8>(text, length, out, size, kBig5LeadAbove, cp_big5_char);
}

int cp_gbk_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size) {
  return run_double_byte<ToUtf16>(text, length, out, size, kGbkLeadAbove, cp_gbk_char);
}

int cp_big5_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size) {
  return run_double_byte<ToUtf16>(text, length, out, size, kBig5LeadAbove, cp_big5_char);
}

int cp_utf8_to_gbk(const char* text, uint32_t length, char* out, int* size) {
  if (size == nullptr) return -1;
  Output<char> o;
  bool ok = length_matches(text, length) && output_open(out, *size, &o);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; ok && i < length;) {
    uint8_t b = p[i];
    // A stray byte from 0x80 to 0xBF, or a lead such as 0xC3 followed by 'a', does not enter this
    // branch and is copied unchanged.
    if (b >= 0xC0 && i + 1 < length && (p[i + 1] & 0x80) != 0) {
      uint32_t code_point = 0;
      uint32_t taken = utf8_read_char(p + i, length - i, &code_point);
      // The byte count must match the lead: C3 A9 takes 2 and passes, while a four-byte character
      // takes 4 where 3 is expected and fails, as does a malformed one.
      int code = taken == (b >= 0xE0 ? 3u : 2u) ? cp_unicode_to_gbk(code_point) : -1;
      if (code < 0 || !o.fits(2)) {
        ok = false;
        break;
      }
      if (o.out != nullptr) {
        o.out[o.used] = static_cast<char>(code >> 8);
        o.out[o.used + 1] = static_cast<char>(code & 0xFF);
      }
      o.used += 2;
      // Input and output advance separately: a three-byte character becomes two GBK bytes.
      i += taken;
      continue;
    }
    if (!o.fits(1)) {
      ok = false;
      break;
    }
    if (o.out != nullptr) o.out[o.used] = static_cast<char>(b);
    o.used += 1;
    ++i;
  }
  *size = ok ? static_cast<int>(o.used) : 0;
  return ok ? 0 : -1;
}

int utf8_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size) {
  if (size == nullptr) return -1;
  Output<char16_t> o;
  bool ok = length_matches(text, length) && output_open(out, *size, &o);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; ok && i < length;) {
    uint32_t code_point = 0;
    uint32_t taken = utf8_read_char(p + i, length - i, &code_point);
    uint32_t units = code_point > 0xFFFF ? 2 : 1;
    // Unlike the converters above, this one copies no unreadable byte: a reader result of 0 ends
    // it. A surrogate pair must fit as two units, so the output cannot end in half a pair.
    if (taken == 0 || !o.fits(units)) {
      ok = false;
      break;
    }
    if (o.out != nullptr) {
      if (units == 2) {
        // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits
        // 0x200 give 0xDE00.
        code_point -= 0x10000;
        o.out[o.used] = static_cast<char16_t>(0xD800 | (code_point >> 10));
        o.out[o.used + 1] = static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
      } else {
        o.out[o.used] = static_cast<char16_t>(code_point);
      }
    }
    o.used += units;
    i += taken;
  }
  *size = ok ? o.used : 0;
  return ok ? 0 : -1;
}
