// libFuzzer target: url_parse on arbitrary text, then url_set_path, the
// redirect resolver and every path variant on its result. Every text of a
// record must stay terminated, every folder or name inside its path, and
// every host of letters, digits, '-', '.' and '_'.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "download/download_resource.h"
#include "download/url_redirect.h"
#include "download/url_variant.h"

namespace {

void check_terminated(const char* text, size_t size) {
  if (memchr(text, '\0', size) == nullptr) abort();
}

void check_record(const UrlRecord& r) {
  check_terminated(r.user, sizeof(r.user));
  check_terminated(r.password, sizeof(r.password));
  check_terminated(r.host, sizeof(r.host));
  check_terminated(r.path, sizeof(r.path));
  check_terminated(r.extension, sizeof(r.extension));
  size_t path_length = strlen(r.path);
  if (r.folder != nullptr && (r.folder < r.path || r.folder + r.folder_length > r.path + path_length)) {
    abort();
  }
  if (r.name != nullptr && (r.name < r.path || r.name + r.name_length > r.path + path_length)) {
    abort();
  }
  if (r.port == 0 || r.port > 65535) abort();
  for (const char* p = r.host; *p != '\0'; ++p) {
    if (!isalnum(static_cast<uint8_t>(*p)) && strchr("-._", *p) == nullptr) abort();
  }
  for (const char* p = r.path; *p != '\0'; ++p) {
    if (static_cast<uint8_t>(*p) < 0x20 || *p == 0x7F) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 6000) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  // The URL, and after a NUL the path and redirect text to try on it.
  size_t split = input.find('\0');
  std::string url = input.substr(0, split);
  std::string rest = split == std::string::npos ? "" : input.substr(split + 1);
  DownloadResource res;
  res_init(&res);
  if (url_parse(url.data(), static_cast<uint32_t>(url.size()), &res.url) != 0) return 0;
  check_record(res.url);

  UrlRecord copy;
  url_record_copy(&copy, &res.url);
  if (!rest.empty() && url_set_path(&copy, rest.data(), static_cast<uint32_t>(rest.size())) == 0) {
    check_record(copy);
  }
  if (url_resolve_redirect(&res, nullptr, rest.data(), static_cast<uint32_t>(rest.size())) == 0) {
    check_record(*res.redirect);
    url_resolve_redirect(&res, res.redirect, rest.data(), static_cast<uint32_t>(rest.size()));
    check_record(*res.redirect);
  }

  char out[3072];
  uint32_t variant = URL_VARIANT_NONE;
  for (int step = 0; step < 12; ++step) {
    uint32_t before = variant;
    if (url_path_next_variant(res.url.path, static_cast<uint32_t>(strlen(res.url.path)), out,
                              sizeof(out), &variant) != 0) {
      if (variant != URL_VARIANT_NONE_LEFT) abort();
      break;
    }
    if (variant == before || variant < 1 || variant > 8) abort();
    check_terminated(out, sizeof(out));
  }
  url_form_code(res.url.path, static_cast<uint32_t>(strlen(res.url.path)));
  res_clear(&res);
  return 0;
}
