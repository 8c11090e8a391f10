#!/usr/bin/env python3
"""Converts Zefra's Targa pictures to PNG for viewing: tga2png.py in.tga [out.png].
Several pictures can be joined side by side: tga2png.py -o out.png a.tga b.tga ..."""
import struct
import sys
import zlib


def read_tga(path):
    data = open(path, "rb").read()
    w, h = struct.unpack("<HH", data[12:16])
    px = data[18:]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            i = (y * w + x) * 3
            if i + 2 < len(px):
                row += bytes((px[i + 2], px[i + 1], px[i]))
            else:
                row += b"\0\0\0"
        rows.append(row)
    return w, h, rows


def write_png(path, w, h, rows):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    args = sys.argv[1:]
    if args and args[0] == "-o":
        out, inputs = args[1], args[2:]
    else:
        inputs = args[:1]
        out = args[1] if len(args) > 1 else args[0].rsplit(".", 1)[0] + ".png"
    pics = [read_tga(p) for p in inputs]
    h = max(p[1] for p in pics)
    w = sum(p[0] for p in pics)
    rows = []
    for y in range(h):
        row = bytearray()
        for pw, ph, prows in pics:
            row += prows[y] if y < ph else bytes(3 * pw)
        rows.append(row)
    write_png(out, w, h, rows)


if __name__ == "__main__":
    main()
