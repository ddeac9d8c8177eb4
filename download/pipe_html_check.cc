/*
 * Searches the start of a received body for page markers, and settles whether that search is
 * wanted: the owner's answer comes first, the response and its URLs second.
 */
#include "download/pipe_html_check.h"

#include <string.h>

#include "download/download_pipe.h"

namespace {

const char* const kHtmlMarkers[] = {"<!DOCTYPE HTML", "<!DOCTYPE html", "<html>\r\n<head>\r\n"};

}  // namespace

int http_is_html_page(const char* text, uint32_t length) {
  if (text == nullptr) return 0;
  if (length > kHtmlCheckBytes) length = kHtmlCheckBytes;
  for (const char* marker : kHtmlMarkers) {
    // The search is case-sensitive and bounded by length, so the text needs no terminating NUL.
    if (memmem(text, length, marker, strlen(marker)) != nullptr) return 1;
  }
  return 0;
}

int pipe_wants_html_check(DownloadPipe* pipe) {
  int answer = pipe_cb_query_html_check(pipe);
  if (answer == 1) return 1;
  if (answer == 2) return 0;
  if (pipe->head.not_html) return 1;
  UrlRecord* own = res_get_url(pipe->resource);
  UrlRecord* redirect = res_get_redirect_url(pipe->resource);
  if ((own != nullptr && own->extension_known) || (redirect != nullptr && redirect->extension_known))
    return 1;
  return 0;
}
