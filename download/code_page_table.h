// The engine's own GBK and Big5 tables: one constant array in three parts,
// generated from the C library's converters by tools/gen_code_page_table.py.
#ifndef ZELANI_DOWNLOAD_CODE_PAGE_TABLE_H_
#define ZELANI_DOWNLOAD_CODE_PAGE_TABLE_H_

#include <stdint.h>

// The GBK codes of the lead bytes 0xA1 to 0xA9 that exist, ascending.
constexpr uint32_t kGbkLeadListOffset = 0;
constexpr uint32_t kGbkLeadListCount = 868;
// Code points by GBK index.
constexpr uint32_t kGbkTableOffset = kGbkLeadListOffset + kGbkLeadListCount;
constexpr uint32_t kGbkTableCount = 21796;
// Code points by Big5 index.
constexpr uint32_t kBig5TableOffset = kGbkTableOffset + kGbkTableCount;
constexpr uint32_t kBig5TableCount = 13712;
constexpr uint32_t kCodePageTableSize = kBig5TableOffset + kBig5TableCount;

// The entry of a code without a character.
constexpr uint16_t kCpNoChar = 0xFFFF;

extern const uint16_t kCodePageTable[kCodePageTableSize];

#endif  // ZELANI_DOWNLOAD_CODE_PAGE_TABLE_H_
