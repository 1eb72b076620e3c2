#!/usr/bin/env python3
"""Draws the module's icon (resource 100): a green box with a lighter lid,
as 32x32 and 16x16 32-bit images in one .ico file written to the path
given (the small one for captions and the task bar)."""
import struct
import sys


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, AND mask."""
    s = size / 32.0                      # the design is drawn on a 32 grid
    left, right = round(3 * s), round(28 * s)
    top, bottom, lid_line = round(6 * s), round(28 * s), round(11 * s)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            inside = left <= x <= right and top <= y <= bottom
            edge = inside and (x in (left, right) or y in (top, bottom) or y == lid_line)
            if not inside:
                pixels += bytes((0, 0, 0, 0))
            elif edge:
                pixels += bytes((0x20, 0x40, 0x20, 0xFF))
            elif y < lid_line:
                pixels += bytes((0x70, 0xC0, 0x70, 0xFF))
            else:
                pixels += bytes((0x40, 0x90, 0x40, 0xFF))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)        # AND mask: alpha decides
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def main(path):
    images = [image(32), image(16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
