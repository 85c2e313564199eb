#!/usr/bin/env python3
"""Draws the program's Windows icon: a sheet with an arrow leaving it (an export) on a blue tile.

    make_icon.py OUTPUT.ico

16, 32 and 48 pixels as bitmaps, 256 as PNG, which is what Explorer picks from. Drawn from shapes,
four by four samples per pixel, so that no picture file has to live in the repository.
"""
import struct
import sys
import zlib

SAMPLES = 4


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The colour (r, g, b, a) at a point of the unit square, y downwards."""
    # The arrow: a shaft and a head pointing right, in front of everything.
    if 0.42 <= x <= 0.70 and 0.555 <= y <= 0.665:
        return (255, 176, 32, 255)
    if x >= 0.66 and abs(y - 0.61) <= 0.20 - (x - 0.66) * 0.20 / 0.24 and x <= 0.90:
        return (255, 176, 32, 255)
    # The sheet with its corner folded.
    if 0.22 <= x <= 0.64 and 0.16 <= y <= 0.84 and (x - 0.50) - (y - 0.16) <= 0:
        if 0.29 <= x <= 0.50 and any(abs(y - line) <= 0.018 for line in (0.32, 0.41)):
            return (120, 140, 170, 255)
        return (250, 250, 252, 255)
    if 0.50 <= x <= 0.64 and 0.16 <= y <= 0.30 and (x - 0.50) - (y - 0.16) > 0:
        return (190, 205, 225, 255)
    # The tile, lighter at the top.
    if inside_rounded(x, y, 0.04, 0.04, 0.96, 0.96, 0.16):
        shade = 1.0 - 0.35 * y
        return (int(30 * shade), int(100 * shade), int(190 * shade), 255)
    return (0, 0, 0, 0)


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                           (py + (sy + 0.5) / SAMPLES) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (SAMPLES * SAMPLES)
            if total[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(c / total[3]) for c in total[:3]) + (int(alpha),))
        rows.append(row)
    return rows


def bitmap_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides
    return header + pixels + mask


def png_entry(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [(s, bitmap_entry(render(s))) for s in (16, 32, 48)]
    images.append((256, png_entry(render(256))))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
