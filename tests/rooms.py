#!/usr/bin/env python3
"""Checks that every #include "room/..." in src/ goes only to a room the table of rooms allows.

The table is the one docs/design.md shows (between the lines "```rooms" and "```"): the layers
from the top down, one a line; a room uses only rooms of the layers below its own. A layer of
several rooms (separated by "|") is followed by the uses allowed among them, "room -> rooms".

    tests/rooms.py [--self-test]
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)


def read_table(text):
    """The layers (top first) and the uses allowed within a layer, from the design's block."""
    block = re.search(r"^```rooms\n(.*?)^```", text, re.M | re.S)
    if block is None:
        raise SystemExit("docs/design.md has no ```rooms block")
    layers, within = [], {}
    for line in block.group(1).splitlines():
        line = line.split("#")[0].strip()
        if not line:
            continue
        if "->" in line:
            room, uses = line.split("->")
            within[room.strip()] = set(uses.split())
        else:
            layers.append([room.strip() for room in line.split("|")])
    return layers, within


def problems(includes, layers, within):
    """The includes (file, line, from room, to room) that the table does not allow."""
    level = {room: depth for depth, layer in enumerate(layers) for room in layer}
    found = []
    for where, line, room, used in includes:
        if room == used:
            continue
        if room not in level or used not in level:
            unknown = room if room not in level else used
            found.append("%s:%d: room %s is not in the table" % (where, line, unknown))
        elif level[used] < level[room]:
            found.append("%s:%d: %s includes %s, above it" % (where, line, room, used))
        elif level[used] == level[room] and used not in within.get(room, set()):
            found.append("%s:%d: %s includes %s, not among its allowed uses" %
                         (where, line, room, used))
    return found


def includes_of(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        room = path.relative_to(src).parts[0]
        text = path.read_text()
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield str(path.relative_to(ROOT)), line, room, match.group(1)


def self_test(layers, within):
    """The check refuses what it must: an upward include, a use within a layer that the table
    does not list, a room missing from the table; and allows a downward one."""
    cases = [
        ("base", "driver", False),
        ("world", "objects", False),
        ("shapes", "shading", False),
        ("objects", "attic", False),
        ("driver", "base", True),
        ("shapes", "objects", True),
    ]
    failed = 0
    for room, used, allowed in cases:
        got = not problems([("case", 1, room, used)], layers, within)
        if got != allowed:
            print("%s -> %s: %s, expected %s" % (room, used, "allowed" if got else "refused",
                                                "allowed" if allowed else "refused"))
            failed += 1
    return failed


def main():
    layers, within = read_table((ROOT / "docs" / "design.md").read_text())
    if "--self-test" in sys.argv[1:]:
        return 1 if self_test(layers, within) else 0
    rooms = {path.name for path in (ROOT / "src").iterdir() if path.is_dir()}
    listed = {room for layer in layers for room in layer}
    found = ["src/%s: room not in the table" % room for room in sorted(rooms - listed)]
    found += problems(includes_of(ROOT / "src"), layers, within)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
