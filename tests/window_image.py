"""Writes what an X window shows as a PNG file: window_image.py WINDOW_ID OUT.png (the window's
pixels as the X server holds them, controls drawn over the picture included)."""
import struct
import sys
import zlib

from Xlib import X, display


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


window = display.Display().create_resource_object("window", int(sys.argv[1], 0))
geometry = window.get_geometry()
image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
bgrx = image.data
rgb = bytearray(geometry.width * geometry.height * 3)
rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
with open(sys.argv[2], "wb") as out:
    out.write(png(geometry.width, geometry.height, bytes(rgb)))
