#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/<target>/) and dictionaries (fuzz/dict/<target>.dict).

Run from anywhere: python3 fuzz/make_corpus.py. The output is deterministic and committed; the
fuzzers add what they find to their own working corpus (see fuzz/run), never to these folders.
"""
import os
import re
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SEPARATOR = b"\n%%%%\n"  # splits a scene input into scene.r and inc.r (support_files.h)


def write_corpus(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i, (name, data) in enumerate(seeds):
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(folder, "%03d-%s" % (i, name)), "wb") as f:
            f.write(data)
    return len(seeds)


def write_dict(target, entries):
    os.makedirs(os.path.join(HERE, "dict"), exist_ok=True)
    with open(os.path.join(HERE, "dict", target + ".dict"), "w") as f:
        for e in entries:
            if isinstance(e, str):
                e = e.encode()
            f.write('"' + "".join(
                chr(b) if 32 <= b < 127 and chr(b) not in '"\\' else "\\x%02x" % b for b in e
            ) + '"\n')


# ---------------------------------------------------------------------------------------------
# Pictures

def tga(width, height, pixels=None, id_field=b"", type_=2, bpp=24, descriptor=32, cmap=None):
    header = bytearray(18)
    header[0] = len(id_field)
    header[2] = type_
    if cmap is not None:  # (first, length, entry bits)
        header[1] = 1
        struct.pack_into("<HHB", header, 3, *cmap)
    struct.pack_into("<HH", header, 12, width, height)
    header[16] = bpp
    header[17] = descriptor
    if pixels is None:
        pixels = bytes((x * 40 + y * 7) & 255 for y in range(height) for x in range(width)
                       for _ in range(3))
    cmap_bytes = b""
    if cmap is not None:
        cmap_bytes = bytes(cmap[1] * ((cmap[2] + 7) // 8))
    return bytes(header) + id_field + cmap_bytes + pixels


def lzw_codes(indices, min_code, clear_every=None, defer_clear=False):
    """Real GIF LZW: returns (code, width) pairs. clear_every: emit a clear after that many
    codes; defer_clear: let the table fill up without a clear."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    out = [(clear, min_code + 1)]
    table = {bytes([i]): i for i in range(clear)}
    next_code, width = clear + 2, min_code + 1
    prefix = b""
    emitted = 0

    def emit(code):
        nonlocal emitted
        out.append((code, width))
        emitted += 1

    for idx in indices:
        cur = prefix + bytes([idx])
        if cur in table:
            prefix = cur
            continue
        emit(table[prefix])
        if next_code < 4096:
            table[cur] = next_code
            next_code += 1
        prefix = bytes([idx])
        # The decoder widens when its next free code reaches 2^width; it lags the encoder by
        # one entry, so the encoder widens when its own next code passes 2^width.
        if next_code > (1 << width) and width < 12:
            width += 1
        if (clear_every and emitted % clear_every == 0) or (next_code >= 4096 and not defer_clear):
            # The last string, then a clear: the decoder adds an entry for the string that the
            # encoder does not, and may widen before it reads the clear.
            emit(table[prefix])
            prefix = b""
            if next_code >= (1 << width) and width < 12:
                width += 1
            out.append((clear, width))
            table = {bytes([i]): i for i in range(clear)}
            next_code, width = clear + 2, min_code + 1
    if prefix:
        emit(table[prefix])
    out.append((end, width))
    return out


def pack_codes(codes):
    acc = nbits = 0
    data = bytearray()
    for code, width in codes:
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 255)
    return bytes(data)


def sub_blocks(data, size=255):
    out = bytearray()
    for at in range(0, len(data), size):
        chunk = data[at:at + size]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(width, height, bits=2, indices=None, global_table=True, local_table=False,
        interlace=False, extensions=b"", min_code=None, data=None, trailer=True, block=255,
        **lzw):
    if min_code is None:
        min_code = max(2, bits)
    if indices is None and data is None:
        indices = [(x * 3 + y * 5 + (x * y) // 3) % (1 << bits) for y in range(height)
                   for x in range(width)]
    out = bytearray(b"GIF89a")
    packed = (0x80 | (bits - 1)) if global_table else 0
    out += struct.pack("<HHBBB", width, height, packed, 0, 0)
    palette = bytes((i * 37 + c * 85) & 255 for i in range(1 << bits) for c in range(3))
    if global_table:
        out += palette
    out += extensions
    local = (0x80 | (bits - 1) if local_table else 0) | (0x40 if interlace else 0)
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, local)
    if local_table:
        out += palette[::-1]
    out.append(min_code)
    if data is None:
        data = sub_blocks(pack_codes(lzw_codes(indices, min_code, **lzw)), block)
    out += data
    if trailer:
        out += b"\x3b"
    return bytes(out)


GCE = b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
COMMENT = b"\x21\xfe" + sub_blocks(b"made for the fuzzer")
NETSCAPE = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
PLAIN_TEXT = b"\x21\x01\x0c" + bytes(12) + sub_blocks(b"text")


def gif_seeds():
    big = [((x // 4) + (y // 4)) % 2 for y in range(40) for x in range(40)]
    return [
        ("2x2-1bit", gif(2, 2, bits=1)),
        ("4x4-2bit", gif(4, 4, bits=2)),
        ("8x3-3bit", gif(8, 3, bits=3)),
        ("5x5-4bit", gif(5, 5, bits=4)),
        ("16x16-8bit", gif(16, 16, bits=8)),
        ("1x1", gif(1, 1, bits=1)),
        ("40x40-repeats", gif(40, 40, bits=1, indices=big)),
        ("table-full-no-clear", gif(90, 90, bits=8, defer_clear=True,
                                    indices=[(i * 7919 + (i * i) % 251) % 256 for i in range(8100)])),
        ("table-full-clear", gif(90, 90, bits=8,
                                 indices=[(i * 7919 + (i * i) % 251) % 256 for i in range(8100)])),
        ("clear-every-5", gif(9, 9, bits=2, clear_every=5)),
        ("local-table", gif(6, 4, bits=3, global_table=False, local_table=True)),
        ("both-tables", gif(6, 4, bits=2, local_table=True)),
        ("interlaced", gif(5, 11, bits=2, interlace=True)),
        ("extensions", gif(4, 4, bits=2, extensions=GCE + COMMENT + NETSCAPE + PLAIN_TEXT)),
        ("small-blocks", gif(12, 12, bits=3, block=7)),
        ("no-table", gif(3, 3, bits=2, global_table=False)),
        ("code-size-1", gif(3, 3, bits=1, min_code=1, data=b"\x02\x4c\x01\x00")),
        ("code-size-12", gif(3, 3, bits=2, min_code=12, data=b"\x02\x00\x00\x00")),
        ("code-past-table", gif(3, 3, bits=2, data=sub_blocks(pack_codes([(4, 3), (0, 3), (7, 3), (5, 3)])))),
        ("end-too-soon", gif(4, 4, bits=2, data=sub_blocks(pack_codes([(4, 3), (1, 3), (5, 3)])))),
        ("no-end-code", gif(2, 2, bits=2, data=sub_blocks(pack_codes([(4, 3), (1, 3), (2, 3), (3, 3), (0, 3)])))),
        ("truncated", gif(16, 16, bits=4)[:60]),
        ("huge-header", gif(65535, 65535, bits=2, data=sub_blocks(pack_codes([(4, 3), (1, 3), (5, 3)])))),
        ("zero-width", gif(0, 4, bits=2, data=b"\x00")),
        ("no-image", b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0x80, 0, 0) + bytes(6) + b"\x3b"),
        ("not-gif", b"GIF"[:2] + b"X89a" + bytes(20)),
        ("header-only", b"GIF87a"),
        ("more-data-than-pixels", gif(2, 2, bits=2, indices=[1, 2, 3, 0, 1, 2, 3, 0, 1])),
    ]


def tga_seeds():
    return [
        ("1x1", tga(1, 1)),
        ("4x2", tga(4, 2)),
        ("3x5", tga(3, 5)),
        ("16x1", tga(16, 1)),
        ("1x16", tga(1, 16)),
        ("8x8", tga(8, 8)),
        ("id-field", tga(2, 2, id_field=b"zefra seed")),
        ("colour-map-fields", tga(2, 3, cmap=(0, 4, 24))),
        ("colour-map-15bit", tga(2, 2, cmap=(0, 3, 15))),
        ("extra-bytes", tga(3, 3) + b"TRUEVISION-XFILE.\x00"),
        ("truncated", tga(4, 4)[:18 + 20]),
        ("header-only", tga(2, 2)[:18]),
        ("short-header", tga(2, 2)[:10]),
        ("bottom-up", tga(2, 2, descriptor=0)),
        ("32-bit", tga(2, 2, bpp=32, pixels=bytes(16))),
        ("rle-type", tga(2, 2, type_=10)),
        ("palette-type", tga(2, 2, type_=1)),
        ("zero-width", tga(0, 5, pixels=b"")),
        ("zero-height", tga(5, 0, pixels=b"")),
        ("huge-header", tga(65535, 65535, pixels=bytes(30))),
        ("wide-one-row", tga(300, 1)),
        ("empty", b""),
    ]


def continue_seeds():
    def head(w, h, type_=2, bpp=24, desc=32):
        return tga(w, h, pixels=b"", type_=type_, bpp=bpp, descriptor=desc)

    def sparse(extra, content):
        return b"S" + struct.pack("<I", extra) + content

    return [
        ("new-7x5", head(7, 5)),
        ("two-lines", head(7, 5) + bytes(2 * 21)),
        ("complete", head(7, 5) + bytes(5 * 21)),
        ("50x50-20-lines", head(50, 50) + bytes(20 * 150)),
        ("ragged", head(50, 50) + bytes(20 * 150 + 50)),
        ("too-many-lines", head(2, 2) + bytes(3 * 6)),
        ("width-0", head(0, 5)),
        ("width-0-data", head(0, 5) + bytes(4)),
        ("height-0", head(4, 0)),
        ("1x1", head(1, 1)),
        ("wide", head(65535, 2)),
        ("short", head(7, 5)[:11]),
        ("empty", b""),
        ("bottom-up", head(7, 5, desc=0)),
        ("32-bit", head(7, 5, bpp=32)),
        ("rle", head(7, 5, type_=10)),
        ("sparse-2GiB", sparse(0x80000000, head(7, 5))),
        ("sparse-lines", sparse(3 * 65535 * 100, head(65535, 65535))),
        ("sparse-4GiB-ragged", sparse(0xFFFFFFFF, head(3, 3))),
        ("sparse-exact", sparse(21 * 3, head(7, 5))),
        ("header-as-S", b"S" + head(7, 5)[1:]),
    ]


def options_seeds():
    def args(*a):
        return b"\x00".join(x.encode() for x in a)

    return [
        ("size", args("-w320", "-h240")),
        ("plus", args("+w80", "+h60")),
        ("files", args("-iscene.r", "-opicture.tga")),
        ("samples", args("-I4")),
        ("samples-0", args("-I0")),
        ("samples-negative", args("-I-3")),
        ("flags", args("-x", "-c", "-s", "-t")),
        ("debug", args("-d4")),
        ("debug-empty", args("-d")),
        ("debug-letter", args("-dx")),
        ("debug-huge", args("-d99999999999")),
        ("width-empty", args("-w")),
        ("width-huge", args("-w70000")),
        ("width-negative", args("-w-1")),
        ("width-space", args("-w", "80")),
        ("stop-at-non-option", args("scene.r", "-w80")),
        ("unknown", args("-q")),
        ("lone-dash", args("-")),
        ("empty-argument", args("")),
        ("long-name", args("-i" + "a" * 300)),
        ("name-with-blank", args("-i scene.r")),
        ("all", args("-w4", "-h3", "-I2", "-iin.r", "-oout.tga", "-x", "-s", "-d1", "-c", "-t")),
        ("include-folders", args("-Llib", "-L/usr/share/zefra/", "-iscenes/in.r")),
        ("include-folder-empty", args("-L")),
        ("picture-limit", args("-m0.5", "-m250")),
        ("picture-limit-malformed", args("-m1e3")),
    ]


# ---------------------------------------------------------------------------------------------
# Scenes

KEYWORDS = re.findall(r'\{"([a-z_]+)", K_', open(os.path.join(ROOT, "src/scene/token.cpp")).read())


def example_scenes():
    seeds = []
    folder = os.path.join(ROOT, "scenes")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".r"):
            continue
        text = open(os.path.join(folder, name), "rb").read()
        if len(text) > 8192:
            continue
        text = re.sub(rb'tga "[^"]*"', b'tga "pic.tga"', text)
        text = re.sub(rb'gif "[^"]*"', b'gif "pic.gif"', text)
        seeds.append(("scene-" + name[:-2], text))
    return seeds


SCENES = [
    ("empty", ""),
    ("expressions", "declare a = 1+2*3-4/2^2\ndeclare v = <a, -a, 2> + x*3 - y/2 ^ z\n"
     "declare d = (v, <1,2,3>)\ndeclare c = color red a green 0.5 blue d alpha 1 rgb <1,0,0>\n"
     "sphere { v, d texture { color c } }\nlight_source { <1,1,-5> color c }"),
    ("options", "options { time 0, 1 background <0,1,0> color blue 1 tolerance 0.01 iterations 2 "
     "depth 3 antialias 0.5 cutoff 0.01 }\natmosphere { ambient color red 0.2 }\n"
     "default { color green 1 ambient 0.3 diffuse 0.7 specular 0.5 roughness 0.1 brilliance 2 "
     "reflection 0.1 refraction 0.2 ior 1.3 reflect_angle 5 refract_angle 5 }\n"
     "sphere { <0,0,0>, 1 }\nlight_source { <0,5,-5> color red 1 green 1 blue 1 }"),
    ("camera", "camera { location <0,2,-5> direction <0,0,1> sky <0,1,0> look_at <0,0,0> fov 45 "
     "aspect 1.5 translate <1,0,0> rotate <0,10,0> scale <1,1,1> }\n"
     "declare cam = camera { location <0,0,-3> }\ncamera { cam look_at <1,1,1> }\n"
     "plane { y, -1 }"),
    ("image-maps", "declare m = image_map { tga \"pic.tga\" map_type 1 interpolate 1 once "
     "uvrange 2, 2 uvoffset 0.5, 0.5 uvswap }\n"
     "sphere { <0,0,0>, 1 texture { image_map { m map_type 2 } translate <1,0,0> rotate <0,0,9> scale <2,2,2> } }\n"
     "plane { y, -1 texture { image_map { gif \"pic.gif\" map_type 3 interpolate 2 } } }\n"
     "box { <-1,-1,-1>, <1,1,1> texture { image_map { gif \"pic.gif\" } } }\n"
     "light_source { <0,5,-5> color red 1 green 1 blue 1 }"),
    ("composites", "declare s = sphere { <0,0,0>, 1 texture { color red 1 } }\n"
     "declare c = composite { sphere { s translate <1,0,0> } object { s } speed <0,0,1> }\n"
     "composite { c composite { sphere { s } } object { c } translate <0,1,0> rotate <0,20,0> "
     "scale <1,2,1> texture { color blue 1 } bounded_by { sphere { <0,0,0>, 4 } } "
     "clipped_by { bounded_by } }\nobject { sphere { <0,0,0>, 2 } clipped_by { plane { y, 0 } } "
     "bounded_by { box { <-2,-2,-2>, <2,2,2> } } speed <1,0,0> }\n"
     "light_source { <0,5,-5> color red 1 green 1 blue 1 radius 0.5 attenuation 0.1 }"),
    ("csg", "declare u = union { sphere { <0,0,0>, 1 } box { <0,0,0>, <1,1,1> } inverse }\n"
     "intersection { sphere { <0,0,0>, 1.2 } u quadric { <1,1,0>, <0,0,0>, <0,0,0>, -1 closed } "
     "torus { 1, 0.3 sturm } translate <0,0,1> texture { color red 1 } }\n"
     "union { u plane { z, 2 inverse } }\n"
     "light_source { <2,5,-5> color red 1 spotlight point_at <0,0,0> tightness 10 }"),
    ("triangles", "triangle { <0,0,0>, <1,0,0>, <0,1,0> texture { color red 1 } }\n"
     "smooth_triangle { <0,0,1>, <0,0,-1>, <1,0,1>, <0,0,-1>, <0,1,1>, <0.1,0,-1> }\n"
     "declare t = triangle { <0,0,0>, <0,1,0>, <1,1,0> }\nobject { t translate <1,1,1> }"),
    ("algebraic", "algebraic { $ x^4 + y^4 + z^4 - (x^2 + y^2 + z^2) + 0.3 = 0 $ sturm closed "
     "scale <1,1,1> }\ndeclare k = 2\nalgebraic { $ -x^2 + y*z - k*x^(2) + (x+1)^3 $ inverse }\n"
     "light_source { <0,5,-5> color red 1 green 1 blue 1 }"),
    ("flat-shapes", "polygon { <0,0,0>, <1,0,0>, <1,1,0>, <0,1,0> texture { color red 1 } }\n"
     "disc { <0,0,0>, <0,1,0>, 2 }\ndisc { <0,1,0>, <0,1,0>, 2, 1 translate <0,1,0> }\n"
     "light_source { <0,5,-5> color red 1 green 1 blue 1 }"),
    ("superq-extrusion", "superq { <0.5, 0.5, 1> inverse texture { color green 1 } }\n"
     "extrusion { 2 polygon { <0,0,0>, <1,0,0>, <0,1,0> } open 1 }\n"
     "extrusion { 1 disc { <0,0,0>, <0,0,1>, 1 } }\n"
     "cylinder { <0,0,0>, <0,2,0>, 0.5 texture { color red 1 } }\n"
     "declare c = cylinder { <0,0,0>, <1,0,0>, 0.2 }\ncylinder { c }\nextrusion { c open 3 }\n"
     "light_source { <0,5,-5> color red 1 green 1 blue 1 }"),
    ("redeclarations", "declare a = 1\ndeclare a = <1,2,3>\ndeclare a = color red 1\n"
     "declare a = sphere { <0,0,0>, 1 }\ndeclare a = texture { color blue 1 }\n"
     "declare s = sphere { <0,0,0>, 1 }\ndeclare s = sphere { s translate <1,0,0> }\nsphere { s }"),
    ("include", "include \"inc.r\"\nsphere { <0,0,0>, r }" + SEPARATOR.decode() +
     "declare r = 2\nlight_source { <0,5,-5> color red 1 }"),
    ("include-mid-statement", "sphere { include \"inc.r\" }" + SEPARATOR.decode() + "<0,0,0>, 1"),
    ("include-cycle", "include \"inc.r\"" + SEPARATOR.decode() + "include \"scene.r\""),
    ("include-self", "sphere { <0,0,0>, 1 }\ninclude \"scene.r\""),
    ("include-missing", "include \"missing.r\""),
    ("include-empty", "include \"empty.r\" include \"empty.r\" plane { y, 0 }"),
    ("comments", "/* a /* nested */ comment */ sphere { <0,0,0>, 1 } // line\n#declare a = 1\n"
     "/* unterminated /* "),
    ("errors-number", "options { tolerance 1e999 }"),
    ("errors-dot", "sphere { <0,0,0>, . }"),
    ("errors-string", "image_map { tga \"unterminated"),
    ("errors-depth", "options { depth 1e9 iterations 70000 }"),
    ("errors-maptype", "plane { y, 0 texture { image_map { tga \"pic.tga\" map_type 7 interpolate 1e30 } } }"),
    ("errors-division", "declare a = 1/0"),
    ("errors-exponent", "algebraic { $ x^y $ }"),
    ("deep-parentheses", "declare a = " + "(" * 300 + "1" + ")" * 300),
    ("deep-composites", "composite { " * 50 + "sphere { <0,0,0>, 1 }" + " }" * 50),
    ("two-vertex-polygon", "polygon { <0,0,0>, <1,0,0> }\nlight_source { <0,5,-5> color red 1 }"),
    ("degenerate", "sphere { <0,0,0>, 0 }\nplane { <0,0,0>, 0 }\nbox { <1,1,1>, <1,1,1> }\n"
     "triangle { <0,0,0>, <0,0,0>, <0,0,0> }\ntorus { 0, 0 }\nscale <0,0,0>"),
    ("huge-values", "sphere { <1e300,0,0>, 1e300*1e300 }\nplane { y, -1e308*10 scale <1e-300,1,1> }\n"
     "light_source { <0,1e300,0> color red 1e300 }\ncamera { location <0,0,-1e300> }"),
]


def scene_seeds():
    return [(n, t) for n, t in SCENES] + example_scenes()


def token_seeds():
    extra = [
        ("numbers", "1 1.5 .5 5. 1e3 1E+3 1e-3 2x 3e 4e+ 1.5e2 007 0.000001 123456789012345678901234567890"),
        ("strings", "\"\" \"a b\" \"line\nbreak\" \"" + "s" * 199 + "\""),
        ("names", "a _b c1 Sphere sphere color colour x y z " + "n" * 99),
        ("punctuation", "$ ( ) * + , - / < = > ^ { } ! @ ` ~ ; : ? [ ] | & %"),
        ("nul-byte", "sphere\x00{"),
        ("high-bytes", "\xff\xfe\x80 sphere \xc3\xa9"),
        ("long-name", "a" * 120),
        ("long-string", "\"" + "s" * 250 + "\""),
        ("long-include-name", "include \"" + "i" * 120 + "\""),
        ("include-no-string", "include sphere"),
        ("deep-comment", "/*" * 1000 + "*/" * 999),
        ("line-comment-eof", "// no newline"),
    ]
    return [(n, t) for n, t in SCENES] + extra + example_scenes()


def main():
    counts = {
        "scene": write_corpus("scene", scene_seeds()),
        "token": write_corpus("token", token_seeds()),
        "tga": write_corpus("tga", tga_seeds()),
        "gif": write_corpus("gif", gif_seeds()),
        "continue": write_corpus("continue", continue_seeds()),
        "options": write_corpus("options", options_seeds()),
    }
    scene_words = KEYWORDS + ["include", "$", "(", ")", "<", ">", "{", "}", ",", "^", "/*", "*/",
                              "//", "\"pic.tga\"", "\"pic.gif\"", "\"inc.r\"", "\"scene.r\"",
                              "\"empty.r\"", "1e999", "1e308", "0.5", ".", SEPARATOR]
    write_dict("scene", scene_words)
    write_dict("token", scene_words)
    write_dict("tga", [b"\x00\x00\x02", b"\x18\x20", b"\x18\x00", b"\x20\x20", b"\x00\x01",
                       b"\xff\xff", b"\x01\x00", b"TRUEVISION-XFILE"])
    write_dict("gif", [b"GIF87a", b"GIF89a", b"\x2c", b"\x3b", b"\x21\xf9\x04", b"\x21\xfe",
                       b"\x21\xff\x0bNETSCAPE2.0", b"\x21\x01", b"\x00", b"\xf7", b"\x80", b"\x40",
                       b"\xff\xff", b"\x02", b"\x08", b"\x0c"])
    write_dict("continue", [b"S", b"\x00\x00\x02", b"\x18\x20", b"\xff\xff", b"\x00\x00\x00\x80",
                            b"\xff\xff\xff\xff"])
    write_dict("options", ["\x00", "-w", "-h", "-I", "-i", "-o", "-x", "-c", "-s", "-d", "-t",
                           "+w", "+I", "65535", "65536", "-2147483649", "32767", "-L",
                           "-m", "0.000001", "1000000"])
    for target, n in counts.items():
        print("%-9s %d seeds" % (target, n))


if __name__ == "__main__":
    main()
