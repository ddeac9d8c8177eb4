/*
 * Resets a download's record and replaces the texts it owns. res_init has to run first, because
 * the later functions free whatever non-null pointers they find. Both text setters drop the old
 * text before they look at the new one, so an empty text or a failed allocation leaves null and
 * not a stale value. A cookie is stored with the host it belongs to; res_cookie_for_host hands it
 * out on a host match, while res_get_cookie makes no such check.
 */
#include "download/download_resource.h"

#include <string.h>

#include "net/sd_string.h"
#include "net/slab_allocator.h"

namespace {

// Longer names are cut to this many bytes.
const uint32_t kFileNameLimit = 502;

void free_text(char** text) {
  if (*text != nullptr) sd_free(*text);
  *text = nullptr;
}

}  // namespace

void res_init(DownloadResource* resource) {
  // Overwrites the pointers without freeing them, so a resource already in use goes through
  // res_clear.
  memset(resource, 0, sizeof(*resource));
  resource->ranges_supported = 1;
  resource->keep_alive = 1;
}

void res_clear(DownloadResource* resource) {
  if (resource->redirect != nullptr) sd_free(resource->redirect);
  free_text(&resource->cookie);
  free_text(&resource->file_name);
  UrlRecord url;
  // res_init zeroes the whole record, so the URL and the referer pointer are set aside here and
  // put back after it.
  url_record_copy(&url, &resource->url);
  char* referer = resource->referer;
  res_init(resource);
  url_record_copy(&resource->url, &url);
  resource->referer = referer;
}

UrlRecord* res_get_url(DownloadResource* resource) {
  return resource->url.host[0] != '\0' ? &resource->url : nullptr;
}
UrlRecord* res_get_redirect_url(DownloadResource* resource) { return resource->redirect; }
char* res_get_referer(DownloadResource* resource) { return resource->referer; }
char* res_get_cookie(DownloadResource* resource) { return resource->cookie; }
uint64_t res_get_post_length(DownloadResource* resource) { return resource->post_length; }
uint32_t res_get_accept_gzip(DownloadResource* resource) { return resource->accept_gzip; }
uint32_t res_get_post_gzip(DownloadResource* resource) { return resource->post_gzip; }
uint32_t res_get_size_change_flag(DownloadResource* resource) { return resource->size_change; }

int res_set_file_name(DownloadResource* resource, const char* text, uint32_t length) {
  free_text(&resource->file_name);
  if (text == nullptr) return 0;
  uint32_t end = 0;
  while (end < length && text[end] != '\0') ++end;
  // The server names the file, not the folder it goes into: only the base
  // name is kept, so "../../x" or "a\b" cannot leave the owner's folder.
  uint32_t start = end;
  while (start > 0 && text[start - 1] != '/' && text[start - 1] != '\\') --start;
  char name[kFileNameLimit + 1] = {};
  uint32_t n = 0;
  // The limit counts kept bytes, so dropped control bytes use up none of it. The unsigned copy
  // keeps bytes from 0x80 up from comparing as negative and being dropped.
  for (uint32_t i = start; i < end && n < kFileNameLimit; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    name[n++] = static_cast<char>(c);
  }
  // Checked after the filtering, since dropping a control byte between two dots leaves "..".
  if (n == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  void* copy = nullptr;
  int code = sd_malloc(n + 1, &copy);
  if (code != 0) return code;
  memcpy(copy, name, n + 1);
  resource->file_name = static_cast<char*>(copy);
  return 0;
}

int res_set_host_cookie(DownloadResource* resource, const char* text, uint32_t length,
                        const char* host) {
  free_text(&resource->cookie);
  memset(resource->cookie_host, 0, sizeof(resource->cookie_host));
  if (text == nullptr || length == 0) return 0;
  uint32_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  if (n == 0) return 0;
  bool ends_in_lf = text[n - 1] == '\n';
  void* copy = nullptr;
  // Room for the NUL, plus CR LF when the line end is missing: "a=1" takes 3 + 3 = 6 bytes.
  int code = sd_malloc(n + (ends_in_lf ? 1 : 3), &copy);
  if (code != 0) return code;
  char* cookie = static_cast<char*>(copy);
  memcpy(cookie, text, n);
  if (!ends_in_lf) {
    cookie[n++] = '\r';
    cookie[n++] = '\n';
  }
  cookie[n] = '\0';
  resource->cookie = cookie;
  if (host != nullptr) sd_strncpy(resource->cookie_host, host, sizeof(resource->cookie_host) - 1);
  return 0;
}

int res_set_cookie(DownloadResource* resource, const char* text, uint32_t length) {
  char host[sizeof(resource->url.host)];
  memcpy(host, resource->url.host, sizeof(host));
  return res_set_host_cookie(resource, text, length, host);
}

char* res_cookie_for_host(DownloadResource* resource, const char* host) {
  if (resource->cookie == nullptr || host == nullptr) return nullptr;
  return sd_stricmp(resource->cookie_host, host) == 0 ? resource->cookie : nullptr;
}
