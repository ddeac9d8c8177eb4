// Text to UTF-16 for the file functions of the network layer.
#ifndef ZELANI_DOWNLOAD_CODE_PAGE_H_
#define ZELANI_DOWNLOAD_CODE_PAGE_H_

#include <stdint.h>

// Converts `length` bytes of text (UTF-8 when the bytes are valid UTF-8,
// else the ANSI code page) to UTF-16 into `out`, after clearing all *room
// units of it; *room receives the units written. One unit of room must
// remain for the terminating zero. 0, or -1 for a null text, a length of 0
// or other than the text's, a null room or an output that does not fit.
int cp_text_to_utf16(const char* text, uint32_t length, char16_t* out, uint32_t* room);

// Stand-ins until the engine's own tables land: GBK, Big5 and UTF-8
// conversions, (text, length, out or null to count, *size in/out bytes),
// returning the multi-byte characters converted or -1; and the encoding
// guess: 0 ASCII, 1 GBK, 2 UTF-8, 3 Big5.
int cp_gbk_to_utf8(const char* text, int length, char* out, int* size);
int cp_big5_to_utf8(const char* text, int length, char* out, int* size);
int cp_utf8_to_gbk(const char* text, int length, char* out, int* size);
int cp_detect_encoding(const char* text);

#endif  // ZELANI_DOWNLOAD_CODE_PAGE_H_
