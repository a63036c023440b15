#!/usr/bin/env python3
"""Icon files for the resource compiler.

make_ico.py OUT.ico IMAGE.png...   an .ico whose entries are the PNG images as they are
make_ico.py --placeholder DIR      six plain PNG images (16 to 256 px) until the artwork exists
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 256)


def png(width, height, pixel):
    """An 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(
        b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    return struct.unpack(">II", data[16:24])


def ico(images):
    """images: (width, height, bits_per_pixel, data); 256 is written as 0, as the format wants."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, data in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(data),
                           offset)
        offset += len(data)
    return out + b"".join(image[3] for image in images)


def placeholder(x, y, size):
    """A blue rounded square with a white bar across its upper third."""
    inset = size // 8
    if x < inset // 2 or y < inset // 2 or x >= size - inset // 2 or y >= size - inset // 2:
        return (0, 0, 0, 0)
    if size // 4 <= y < size // 3 + 1 and inset <= x < size - inset:
        return (255, 255, 255, 255)
    return (32, 96, 200, 255)


def main(argv):
    if len(argv) == 3 and argv[1] == "--placeholder":
        folder = Path(argv[2])
        folder.mkdir(parents=True, exist_ok=True)
        for size in SIZES:
            data = png(size, size, lambda x, y, s=size: placeholder(x, y, s))
            (folder / f"icon-{size}.png").write_bytes(data)
        return
    if len(argv) < 3:
        raise SystemExit(__doc__)
    images = []
    for name in argv[2:]:
        data = Path(name).read_bytes()
        width, height = png_size(data)
        images.append((width, height, 32, data))
    Path(argv[1]).write_bytes(ico(images))


if __name__ == "__main__":
    main(sys.argv)
