/*
 * Resolves the text of a redirect into a full URL record kept on the resource. The text is taken
 * as a complete URL, as a path from the root, or as a path below the current folder; the two path
 * cases start from a copy of the current record and replace its path. The result is built in a
 * local record and copied to the resource last, so a refused text leaves an earlier redirect as it
 * was.
 */
#include "download/url_redirect.h"

#include <string.h>

#include "download/download_errors.h"
#include "net/slab_allocator.h"

namespace {

char g_redirect_base[512];

// A scheme name of letters, digits, "+", "-" or "." before "://".
bool begins_with_scheme(const char* text, uint32_t length) {
  uint32_t i = 0;
  while (i < length) {
    char c = text[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!(letter || (i > 0 && other))) break;
    ++i;
  }
  return i > 0 && i + 3 <= length && memcmp(text + i, "://", 3) == 0;
}

}  // namespace

const char* res_redirect_base(const UrlRecord* current) {
  const char* path = current->path;
  // Cutting at "?" first keeps a slash inside the query from counting: "/a/b?x=/c" gives end = 4,
  // then steps back to 3, "/a/".
  size_t end = strcspn(path, "?");
  while (end > 0 && path[end - 1] != '/') --end;
  memset(g_redirect_base, 0, sizeof(g_redirect_base));
  if (end == 0) {
    g_redirect_base[0] = '/';
    return g_redirect_base;
  }
  // An equal length is refused too, because the last zeroed byte has to remain as the terminator.
  if (end >= sizeof(g_redirect_base)) return nullptr;
  memcpy(g_redirect_base, path, end);
  return g_redirect_base;
}

int url_resolve_redirect(DownloadResource* resource, const UrlRecord* current, const char* text,
                         uint32_t length) {
  if (resource == nullptr || text == nullptr) return DL_ERR_BAD_REDIRECT;
  while (length > 0 && text[length - 1] == '\0') --length;
  if (current == nullptr) current = &resource->url;
  UrlRecord target;
  if (begins_with_scheme(text, length)) {
    // Only a URL in front is a new target: one inside the query of a
    // relative Location ("/login?next=http://b/") is not.
    if (length >= 8 && (memcmp(text, "http://", 7) == 0 || memcmp(text, "https://", 8) == 0 ||
                        memcmp(text, "ftp://", 6) == 0)) {
      if (url_parse(text, length, &target) != 0) return -1;
    } else {
      return DL_ERR_BAD_REDIRECT;
    }
  } else {
    const char* slash = static_cast<const char*>(memchr(text, '/', length));
    if (slash == nullptr) return DL_ERR_BAD_REDIRECT;
    char path[1024] = {};
    size_t path_length = 0;
    // For "b:80/x" the slash is at 4, so 6 - 4 = 2 bytes, "/x", are kept and the part before it is
    // dropped.
    if (slash == text || memchr(text, ':', static_cast<size_t>(slash - text)) != nullptr) {
      path_length = length - static_cast<size_t>(slash - text);
      if (path_length >= sizeof(path)) return -1;
      memcpy(path, slash, path_length);
    } else {
      const char* base = res_redirect_base(current);
      if (base == nullptr) return DL_ERR_BAD_REDIRECT;
      size_t base_length = strlen(base);
      path_length = base_length + length;
      if (path_length >= sizeof(path)) return -1;
      memcpy(path, base, base_length);
      memcpy(path + base_length, text, length);
    }
    url_record_copy(&target, current);
    if (url_set_path(&target, path, static_cast<uint32_t>(path_length)) != 0) return -1;
  }
  // The record is allocated on the first redirect only; later ones overwrite it.
  if (resource->redirect == nullptr) {
    void* record = nullptr;
    int code = sd_malloc(sizeof(UrlRecord), &record);
    if (code != 0) return code;
    resource->redirect = static_cast<UrlRecord*>(record);
  }
  url_record_copy(resource->redirect, &target);
  return 0;
}
