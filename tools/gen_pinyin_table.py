#!/usr/bin/env python3
"""Generates store/pinyin_table.cc, the GB2312-to-pinyin syllable table.

Inputs: the Unihan database as Debian's `unicode-data` package installs it
(15.0.0 when the committed table was made):
  /usr/share/unicode/Unihan_OtherMappings.txt.bz2  kGB0: the GB2312 code of
                                                   each character (area x 100
                                                   + position, decimal)
  /usr/share/unicode/Unihan_Readings.txt.bz2       kMandarin, kHanyuPinlu,
                                                   kHanyuPinyin, kXHC1983,
                                                   kTGHZ2013: Mandarin readings

The build never runs this script and does not need the package. To
regenerate:
  apt-get install unicode-data
  python3 tools/gen_pinyin_table.py > store/pinyin_table.cc

Syllables are written in upper-case ASCII without tones, u-umlaut as U.

Level 1 (codes 1601 to 5589) is ordered by pinyin, so it becomes one range
per syllable. A character may have several readings; the reading under which
GB2312 files it is found by choosing, for the characters in code order, a
non-decreasing sequence of syllables that agrees with as many characters'
readings as possible (ties go to each character's customary reading,
kMandarin's first). A range starts at its first character and runs to the
code before the next range, so it covers the empty positions at the end of
an area.

Level 2 (codes 5601 to 8794) is ordered by radical: one entry per code,
each character's customary reading (kMandarin's first, else the first
reading another field gives).
"""

import bz2
import collections
import re
import sys
import unicodedata

UNIHAN = "/usr/share/unicode/"
LEVEL1_FIRST, LEVEL1_LAST = 1601, 5589
LEVEL2_FIRST, LEVEL2_LAST = 5601, 8794
# Reading fields, the customary one first.
FIELDS = ("kMandarin", "kHanyuPinlu", "kHanyuPinyin", "kXHC1983", "kTGHZ2013")


def read_unihan(name, fields):
    values = collections.defaultdict(dict)
    with bz2.open(UNIHAN + name, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, field, value = line.rstrip("\n").split("\t", 2)
            if field in fields:
                values[int(cp[2:], 16)][field] = value
    return values


def toneless(reading):
    """'lǜ' -> 'LU'; None for a reading that holds no letter."""
    text = unicodedata.normalize("NFD", reading)
    text = "".join(c for c in text if not unicodedata.combining(c))
    text = text.upper()
    return text if re.fullmatch(r"[A-Z]+", text) else None


def readings(fields):
    """Toneless syllables of one character, the customary one first."""
    out = []
    for field in FIELDS:
        value = fields.get(field)
        if not value:
            continue
        for word in value.split():
            if field == "kHanyuPinlu":
                word = word.split("(")[0]
            elif field in ("kHanyuPinyin", "kXHC1983", "kTGHZ2013"):
                word = word.split(":", 1)[-1]
            for part in word.split(","):
                syllable = toneless(part)
                if syllable and syllable not in out:
                    out.append(syllable)
    return out


def level1_ranges(chars):
    """chars: [(code, [syllables])] in code order -> [(first, last, syllable)]."""
    alphabet = sorted({s for _, cands in chars for s in cands})
    index = {s: i for i, s in enumerate(alphabet)}
    n = len(alphabet)
    # best[s]: best score of the prefix when the last character files under
    # alphabet[s]; back[i][s]: the previous character's syllable then.
    best = [0] * n
    back = []
    for _, cands in chars:
        gain = [0] * n
        for rank, s in enumerate(cands):
            gain[index[s]] = 1000 + (1 if rank == 0 else 0)
        prefix_best, prefix_arg = -1, 0
        row = [0] * n
        new = [0] * n
        for s in range(n):
            if best[s] > prefix_best:
                prefix_best, prefix_arg = best[s], s
            new[s] = prefix_best + gain[s]
            row[s] = prefix_arg
        best = new
        back.append(row)
    s = max(range(n), key=lambda k: best[k])
    filed = [None] * len(chars)
    for i in range(len(chars) - 1, -1, -1):
        filed[i] = alphabet[s]
        s = back[i][s]
    ranges = []
    for (code, _), syllable in zip(chars, filed):
        if ranges and ranges[-1][2] == syllable:
            continue
        if ranges:
            ranges[-1][1] = code - 1
        ranges.append([code, None, syllable])
    ranges[-1][1] = chars[-1][0]
    return [tuple(r) for r in ranges]


def main():
    gb = read_unihan("Unihan_OtherMappings.txt.bz2", {"kGB0"})
    reading_fields = read_unihan("Unihan_Readings.txt.bz2", set(FIELDS))
    by_code = {}
    for cp, fields in gb.items():
        by_code[int(fields["kGB0"])] = readings(reading_fields.get(cp, {}))

    level1 = [(c, by_code[c]) for c in sorted(by_code)
              if LEVEL1_FIRST <= c <= LEVEL1_LAST and by_code[c]]
    ranges = level1_ranges(level1)
    level2 = []
    for code in range(LEVEL2_FIRST, LEVEL2_LAST + 1):
        cands = by_code.get(code)
        level2.append(cands[0] if cands else None)

    syllables = sorted({r[2] for r in ranges} | {s for s in level2 if s})
    number = {s: i + 1 for i, s in enumerate(syllables)}

    out = sys.stdout
    out.write("// Generated by tools/gen_pinyin_table.py from the Unihan database\n"
              "// (Debian package unicode-data). Do not edit; regenerate instead.\n"
              "#include \"store/pinyin_table.h\"\n\n"
              "const char* const kPinyinSyllables[] = {\n    \"?\",\n")
    for s in syllables:
        out.write("    \"%s\",\n" % s)
    out.write("};\nconst int kPinyinSyllableCount = %d;\n\n" % (len(syllables) + 1))
    out.write("const PinyinRange kPinyinLevel1[] = {\n")
    for first, last, s in ranges:
        out.write("    {%d, %d, %d},  // %s\n" % (first, last, number[s], s))
    out.write("};\nconst int kPinyinLevel1Count = %d;\n\n" % len(ranges))
    out.write("const uint16_t kPinyinLevel2[kPinyinLevel2Count] = {\n")
    for area in range(0, len(level2), 100):
        row = [str(number[s]) if s else "0" for s in level2[area:area + 100]]
        out.write("    // %d\n" % (LEVEL2_FIRST + area))
        for i in range(0, len(row), 20):
            out.write("    " + ", ".join(row[i:i + 20]) + ",\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
