/*
 * Looks for a keyword in derived texts that are kept between calls. The public methods first pass
 * the current field to Refresh or Track, which notices a change, and then use or rebuild the text.
 * NameForms builds its search text and its UTF-8 text separately, so a caller pays only for the
 * one it uses.
 */
#include "store/keyword_match.h"

#include "base/text.h"
#include "store/pinyin.h"

namespace {

bool HasText(const std::string& text, const std::string& keyword) {
  return text.find(keyword) != std::string::npos;
}

}  // namespace

void DecimalForm::Refresh(int32_t value) {
  // `built_` matters for a first value of 0, which equals the initial `value_` while the text is
  // still empty.
  if (built_ && value == value_) return;
  value_ = value;
  text_ = IntToDecimal(value);
  built_ = true;
}

bool DecimalForm::Contains(int32_t value, const std::string& keyword) {
  Refresh(value);
  return HasText(text_, keyword);
}

const std::string& DecimalForm::Text(int32_t value) {
  Refresh(value);
  return text_;
}

void NameForms::Track(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  search_built_ = false;
  utf8_built_ = false;
}

bool NameForms::Contains(const std::string& name, const std::string& keyword) {
  Track(name);
  if (!search_built_) {
    joined_ = name;
    joined_ += '\0';
    full_at_ = joined_.size();
    joined_ += ToPinyin(name, false);
    joined_ += '\0';
    initials_at_ = joined_.size();
    joined_ += ToPinyin(name, true);
    joined_ += '\0';
    AsciiToLower(joined_);
    search_built_ = true;
  }
  if (keyword.empty()) return true;
  // All three texts of an empty name are empty.
  if (name.empty()) return false;
  // Each text ends at the NUL before the next one's start.
  const size_t ends[3] = {full_at_ - 1, initials_at_ - 1, joined_.size() - 1};
  for (size_t at = joined_.find(keyword); at != std::string::npos;
       at = joined_.find(keyword, at + 1)) {
    // With texts of 2, 5 and 2 bytes the ends are 2, 8 and 11. A 3-byte hit at 7 ends at 10, past
    // 8, so it crosses a NUL and the scan goes on from 8.
    const size_t end = at + keyword.size();
    for (size_t text_end : ends) {
      if (at <= text_end) {
        if (end <= text_end) return true;
        break;
      }
    }
  }
  return false;
}

const std::string& NameForms::Utf8(const std::string& name) {
  Track(name);
  if (!utf8_built_) {
    utf8_ = AnsiToUtf8(name);
    utf8_built_ = true;
  }
  return utf8_;
}
