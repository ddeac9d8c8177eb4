#include "core/secret_mask.h"

#include <ctype.h>

namespace {

bool IsSecretName(const std::string& name, bool mask_cookie) {
  return name == "answer" || name == "question" || (mask_cookie && name == "cookie");
}

bool IsQuote(char c) { return c == '"' || c == '\''; }
bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipSpace(const std::string& t, size_t i) {
  while (i < t.size() && isspace(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted text that starts at t[i] (its opening quote) and returns
// the index just past its closing quote, or the end of the text when it does
// not close. Escapes are decoded into *name as far as a member name can
// need them (\uXXXX of ASCII characters; others give '?').
size_t ReadQuoted(const std::string& t, size_t i, std::string* name) {
  const char quote = t[i++];
  while (i < t.size()) {
    char c = t[i];
    if (c == quote) return i + 1;
    if (c != '\\' || i + 1 >= t.size()) {
      name->push_back(c);
      ++i;
      continue;
    }
    char e = t[i + 1];
    i += 2;
    switch (e) {
      case 'b': name->push_back('\b'); break;
      case 'f': name->push_back('\f'); break;
      case 'n': name->push_back('\n'); break;
      case 'r': name->push_back('\r'); break;
      case 't': name->push_back('\t'); break;
      case 'u': {
        int v = 0;
        size_t k = 0;
        for (; k < 4 && i + k < t.size() && HexValue(t[i + k]) >= 0; ++k) v = v * 16 + HexValue(t[i + k]);
        i += k;
        name->push_back(k == 4 && v < 0x80 ? static_cast<char>(v) : '?');
        break;
      }
      default: name->push_back(e); break;
    }
  }
  return i;
}

// The end of the value that starts at t[i]: a quoted text, a nested object
// or array (to its matching bracket), or anything else up to the next
// separator.
size_t ValueEnd(const std::string& t, size_t i) {
  std::string ignored;
  if (IsQuote(t[i])) return ReadQuoted(t, i, &ignored);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      if (IsQuote(c)) {
        i = ReadQuoted(t, i, &ignored);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  size_t end = i;
  while (end < t.size() && t[end] != ',' && t[end] != '}' && t[end] != ']') ++end;
  while (end > i && isspace(static_cast<unsigned char>(t[end - 1]))) --end;
  return end;
}

}  // namespace

std::string MaskSecrets(const std::string& text, bool mask_cookie) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!IsQuote(c) && !IsWordChar(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A quoted text or a bare word: a member name when a ':' follows.
    std::string name;
    size_t end = i;
    if (IsQuote(c)) {
      end = ReadQuoted(text, i, &name);
    } else {
      while (end < text.size() && IsWordChar(text[end])) ++end;
      name.assign(text, i, end - i);
    }
    out.append(text, i, end - i);
    i = end;
    size_t colon = SkipSpace(text, i);
    if (colon >= text.size() || text[colon] != ':' || !IsSecretName(name, mask_cookie)) continue;
    size_t value = SkipSpace(text, colon + 1);
    out.append(text, i, value - i);
    i = value;
    if (value >= text.size()) continue;
    out += IsQuote(text[value]) ? std::string(1, text[value]) + "***" + text[value] : "***";
    i = ValueEnd(text, value);
  }
  return out;
}

std::string MaskErrorQuote(const std::string& error, const std::string& call_param, bool mask_cookie) {
  bool secret = call_param.find("answer") != std::string::npos ||
                call_param.find("question") != std::string::npos ||
                (mask_cookie && call_param.find("cookie") != std::string::npos);
  if (!secret) return error;
  static const char kNear[] = " near '";
  size_t open = error.find(kNear);
  if (open == std::string::npos) return error;
  open += sizeof(kNear) - 1;
  size_t close = error.rfind('\'');
  if (close == std::string::npos || close < open) close = error.size();
  return error.substr(0, open) + "***" + error.substr(close);
}
