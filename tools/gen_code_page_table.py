#!/usr/bin/env python3
"""Generates download/code_page_table.cc, the GBK and Big5 tables of the
download engine's code-page functions.

Input: the C library's own GBK and BIG5 converters, read through iconv(3)
(glibc 2.36 when the committed table was made). Every two-byte code is
converted on its own to UTF-32; a code that the converter refuses has no
character.

The build never runs this script. To regenerate:
  python3 tools/gen_code_page_table.py > download/code_page_table.cc

The table has three consecutive parts of unsigned 16-bit values:
  1. the 868 GBK codes with lead bytes 0xA1 to 0xA9 that have a character,
     ascending (0xA1A1 first, 0xA9EF last);
  2. 21796 GBK code points by GBK index;
  3. 13712 Big5 code points by Big5 index.
0xFFFF marks a code without a character. GBK takes the converter's mapping
as it stands (0xD7FA to 0xD7FE have none). Big5 takes it less nine codes
that the engine treats as having no character: compatibility duplicates and
private-use assignments of the converter (kNoBig5 below). The script checks
that no code point lies above U+FFE5 and none occurs twice in one part.
"""

import ctypes
import ctypes.util
import sys

GBK_LEAD_LIST = 868
GBK_COUNT = 21796
BIG5_COUNT = 13712
NO_CHAR = 0xFFFF
NO_BIG5 = (0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xC7FD, 0xC7FE)

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_FAILED = ctypes.c_size_t(-1).value


def read_converter(charset):
    """Maps each two-byte code (lead 0x81-0xFE, trail 0x40-0xFE) that the
    converter takes to its one code point."""
    mapping = {}
    cd = _libc.iconv_open(b"UTF-32BE", charset)
    if cd == _FAILED:
        sys.exit("iconv has no converter for %s" % charset.decode())
    try:
        for lead in range(0x81, 0xFF):
            for trail in range(0x40, 0xFF):
                data = bytes([lead, trail])
                source = ctypes.create_string_buffer(data, 2)
                target = ctypes.create_string_buffer(16)
                in_ptr = ctypes.c_char_p(ctypes.addressof(source))
                out_ptr = ctypes.c_char_p(ctypes.addressof(target))
                in_left = ctypes.c_size_t(2)
                out_left = ctypes.c_size_t(16)
                _libc.iconv(cd, None, None, None, None)
                rc = _libc.iconv(cd, ctypes.byref(in_ptr), ctypes.byref(in_left),
                                 ctypes.byref(out_ptr), ctypes.byref(out_left))
                if rc == _FAILED or in_left.value != 0 or out_left.value != 12:
                    continue
                mapping[(lead << 8) | trail] = int.from_bytes(target.raw[:4], "big")
    finally:
        _libc.iconv_close(cd)
    return mapping


def trail_position(trail):
    return trail - 0x40 - (1 if trail >= 0x80 else 0)


def gbk_index(code, lead_list):
    lead, trail = code >> 8, code & 0xFF
    if trail < 0x40 or trail == 0x7F or trail == 0xFF:
        return None
    if 0x81 <= lead <= 0xA0:
        return (lead - 0x81) * 190 + trail_position(trail)
    if 0xA1 <= lead <= 0xA9:
        return 6080 + lead_list.index(code) if code in lead_list else None
    if 0xAA <= lead <= 0xAF and trail <= 0xA0:
        return 6948 + (lead - 0xAA) * 96 + trail_position(trail)
    if 0xB0 <= lead <= 0xF7:
        return 7524 + (lead - 0xB0) * 190 + trail_position(trail)
    if 0xF8 <= lead <= 0xFE and trail <= 0xA0 and code <= 0xFE4F:
        return 21204 + (lead - 0xF8) * 96 + trail_position(trail)
    return None


def big5_index(code):
    lead, trail = code >> 8, code & 0xFF
    if not 0xA140 <= code <= 0xF9D5:
        return None
    if 0x40 <= trail <= 0x7E:
        position = trail - 0x40
    elif 0xA1 <= trail <= 0xFE:
        position = trail - 0x62
    else:
        return None
    if 0xA3C0 <= code < 0xA440 or 0xC800 <= code < 0xC940:
        return None
    index = (lead - 0xA1) * 157 + position
    if code >= 0xA440:
        index -= 63
    if code >= 0xC940:
        index -= 157
    return index


def build():
    gbk = read_converter(b"GBK")
    big5 = read_converter(b"BIG5")

    lead_list = sorted(c for c in gbk if 0xA1A1 <= c <= 0xA9EF)
    if len(lead_list) != GBK_LEAD_LIST or any(0xA1 <= c >> 8 <= 0xA9 and c not in lead_list
                                              for c in gbk):
        sys.exit("unexpected GBK codes of the lead bytes 0xA1 to 0xA9")

    gbk_table = [NO_CHAR] * GBK_COUNT
    for code, point in gbk.items():
        index = gbk_index(code, lead_list)
        if index is None:
            sys.exit("GBK code %04X lies outside the index" % code)
        gbk_table[index] = point

    big5_table = [NO_CHAR] * BIG5_COUNT
    for code, point in big5.items():
        index = big5_index(code)
        if index is not None and code not in NO_BIG5:
            big5_table[index] = point

    for name, table in (("GBK", gbk_table), ("Big5", big5_table)):
        points = [p for p in table if p != NO_CHAR]
        if max(points) > 0xFFE5:
            sys.exit("%s holds a code point above U+FFE5" % name)
        if len(set(points)) != len(points):
            sys.exit("%s holds a code point twice" % name)
    return lead_list, gbk_table, big5_table


def write(out, values):
    for start in range(0, len(values), 12):
        row = values[start:start + 12]
        out.write("    " + " ".join("0x%04X," % v for v in row) + "\n")


def main():
    lead_list, gbk_table, big5_table = build()
    out = sys.stdout
    out.write("// Generated by tools/gen_code_page_table.py from the C library's GBK and\n")
    out.write("// BIG5 converters. Do not edit.\n")
    out.write('#include "download/code_page_table.h"\n\n')
    out.write("const uint16_t kCodePageTable[kCodePageTableSize] = {\n")
    out.write("    // GBK codes of the lead bytes 0xA1 to 0xA9, ascending.\n")
    write(out, lead_list)
    out.write("    // GBK code points by GBK index.\n")
    write(out, gbk_table)
    out.write("    // Big5 code points by Big5 index.\n")
    write(out, big5_table)
    out.write("};\n")


if __name__ == "__main__":
    main()
