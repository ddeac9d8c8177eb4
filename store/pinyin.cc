#include "store/pinyin.h"

#include <algorithm>

#include "store/pinyin_table.h"

namespace {

// The ranges are ascending and do not overlap, so the first range that holds
// the code is the one a binary search finds.
const char* SyllableOf(int code) {
  if (code >= kPinyinLevel2First && code < kPinyinLevel2First + kPinyinLevel2Count) {
    uint16_t syllable = kPinyinLevel2[code - kPinyinLevel2First];
    if (syllable != 0) return kPinyinSyllables[syllable];
  }
  const PinyinRange* end = kPinyinLevel1 + kPinyinLevel1Count;
  const PinyinRange* range = std::lower_bound(
      kPinyinLevel1, end, code, [](const PinyinRange& r, int c) { return r.last < c; });
  if (range != end && range->first <= code) return kPinyinSyllables[range->syllable];
  return kPinyinSyllables[0];
}

}  // namespace

std::string PinyinSyllable(int code) { return SyllableOf(code); }

std::string ToPinyin(const std::string& text, bool initials_only) {
  std::string out;
  out.reserve(text.size() * 3);
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const unsigned char trail = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (lead < 0xA1 || trail < 0xA1) {
      ++i;
      continue;
    }
    // Syllables hold upper-case letters and "?": adding 32 gives lower case
    // and "_".
    const char* syllable = SyllableOf(lead * 100 + trail - 16160);
    for (const char* p = syllable; *p != '\0'; ++p) {
      out.push_back(static_cast<char>(*p + 32));
      if (initials_only) break;
    }
    i += 2;
  }
  return out;
}
