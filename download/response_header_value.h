// Helpers of the response head for header values: name comparison and the
// cookie that the Set-Cookie lines of one head give.
#ifndef ZELANI_DOWNLOAD_RESPONSE_HEADER_VALUE_H_
#define ZELANI_DOWNLOAD_RESPONSE_HEADER_VALUE_H_

#include <stdint.h>

#include "download/response_head.h"

// The n bytes of text equal the name's first n, ignoring ASCII case.
bool header_name_equal(const char* text, uint32_t n, const char* name);
// Adds the name=value of one Set-Cookie value (up to its first ";") to the
// head's cookie line, replacing an earlier cookie of the same name. 0 or
// the allocator's code.
int head_add_cookie(ResponseHead* head, const char* value, uint32_t length);

#endif  // ZELANI_DOWNLOAD_RESPONSE_HEADER_VALUE_H_
