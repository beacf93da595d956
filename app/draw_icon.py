#!/usr/bin/env python3
"""Draws the program icon, a cartridge with a blue label, into app/icons/:
mdreader.svg (scalable) and mdreader-N.png for N = 48, 64, 128 and 256.

The drawing is one list of shapes on a 64-unit grid, so every size shows the
same picture. The files are committed; run this again only to change the
drawing.
"""
import os
import struct
import zlib

GRID = 64
SIZES = (48, 64, 128, 256)
SAMPLES = 4  # per pixel and axis: edges that cut a pixel are shaded by coverage

SHELL = (40, 40, 44)
EDGE = (20, 20, 22)
RIDGE = (62, 62, 68)
LABEL = (0x70, 0x92, 0xBE)
LABEL_TEXT = (240, 240, 240)
CONTACT = (214, 170, 60)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def shapes():
    """(polygon, colour) pairs, painted in order."""
    out = [
        # Shell with cut corners at the top, the contact edge narrower below.
        ([(10, 4), (54, 4), (58, 8), (58, 50), (6, 50), (6, 8)], EDGE),
        ([(10.4, 5), (53.6, 5), (57, 8.4), (57, 49), (7, 49), (7, 8.4)], SHELL),
        (rect(12, 50, 52, 60), EDGE),
        (rect(13, 50, 51, 59), SHELL),
    ]
    # Grip ridges along both sides.
    for y in range(10, 46, 4):
        out.append((rect(9, y, 13, y + 2), RIDGE))
        out.append((rect(51, y, 55, y + 2), RIDGE))
    # The label with two lines of "text".
    out.append((rect(16, 9, 48, 41), LABEL))
    out.append((rect(20, 15, 44, 18), LABEL_TEXT))
    out.append((rect(20, 22, 36, 25), LABEL_TEXT))
    # Contacts.
    for x in range(15, 50, 3):
        out.append((rect(x, 54, x + 2, 59), CONTACT))
    return out


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        (xi, yi), (xj, yj) = poly[i], poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def raster(size):
    """RGBA rows of the drawing at size x size pixels, straight alpha."""
    px = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    scale = size / GRID
    for poly, colour in shapes():
        pts = [(x * scale, y * scale) for x, y in poly]
        x0 = max(0, int(min(p[0] for p in pts)))
        x1 = min(size, int(max(p[0] for p in pts)) + 1)
        y0 = max(0, int(min(p[1] for p in pts)))
        y1 = min(size, int(max(p[1] for p in pts)) + 1)
        for py in range(y0, y1):
            for px_ in range(x0, x1):
                hits = sum(inside(pts, px_ + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                           for sy in range(SAMPLES) for sx in range(SAMPLES))
                if not hits:
                    continue
                a = hits / (SAMPLES * SAMPLES)
                r, g, b, da = px[py][px_]
                oa = a + da * (1 - a)
                mix = [(c * a + d * da * (1 - a)) / oa for c, d in zip(colour, (r, g, b))]
                px[py][px_] = (mix[0], mix[1], mix[2], oa)
    return px


def png(px):
    size = len(px)
    raw = b"".join(
        b"\x00" + bytes(min(255, round(c)) for p in row for c in (p[0], p[1], p[2], p[3] * 255))
        for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID}" height="{GRID}" '
             f'viewBox="0 0 {GRID} {GRID}">']
    for poly, colour in shapes():
        points = " ".join(f"{x:g},{y:g}" for x, y in poly)
        lines.append(f'  <polygon points="{points}" fill="#{colour[0]:02x}{colour[1]:02x}{colour[2]:02x}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "mdreader.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(folder, f"mdreader-{size}.png"), "wb") as f:
            f.write(png(raster(size)))
