/*
 * Breaks a URL text into a UrlRecord: scheme, credentials, host, port, path, and the folder, name
 * and extension found in the path. url_parse works on a private copy that it cuts up in place,
 * then fills the record. url_set_path runs the same folder, name and extension steps for a new
 * path and leaves the other fields alone. The folder and name pointers lead into the record's own
 * path, so a record has to be copied with url_record_copy.
 */
#include "download/url_record.h"

#include <string.h>

#include "download/url_escape.h"
#include "download/url_variant.h"

// Indexed by scheme code, and url_parse skips the scheme by the length of its entry, so the order
// must follow the codes.
const char* const kUrlSchemes[11] = {
    "http://", "ftp://",  "mms://",  "https://", "mmst://", "peer://",
    "rtsp://", "rtspt://", "ftps://", "sftp://", "UNKNOWN",
};

// The first entry found anywhere in the text wins, so a longer extension must stand before its own
// beginning: with ".rm" ahead of ".rmvb", a ".rmvb" file would be reported as ".rm".
const char* const kUrlKnownExtensions[43] = {
    ".exe", ".mp3", ".avi", ".rmvb", ".rm",  ".rar", ".zip", ".iso",     ".wma", ".wmv", ".msi",
    ".asf", ".mpeg", ".mpga", ".mpg", ".gif", ".wmp", ".torrent", ".jpg", ".bz2", ".bmp", ".ra",
    ".gz",  ".3gp", ".dat", ".arj", ".cab", ".pdf", ".jar", ".bin", ".lzh", ".swf", ".chm",
    ".flv", ".mov", ".mpq", ".ogg", ".7z",  ".doc", ".tar", ".ipa", ".mkv", ".webm",
};

namespace {

// Indexed by scheme code like kUrlSchemes. Four entries are enough because url_scheme_code gives
// no known scheme beyond https.
const uint32_t kDefaultPorts[4] = {80, 21, 0, 443};
// A file name longer than this does not fit the request line.
const uint32_t kNameLimit = 1024;

bool has_control(const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Host names and dotted addresses: letters, digits, '-', '.' and '_'. Any
// other byte (a blank, '#', '?', a backslash, a percent-escape, brackets)
// would reach the Host line or the name lookup as something else.
bool is_host_syntax(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const char* find_char(const char* begin, const char* end, char c) {
  for (const char* p = begin; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// The range excludes end, and a null result means the character is absent or the range is empty.
const char* find_last_char(const char* begin, const char* end, char c) {
  for (const char* p = end; p > begin; --p) {
    if (p[-1] == c) return p - 1;
  }
  return nullptr;
}

// The extension for a path without a file name; it is assumed rather than found, so
// extension_known stays 0.
void set_html(UrlRecord* record) {
  strcpy(record->extension, ".html");
  record->extension_known = 0;
}

// The file name that begins at path[start], the query mark q (null for
// none) and the end of the path: the text up to the query; or, for a name
// that is all query, the value after its last "=", else the text before the
// first "_" when a "." precedes it, else the whole query text.
void split_name(const char* path, uint32_t start, const char* q, const char** name,
                uint32_t* length) {
  const char* begin = path + start;
  const char* end = path + strlen(path);
  if (q == nullptr) {
    *name = begin;
    *length = static_cast<uint32_t>(end - begin);
    return;
  }
  if (q != begin) {
    *name = begin;
    *length = static_cast<uint32_t>(q - begin);
    return;
  }
  const char* eq = find_last_char(q, end, '=');
  const char* last_q = find_last_char(q, end, '?');
  // The value must follow the last "?" and not be empty: "/get/?id=1&f=a.zip" gives the name
  // "a.zip".
  if (eq != nullptr && eq > last_q && eq + 1 < end) {
    *name = eq + 1;
    *length = static_cast<uint32_t>(end - eq - 1);
    return;
  }
  const char* underscore = find_char(q, end, '_');
  const char* dot = find_char(q, end, '.');
  // For "/?a.zip_123" the name is "a.zip".
  if (underscore != nullptr && dot != nullptr && dot < underscore && underscore > q + 1) {
    *name = q + 1;
    *length = static_cast<uint32_t>(underscore - q - 1);
    return;
  }
  *name = q + 1;
  *length = static_cast<uint32_t>(end - q - 1);
}

void set_name(UrlRecord* record, const char* name, uint32_t length) {
  // The name must already point into this record's path; the detour through the offset yields a
  // pointer of the record's own type.
  record->name = record->path + (name - record->path);
  record->name_length = length;
  record->name_form = url_form_code(name, length);
}

// Marks the folder, the path up to its last '/' before walk_end, and
// returns where the name starts.
uint32_t set_folder(UrlRecord* record, const char* walk_end) {
  // The search skips the leading "/", so "/a.zip" has no folder and its name starts at 1.
  // "/d/a.zip" has the folder "/d/" of length 3, which is also where the name starts.
  const char* last_slash = find_last_char(record->path + 1, walk_end, '/');
  if (last_slash == nullptr) return 1;
  record->folder = record->path;
  record->folder_length = static_cast<uint32_t>(last_slash - record->path + 1);
  record->folder_form = url_form_code(record->path, record->folder_length);
  return record->folder_length;
}

}  // namespace

const char* url_find_in_text(const char* text, uint32_t length) {
  if (text == nullptr || length < 9 || length >= kUrlWorkSize) return nullptr;
  // The earliest scheme wins: "https://a/x?next=http://b/" is a URL of a,
  // not a plain-HTTP fetch of b.
  for (uint32_t i = 0; i + 9 <= length; ++i) {
    const char* p = text + i;
    if (memcmp(p, "http://", 7) == 0 || memcmp(p, "ftp://", 6) == 0 ||
        memcmp(p, "https://", 8) == 0) {
      return p;
    }
  }
  return nullptr;
}

uint32_t url_scheme_code(const char* text, uint32_t length) {
  if (text == nullptr || length < 9) return URL_SCHEME_UNKNOWN;
  // The tenth byte stays NUL, so strstr ends within the nine copied bytes.
  char head[10] = {};
  memcpy(head, text, 9);
  if (strstr(head, "http://") != nullptr) return URL_SCHEME_HTTP;
  if (strstr(head, "ftp://") != nullptr) return URL_SCHEME_FTP;
  if (strstr(head, "https://") != nullptr) return URL_SCHEME_HTTPS;
  return URL_SCHEME_UNKNOWN;
}

// Returns 0 for yes and -1 for no. The dot may be neither the first nor the last character: "a.b"
// passes, ".a" and "a." do not. url_parse also uses it to demand a dot inside the host.
int url_name_has_extension(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  for (const char* p = text + 1; *p != '\0'; ++p) {
    if (*p == '.' && p[1] != '\0') return 0;
  }
  return -1;
}

int url_lowercase(char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  for (; text[n] != '\0'; ++n) {
    if (text[n] >= 'A' && text[n] <= 'Z') text[n] = static_cast<char>(text[n] + 32);
  }
  return n;
}

// Lowercases the text in place even when nothing is found. The out buffer needs 16 bytes and may
// be the text itself, since the text is not read again after out is cleared.
int url_find_known_extension(char* text, char* out) {
  if (text == nullptr) return 0;
  url_lowercase(text);
  for (const char* extension : kUrlKnownExtensions) {
    if (strstr(text, extension) != nullptr) {
      if (out != nullptr) {
        memset(out, 0, 16);
        strcpy(out, extension);
      }
      return 1;
    }
  }
  return 0;
}

int url_detect_extension(UrlRecord* record) {
  if (record == nullptr) return -1;
  memset(record->extension, 0, sizeof(record->extension));
  record->extension_known = 0;
  char decoded[kUrlWorkSize];
  // With a query the whole decoded path is searched, so "/get.php?f=a.zip" gives ".zip". If no
  // known extension turns up, the name's own last dot decides, and that text is neither decoded
  // nor lowercased.
  if (record->has_query) {
    if (url_unescape(record->path, decoded, sizeof(decoded)) < 0) return -1;
    record->extension_known =
        static_cast<uint32_t>(url_find_known_extension(decoded, record->extension));
    if (record->extension_known || record->name == nullptr) return 0;
    const char* end = record->name + record->name_length;
    const char* dot = find_last_char(record->name, end, '.');
    // Counts the dot, so a lone "." is no extension and 15 characters still leave room for the NUL
    // in 16 bytes.
    if (dot != nullptr && end - dot >= 2 && end - dot <= 15) {
      memcpy(record->extension, dot, static_cast<size_t>(end - dot));
    }
    return 0;
  }
  if (record->name == nullptr) return 0;
  // Reads up to the NUL, which is right here because a name without a query runs to the end of the
  // path.
  if (url_unescape(record->name, decoded, sizeof(decoded)) < 0) return -1;
  const char* dot = strrchr(decoded, '.');
  if (dot == nullptr) return 0;
  size_t length = strlen(dot);
  if (length < 2 || length > 15) return 0;
  memcpy(record->extension, dot, length);
  // The text and the result share one buffer. ".ZIP" becomes ".zip" and so does ".zip1", which
  // contains it; an unknown ".XYZ" stays as ".xyz" with extension_known 0.
  record->extension_known =
      static_cast<uint32_t>(url_find_known_extension(record->extension, record->extension));
  return 0;
}

int url_parse(const char* text, uint32_t length, UrlRecord* out) {
  if (text == nullptr || out == nullptr || length < 9 || length >= kUrlWorkSize) return -1;
  const char* found = url_find_in_text(text, length);
  if (found == nullptr) return -1;
  char w[kUrlWorkSize] = {};
  memcpy(w, found, length - static_cast<uint32_t>(found - text));
  uint32_t w_length = static_cast<uint32_t>(strlen(w));

  // From here on a failure leaves the record cleared or partly filled, so its content counts only
  // when the result is 0.
  memset(out, 0, sizeof(*out));
  uint32_t scheme = url_scheme_code(w, w_length);
  if (scheme == URL_SCHEME_UNKNOWN) return -1;
  out->scheme = scheme;
  char* r = w + strlen(kUrlSchemes[scheme]);

  // Query and the "?domain=" form, where the host comes before the mark.
  char* q = nullptr;
  char* domain = nullptr;
  // In an FTP URL a "?" is an ordinary character of the path.
  if (scheme != URL_SCHEME_FTP) {
    char* s = strchr(r, '/');
    q = strchr(r, '?');
    if (s != nullptr && q != nullptr && q > s) out->has_query = 1;
    if (q != nullptr && (s == nullptr || s > q)) {
      domain = strstr(r, "?domain=");
      if (domain == nullptr) return -1;
      q = strchr(domain + 1, '?');
      char* slash = strchr(domain, '/');
      if (q != nullptr) {
        if (slash == nullptr || q < slash) return -1;
        out->has_query = 1;
      }
    }
  }

  // Credentials: "user:password@" before the first "/", or "user:" in
  // front of a dotted host.
  char* a_end = strchr(r, '/');
  if (a_end == nullptr) a_end = r + strlen(r);
  char* u = const_cast<char*>(find_last_char(r, a_end, '@'));
  bool u_is_at = u != nullptr;
  if (u == nullptr) {
    char* colon = const_cast<char*>(find_char(r, a_end, ':'));
    if (colon != nullptr) {
      if (find_char(colon, a_end, '.') != nullptr) {
        u = colon + 1;
      } else if (find_char(r, a_end, '.') == nullptr) {
        return -1;
      }
    }
  }
  char* h = r;
  if (u != nullptr) {
    char* colon = strchr(r, ':');
    char* user_end = u;
    if (colon != nullptr && colon < u) {
      user_end = colon;
      size_t password_length = static_cast<size_t>(u - colon - 1);
      // The limit is checked on the escaped text; decoding never makes it longer, so the result
      // fits as well.
      if (password_length >= sizeof(out->password)) return -1;
      char raw[sizeof(out->password)] = {};
      memcpy(raw, colon + 1, password_length);
      if (url_unescape(raw, out->password, sizeof(out->password)) < 0) return -1;
    }
    size_t user_length = static_cast<size_t>(user_end - r);
    if (user_length >= sizeof(out->user)) return -1;
    char raw[sizeof(out->user)] = {};
    memcpy(raw, r, user_length);
    if (url_unescape(raw, out->user, sizeof(out->user)) < 0) return -1;
    h = u_is_at ? u + 1 : u;
  }

  // Host and port.
  if (q == nullptr) {
    char* nested = strstr(h, "http://");
    if (nested != nullptr) *nested = '\0';
  }
  for (size_t n = strlen(h); n > 0 && strchr(" \t\r\n", h[n - 1]) != nullptr; --n) h[n - 1] = '\0';
  char* e = strchr(h, '/');
  if (e == nullptr) e = h + strlen(h);
  char* p = strchr(h, ':');
  // A ":" after the first "/" belongs to the path and is no port mark.
  if (p == nullptr || p > e) p = e;
  if (p - h < 3) return -1;
  char* host_end = p;
  if (domain != nullptr) {
    // The mark must lie between the host's start and its end or port, or the host length below
    // would be wrong.
    if (domain < h || domain > p) return -1;
    host_end = domain;
    if (host_end - h < 3) return -1;
  }
  size_t host_length = static_cast<size_t>(host_end - h);
  if (host_length >= sizeof(out->host) || !is_host_syntax(h, host_length)) return -1;
  memcpy(out->host, h, host_length);
  if (url_name_has_extension(out->host) != 0) return -1;
  if (*p == ':') {
    // The range is tested after each digit, so the sum cannot overflow 32 bits however many digits
    // follow. An empty port, or 0, takes the scheme's default below.
    for (char* d = p + 1; d < e; ++d) {
      if (*d < '0' || *d > '9') return -1;
      out->port = out->port * 10 + static_cast<uint32_t>(*d - '0');
      // A port past 65535 would wrap to another one when it is connected.
      if (out->port > 65535) return -1;
    }
  }
  if (out->port == 0) out->port = kDefaultPorts[scheme];

  uint32_t path_length = static_cast<uint32_t>(strlen(e));
  if (path_length > 0) {
    if (path_length >= kUrlPathSize || has_control(e, path_length)) return -1;
    memcpy(out->path, e, path_length);
    const char* q_in_path = nullptr;
    // Carries the query mark over from the work copy to the same offset in the record's path,
    // where the name pointers have to lead.
    if (q != nullptr && q >= e) q_in_path = out->path + (q - e);
    const char* walk_end = q_in_path != nullptr ? q_in_path : out->path + path_length;
    // For "/d/a.zip?x=1" the walk ends at the "?", the folder is "/d/" and the name "a.zip".
    uint32_t name_start = set_folder(out, walk_end);
    if (name_start < path_length) {
      const char* name = nullptr;
      uint32_t name_length = 0;
      split_name(out->path, name_start, q_in_path, &name, &name_length);
      if (name_length >= kNameLimit) return -1;
      if (name_length > 0) {
        set_name(out, name, name_length);
        return url_detect_extension(out);
      }
    }
  }
  if (out->path[0] == '\0') out->path[0] = '/';
  if (scheme == URL_SCHEME_FTP) {
    out->folder = out->path;
    out->name = out->path;
    out->folder_length = static_cast<uint32_t>(strlen(out->path));
    out->name_length = out->folder_length;
  } else {
    set_html(out);
  }
  return 0;
}

int url_set_path(UrlRecord* record, const char* path, uint32_t length) {
  if (record == nullptr || path == nullptr || length < 1 || length > 1023) return -1;
  if (has_control(path, length)) return -1;
  // The old path is cleared before the new one is copied, so the argument must not point into this
  // record's path.
  memset(record->path, 0, sizeof(record->path));
  record->folder = nullptr;
  record->name = nullptr;
  record->folder_length = 0;
  record->name_length = 0;
  record->folder_form = 0;
  record->name_form = 0;
  memset(record->extension, 0, sizeof(record->extension));
  record->has_query = 0;
  record->extension_known = 0;
  memcpy(record->path, path, length);
  if (length == 1) {
    set_html(record);
    return 0;
  }
  // Starts at the second byte, so a "?" in first place is not taken as a query.
  const char* q = strchr(record->path + 1, '?');
  if (q != nullptr) record->has_query = 1;
  const char* walk_end = q != nullptr ? q : record->path + length;
  uint32_t name_start = set_folder(record, walk_end);
  if (name_start >= length) {
    set_html(record);
    return 0;
  }
  const char* name = nullptr;
  uint32_t name_length = 0;
  split_name(record->path, name_start, q, &name, &name_length);
  // Both tests allow at most 502 bytes for a name that ends at the path's end or at the query; a
  // name taken out of the query text is bounded only by the path. The new path is already stored
  // when they fail.
  if (q == nullptr && name_length > 502) return -1;
  if (q != nullptr && q != record->path + name_start && name_length >= 503) return -1;
  if (name_length == 0) {
    set_html(record);
    return 0;
  }
  set_name(record, name, name_length);
  return url_detect_extension(record);
}

void url_record_copy(UrlRecord* dst, const UrlRecord* src) {
  if (dst == src) return;
  memcpy(dst, src, sizeof(*dst));
  // The copied pointers still lead into src, so each is moved to the same offset in dst's path;
  // otherwise they would dangle once src is gone.
  dst->folder = src->folder != nullptr ? dst->path + (src->folder - src->path) : nullptr;
  dst->name = src->name != nullptr ? dst->path + (src->name - src->path) : nullptr;
}
