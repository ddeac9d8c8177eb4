// The layer's small formatter and its number conversions. The digit
// alphabet is "0123456789ABCDEF".
#ifndef ZELANI_NET_SD_FORMAT_H_
#define ZELANI_NET_SD_FORMAT_H_

#include <stdarg.h>
#include <stdint.h>

// Formats into dst, at most size bytes with the terminator, and returns the
// bytes written without it; size 0 writes nothing. Conversions: %x and %X
// (unsigned 32-bit, upper-case digits), %d, %u, %s (a null text writes
// nothing), %ld and %lu (a long, printed as its 32-bit value), %lld and
// %llu. A "%" before any other byte is written as it is and that byte is
// read as plain text. A number that does not fit keeps its lowest digits.
int sd_snprintf(char* dst, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int sd_vsnprintf(char* dst, uint32_t size, const char* format, va_list values);

// Digits most significant first and a terminator, at most size - 1 digits
// (the lowest ones); base 1 to 16, else 1624.
int sd_u64_to_text(uint64_t value, char* dst, uint32_t size, uint32_t base);
// A negative value gets "-" and its magnitude; with size below 3 it leaves
// dst cleared and returns 0.
int sd_i64_to_text(int64_t value, char* dst, uint32_t size, uint32_t base);
int sd_u32_to_text(uint32_t value, char* dst, uint32_t size, uint32_t base);
int sd_i32_to_text(int32_t value, char* dst, uint32_t size, uint32_t base);

// Reads `length` decimal digits into a wrapping 64-bit value. A text that
// begins "-1" gives 4294967295. 1624 for a null text, length 0 or a byte
// that is not a digit.
int sd_str_to_u64(const char* text, uint32_t length, uint64_t* out);
// The C library's decimal conversion; 0 for a null text.
int sd_atoi(const char* text);

#endif  // ZELANI_NET_SD_FORMAT_H_
