// The texts a keyword is looked for in when the store searches a record: a
// decimal id, and per name the name with its ASCII letters lowercased, its
// full pinyin and its pinyin initials, both lowercased (ToPinyin). A match
// is a plain byte-wise substring test for the whole keyword, which the
// caller has lowercased; the empty keyword is in every text.
//
// A record keeps these texts beside the field they come from, together with
// the name's UTF-8 form that answers write, and derives them again only when
// that field has changed, so that a search over thousands of records does
// not convert every name on every keystroke or every hit. The answer is the
// same as deriving them afresh.
#ifndef ZELANI_STORE_KEYWORD_MATCH_H_
#define ZELANI_STORE_KEYWORD_MATCH_H_

#include <stdint.h>

#include <string>

class DecimalForm {
 public:
  // True when `keyword` occurs in the decimal text of `value`.
  bool Contains(int32_t value, const std::string& keyword);

  // The decimal text of `value`.
  const std::string& Text(int32_t value);

 private:
  void Refresh(int32_t value);

  bool built_ = false;
  int32_t value_ = 0;
  std::string text_;
};

class NameForms {
 public:
  // True when `keyword` occurs in the lowercased `name`, in its full pinyin
  // or in its initials.
  bool Contains(const std::string& name, const std::string& keyword);

  // `name` (ANSI, up to its first NUL) in UTF-8.
  const std::string& Utf8(const std::string& name);

 private:
  // Forgets the derived texts when `name` is not the one they came from.
  void Track(const std::string& name);

  std::string name_;
  bool search_built_ = false;
  bool utf8_built_ = false;
  // The lowercased name, the full pinyin and the initials one after the
  // other, each followed by a NUL, so that one scan tries all three; a hit
  // counts only inside one of them.
  std::string joined_;
  size_t full_at_ = 0;
  size_t initials_at_ = 0;
  std::string utf8_;
};

#endif  // ZELANI_STORE_KEYWORD_MATCH_H_
