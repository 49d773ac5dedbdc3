#!/usr/bin/python3
"""Draws the application icon at the bundle sizes.

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 pixels) and 32x32.rgba
(the 32-pixel image as raw red, green, blue, alpha bytes, not premultiplied,
which the shell compiles in as the default window icon). The drawing is a
rounded square with a vertical gradient and a white database cylinder; each
pixel is the average of 4x4 samples. Run it again after changing the drawing:
    /usr/bin/python3 icons/make_icons.py
"""

import math
import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = (0x0E, 0xA5, 0xA4)
BOTTOM = (0x1D, 0x4E, 0xD8)
WHITE = (0xFF, 0xFF, 0xFF)
FACE = (0xD6, 0xF5, 0xF3)
CX, RX, RY, Y0, Y1 = 0.5, 0.22, 0.075, 0.29, 0.70
BANDS = (0.43, 0.565)


def background(y):
    return tuple(round(t + (b - t) * y) for t, b in zip(TOP, BOTTOM))


def in_rounded_square(x, y, half=0.46, r=0.2):
    dx = max(abs(x - 0.5) - (half - r), 0.0)
    dy = max(abs(y - 0.5) - (half - r), 0.0)
    return dx * dx + dy * dy <= r * r


def in_ellipse(x, y, cy):
    return ((x - CX) / RX) ** 2 + ((y - cy) / RY) ** 2 <= 1.0


def colour(x, y):
    """The colour of one sample, or None outside the icon."""
    if not in_rounded_square(x, y):
        return None
    if in_ellipse(x, y, Y0):
        return FACE
    inside = abs(x - CX) <= RX and Y0 <= y <= Y1 or in_ellipse(x, y, Y1)
    if not inside:
        return background(y)
    u = (x - CX) / RX
    if abs(u) < 1.0:
        for band in BANDS:
            if abs(y - (band + RY * math.sqrt(1.0 - u * u))) < 0.016:
                return background(y)
    return WHITE


def draw(size, samples=4):
    data = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a == 0:
                data += bytes(4)
            else:
                data += bytes((r // a, g // a, b // a, round(255 * a / samples**2)))
    return bytes(data)


def save_png(size, data, name):
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(data), GdkPixbuf.Colorspace.RGB, True, 8, size, size,
                                             size * 4)
    pixbuf.savev(os.path.join(HERE, name), "png", [], [])


def main():
    small = draw(32)
    with open(os.path.join(HERE, "32x32.rgba"), "wb") as out:
        out.write(small)
    save_png(32, small, "32x32.png")
    save_png(128, draw(128), "128x128.png")
    save_png(256, draw(256), "128x128@2x.png")


if __name__ == "__main__":
    main()
