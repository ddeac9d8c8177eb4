#include "base/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os_codepage.h"
#include "platform/os_path.h"

std::u16string AnsiToWide(const std::string& ansi) { return os_ansi_to_utf16(ansi); }

std::u16string Utf8ToWide(const std::string& utf8) { return os_utf8_to_utf16(utf8); }

namespace {

// ASCII reads the same in UTF-8 and in the ANSI code page, and most texts
// that cross between them (ids, message ids, JSON, addresses) are ASCII:
// those skip the converter. Like a conversion, the copy ends at the first
// NUL. False when a byte above 0x7F comes first.
bool CopyIfAscii(const std::string& text, std::string* out) {
  size_t n = 0;
  for (; n < text.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    if (c == 0) break;
    // `out` is still untouched here, so the caller can go on to the converter.
    if (c >= 0x80) return false;
  }
  out->assign(text, 0, n);
  return true;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  if (CopyIfAscii(ansi, &out)) return out;
  return os_ansi_to_utf8(ansi);
}

std::string Utf8ToAnsi(const std::string& utf8) {
  std::string out;
  if (CopyIfAscii(utf8, &out)) return out;
  return os_utf8_to_ansi(utf8);
}

int DecimalToInt(const std::string& text) {
  // strtoll itself stops at the long long limits, so even a number too long for 64 bits lands in
  // the clamps below.
  long long v = strtoll(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

std::string IntToDecimal(int value) { return std::to_string(value); }

void AsciiToLower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

bool IsPlainAscii(const std::string& text) {
  for (char c : text) {
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  // find() matches an empty delimiter at `start` itself, so the loop below would never advance.
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at; (at = text.find(delimiter, start)) != std::string::npos;
       start = at + delimiter.size()) {
    pieces.push_back(text.substr(start, at - start));
  }
  // The rest after the last delimiter: "a,b," cut at "," gives "a", "b" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string TextBetweenColonAndBrace(const char* text) {
  if (text == nullptr) return std::string();
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return std::string();
  // The search starts after the colon, so an earlier brace does not count: "}x:12}" gives "12".
  const char* brace = strchr(colon + 1, '}');
  if (brace == nullptr) return std::string();
  return std::string(colon + 1, brace);
}

std::string ExeDirectory() {
  static std::mutex mutex;
  static std::string cache;
  // Held until the returned copy is made, so no caller reads the cache while another fills it.
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.empty()) cache = DirectoryOfPath(os_exe_path().c_str());
  return cache;
}

std::string DirectoryOfPath(const char* path) {
  if (path == nullptr) return std::string();
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(0, slash + 1);
}
