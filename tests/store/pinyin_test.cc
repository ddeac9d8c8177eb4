#include "store/pinyin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/pinyin_table.h"

namespace {

TEST(PinyinTable, Level1RangesAscendAndDoNotOverlap) {
  ASSERT_GT(kPinyinLevel1Count, 0);
  EXPECT_EQ(kPinyinLevel1[0].first, 1601);
  EXPECT_EQ(kPinyinLevel1[kPinyinLevel1Count - 1].last, 5589);
  std::set<std::string> seen;
  for (int i = 0; i < kPinyinLevel1Count; ++i) {
    const PinyinRange& r = kPinyinLevel1[i];
    EXPECT_LE(r.first, r.last) << i;
    if (i > 0) {
      EXPECT_GT(r.first, kPinyinLevel1[i - 1].last) << i;
      // GB2312 files level 1 in the alphabetical order of the syllables.
      EXPECT_LT(std::string(kPinyinSyllables[kPinyinLevel1[i - 1].syllable]),
                std::string(kPinyinSyllables[r.syllable]))
          << i;
    }
    ASSERT_GT(r.syllable, 0);
    ASSERT_LT(r.syllable, kPinyinSyllableCount);
    EXPECT_TRUE(seen.insert(kPinyinSyllables[r.syllable]).second) << "one range per syllable";
  }
}

TEST(PinyinTable, Level2HasOneEntryPerCode) {
  EXPECT_EQ(kPinyinLevel2Count, 3194);
  EXPECT_EQ(kPinyinLevel2First + kPinyinLevel2Count - 1, 8794);
  for (int i = 0; i < kPinyinLevel2Count; ++i) {
    ASSERT_LT(kPinyinLevel2[i], kPinyinSyllableCount) << i;
    int position = (kPinyinLevel2First + i) % 100;
    if (position == 0 || position > 94) {
      EXPECT_EQ(kPinyinLevel2[i], 0) << kPinyinLevel2First + i;
    }
  }
}

TEST(PinyinTable, AboutFourHundredSyllables) {
  std::set<std::string> used;
  for (int i = 0; i < kPinyinLevel1Count; ++i) used.insert(kPinyinSyllables[kPinyinLevel1[i].syllable]);
  for (int i = 0; i < kPinyinLevel2Count; ++i) {
    if (kPinyinLevel2[i] != 0) used.insert(kPinyinSyllables[kPinyinLevel2[i]]);
  }
  EXPECT_GE(used.size(), 380u);
  EXPECT_LE(used.size(), 420u);
  EXPECT_EQ(used.count("?"), 0u);
  for (const std::string& s : used) {
    for (char c : s) EXPECT_TRUE(c >= 'A' && c <= 'Z') << s;
  }
}

TEST(PinyinSyllable, TellingCodes) {
  struct Row {
    int first, last;
    const char* syllable;
  };
  const Row rows[] = {
      {1601, 1602, "A"},     {1603, 1615, "AI"},   {1616, 1624, "AN"},  {1625, 1627, "ANG"},
      {1628, 1636, "AO"},    {1637, 1654, "BA"},   {1655, 1662, "BAI"}, {1663, 1677, "BAN"},
      {1690, 1712, "BAO"},   {3842, 3842, "POU"},  {5566, 5573, "ZU"},  {5574, 5575, "ZUAN"},
      {5576, 5579, "ZUI"},   {5580, 5581, "ZUN"},  {5582, 5589, "ZUO"}, {5601, 5601, "CHU"},
      {5603, 5603, "WU"},    {5701, 5701, "TONG"}, {6001, 6001, "PENG"}, {8001, 8001, "ZHEN"},
      {8793, 8793, "HAN"},   {8794, 8794, "ZHA"},
      // Level-1 characters with several readings are filed under the one
      // GB2312 orders them by, which is not always the most common one.
      {2725, 2725, "HUAN"},  // 还, not HAI
      {2187, 2187, "DIAO"},  // 调, not TIAO
      {5537, 5537, "ZHUO"},  // 着, not ZHE or ZHAO
      {4218, 4218, "SHI"},   // 什, not SHEN
      {5288, 5288, "ZENG"},  // 曾, not CENG
      {1904, 1904, "CHANG"},  // 长, not ZHANG
      // No syllable: an empty level-2 position, a symbol, the gap after
      // level 1, and codes outside GB2312.
      {5700, 5700, "?"},     {101, 101, "?"},      {5590, 5600, "?"},   {0, 0, "?"},
      {-5, -5, "?"},         {8795, 8795, "?"},    {99999, 99999, "?"},
  };
  for (const Row& row : rows) {
    for (int code = row.first; code <= row.last; ++code) {
      EXPECT_EQ(PinyinSyllable(code), row.syllable) << code;
    }
  }
  // The neighbours of a range belong to other syllables.
  EXPECT_NE(PinyinSyllable(1600), "A");
  EXPECT_NE(PinyinSyllable(1713), "BAO");
}

TEST(ToPinyin, Cases) {
  struct Row {
    std::string text;
    std::string full, initials;
  };
  const Row rows[] = {
      {"", "", ""},
      {"a", "a", "a"},
      {"Tom 1!", "Tom 1!", "Tom 1!"},
      {"\xD5\xC5\xC8\xFD", "zhangsan", "zs"},            // 张三
      {"\xC0\xEE" "a" "\xCB\xC4", "liasi", "las"},       // 李a四
      {"\xA1\xA1", "_", "_"},                            // full-width space
      {"\xAA\x40", "@", "@"},                            // GBK-only, trail below 0x80
      {"\x81\xA1\xA1", "_", "_"},                        // lone byte 0x81, then a space
      {"\xD5\xC5\xD5", "zhang", "z"},                    // trailing lead byte
      {"\xD5", "", ""},
      {"\xD5\xC5\xFF\xFF", "zhang_", "z_"},              // not GB2312: no syllable
      {std::string("\xD5\xC5\0\xC8\xFD", 5), std::string("zhang\0san", 9),
       std::string("z\0s", 3)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ToPinyin(row.text, false), row.full) << row.text;
    EXPECT_EQ(ToPinyin(row.text, true), row.initials) << row.text;
  }
}

}  // namespace
