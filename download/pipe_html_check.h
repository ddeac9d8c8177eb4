// Recognising an HTML error page where a file is expected: a server that
// answers a missing file with a page of text/html.
#ifndef ZELANI_DOWNLOAD_PIPE_HTML_CHECK_H_
#define ZELANI_DOWNLOAD_PIPE_HTML_CHECK_H_

#include <stdint.h>

struct DownloadPipe;

// Bytes of a body that are examined.
constexpr uint32_t kHtmlCheckBytes = 254;
// The shortest marker, "<!DOCTYPE HTML".
constexpr uint32_t kHtmlMarkerLength = 14;

// 1 when one of the page markers lies within the first `length` bytes.
int http_is_html_page(const char* text, uint32_t length);
// 1 when the body is to be checked: the owner's answer 1, or with an answer
// other than 2 a response not marked text/html or a URL that names a
// known extension.
int pipe_wants_html_check(DownloadPipe* pipe);

#endif  // ZELANI_DOWNLOAD_PIPE_HTML_CHECK_H_
