#include "store/json_text_writer.h"

#include <charconv>

#include "base/text.h"

namespace {

// The bytes jsoncpp escapes: below 0x20, the quote and the backslash.
struct EscapeTable {
  constexpr EscapeTable() : escaped() {
    for (int c = 0; c < 0x20; ++c) escaped[c] = true;
    escaped[static_cast<unsigned char>('"')] = true;
    escaped[static_cast<unsigned char>('\\')] = true;
  }
  bool escaped[256];
};
constexpr EscapeTable kEscape;

}  // namespace

void JsonTextWriter::Key(std::string_view name) {
  Separate();
  // Member names are the answers' own, none with a byte to escape.
  out_->push_back('"');
  out_->append(name);
  out_->append("\":", 2);
  comma_ = false;
}

void JsonTextWriter::Text(std::string_view utf8) {
  Separate();
  Quoted(utf8);
  comma_ = true;
}

void JsonTextWriter::AnsiText(const std::string& ansi) {
  if (IsPlainAscii(ansi)) {
    Text(ansi);
  } else {
    Text(AnsiToUtf8(ansi));
  }
}

template <typename Integer>
void JsonTextWriter::Number(Integer value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  Raw(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void JsonTextWriter::Int(int64_t value) { Number(value); }
void JsonTextWriter::UInt(uint64_t value) { Number(value); }

void JsonTextWriter::Quoted(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string& out = *out_;
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (!kEscape.escaped[c]) continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof(escape));
      }
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
  out.push_back('"');
}
