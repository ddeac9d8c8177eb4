// Pinyin of GBK text, so that names can be found by their reading.
//
// ToPinyin replaces every GB2312 character (two bytes, both 0xA1 or above)
// of a GBK text by its syllable in lower case, or by the syllable's first
// letter when `initials_only` is set; a character without a syllable gives
// "_". ASCII bytes are copied; any other byte, such as the lead byte of a
// GBK-only character or a lead byte at the end, is dropped alone.
//
// PinyinSyllable gives the upper-case syllable of one GB2312 code
// (area x 100 + position), or "?" when the code has none.
#ifndef ZELANI_STORE_PINYIN_H_
#define ZELANI_STORE_PINYIN_H_

#include <string>

std::string ToPinyin(const std::string& text, bool initials_only);
std::string PinyinSyllable(int code);

#endif  // ZELANI_STORE_PINYIN_H_
