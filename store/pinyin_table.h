// The GB2312 syllable table behind PinyinSyllable, generated into
// store/pinyin_table.cc by tools/gen_pinyin_table.py.
//
// A GB2312 code is area x 100 + position. Level 1 (1601 to 5589) is filed by
// pinyin, so it is a list of ascending, non-overlapping code ranges, one per
// syllable; level 2 (5601 to 8794) is filed by radical, so it is one entry
// per code. Syllables are numbers into kPinyinSyllables, whose entry 0 is
// "?", the syllable of a code that has none.
#ifndef ZELANI_STORE_PINYIN_TABLE_H_
#define ZELANI_STORE_PINYIN_TABLE_H_

#include <cstdint>

struct PinyinRange {
  int16_t first;
  int16_t last;
  uint16_t syllable;
};

constexpr int kPinyinLevel2First = 5601;
constexpr int kPinyinLevel2Count = 3194;

extern const char* const kPinyinSyllables[];
extern const int kPinyinSyllableCount;
extern const PinyinRange kPinyinLevel1[];
extern const int kPinyinLevel1Count;
extern const uint16_t kPinyinLevel2[kPinyinLevel2Count];

#endif  // ZELANI_STORE_PINYIN_TABLE_H_
