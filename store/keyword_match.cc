#include "store/keyword_match.h"

#include "base/text.h"
#include "store/pinyin.h"

namespace {

bool HasText(const std::string& text, const std::string& keyword) {
  return text.find(keyword) != std::string::npos;
}

}  // namespace

bool DecimalForm::Contains(int32_t value, const std::string& keyword) {
  if (!built_ || value != value_) {
    value_ = value;
    text_ = IntToDecimal(value);
    built_ = true;
  }
  return HasText(text_, keyword);
}

bool NameForms::Contains(const std::string& name, const std::string& keyword) {
  if (!built_ || name != name_) {
    name_ = name;
    lower_ = name;
    AsciiToLower(lower_);
    full_ = ToPinyin(name, false);
    AsciiToLower(full_);
    initials_ = ToPinyin(name, true);
    AsciiToLower(initials_);
    built_ = true;
  }
  return HasText(lower_, keyword) || HasText(full_, keyword) || HasText(initials_, keyword);
}
