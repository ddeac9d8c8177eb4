// What one download fetches: its URL, the target of the last redirect, and
// the texts and flags that go into its requests. Texts are NUL-terminated;
// the resource owns its redirect record, cookie and file name, its owner
// the referer.
#ifndef ZELANI_DOWNLOAD_DOWNLOAD_RESOURCE_H_
#define ZELANI_DOWNLOAD_DOWNLOAD_RESOURCE_H_

#include <stdint.h>

#include "download/url_record.h"

struct DownloadResource {
  uint32_t error_code;  // the code the last pipe on this resource failed with
  UrlRecord url;
  UrlRecord* redirect;  // the last redirect target; null before the first
  char* cookie;         // a whole "Cookie: ..." line ending in CR LF, or null
  char* referer;
  char* file_name;      // the base name the server announced, or null
  uint32_t post;        // non-zero: POST with post_length as the body length
  uint64_t file_size;   // 0 until a server reports one
  uint32_t redirect_connections;
  uint32_t size_check;
  uint32_t chunked;
  uint32_t ranges_supported;
  uint32_t keep_alive;
  uint32_t accept_gzip;
  uint32_t post_gzip;
  uint32_t size_change;
  uint64_t post_length;
  uint32_t range_end;
  char cookie_host[128];  // the host that set the cookie; it goes to no other
};

// A fresh resource: all zero, with ranges supported and keep-alive set.
void res_init(DownloadResource* resource);
// Frees the redirect record, cookie and file name; the referer stays the
// owner's. The resource is fresh afterwards, its URL kept.
void res_clear(DownloadResource* resource);

// The resource's own URL when its host is set, else null.
UrlRecord* res_get_url(DownloadResource* resource);
UrlRecord* res_get_redirect_url(DownloadResource* resource);
char* res_get_referer(DownloadResource* resource);
char* res_get_cookie(DownloadResource* resource);
uint64_t res_get_post_length(DownloadResource* resource);
uint32_t res_get_accept_gzip(DownloadResource* resource);
uint32_t res_get_post_gzip(DownloadResource* resource);
uint32_t res_get_size_change_flag(DownloadResource* resource);

// Replaces the file name with the base name of the text (after its last
// "/" or "\", control bytes left out, at most 502 bytes). "", "." and
// ".." leave none. 0 or the allocator's code.
int res_set_file_name(DownloadResource* resource, const char* text, uint32_t length);
// Replaces the cookie with at most `length` bytes of text, CR LF appended
// when it does not end in a line feed; a null or empty text only clears
// it. The cookie belongs to the resource's own host. 0 or the allocator's
// code.
int res_set_cookie(DownloadResource* resource, const char* text, uint32_t length);
// As res_set_cookie, for a cookie that `host` set.
int res_set_host_cookie(DownloadResource* resource, const char* text, uint32_t length,
                        const char* host);
// The cookie when it was set by `host` (compared without case), else null.
char* res_cookie_for_host(DownloadResource* resource, const char* host);

#endif  // ZELANI_DOWNLOAD_DOWNLOAD_RESOURCE_H_
