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

#endif  // ZELANI_DOWNLOAD_CODE_PAGE_H_
