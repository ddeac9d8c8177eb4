// Code-page conversion between the ANSI code page (CP936, GBK), UTF-8 and
// UTF-16. Every conversion reads its input up to the first NUL and never
// fails on bad input: invalid UTF-8 or UTF-16 becomes U+FFFD, an invalid
// GBK sequence becomes "?", and a character that GBK cannot hold becomes "?".
#ifndef ZELANI_PLATFORM_OS_CODEPAGE_H_
#define ZELANI_PLATFORM_OS_CODEPAGE_H_

#include <string>

std::u16string os_ansi_to_utf16(const std::string& ansi);
std::u16string os_utf8_to_utf16(const std::string& utf8);
// In one pass; the same text as os_utf16_to_utf8(os_ansi_to_utf16(ansi)).
std::string os_ansi_to_utf8(const std::string& ansi);
std::string os_utf16_to_utf8(const std::u16string& text);
std::string os_utf16_to_ansi(const std::u16string& text);
// In one pass; the same text as os_utf16_to_ansi(os_utf8_to_utf16(utf8)).
std::string os_utf8_to_ansi(const std::string& utf8);

// True when text[0, length) is well-formed UTF-8: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool os_is_utf8(const char* text, size_t length);

// Replaces each ill-formed part of the whole text (NUL bytes included) by
// U+FFFD: one for every maximal subpart, as Unicode recommends, that is the
// longest start of a well-formed sequence, or one byte that starts none.
// Well-formed characters stay as they are. True when anything was replaced.
bool os_utf8_repair(std::string* text);

#endif  // ZELANI_PLATFORM_OS_CODEPAGE_H_
