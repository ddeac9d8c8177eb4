/*
 * Turns a byte path into a UTF-16 path in the caller's buffer. sd_path_to_utf16 checks the length,
 * normalises the separators into a local buffer and hands that to sd_resolve_path, which converts
 * an absolute path as it stands and puts the host executable's directory before a relative one.
 * The first step that fails ends the work and its error code is the result.
 */
#include "net/sd_path.h"

#include <string.h>

#include <string>

#include "download/code_page.h"
#include "net/net_errors.h"
#include "platform/os_codepage.h"
#include "platform/os_path.h"

namespace {

constexpr uint32_t kNormalizedSize = 1024;

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int sd_normalize_path(const char* path, char* out, uint32_t size) {
  if (path == nullptr || out == nullptr) return ERR_INVALID_ARG;
  size_t length = strnlen(path, kNormalizedSize);
  if (length >= kNormalizedSize) return ERR_INVALID_ARG;
  memset(out, 0, size);
  uint32_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (is_separator(path[i]) && i > 0 && is_separator(path[i - 1])) continue;
    // The last byte is kept for the terminator, which the memset above has already written, so a
    // size of 4 holds at most 3 characters.
    if (n + 1 >= size) return ERR_SHORT_BUFFER;
    out[n++] = is_separator(path[i]) ? '\\' : path[i];
  }
  return 0;
}

int sd_resolve_path(const char* normalized, char16_t* out, uint32_t room) {
  size_t length = strlen(normalized);
  bool absolute = normalized[0] == '\\' || (length >= 3 && normalized[1] == ':' && normalized[2] == '\\');
  if (absolute) return cp_text_to_utf16(normalized, static_cast<uint32_t>(length), out, &room);

  std::string exe = os_exe_path();
  // The directory keeps its separator, so the rest can follow directly: for "/opt/app/host" cut is
  // 8 and the first 9 characters, "/opt/app/", are taken.
  size_t cut = exe.find_last_of("/\\");
  if (cut == std::string::npos) return ERR_FAILED;
  std::u16string dir = os_utf8_to_utf16(exe.substr(0, cut + 1));
  if (exe.size() > kSdExeNameMax || dir.size() >= room) return ERR_SHORT_BUFFER;
  memcpy(out, dir.data(), dir.size() * sizeof(char16_t));

  const char* rest = normalized;
  // Only one leading ".\" is dropped; "..\x" has a dot at index 1 and stays whole.
  if (rest[0] == '.' && rest[1] == '\\') rest += 2;
  uint32_t left = room - static_cast<uint32_t>(dir.size());
  // A relative path that does not convert is an error, not the directory.
  int rc = cp_text_to_utf16(rest, static_cast<uint32_t>(strlen(rest)), out + dir.size(), &left);
  if (rc != 0) memset(out, 0, room * sizeof(char16_t));
  return rc;
}

int sd_path_to_utf16(const char* path, char16_t* out) {
  if (out == nullptr) return ERR_INVALID_ARG;
  memset(out, 0, kSdPathUnits * sizeof(char16_t));
  if (path == nullptr || path[0] == '\0' || strnlen(path, kSdPathMaxLength) >= kSdPathMaxLength) {
    return ERR_INVALID_ARG;
  }
  char normalized[kNormalizedSize];
  int rc = sd_normalize_path(path, normalized, sizeof(normalized));
  if (rc != 0) return rc;
  return sd_resolve_path(normalized, out, kSdPathUnits);
}
