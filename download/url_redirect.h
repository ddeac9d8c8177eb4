// Redirect targets: a Location text resolved into the resource's redirect
// record.
#ifndef ZELANI_DOWNLOAD_URL_REDIRECT_H_
#define ZELANI_DOWNLOAD_URL_REDIRECT_H_

#include <stdint.h>

#include "download/download_resource.h"

// Makes the resource's redirect record the target of `length` bytes of
// Location text, read against `current`, the URL that answered (null for
// the resource's own). A text that begins with a scheme is a URL; one that
// begins with "/" (or has a ":" before its first "/") a path on the
// current host; else a path relative to the current target's folder.
// 0; 9237 for an unknown scheme, a text without "/" or a base folder that
// is too long; -1 for a URL or path the parser refuses (the record is then
// as it was); or the allocator's code.
int url_resolve_redirect(DownloadResource* resource, const UrlRecord* current, const char* text,
                         uint32_t length);
// The folder of the current target's path (up to its query, through its
// last "/"), in a buffer that the next call overwrites; null when it is
// longer than 511 bytes.
const char* res_redirect_base(const UrlRecord* current);

#endif  // ZELANI_DOWNLOAD_URL_REDIRECT_H_
