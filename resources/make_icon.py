#!/usr/bin/env python3
"""Draws the module's icon (resource 100): a green box with a lighter lid,
as 32x32 and 16x16 16-colour images in one .ico file written to the path
given (the small one for captions and the task bar)."""
import struct
import sys


# The icon's colours: a 16-entry palette (BGRA, the fourth byte unused), of
# which the drawing uses three; what lies outside the box is transparent
# through the AND mask. Four bits per pixel keep the file small: the design
# has hard edges, so nothing is lost against a 32-bit image.
EDGE, LID, BODY = 1, 2, 3
PALETTE = [(0, 0, 0), (0x20, 0x40, 0x20), (0x70, 0xC0, 0x70), (0x40, 0x90, 0x40)] + [(0, 0, 0)] * 12


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, bottom-up 4-bit rows, AND mask."""
    s = size / 32.0                      # the design is drawn on a 32 grid
    left, right = round(3 * s), round(28 * s)
    top, bottom, lid_line = round(6 * s), round(28 * s), round(11 * s)
    row_bytes = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(row_bytes)
        mask_bits = bytearray(mask_row)
        for x in range(size):
            inside = left <= x <= right and top <= y <= bottom
            edge = inside and (x in (left, right) or y in (top, bottom) or y == lid_line)
            if not inside:
                index = 0
                mask_bits[x // 8] |= 0x80 >> (x % 8)   # transparent
            elif edge:
                index = EDGE
            elif y < lid_line:
                index = LID
            else:
                index = BODY
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += row
        mask += mask_bits
    palette = b"".join(bytes((b, g, r, 0)) for (b, g, r) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
    return header + palette + bytes(pixels) + bytes(mask)


def main(path):
    images = [image(32), image(16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
