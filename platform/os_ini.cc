#include "platform/os_ini.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <fstream>

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// An optional sign and decimal digits; false when no digit follows. Values
// beyond the int range saturate.
bool ParseInt(const std::string& text, int* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long v = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  *out = static_cast<int>(v);
  return true;
}

// The trimmed value of the first `key` in the first matching `[section]`;
// false when the file, the section or the key is missing.
bool FindValue(const std::string& path, const std::string& section, const std::string& key, std::string* value) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool in_section = false;
  bool first = true;
  while (std::getline(in, line)) {
    // Editors often start a UTF-8 file with a byte-order mark.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      in_section = close != std::string::npos && SameText(Trim(t.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || !SameText(Trim(t.substr(0, eq)), key)) continue;
    *value = Trim(t.substr(eq + 1));
    return true;
  }
  return false;
}

}  // namespace

int os_ini_read_int(const std::string& path, const std::string& section, const std::string& key,
                    int default_value) {
  std::string text;
  int value;
  if (!FindValue(path, section, key, &text)) return default_value;
  return ParseInt(text, &value) ? value : default_value;
}

std::string os_ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                               const std::string& default_value) {
  std::string text;
  return FindValue(path, section, key, &text) ? text : default_value;
}
