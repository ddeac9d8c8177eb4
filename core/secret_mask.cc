#include "core/secret_mask.h"

#include <ctype.h>

#include <algorithm>

namespace {

// A longer name is no secret name, blanks and all.
constexpr size_t kLongestName = 64;
// The most a name of that length takes in the text, every character escaped.
constexpr size_t kLongestQuotedName = 6 * kLongestName + 2;

bool IsQuote(char c) { return c == '"' || c == '\''; }
bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

size_t SkipSpace(const std::string& t, size_t i) {
  while (i < t.size() && IsSpace(t[i])) ++i;
  return i;
}

// As the bridge looks a member up, and wider: the name ends at a NUL, and
// neither blanks around it nor the case of its letters hide a secret.
bool IsSecretName(const std::string& name) {
  if (name.size() < 6) return false;
  std::string folded;
  for (char c : name.substr(0, name.find('\0'))) {
    folded.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  }
  size_t first = SkipSpace(folded, 0);
  size_t last = folded.size();
  while (last > first && IsSpace(folded[last - 1])) --last;
  folded = folded.substr(first, last - first);
  return folded == "answer" || folded == "question" || folded == "cookie";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted text that starts at t[i] (its opening quote), no further
// than `stop`, and returns the index just past its closing quote, or where
// it stopped when it does not close by then. Escapes are decoded into *name
// as far as a member name can need them (\uXXXX of ASCII characters; others
// give '?'), and no further than the longest name.
size_t ReadQuoted(const std::string& t, size_t i, size_t stop, std::string* name) {
  const char quote = t[i++];
  while (i < stop) {
    char c = t[i];
    if (c == quote) return i + 1;
    char decoded = c;
    ++i;
    if (c == '\\' && i < stop) {
      char e = t[i++];
      switch (e) {
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': {
          int v = 0;
          size_t k = 0;
          for (; k < 4 && i + k < stop && HexValue(t[i + k]) >= 0; ++k) v = v * 16 + HexValue(t[i + k]);
          i += k;
          decoded = k == 4 && v < 0x80 ? static_cast<char>(v) : '?';
          break;
        }
        default: decoded = e; break;
      }
    }
    if (name->size() <= kLongestName) name->push_back(decoded);
  }
  return stop;
}

size_t SkipQuoted(const std::string& t, size_t i) {
  std::string ignored;
  return ReadQuoted(t, i, t.size(), &ignored);
}

bool IsCommentAt(const std::string& t, size_t i) {
  return t[i] == '/' && i + 1 < t.size() && (t[i + 1] == '*' || t[i + 1] == '/');
}

size_t SkipComment(const std::string& t, size_t i) {
  size_t end = t[i + 1] == '*' ? t.find("*/", i + 2) : t.find('\n', i + 2);
  if (end == std::string::npos) return t.size();
  return t[i + 1] == '*' ? end + 2 : end;
}

// The end of the member that goes on at t[i]: the next ',' or closing
// bracket outside quotes, comments and nested brackets, or the end of the
// text.
size_t MemberEnd(const std::string& t, size_t i) {
  size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (IsQuote(c)) {
      i = SkipQuoted(t, i);
      continue;
    }
    if (IsCommentAt(t, i)) {
      i = SkipComment(t, i);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']' || c == ',') {
      if (depth == 0) return i;
      if (c != ',') --depth;
    }
    ++i;
  }
  return i;
}

// Appends the rest of a secret's member, from t[i] on, masked, and returns
// where the scan goes on. A plain ':' or '=' and blanks stay; a value that is
// one quoted text keeps its quotes. A name with nothing after it in its
// member takes the next member for its value when a ',' follows
// ({"answer","S"}), unless it stands in a value's place ({"k":"answer"}).
size_t AppendMaskedValue(const std::string& t, size_t i, bool value_place, std::string* out) {
  const size_t end = MemberEnd(t, i);
  size_t value = SkipSpace(t, i);
  if (value < end && (t[value] == ':' || t[value] == '=')) value = SkipSpace(t, value + 1);
  size_t value_end = end;
  while (value_end > value && IsSpace(t[value_end - 1])) --value_end;
  out->append(t, i, value - i);
  if (value < value_end) {
    const char first = t[value];
    *out += IsQuote(first) && SkipQuoted(t, value) >= value_end ? std::string(1, first) + "***" + first : "***";
    out->append(t, value_end, end - value_end);
    return end;
  }
  if (value_place || end >= t.size() || t[end] != ',') return end;
  out->push_back(',');
  return AppendMaskedValue(t, end + 1, true, out);
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The last character outside names and values was ':' or '=', so a name
  // read now stands in a value's place.
  bool value_place = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!IsQuote(c) && !IsWordChar(c)) {
      out.push_back(c);
      if (!IsSpace(c)) value_place = c == ':' || c == '=';
      ++i;
      continue;
    }
    // A quoted text or a bare word. The bridge reads no single quotes, so
    // a single-quoted text that is no secret name hides nothing: the scan
    // goes on inside it.
    std::string name;
    size_t end = i;
    if (c == '"') {
      end = ReadQuoted(text, i, text.size(), &name);
    } else if (c == '\'') {
      end = ReadQuoted(text, i, std::min(text.size(), i + kLongestQuotedName), &name);
    } else {
      while (end < text.size() && IsWordChar(text[end])) ++end;
      name.assign(text, i, std::min(end - i, kLongestName + 1));
    }
    const bool secret = IsSecretName(name);
    if (!secret && c == '\'') end = i + 1;
    out.append(text, i, end - i);
    i = secret ? AppendMaskedValue(text, end, value_place, &out) : end;
    value_place = false;
  }
  return out;
}

std::string MaskErrorQuotes(const std::string& error) {
  static const char kNear[] = " near '";
  static const std::string kGrammar = "{}[]:,";
  // The quote near the fault is the error's last part and may hold quotes
  // of its own.
  size_t near = error.find(kNear);
  std::string head = error.substr(0, near);
  std::string out;
  for (size_t i = 0; i < head.size();) {
    const char c = head[i];
    if (c == '\'') {
      size_t close = head.find('\'', i + 1);
      if (close == std::string::npos) close = head.size();
      const bool grammar = close == i + 2 && kGrammar.find(head[i + 1]) != std::string::npos;
      out += grammar ? head.substr(i, 3) : "'***'";
      i = close + 1;
    } else if (c == '0' && i + 2 < head.size() && head[i + 1] == 'x' && HexValue(head[i + 2]) >= 0) {
      out += "0x**";
      for (i += 2; i < head.size() && HexValue(head[i]) >= 0;) ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  if (near == std::string::npos) return out;
  const size_t open = near + sizeof(kNear) - 1;
  size_t close = error.rfind('\'');
  if (close < open) close = error.size();
  return out + kNear + "***" + error.substr(close);
}
