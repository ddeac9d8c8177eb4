// Code pages of the download engine: GBK and Big5 with the engine's own
// tables, UTF-8 and UTF-16, and a detector that guesses which of GBK, UTF-8
// and Big5 a text is written in. No operating-system code-page service is
// used. The tables are constant; every function may run on any thread and
// none allocates.
//
// The text converters take (text, length, out or null, size). The length
// must equal the text's length as a C string. With out, out is zeroed for
// *size bytes or units first, and one element of it must remain free for
// the terminating zero: an output that would fill it completely fails. On
// success *size is what was written; with a null out the call only counts,
// and *size receives the length the output would have. Every converter
// returns 0, or -1 with *size set to 0; out then holds what was written
// before the failure. A pair without a character (0xFFFF in the table) or a
// character without a GBK code fails the whole conversion.
//
// The UTF-8 readers take only well-formed sequences: no overlong forms, no
// surrogates. Within the code-page conversions UTF-8 covers U+0080 to U+FFFF
// in two or three bytes.
#ifndef ZELANI_DOWNLOAD_CODE_PAGE_H_
#define ZELANI_DOWNLOAD_CODE_PAGE_H_

#include <stdint.h>

// Answers of cp_detect_encoding.
enum CpEncoding : int {
  kCpAscii = 0,  // no double-byte or multi-byte text
  kCpGbk = 1,
  kCpUtf8 = 2,
  kCpBig5 = 3,
};

// GBK classes of a valid GBK code.
enum CpGbkClass : int {
  kGbkCommonHanzi = 0,    // lead 0xB0-0xF7, trail 0xA0-0xFE
  kGbkExtensionLow = 1,   // lead 0x81-0xA0
  kGbkExtensionHigh = 2,  // lead 0xAA-0xFE, trail 0x40-0xA0
  kGbkCommonSymbol = 3,   // lead 0xA1-0xA9, trail 0xA0-0xEF
  kGbkExtraSymbol = 4,    // lead 0xA8-0xA9, trail 0x40-0x95
  kGbkNoClass = 255,
};

// --- Codes and indices ---------------------------------------------------
// A code is the two bytes, lead byte high. An index is the code's position
// in its table: GBK 0 to 21795, Big5 0 to 13711. -1 for a code without an
// index, or an index without a code.
int cp_gbk_index(uint32_t code);
int cp_gbk_code(int index);
int cp_big5_index(uint32_t code);
int cp_big5_code(int index);
// 1 when the code has an index that converts back to it, else 0.
int cp_gbk_valid(uint32_t code);
int cp_big5_valid(uint32_t code);
// The code point of a code; 0xFFFF for an invalid code or one without a
// character.
uint16_t cp_gbk_char(uint32_t code);
uint16_t cp_big5_char(uint32_t code);
// The GBK class of a valid GBK code; the first row that fits wins.
int cp_gbk_class(uint32_t code);
// The GBK code of a code point, or -1 when GBK has none (below U+0080 and
// above U+FFFF there is none).
int cp_unicode_to_gbk(uint32_t code_point);

// --- Converters ----------------------------------------------------------
// A byte above 0x80 (GBK) or above 0xA0 (Big5) followed by a non-NUL byte
// starts a pair, which must have a character and is written as UTF-8; any
// other byte is copied. *size counts bytes.
int cp_gbk_to_utf8(const char* text, uint32_t length, char* out, int* size);
int cp_big5_to_utf8(const char* text, uint32_t length, char* out, int* size);
// A byte of 0xC0 or above followed by a byte with its high bit set starts a
// character, which must be well-formed, of two or three bytes, and have a
// GBK code, written high byte first; any other byte is copied.
int cp_utf8_to_gbk(const char* text, uint32_t length, char* out, int* size);
// As the UTF-8 forms, one unit per pair or copied byte.
int cp_gbk_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size);
int cp_big5_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size);
// Well-formed UTF-8 of one to four bytes per character; a character above
// U+FFFF becomes a surrogate pair. Any other byte fails the conversion.
// With out, *size must not be 0.
int utf8_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* size);

// --- Detection -----------------------------------------------------------
// 1 when the bytes hold at least one byte of 0x80 or above, every such lead
// byte has at least three leading one bits and is followed by that many
// minus one bytes 10xxxxxx, and no sequence is cut at the end; else 0. Text
// with a two-byte sequence gives 0.
int cp_is_utf8(const char* text, uint32_t length);
// The encoding of a NUL-terminated text (CpEncoding), from the counts of
// GBK pairs, Big5 pairs and UTF-8 sequences and of their classes.
int cp_detect_encoding(const char* text);

// --- Paths ---------------------------------------------------------------
// Converts `length` bytes of a path to UTF-16 into `out`, after clearing
// all *room units of it; *room receives the units written. Well-formed
// UTF-8 (plain ASCII included) is taken as UTF-8; other bytes are converted
// in the encoding cp_detect_encoding finds (GBK or Big5). 0, or -1 for a
// null text or out, a length of 0 or other than the text's, a null room,
// bytes that are not valid in the encoding found, or an output that does
// not fit with its terminating zero; after a failure all *room units are
// zero again and *room is 0.
int cp_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* room);

#endif  // ZELANI_DOWNLOAD_CODE_PAGE_H_
