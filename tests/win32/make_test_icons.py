#!/usr/bin/env python3
"""Test icons with known pixels, and an update archive: make_test_icons.py OUT_DIR

halves.ico  PNG images 16, 32, 48: top half red, bottom half blue, opaque.
masked.ico  one 32x32 bitmap image whose alpha is 0 everywhere; its mask makes the left half
            transparent. Colour (r, g, b) = (10, 20, 30).
corner.png  3x2 RGBA: row 0 (255, 0, 0, 255) (0, 255, 0, 128) (0, 0, 255, 0),
            row 1 (10, 20, 30, 40) twice then (255, 255, 255, 255).
update.zip  a text file, then "Korvel Chat_1.6.1_x64-setup.exe" (deflated): "MZ" and 4000 bytes
            of i % 251.
"""
import struct
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "context" / "windows"))
import make_ico  # noqa: E402


def halves(size):
    return make_ico.png(size, size,
                        lambda x, y: (255, 0, 0, 255) if y < size // 2 else (0, 0, 255, 255))


def masked(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytes([30, 20, 10, 0]) * (size * size)  # BGRA, bottom-up; all alpha 0
    row = (size + 31) // 32 * 4
    mask_row = bytearray(row)
    for x in range(size // 2):  # a set bit is transparent
        mask_row[x // 8] |= 0x80 >> (x % 8)
    return header + xor + bytes(mask_row) * size


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "halves.ico").write_bytes(
        make_ico.ico([(s, s, 32, halves(s)) for s in (16, 32, 48)]))
    (out / "masked.ico").write_bytes(make_ico.ico([(32, 32, 32, masked(32))]))
    corner = [[(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
              [(10, 20, 30, 40), (10, 20, 30, 40), (255, 255, 255, 255)]]
    (out / "corner.png").write_bytes(make_ico.png(3, 2, lambda x, y: corner[y][x]))
    with zipfile.ZipFile(out / "update.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("notes.txt", "release notes")
        archive.writestr("Korvel Chat_1.6.1_x64-setup.exe",
                         b"MZ" + bytes(i % 251 for i in range(4000)))


main()
