// A parsed URL: scheme, credentials, host, port, and the path split into
// folder, file name and extension, with the form in which the path is
// written. All texts are NUL-terminated byte strings. Functions return 0,
// or -1 for a refused input.
#ifndef ZELANI_DOWNLOAD_URL_RECORD_H_
#define ZELANI_DOWNLOAD_URL_RECORD_H_

#include <stdint.h>

// Scheme codes: the index into the scheme table. The parser gives http,
// ftp, https or unknown only.
enum UrlScheme : uint32_t {
  URL_SCHEME_HTTP = 0,
  URL_SCHEME_FTP = 1,
  URL_SCHEME_MMS = 2,
  URL_SCHEME_HTTPS = 3,
  URL_SCHEME_MMST = 4,
  URL_SCHEME_PEER = 5,
  URL_SCHEME_RTSP = 6,
  URL_SCHEME_RTSPT = 7,
  URL_SCHEME_FTPS = 8,
  URL_SCHEME_SFTP = 9,
  URL_SCHEME_UNKNOWN = 10,
};
extern const char* const kUrlSchemes[11];

// The 43 extensions that name a file worth fetching, in search order.
extern const char* const kUrlKnownExtensions[43];

// Texts of URL functions work in buffers of this size.
constexpr uint32_t kUrlWorkSize = 3072;
constexpr uint32_t kUrlPathSize = 2048;

struct UrlRecord {
  uint32_t scheme;
  char user[64];      // percent-decoded
  char password[64];  // percent-decoded
  char host[128];
  uint32_t port;  // the scheme's default when none or 0 was given
  char path[kUrlPathSize];  // from the first "/" after the host, query included; "/" for none
  char* folder;   // the start of path when it has a folder below the root, else null
  char* name;     // the file name inside path, else null
  uint32_t folder_length;  // the leading "/" through the last "/" before the query
  uint32_t name_length;
  char extension[16];  // with its dot; ".html" when the path names no file
  uint32_t folder_form;  // UrlForm of the folder
  uint32_t name_form;    // UrlForm of the name
  uint32_t form_in_use;       // the path variant the server answered to; 0 for none yet
  uint32_t form_in_use_copy;
  uint32_t has_query;
  uint32_t extension_known;
};

// Parses the first URL in `length` bytes of text (9 to 3071) into out.
// Credentials may precede the host ("user:password@"); host names need a
// dot and hold only letters, digits, '-', '.' and '_'; ports run to 65535;
// control bytes in the path are refused.
int url_parse(const char* text, uint32_t length, UrlRecord* out);
// Gives the record a new path (1 to 1023 bytes, no control bytes) and
// splits it again.
int url_set_path(UrlRecord* record, const char* path, uint32_t length);
// Copies a record; folder and name point into the copy's own path.
void url_record_copy(UrlRecord* dst, const UrlRecord* src);

// The first place in the text (length 9 to 3071) where "http://",
// "ftp://" or "https://" starts, at or before position length - 9; the
// earliest wins, whatever its scheme. Null when there is none.
const char* url_find_in_text(const char* text, uint32_t length);
// The scheme of a text that starts with its prefix: HTTP, FTP, HTTPS, or
// UNKNOWN for anything else, a null text or one shorter than 9.
uint32_t url_scheme_code(const char* text, uint32_t length);
// 0 when the text holds a "." after its first character with something
// after it; else -1.
int url_name_has_extension(const char* text);
// ASCII letters to lower case in place; returns the length.
int url_lowercase(char* text);
// Lowercases the text in place and looks for the known extensions, in
// table order, anywhere in it. The first found is copied into out (16
// bytes) when out is not null, and 1 returned; else 0.
int url_find_known_extension(char* text, char* out);
// Sets the record's extension and extension-known from its path and name.
int url_detect_extension(UrlRecord* record);

#endif  // ZELANI_DOWNLOAD_URL_RECORD_H_
