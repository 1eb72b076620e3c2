#!/usr/bin/env python3
"""Draws the module's icon (resource 100): a 32x32 32-bit icon, a green box
with a lighter lid, written as an .ico file to the path given."""
import struct
import sys

W = H = 32
pixels = bytearray()
for y in range(H - 1, -1, -1):          # bottom-up rows
    for x in range(W):
        inside = 3 <= x <= 28 and 6 <= y <= 28
        lid = inside and y <= 11
        edge = inside and (x in (3, 28) or y in (6, 28) or y == 11)
        if not inside:
            pixels += bytes((0, 0, 0, 0))
        elif edge:
            pixels += bytes((0x20, 0x40, 0x20, 0xFF))
        elif lid:
            pixels += bytes((0x70, 0xC0, 0x70, 0xFF))
        else:
            pixels += bytes((0x40, 0x90, 0x40, 0xFF))
mask = bytes(4 * H)                       # AND mask: alpha decides
bmp = struct.pack("<IiiHHIIiiII", 40, W, 2 * H, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = bmp + pixels + mask
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", W, H, 0, 0, 1, 32, len(image), 6 + 16)
with open(sys.argv[1], "wb") as f:
    f.write(header + entry + image)
