#!/usr/bin/env python3
"""Draws the program's 32x32 icon, pagegatherer.png, beside this script.

A page with a folded corner and lines of text, and a green arrow pointing
down into it: pages gathered to the disk. Standard library only.
"""
import math
import os
import struct
import zlib

SIZE = 32
pixels = [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def put(x, y, rgba):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        pixels[y][x] = rgba


def page():
    left, top, right, bottom, fold = 5, 2, 24, 29, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:  # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            put(x, y, (90, 90, 100, 255) if edge else (252, 252, 248, 255))
    for i in range(fold + 1):  # the folded flap
        for j in range(i, fold + 1):
            put(right - fold + i, top + j, (200, 200, 210, 255))
    for y in range(9, 27, 3):  # lines of text
        for x in range(8, 21 if y % 2 else 18):
            put(x, y, (120, 140, 190, 255))


def globe():
    cx, cy, r = 23.5, 8.5, 7.0
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - cx, y - cy)
            if d <= r:
                shade = int(40 * (d / r))
                meridian = abs(x - cx) < 0.6 or abs(d - r * 0.55) < 0.5 or abs(y - cy) < 0.6
                colour = (30, 90, 170, 255) if meridian else (60 - shade // 2, 140 - shade, 220 - shade, 255)
                put(x, y, colour)
            elif d <= r + 0.9:
                put(x, y, (20, 50, 110, 255))


def arrow():
    green, dark = (40, 170, 60, 255), (20, 100, 35, 255)
    for y in range(13, 21):  # the shaft
        for x in range(18, 23):
            put(x, y, dark if x in (18, 22) else green)
    for row, y in enumerate(range(20, 28)):  # the head
        half = 6 - row
        for x in range(20 - half, 21 + half):
            put(x, y, dark if x in (20 - half, 20 + half) or half == 0 else green)


def write_png(path):
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


page()
globe()
arrow()
write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pagegatherer.png"))
