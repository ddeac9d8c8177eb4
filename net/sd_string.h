// Byte-string, memory and hexadecimal functions of the network layer. Texts
// are NUL-terminated byte strings in the caller's buffers.
#ifndef ZELANI_NET_SD_STRING_H_
#define ZELANI_NET_SD_STRING_H_

#include <stdint.h>

// Copies at most n bytes, stopping after the terminator; adds no terminator
// when n bytes were copied without meeting one; nothing for n <= 0.
int sd_strncpy(char* dst, const char* src, int n);
// 0 for a null text.
int sd_strlen(const char* text);
// Appends at most n bytes of src and a terminator.
int sd_strncat(char* dst, const char* src, uint32_t n);
// Bytes compared as unsigned values: -1, 0 or 1.
int sd_strcmp(const char* a, const char* b);
int sd_strncmp(const char* a, const char* b, uint32_t n);
// Ignores ASCII case.
int sd_stricmp(const char* a, const char* b);
// The first occurrence at or after `offset`; null when absent or when the
// offset lies outside the text.
char* sd_strchr(const char* text, int c, int offset);
char* sd_strrchr(const char* text, int c);
char* sd_strstr(const char* text, const char* sub, int offset);
// As sd_strstr, folding "A"-"Z" and 0xC1-0xDA to the byte 0x20 higher. An
// empty text at the offset gives null, an empty sub the offset itself.
char* sd_stristr(const char* text, const char* sub, int offset);

int sd_memset(void* dst, int value, uint32_t length);
int sd_memcpy(void* dst, const void* src, uint32_t length);
// Overlapping ranges are copied correctly.
int sd_memmove(void* dst, const void* src, uint32_t length);

// Remove leading or trailing blanks, tabs, CR and LF in place.
int sd_trim_left(char* text);
int sd_trim_right(char* text);

// Two upper-case hex digits and a terminator; -1 for a null dst or a size
// below 3.
int sd_byte_to_hex(uint8_t value, char* dst, int size);
// Two upper-case digits per byte for min(length, size / 2) bytes, without a
// terminator; 1624 for a null input or dst.
int sd_hex_encode(const uint8_t* bytes, uint32_t length, char* dst, uint32_t size);
// 0 to 15 for a hex digit of either case, 0 for anything else.
int sd_hex_digit_value(char c);

#endif  // ZELANI_NET_SD_STRING_H_
