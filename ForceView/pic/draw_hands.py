#!/usr/bin/env python3
"""Draws the two hand drawings of the force views: Hand_Left.png and Hand_Right.png.

Pure standard library, so the drawings can be redrawn anywhere: python3 ForceView/pic/draw_hands.py
Each is a 520 by 520 RGBA line drawing, black lines on opaque white. The left drawing holds a side
view of the hand (thumb towards the left edge, its pad where the thumb sensor sits) in its left half
and the palm view with the four fingers pointing up in its right half; the right drawing is its
mirror image. The sensor cells and points of the force views are pixel coordinates of these
drawings, so the fingertips and the palm below are placed around them: moving a shape here moves it
away from its sensor. The upper-left corner (the right drawing's upper-right corner) stays empty for
the colour bar and its labels.

Shapes are signed distance fields; outlines are drawn where the distance is near zero, with the
distance giving the anti-aliasing.
"""
import math
import os
import struct
import zlib

SIZE = 520
OUTLINE_WIDTH = 2.4
DETAIL_WIDTH = 1.3


# ---- distance functions (pixel units, y grows downwards) ----

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else ((px - ax) * dx + (py - ay) * dy) / length2
    t = min(1.0, max(0.0, t))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def capsule(ax, ay, bx, by, r):
    return lambda x, y: seg_dist(x, y, ax, ay, bx, by) - r


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
        return outside + min(max(qx, qy), 0.0) - r
    return d


def ellipse(cx, cy, rx, ry):
    # Not exact away from the curve, which is all an outline needs.
    def d(x, y):
        nx, ny = (x - cx) / rx, (y - cy) / ry
        k = math.sqrt(nx * nx + ny * ny)
        if k == 0:
            return -min(rx, ry)
        gx, gy = nx / rx, ny / ry
        grad = math.sqrt(gx * gx + gy * gy) / k
        return (k - 1.0) / max(grad, 1e-6)
    return d


def smooth_min(a, b, k):
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k * 0.25


def smooth_union(shapes, k):
    def d(x, y):
        value = shapes[0](x, y)
        for shape in shapes[1:]:
            value = smooth_min(value, shape(x, y), k)
        return value
    return d


def union(shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def polyline(points):
    segments = list(zip(points, points[1:]))
    return lambda x, y: min(seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segments)


def arc(cx, cy, r, start_deg, end_deg, steps=16):
    points = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polyline(points)


# ---- the palm view (right half): fingers pointing up, index finger on the left ----
# Finger centres and tips sit on the sensor cells of the fingertips (index x 292..316 from y 52,
# middle x 343..368 from y 31, ring x 395..422 from y 51, little x 444..465 from y 100) and the
# palm holds the palm cells (x 344..455, y 291..338).

INDEX = (304, 44, 19)       # centre x, tip y, radius
MIDDLE = (356, 22, 20)
RING = (409, 42, 19)
LITTLE = (454, 90, 16)


def finger(cx, tip, r, root):
    return capsule(cx, tip + r, cx, root, r)


PALM_FINGERS = [
    finger(*INDEX, root=232),
    finger(*MIDDLE, root=228),
    finger(*RING, root=232),
    finger(*LITTLE, root=244),
]
PALM = rounded_rect(280, 206, 480, 432, 44)
# The thumb of the palm view leaves the palm's index side, pointing up and out.
PALM_THUMB = smooth_union([capsule(312, 408, 264, 346, 25), capsule(264, 346, 238, 290, 18)], 10)
PALM_WRIST = rounded_rect(318, 380, 448, 512, 10)


def palm_view(x, y):
    body = smooth_min(PALM(x, y), PALM_WRIST(x, y), 24)
    body = smooth_min(body, PALM_THUMB(x, y), 10)
    value = body
    for f in PALM_FINGERS:
        value = min(value, smooth_min(body, f(x, y), 12))
    return value


def finger_creases(cx, r, ys):
    half = r - 6
    return [polyline([(cx - half, y), (cx - half * 0.4, y + 1.5), (cx + half * 0.4, y + 1.5), (cx + half, y)])
            for y in ys]


PALM_DETAILS = (
    finger_creases(INDEX[0], INDEX[2], (126, 178))
    + finger_creases(MIDDLE[0], MIDDLE[2], (106, 166))
    + finger_creases(RING[0], RING[2], (126, 180))
    + finger_creases(LITTLE[0], LITTLE[2], (146, 196))
    + [
        # heart line and head line across the palm, the thumb's crease, the wrist fold
        polyline([(472, 266), (446, 258), (414, 258), (384, 252), (358, 240), (340, 228)]),
        polyline([(284, 288), (312, 296), (346, 312), (382, 336), (420, 352), (446, 358)]),
        polyline([(292, 310), (302, 346), (318, 380), (338, 410), (352, 436)]),
        polyline([(240, 318), (250, 318), (258, 314)]),
        polyline([(336, 478), (384, 482), (430, 478)]),
    ]
)


# ---- the side view (left half): seen from the thumb side, fingers up, thumb towards the left ----
# The thumb's pad holds the thumb cells (x 55..89, y 205..246) and the thumb point (70..74, 228).

THUMB_TIP = (72, 196, 22)   # centre x, tip y, radius


SIDE_THUMB = smooth_union([capsule(THUMB_TIP[0], THUMB_TIP[1] + THUMB_TIP[2], 74, 272, THUMB_TIP[2]),
                           capsule(74, 272, 124, 352, 27)], 16)
SIDE_FINGERS = smooth_union([capsule(158, 60, 156, 150, 21), capsule(156, 150, 152, 244, 23)], 10)
SIDE_PALM = rounded_rect(118, 236, 202, 432, 34)
SIDE_WRIST = rounded_rect(122, 380, 192, 512, 10)


def side_view(x, y):
    body = smooth_min(SIDE_PALM(x, y), SIDE_WRIST(x, y), 24)
    body = smooth_min(body, SIDE_FINGERS(x, y), 14)
    return smooth_min(body, SIDE_THUMB(x, y), 8)


SIDE_DETAILS = [
    # the fingernail on the back of the fingertip, the finger joints, the thumb's nail and joint,
    # the wrist fold
    arc(166, 74, 13, -60, 40),
    polyline([(142, 114), (150, 116), (158, 114)]),
    polyline([(139, 180), (148, 183), (157, 180)]),
    arc(60, 216, 12, 140, 230),
    polyline([(80, 282), (90, 276), (98, 268)]),
    polyline([(136, 478), (158, 482), (180, 478)]),
]


# ---- rendering ----

def coverage(distance, width):
    return min(1.0, max(0.0, width / 2.0 + 0.5 - distance))


def render_left():
    rows = []
    for py in range(SIZE):
        y = py + 0.5
        row = bytearray()
        for px in range(SIZE):
            x = px + 0.5
            side, palm = side_view(x, y), palm_view(x, y)
            outline = min(side, palm)
            details = SIDE_DETAILS if side < palm else PALM_DETAILS
            ink = coverage(abs(outline), OUTLINE_WIDTH)
            if outline < 0 and ink < 1.0:
                for line in details:
                    ink = max(ink, coverage(line(x, y), DETAIL_WIDTH))
            grey = int(round(255 * (1.0 - ink)))
            row += bytes((grey, grey, grey, 255))
        rows.append(bytes(row))
    return rows


def mirror(rows):
    out = []
    for row in rows:
        pixels = [row[i:i + 4] for i in range(0, len(row), 4)]
        out.append(b''.join(reversed(pixels)))
    return out


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = b''.join(b'\x00' + row for row in rows)
    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)   # 8-bit RGBA
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    left = render_left()
    write_png(os.path.join(here, 'Hand_Left.png'), left)
    write_png(os.path.join(here, 'Hand_Right.png'), mirror(left))
