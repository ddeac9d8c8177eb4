// Code <-> index arithmetic of GBK and Big5, characters, GBK classes and
// the code point to GBK lookup.
#include <stddef.h>

#include "download/code_page.h"
#include "download/code_page_table.h"

namespace {

// One GBK region of the index: codes lead_first..lead_last with the trail
// bytes 0x40 up to trail_last (0x7F never), `per_lead` positions per lead
// byte and the region's first index. The region of lead bytes 0xA1 to 0xA9
// is indexed through the sorted code list instead.
struct GbkRegion {
  uint32_t lead_first;
  uint32_t lead_last;
  uint32_t trail_last;
  uint32_t per_lead;
  uint32_t first_index;
  uint32_t last_code;
};

constexpr GbkRegion kGbkRegions[] = {
    {0x81, 0xA0, 0xFE, 190, 0, 0xA0FE},
    {0xAA, 0xAF, 0xA0, 96, 6948, 0xAFA0},
    {0xB0, 0xF7, 0xFE, 190, 7524, 0xF7FE},
    {0xF8, 0xFE, 0xA0, 96, 21204, 0xFE4F},
};
constexpr int kGbkListFirstIndex = 6080;
constexpr int kGbkIndexCount = kGbkTableCount;
constexpr int kBig5IndexCount = kBig5TableCount;

// Trail bytes above 0x7F count one less: 0x7F is never a trail byte.
uint32_t gbk_trail_position(uint32_t trail) { return trail - 0x40 - (trail >= 0x80 ? 1 : 0); }

const uint16_t* gbk_lead_list() { return kCodePageTable + kGbkLeadListOffset; }

int gbk_list_index(uint32_t code) {
  const uint16_t* list = gbk_lead_list();
  size_t low = 0;
  size_t high = kGbkLeadListCount;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (list[mid] < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == kGbkLeadListCount || list[low] != code) return -1;
  return kGbkListFirstIndex + static_cast<int>(low);
}

// Code point -> GBK index + 1 (0 for none), built once from the table. The
// table holds no code point twice, so this finds the one index whose entry
// is the code point, as a search of the table would.
struct GbkReverse {
  uint16_t index_plus_one[0x10000];
  GbkReverse() : index_plus_one() {
    const uint16_t* table = kCodePageTable + kGbkTableOffset;
    for (uint32_t i = 0; i < kGbkTableCount; ++i) {
      if (table[i] != kCpNoChar) index_plus_one[table[i]] = static_cast<uint16_t>(i + 1);
    }
  }
};

const GbkReverse& gbk_reverse() {
  static const GbkReverse reverse;
  return reverse;
}

}  // namespace

int cp_gbk_index(uint32_t code) {
  if (code > 0xFFFF) return -1;
  uint32_t lead = code >> 8;
  uint32_t trail = code & 0xFF;
  if (trail < 0x40 || trail == 0x7F) return -1;
  if (lead >= 0xA1 && lead <= 0xA9) return gbk_list_index(code);
  for (const GbkRegion& region : kGbkRegions) {
    if (lead < region.lead_first || lead > region.lead_last) continue;
    if (trail > region.trail_last || code > region.last_code) return -1;
    return static_cast<int>(region.first_index + (lead - region.lead_first) * region.per_lead +
                            gbk_trail_position(trail));
  }
  return -1;
}

int cp_gbk_code(int index) {
  if (index < 0 || index >= kGbkIndexCount) return -1;
  if (index >= kGbkListFirstIndex &&
      index < kGbkListFirstIndex + static_cast<int>(kGbkLeadListCount)) {
    return gbk_lead_list()[index - kGbkListFirstIndex];
  }
  for (const GbkRegion& region : kGbkRegions) {
    uint32_t count = (region.lead_last - region.lead_first + 1) * region.per_lead;
    uint32_t offset = static_cast<uint32_t>(index) - region.first_index;
    if (static_cast<uint32_t>(index) < region.first_index || offset >= count) continue;
    uint32_t lead = region.lead_first + offset / region.per_lead;
    uint32_t position = offset % region.per_lead;
    uint32_t trail = 0x40 + position + (position >= 0x3F ? 1 : 0);
    return static_cast<int>((lead << 8) | trail);
  }
  return -1;
}

int cp_big5_index(uint32_t code) {
  if (code < 0xA140 || code > 0xF9D5) return -1;
  uint32_t lead = code >> 8;
  uint32_t trail = code & 0xFF;
  uint32_t position;
  if (trail >= 0x40 && trail <= 0x7E) {
    position = trail - 0x40;
  } else if (trail >= 0xA1 && trail <= 0xFE) {
    position = trail - 0x62;
  } else {
    return -1;
  }
  // 0xA3C0 to 0xA3FE and the lead byte 0xC8 are not Big5.
  if ((code >= 0xA3C0 && code < 0xA440) || (code >= 0xC800 && code < 0xC940)) return -1;
  int index = static_cast<int>((lead - 0xA1) * 157 + position);
  if (code >= 0xA440) index -= 63;
  if (code >= 0xC940) index -= 157;
  return index;
}

int cp_big5_code(int index) {
  if (index < 0 || index >= kBig5IndexCount) return -1;
  if (index > 407) index += 63;
  if (index > 6122) index += 157;
  uint32_t lead = 0xA1 + static_cast<uint32_t>(index) / 157;
  uint32_t position = static_cast<uint32_t>(index) % 157;
  uint32_t trail = 0x40 + position + (position >= 63 ? 34 : 0);
  return static_cast<int>((lead << 8) | trail);
}

int cp_gbk_valid(uint32_t code) {
  int index = cp_gbk_index(code);
  return index >= 0 && cp_gbk_code(index) == static_cast<int>(code) ? 1 : 0;
}

int cp_big5_valid(uint32_t code) {
  int index = cp_big5_index(code);
  return index >= 0 && cp_big5_code(index) == static_cast<int>(code) ? 1 : 0;
}

// Each index arithmetic is a one-to-one map onto its codes, so a code with
// an index is valid.
uint16_t cp_gbk_char(uint32_t code) {
  int index = cp_gbk_index(code);
  return index < 0 ? kCpNoChar : kCodePageTable[kGbkTableOffset + index];
}

uint16_t cp_big5_char(uint32_t code) {
  int index = cp_big5_index(code);
  return index < 0 ? kCpNoChar : kCodePageTable[kBig5TableOffset + index];
}

int cp_gbk_class(uint32_t code) {
  uint32_t lead = code >> 8;
  uint32_t trail = code & 0xFF;
  if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA0 && trail <= 0xFE) return kGbkCommonHanzi;
  if (lead >= 0x81 && lead <= 0xA0 && trail >= 0x40 && trail <= 0xFE) return kGbkExtensionLow;
  if (lead >= 0xAA && lead <= 0xFE && trail >= 0x40 && trail <= 0xA0) return kGbkExtensionHigh;
  if (lead >= 0xA1 && lead <= 0xA9 && trail >= 0xA0 && trail <= 0xEF) return kGbkCommonSymbol;
  if (lead >= 0xA8 && lead <= 0xA9 && trail >= 0x40 && trail <= 0x95) return kGbkExtraSymbol;
  return kGbkNoClass;
}

int cp_unicode_to_gbk(uint32_t code_point) {
  if (code_point < 0x80 || code_point >= kCpNoChar) return -1;
  uint16_t entry = gbk_reverse().index_plus_one[code_point];
  return entry == 0 ? -1 : cp_gbk_code(entry - 1);
}
