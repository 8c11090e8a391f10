#!/usr/bin/env python3
"""Writes the pictures the example scenes map onto surfaces: tiles.tga (a 64 x 64 true-colour
pattern) and globe.gif (a 128 x 64 palette picture of bands and a grid)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tiles():
    w = h = 64
    data = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 32))
    for y in range(h):
        for x in range(w):
            cell = (x // 16 + y // 16) % 2
            edge = x % 16 == 0 or y % 16 == 0
            if edge:
                r, g, b = 40, 40, 40
            elif cell:
                r, g, b = 230, 200 - 2 * y, 60 + 2 * x
            else:
                r, g, b = 40 + 3 * x, 120, 220 - 2 * y
            data += bytes((b, g, r))  # stored blue, green, red
    with open(os.path.join(HERE, "tiles.tga"), "wb") as f:
        f.write(data)


def gif_lzw(indices, min_size=8):
    """Encodes palette indices with literal codes only, restarting the table before it would
    widen the codes, so every code is min_size + 1 bits."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    width = min_size + 1
    codes, free = [clear], end + 1
    for i in indices:
        codes.append(i)
        free += 1
        if free >= (1 << width) - 1:
            codes.append(clear)
            free = end + 1
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 255)
    blocks = bytearray([min_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def globe():
    w, h = 128, 64
    palette = []
    for i in range(256):
        palette.append((i, i, i))
    # 0-7: sea blues, 8-15: land greens and browns, 16: grid white, 17: ice.
    for i in range(8):
        palette[i] = (10, 40 + 15 * i, 120 + 15 * i)
        palette[8 + i] = (60 + 15 * i, 140 - 5 * i, 40 + 5 * i)
    palette[16] = (250, 250, 250)
    palette[17] = (220, 235, 255)
    pixels = []
    for y in range(h):
        for x in range(w):
            if y < 5 or y >= h - 5:
                p = 17
            elif x % 16 == 0 or y % 16 == 0:
                p = 16
            elif ((x // 8) * 7 + (y // 8) * 3) % 5 < 2:
                p = 8 + (x + y) % 8
            else:
                p = (y // 8) % 8
            pixels.append(p)
    header = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0)
    table = b"".join(bytes(c) for c in palette)
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    with open(os.path.join(HERE, "globe.gif"), "wb") as f:
        f.write(header + table + image + gif_lzw(pixels) + b"\x3b")


if __name__ == "__main__":
    tiles()
    globe()
