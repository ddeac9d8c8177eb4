// Paths of the layer's file functions. A path comes in as a byte text, has
// every run of "/" and "\" turned into one "\", and is converted to UTF-16.
// A path that starts with a drive, ":" and "\", or with "\", is absolute;
// any other is taken relative to the host executable's directory, with a
// leading ".\" dropped.
#ifndef ZELANI_NET_SD_PATH_H_
#define ZELANI_NET_SD_PATH_H_

#include <stdint.h>

constexpr uint32_t kSdPathUnits = 1024;     // UTF-16 units of a converted path
constexpr uint32_t kSdPathMaxLength = 1015;  // a longer path is refused
constexpr uint32_t kSdExeNameMax = 503;      // of the host executable's file name

// Copies `path` into `out` (cleared first, `size` bytes) with every run of
// separators as one "\". 1624 for a null path or one of 1024 bytes or more,
// 1424 when the result does not fit.
int sd_normalize_path(const char* path, char* out, uint32_t size);
// Converts a normalised path into `out` (`room` units). The conversion's
// error is returned for absolute and relative paths alike.
int sd_resolve_path(const char* normalized, char16_t* out, uint32_t room);
// Both steps into `out` of kSdPathUnits units, cleared first. 1624 for a
// null or empty path, one of kSdPathMaxLength bytes or more, or a null out.
int sd_path_to_utf16(const char* path, char16_t* out);

#endif  // ZELANI_NET_SD_PATH_H_
