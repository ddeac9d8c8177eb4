// Guessing whether a text is GBK, Big5 or UTF-8. Two passes count what the
// text would be in each reading, and a fixed order of rules weighs the
// counts against each other.
#include "download/code_page.h"
#include "download/code_page_table.h"
#include "download/utf8_reader.h"

namespace {

// Characters by GBK class: classes 0 and 3 (the common hanzi and symbols),
// class 1 and class 2; class 4 counts nowhere.
struct ClassCounts {
  uint32_t c03 = 0;
  uint32_t c1 = 0;
  uint32_t c2 = 0;

  void add(int gbk_class) {
    if (gbk_class == kGbkCommonHanzi || gbk_class == kGbkCommonSymbol) {
      ++c03;
    } else if (gbk_class == kGbkExtensionLow) {
      ++c1;
    } else if (gbk_class == kGbkExtensionHigh) {
      ++c2;
    }
  }
};

struct DoubleByteCounts {
  uint32_t gbk_pairs = 0;
  uint32_t big5_pairs = 0;
  ClassCounts gbk;
  ClassCounts big5;  // of each Big5 character's GBK code
};

struct Utf8Counts {
  uint32_t sequences = 0;
  uint32_t without_gbk = 0;
  ClassCounts classes;
};

bool is_pair_lead(uint8_t b) { return b >= 0x81 && b != 0xFF; }

DoubleByteCounts count_double_byte(const uint8_t* p) {
  DoubleByteCounts n;
  bool gbk_possible = true;
  bool big5_possible = true;
  for (uint32_t i = 0; p[i] != 0;) {
    if (!is_pair_lead(p[i])) {
      ++i;
      continue;
    }
    if (p[i + 1] == 0) {
      // A lone lead byte at the end: neither reading holds.
      n.gbk_pairs = 0;
      n.big5_pairs = 0;
      break;
    }
    uint32_t code = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
    if (gbk_possible) {
      if (cp_gbk_valid(code)) {
        ++n.gbk_pairs;
        n.gbk.add(cp_gbk_class(code));
      } else {
        gbk_possible = false;
        n.gbk_pairs = 0;
      }
    }
    if (big5_possible) {
      if (cp_big5_valid(code)) {
        ++n.big5_pairs;
        uint16_t code_point = cp_big5_char(code);
        int gbk = code_point == kCpNoChar ? -1 : cp_unicode_to_gbk(code_point);
        if (gbk >= 0) n.big5.add(cp_gbk_class(static_cast<uint32_t>(gbk)));
      } else {
        big5_possible = false;
        n.big5_pairs = 0;
      }
    }
    if (!gbk_possible && !big5_possible) break;
    i += 2;
  }
  return n;
}

Utf8Counts count_utf8(const uint8_t* p) {
  Utf8Counts n;
  for (uint32_t i = 0; p[i] != 0;) {
    uint8_t b = p[i];
    if (!is_pair_lead(b)) {
      ++i;
      continue;
    }
    if (b < 0xC0 || b > 0xEF || !utf8_is_continuation(p[i + 1])) {
      n.sequences = 0;
      break;
    }
    ++n.sequences;
    uint32_t step = b >= 0xE0 && utf8_is_continuation(p[i + 2]) ? 3 : 2;
    uint32_t code_point = 0;
    int gbk = utf8_read_char(p + i, step, &code_point) == step ? cp_unicode_to_gbk(code_point) : -1;
    if (gbk < 0) {
      ++n.without_gbk;
    } else {
      n.classes.add(cp_gbk_class(static_cast<uint32_t>(gbk)));
    }
    i += step;
  }
  return n;
}

// The rules that weigh one double-byte reading (its pair count and class
// counts) against the UTF-8 reading; the first rule that applies decides.
int weigh(uint32_t pairs, const ClassCounts& p, int answer, const Utf8Counts& u) {
  const uint32_t U = u.sequences;
  const uint32_t X = u.without_gbk;
  const ClassCounts& c = u.classes;
  if (U == 0) return answer;
  if (c.c03 == 0 && c.c1 == 0 && c.c2 == 0 && X > 0 && p.c03 == 0) return kCpUtf8;
  if (pairs == p.c03) return answer;
  if (U == X + c.c03) return kCpUtf8;
  if (p.c03 > c.c03) return answer;
  if (p.c03 < c.c03) return kCpUtf8;
  // With P = p03 + p1 and U = u03 + u1 + X this pair of rules does not
  // decide; the class-1 counts do.
  if (pairs == p.c03 + p.c1) {
    if (U != c.c03 + c.c1 + X) return answer;
  } else if (U == c.c03 + c.c1 + X) {
    return kCpUtf8;
  }
  if (p.c1 > c.c1) return answer;
  if (p.c1 < c.c1) return kCpUtf8;
  // Class-2 pairs are weighed against the UTF-8 reading's class-1 count
  // first, then against its class-2 count.
  if (p.c2 > c.c1) return answer;
  return p.c2 < c.c2 ? kCpUtf8 : answer;
}

}  // namespace

int cp_is_utf8(const char* text, uint32_t length) {
  if (text == nullptr) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  bool high = false;
  for (uint32_t i = 0; i < length;) {
    uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    high = true;
    uint32_t ones = 0;
    while (ones < 8 && (b & (0x80 >> ones)) != 0) ++ones;
    if (ones < 3 || length - i < ones) return 0;
    for (uint32_t k = 1; k < ones; ++k) {
      if (!utf8_is_continuation(p[i + k])) return 0;
    }
    i += ones;
  }
  return high ? 1 : 0;
}

int cp_detect_encoding(const char* text) {
  if (text == nullptr) return kCpAscii;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  DoubleByteCounts d = count_double_byte(p);
  Utf8Counts u = count_utf8(p);
  if (d.gbk_pairs == 0 && d.big5_pairs == 0) return u.sequences > 0 ? kCpUtf8 : kCpAscii;
  if (d.gbk_pairs >= d.big5_pairs) return weigh(d.gbk_pairs, d.gbk, kCpGbk, u);
  return weigh(d.big5_pairs, d.big5, kCpBig5, u);
}
