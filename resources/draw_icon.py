#!/usr/bin/env python3
"""Draws the window icon images/icon.ico: a white open hand on a rounded blue tile.

Pure standard library, so the icon can be redrawn anywhere: python3 resources/draw_icon.py
Each size is rendered with 4x4 supersampling and stored as a 32-bit BGRA bitmap entry.
"""
import os
import struct

SIZES = (16, 24, 32, 48, 64)
SUPERSAMPLE = 4
TILE = (0x1F, 0x5F, 0xA8)      # blue tile
HAND = (0xFF, 0xFF, 0xFF)      # white hand
RIM = (0x14, 0x3F, 0x70)       # darker tile rim


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def capsule(x, y, ax, ay, bx, by, r):
    # Distance from (x, y) to the segment a-b, compared with the radius.
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= r * r


# Shapes in a unit square (y grows downwards).
FINGERS = (
    # (x, top y, bottom y, radius): index, middle, ring, little
    (0.335, 0.20, 0.56, 0.062),
    (0.465, 0.14, 0.56, 0.064),
    (0.595, 0.18, 0.56, 0.062),
    (0.715, 0.28, 0.58, 0.055),
)
THUMB = (0.24, 0.50, 0.34, 0.70, 0.065)


def hand(x, y):
    if rounded_rect(x, y, 0.27, 0.48, 0.77, 0.86, 0.10):
        return True
    for fx, top, bottom, r in FINGERS:
        if capsule(x, y, fx, top, fx, bottom, r):
            return True
    ax, ay, bx, by, r = THUMB
    return capsule(x, y, 0.16, 0.42, bx, by, r) or capsule(x, y, ax, ay, bx, by, r)


def sample(x, y):
    """Colour and alpha of one point of the unit square."""
    if not rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0), 0.0
    if hand(x, y):
        return HAND, 1.0
    if not rounded_rect(x, y, 0.06, 0.06, 0.94, 0.94, 0.17):
        return RIM, 1.0
    return TILE, 1.0


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for sy in range(n):
                for sx in range(n):
                    colour, a = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    for i in range(3):
                        acc[i] += colour[i] * a
                    alpha += a
            if alpha > 0:
                pixel = tuple(int(round(c / alpha)) for c in acc) + (int(round(255 * alpha / (n * n))),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def bitmap_entry(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def write_ico(path):
    entries = [(size, bitmap_entry(size, render(size))) for size in SIZES]
    offset = 6 + 16 * len(entries)
    out = bytearray(struct.pack('<HHH', 0, 1, len(entries)))
    for size, data in entries:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, 'images'), exist_ok=True)
    write_ico(os.path.join(here, 'images', 'icon.ico'))
