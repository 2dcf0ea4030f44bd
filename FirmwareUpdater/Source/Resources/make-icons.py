#!/usr/bin/python3
# Draws the updater's icons as small RGBA PNGs (plain shapes, no outside
# artwork). Run from this folder to renew MainWindow/*.png.
import math
import struct
import zlib


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(width))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def disc(colour, glyph):
    def pixel(x, y):
        cx, cy, r = 16, 16, 14
        d = math.hypot(x - cx, y - cy)
        if d > r:
            return (0, 0, 0, 0)
        if glyph(x - cx, y - cy):
            return (255, 255, 255, 255)
        return colour + (255,)
    return pixel


def bar(w, h):
    return lambda x, y: abs(x) <= w and abs(y) <= h


def plus(x, y):
    return bar(7, 2)(x, y) or bar(2, 7)(x, y)


def cross(x, y):
    return abs(x - y) < 2.5 and abs(x) < 7 or abs(x + y) < 2.5 and abs(x) < 7


def tick(x, y):
    return (abs(y - x - 0) < 2.5 and -1 < x < 8 and y < 6) or (abs(y + x - 4) < 2.5 and -7 < x < 1)


def up(x, y):
    return (y > -8 and y < 8 and abs(x) < 2.5) or (y < 0 and abs(x) < (y + 9) and y > -9)


def down(x, y):
    return up(x, -y)


def equal(x, y):
    return abs(x) < 7 and (abs(y - 3.5) < 2 or abs(y + 3.5) < 2)


def bang(x, y):
    return abs(x) < 2.5 and (-8 < y < 3 or 5 < y < 9)


def letter_i(x, y):
    return abs(x) < 2.5 and (-3 < y < 9 or -9 < y < -5)


def ring(x, y):
    return 6 < math.hypot(x, y) < 9 and not (x > 0 and abs(y) < 3)


def dash(x, y):
    return bar(8, 2)(x, y)


def folder(x, y):
    return -8 < x < 8 and -4 < y < 7 or -8 < x < -1 and -7 < y < 7


def skip(x, y):
    return (x < 3 and abs(y) < (x + 8) / 1.5 and x > -8) or (4 < x < 7 and abs(y) < 7)


def lock(x, y):
    return (-7 < x < 7 and -1 < y < 9) or (4 < math.hypot(x, y + 2) < 7 and y < -2)


def stop_pixel(x, y):
    cx, cy = x - 16, y - 16
    if max(abs(cx), abs(cy)) + 0.41 * min(abs(cx), abs(cy)) > 18:
        return (0, 0, 0, 0)
    if bar(9, 2.5)(cx, cy):
        return (255, 255, 255, 255)
    return (200, 30, 30, 255)


BLUE, GREEN, RED, ORANGE, GREY, TEAL = (40, 100, 200), (40, 160, 70), (200, 40, 40), (230, 150, 20), (130, 130, 130), (20, 140, 150)
icons = {
    "Icon": disc(TEAL, up), "Refresh": disc(BLUE, ring), "Warning": disc(ORANGE, bang),
    "AutoSelect": disc(GREEN, tick), "ClearSelect": disc(GREY, cross), "Update": disc(TEAL, up),
    "OpenFile": disc(ORANGE, folder), "Info": disc(BLUE, letter_i), "Abort": disc(RED, cross),
    "Error": disc(RED, bang), "Idle": disc(GREY, dash), "Upgrade": disc(GREEN, up),
    "Downgrade": disc(ORANGE, down), "Identical": disc(BLUE, equal), "Close": disc(GREY, cross),
    "Success": disc(GREEN, tick), "Skip": disc(BLUE, skip), "Locked": disc(GREY, lock),
}
for name, pixel in icons.items():
    png("MainWindow/%s.png" % name, 32, 32, pixel)
png("MainWindow/Stop.png", 32, 32, stop_pixel)


def logo(x, y):
    # A wordless mark: three rising bars on a transparent ground.
    for i, h in enumerate((14, 24, 34)):
        if 10 + i * 22 <= x < 26 + i * 22 and 38 - h <= y < 38:
            return TEAL + (255,)
    return (0, 0, 0, 0)


png("MainWindow/Logo.png", 80, 40, logo)
