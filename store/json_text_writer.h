// JSON text written straight into a string, for the answers that grow with
// the user's data: a tree of jsoncpp values per friend costs many times the
// text itself.
//
// The bytes are those WriteLocalAnswer (local_answer.h) gives the same
// value: no white space; strings as raw UTF-8 with jsoncpp's escapes
// (quote, backslash, b, f, n, r and t after a backslash, \u00xx in lowercase
// hex for the other bytes below 0x20; '/', DEL and every byte from 0x80 up
// as they are); integers in plain decimal. jsoncpp sorts object members in
// ascending byte order of their names: the caller writes them in that
// order, the writer does not sort.
#ifndef ZELANI_STORE_JSON_TEXT_WRITER_H_
#define ZELANI_STORE_JSON_TEXT_WRITER_H_

#include <stdint.h>

#include <string>
#include <string_view>

class JsonTextWriter {
 public:
  // Appends to `*out`, which the caller may have reserved.
  explicit JsonTextWriter(std::string* out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The next member's name, written as it is (it needs no escape); the
  // value follows.
  void Key(std::string_view name);

  // Every byte of `utf8`, as a jsoncpp value holding that string.
  void Text(std::string_view utf8);
  // A store text (ANSI, up to its first NUL) in UTF-8, as JsonText and
  // JsonTextRef give it.
  void AnsiText(const std::string& ansi);
  void Int(int64_t value);
  void UInt(uint64_t value);
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Null() { Raw("null"); }

  // The line feed that ends every answer.
  void EndAnswer() { out_->push_back('\n'); }

 private:
  void Separate() {
    if (comma_) out_->push_back(',');
  }
  void Open(char c) {
    Separate();
    out_->push_back(c);
    comma_ = false;
  }
  void Close(char c) {
    out_->push_back(c);
    comma_ = true;
  }
  void Raw(std::string_view text) {
    Separate();
    out_->append(text);
    comma_ = true;
  }
  void Quoted(std::string_view utf8);
  template <typename Integer>
  void Number(Integer value);

  std::string* out_;
  bool comma_ = false;  // a value precedes at this level
};

#endif  // ZELANI_STORE_JSON_TEXT_WRITER_H_
