#!/usr/bin/env python3
"""Draws the program icon, a cartridge with a blue label, as app/icon.png.

The PNG is committed; run this again only to change the drawing.
"""
import os
import struct
import zlib

SIZE = 64
CLEAR = (0, 0, 0, 0)
SHELL = (40, 40, 44, 255)
EDGE = (20, 20, 22, 255)
RIDGE = (62, 62, 68, 255)
LABEL = (0x70, 0x92, 0xBE, 255)
LABEL_TEXT = (240, 240, 240, 255)
CONTACT = (214, 170, 60, 255)


def draw():
    px = [[CLEAR] * SIZE for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = colour

    # Shell with cut corners at the top, the contact edge narrower below.
    rect(6, 4, 58, 50, EDGE)
    rect(7, 5, 57, 49, SHELL)
    for i in range(4):
        rect(6, 4 + i, 10 - i, 5 + i, CLEAR)
        rect(54 + i, 4 + i, 58, 5 + i, CLEAR)
    rect(12, 50, 52, 60, EDGE)
    rect(13, 50, 51, 59, SHELL)
    # Grip ridges along both sides.
    for y in range(10, 46, 4):
        rect(9, y, 13, y + 2, RIDGE)
        rect(51, y, 55, y + 2, RIDGE)
    # The label with two lines of "text".
    rect(16, 9, 48, 41, LABEL)
    rect(20, 15, 44, 18, LABEL_TEXT)
    rect(20, 22, 36, 25, LABEL_TEXT)
    # Contacts.
    for x in range(15, 50, 3):
        rect(x, 54, x + 2, 59, CONTACT)
    return px


def png(px):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.png")
    with open(out, "wb") as f:
        f.write(png(draw()))
