#!/usr/bin/env python3
"""Writes width_table.inc: the columns each code point takes, as the C
library's wcwidth gives them in a UTF-8 locale, for a build that has no
locale to ask (the static command). Run it again after a C library with
newer Unicode data: python3 internal/width_table.py > internal/width_table.inc"""
import ctypes
import locale
import platform

locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
libc = ctypes.CDLL(None)
libc.wcwidth.argtypes = [ctypes.c_wchar]


def width(c):
    if 0xD800 <= c <= 0xDFFF:
        return 0  # surrogates are never decoded
    w = libc.wcwidth(chr(c))
    return 0 if w < 0 else w


runs = []
last = None
for c in range(0xA0, 0x110000):
    w = width(c)
    if w != last:
        runs.append((c, w))
        last = w

print("// Made by width_table.py from %s %s's wcwidth; do not edit." % platform.libc_ver())
print("// Each entry: the first code point of a run, shifted left by 2, and the")
print("// columns each in the run takes (0, 1 or 2), from U+00A0 on.")
for i in range(0, len(runs), 6):
    print(" ".join("0x%07x," % (c << 2 | w) for c, w in runs[i : i + 6]))
