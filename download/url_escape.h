// Percent-encoding of URL texts. Texts are NUL-terminated byte strings.
#ifndef ZELANI_DOWNLOAD_URL_ESCAPE_H_
#define ZELANI_DOWNLOAD_URL_ESCAPE_H_

#include <stdint.h>

// 1 for the bytes that url_escape writes as "%XX": the controls, the blank,
// '"', '#', '%', '<', '>', '[', '\', ']', '^', '`', '{', '|', '}', '~', 0x7F
// and every byte of 0x80 or more.
int url_is_escaped_char(uint8_t c);
// 1 for the reserved characters "$&+,/:;=?@", which stay escaped when a
// path is decoded for another form.
int url_is_reserved_char(uint8_t c);

// Percent-encodes `text` into `out` (cleared first, `out_size` bytes with
// the terminator). A "%" with two hex digits after it is kept as it is;
// any other "%" becomes "%25". Returns how many characters were escaped
// (kept escapes do not count); -1 for a null pointer, an out_size below
// the text's length, or an output that would not fit.
int url_escape(const char* text, char* out, uint32_t out_size);
// Decodes every "%" with two hex digits (either case) into its byte; a
// "%" without them is copied. At most out_size - 1 bytes and a terminator.
// Returns the escapes decoded; -1 for a null pointer or out_size 0.
int url_unescape(const char* text, char* out, uint32_t out_size);
// As url_unescape, but an escape of a reserved character, of a control
// byte, of the blank or of 0x7F stays escaped, so that no decoded form
// puts a raw control byte or a request-splitting blank into a path.
int url_unescape_keep_reserved(const char* text, char* out, uint32_t out_size);

#endif  // ZELANI_DOWNLOAD_URL_ESCAPE_H_
