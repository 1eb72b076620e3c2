#!/usr/bin/env python3
"""Draws the module's picture (bitmap 101) for the start and license windows:
a quiet bay at dusk - a teal sky with a low pale sun, three ridges fading
into the haze, still water with the sun's glitter, and a moss-green shore in
front. 92 x 302 pixels, the picture control's size (61 x 186 dialog units)
in the dialogs' font at 96 dpi. Written as a 256-colour BMP with run-length
compression (rows of a landscape are long runs), to the path given."""
import math
import struct
import sys

W, H = 92, 302


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smooth(edge0, edge1, x):
    t = max(0.0, min(1.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


SKY_TOP, SKY_LOW = (28, 62, 84), (214, 226, 212)
SUN = (250, 240, 214)
SUN_X, SUN_Y, SUN_R = 58.0, 150.0, 11.0
HORIZON = 196            # the water line
RIDGES = [               # base height above the water line, colour, wave
    (44, (116, 150, 150), (0.071, 1.3, 9.0, 0.19, 0.4, 4.0)),
    (30, (72, 112, 112), (0.055, 2.1, 8.0, 0.13, 1.1, 5.0)),
    (16, (40, 78, 76), (0.083, 0.2, 6.0, 0.21, 2.7, 3.0)),
]
WATER_TOP, WATER_LOW = (96, 132, 136), (44, 78, 88)
SHORE = (58, 96, 52)
MOSS = (92, 134, 64)


def ridge_top(base, wave, x):
    f1, p1, a1, f2, p2, a2 = wave
    return HORIZON - base - a1 * math.sin(f1 * x + p1) - a2 * math.sin(f2 * x + p2)


def shore_top(x):
    return 262 - 10 * math.sin(0.045 * x + 0.6) - 4 * math.sin(0.17 * x + 1.9)


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    colour = mix(SKY_TOP, SKY_LOW, (cy / HORIZON) ** 1.3)
    # A soft glow, then the sun's disc with an anti-aliased rim.
    d = math.hypot(cx - SUN_X, cy - SUN_Y)
    colour = mix(colour, SUN, 0.35 * (1 - smooth(SUN_R, SUN_R * 3.2, d)))
    colour = mix(colour, SUN, 1 - smooth(SUN_R - 0.7, SUN_R + 0.7, d))
    for base, tint, wave in RIDGES:
        top = ridge_top(base, wave, cx)
        if cy > top - 1:
            haze = mix(tint, SKY_LOW, 0.25 * (1 - (cy - top) / 60))
            colour = mix(colour, haze, min(1.0, cy - top + 1))
    if cy >= HORIZON:
        depth = (cy - HORIZON) / (H - HORIZON)
        colour = mix(WATER_TOP, WATER_LOW, depth)
        # Glitter under the sun: short bright strokes on every third row.
        if (y - HORIZON) % 3 == 1:
            spread = 10 + 16 * depth
            glitter = 1 - smooth(spread * 0.3, spread, abs(cx - SUN_X))
            colour = mix(colour, SUN, 0.55 * glitter * (1 - depth))
    top = shore_top(cx)
    if cy > top - 1:
        ground = mix(MOSS, SHORE, (cy - top) / 30)
        colour = mix(colour, ground, min(1.0, cy - top + 1))
    return tuple(int(round(c)) for c in colour)


def quantise(rows):
    """The 256 most used colours (6 bits a channel) and each pixel's
    nearest of them."""
    counts = {}
    for row in rows:
        for c in row:
            key = (c[0] >> 2, c[1] >> 2, c[2] >> 2)
            counts[key] = counts.get(key, 0) + 1
    chosen = sorted(counts, key=lambda k: -counts[k])[:256]
    palette = [tuple((v << 2) | 2 for v in k) for k in chosen]
    nearest = {}

    def index(c):
        if c not in nearest:
            nearest[c] = min(range(len(palette)),
                             key=lambda i: sum((palette[i][j] - c[j]) ** 2 for j in range(3)))
        return nearest[c]
    return palette, [[index(c) for c in row] for row in rows]


def rle8(rows):
    """Bottom-up rows as BI_RLE8: runs of one index, literal stretches of
    three or more differing indices, an end-of-line after every row."""
    out = bytearray()
    for row in reversed(rows):
        i = 0
        while i < len(row):
            run = 1
            while i + run < len(row) and row[i + run] == row[i] and run < 255:
                run += 1
            if run >= 2:
                out += bytes((run, row[i]))
                i += run
                continue
            j = i
            while j < len(row) and j - i < 255 and (j + 1 >= len(row) or row[j + 1] != row[j]):
                j += 1
            literal = row[i:j]
            if len(literal) >= 3:
                out += bytes((0, len(literal))) + bytes(literal)
                if len(literal) % 2:
                    out += b"\0"
                i = j
            else:
                out += bytes((1, row[i]))
                i += 1
        out += b"\0\0"
    out[-2:] = b"\0\1"           # the last end-of-line becomes end-of-bitmap
    return bytes(out)


def main(path):
    rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
    palette, indices = quantise(rows)
    data = rle8(indices)
    colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 1, len(data), 3780, 3780, len(palette), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + colours + data)


if __name__ == "__main__":
    main(sys.argv[1])
