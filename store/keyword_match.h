// The texts a keyword is looked for in when the store searches a record: a
// decimal id, and per name the name with its ASCII letters lowercased, its
// full pinyin and its pinyin initials, both lowercased (ToPinyin). A match
// is a plain byte-wise substring test for the whole keyword, which the
// caller has lowercased; the empty keyword is in every text.
//
// A record keeps these texts beside the field they come from and derives
// them again only when that field has changed, so that a search over
// thousands of records does not convert every name on every keystroke. The
// answer is the same as deriving them afresh.
#ifndef ZELANI_STORE_KEYWORD_MATCH_H_
#define ZELANI_STORE_KEYWORD_MATCH_H_

#include <stdint.h>

#include <string>

class DecimalForm {
 public:
  // True when `keyword` occurs in the decimal text of `value`.
  bool Contains(int32_t value, const std::string& keyword);

 private:
  bool built_ = false;
  int32_t value_ = 0;
  std::string text_;
};

class NameForms {
 public:
  // True when `keyword` occurs in the lowercased `name`, in its full pinyin
  // or in its initials.
  bool Contains(const std::string& name, const std::string& keyword);

 private:
  bool built_ = false;
  std::string name_;
  std::string lower_;
  std::string full_;
  std::string initials_;
};

#endif  // ZELANI_STORE_KEYWORD_MATCH_H_
