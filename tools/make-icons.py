#!/usr/bin/env python3
"""Draws the application icon and writes it in every form the program and its installer use:

  icons/32x32.png, icons/128x128.png   installer icons
  icons/icon.ico                       16, 24, 32, 48, 64, 128 and 256 pixels, each stored as PNG
  icons/icon-32.rgba                   32 x 32 pixels, RGBA, rows from the top: the pixels that the
                                       program compiles in for its windows and the tray

The drawing is a ball with its seams on a rounded teal square, in the page's palette. Only the
standard library is used; the output is the same on every run.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'icons')

TEAL = (0x2f, 0xa3, 0xb0)
BALL = (0xf5, 0x9e, 0x2b)
SEAM = (0x0f, 0x14, 0x1c)


def in_rounded_square(x, y, margin=0.04, radius=0.22):
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    if x < margin or x > 1 - margin or y < margin or y > 1 - margin:
        return False
    return dx * dx + dy * dy <= radius * radius


def colour_at(x, y):
    """Colour of the drawing at a point of the unit square, or None where it is transparent."""
    if not in_rounded_square(x, y):
        return None
    cx, cy, r = 0.5, 0.5, 0.34
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return TEAL
    w = 0.028
    if r - d < w * 1.2:
        return SEAM
    if abs(x - cx) < w / 2 or abs(y - cy) < w / 2:
        return SEAM
    # Two curved seams: arcs of circles centred beside the ball.
    for sx in (cx - 0.44, cx + 0.44):
        if abs(math.hypot(x - sx, y - cy) - 0.33) < w / 2:
            return SEAM
    return BALL


def render(size, samples=4):
    px = bytearray(size * size * 4)
    n = samples * samples
    for j in range(size):
        for i in range(size):
            r = g = b = a = 0
            for sj in range(samples):
                for si in range(samples):
                    c = colour_at((i + (si + 0.5) / samples) / size, (j + (sj + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            o = (j * size + i) * 4
            if a:
                px[o:o + 4] = bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
    return bytes(px)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, data = b'', b''
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return head + entries + data


def main():
    os.makedirs(OUT, exist_ok=True)
    pixels = {s: render(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    pngs = {s: png(s, p) for s, p in pixels.items()}
    files = {
        '32x32.png': pngs[32],
        '128x128.png': pngs[128],
        'icon.ico': ico(sorted(pngs.items())),
        'icon-32.rgba': pixels[32],
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
