#!/usr/bin/env python3
"""Writes a benchmark scene: a tilted torus of smooth triangles over a floor.

The mesh is a grid of (major x minor) quads on the torus, two smooth triangles each, with the
exact torus normals at the vertices (a normal of its own at every grid vertex, shared by the six
triangles that meet there); with --faceted, flat triangles without vertex normals. It is organised for the tracer's bounding: the ring is cut
into sectors, each sector into patches, each patch into tiles; every level is a composite with
an axis-aligned bounding box in "bounded_by", so a ray tests the few tiles it passes near.

With --flat every triangle is a direct child of one plain composite without any bounding box,
as a mesh exported by a modelling program would be written; the tracer's automatic bounding
(-b) then has to find the structure itself.

Usage: mesh.py OUTPUT [--major N] [--minor M] [--flat] [--faceted]
The defaults (256 x 128) give 65,536 triangles.
"""

import argparse
import math
import sys

MAJOR_RADIUS = 2.0
MINOR_RADIUS = 0.8
TILT_X = math.radians(-35.0)  # the ring is turned towards the camera
PAD = 1e-3                    # bounding boxes are widened by this on every side
MAJOR_QUADS = 256             # default quads around the ring
MINOR_QUADS = 128             # default quads around the tube

# The rest of the scene; bench/scenes.py writes the peer renderers' copies from these.
CAMERA_LOCATION = (0, 2.5, -7.5)
CAMERA_LOOK_AT = (0, -0.2, 0)
BACKGROUND = (0.2, 0.25, 0.35)
LIGHTS = [((-6, 9, -8), (1, 1, 1)), ((7, 5, -6), (0.3, 0.3, 0.3))]
FLOOR_HEIGHT = -2.2
FLOOR_COLOR = (0.6, 0.6, 0.55)
TORUS_COLOR = (0.85, 0.55, 0.2)
TORUS_SPECULAR = 0.6
TORUS_ROUGHNESS = 0.02


def rotate_x(v, a):
    c, s = math.cos(a), math.sin(a)
    return (v[0], c * v[1] - s * v[2], s * v[1] + c * v[2])


def torus_point(i, j, major, minor):
    """Vertex (i, j) of the grid and its unit outward normal, in world coordinates."""
    u = 2 * math.pi * (i % major) / major
    v = 2 * math.pi * (j % minor) / minor
    n = (math.cos(v) * math.cos(u), math.sin(v), math.cos(v) * math.sin(u))
    centre = (MAJOR_RADIUS * math.cos(u), 0.0, MAJOR_RADIUS * math.sin(u))
    p = tuple(c + MINOR_RADIUS * k for c, k in zip(centre, n))
    return rotate_x(p, TILT_X), rotate_x(n, TILT_X)


def fmt(v):
    return "<%.5f, %.5f, %.5f>" % v


def split(lo, hi, parts):
    """Cuts the index range [lo, hi) into `parts` nearly equal ranges."""
    step = (hi - lo) / parts
    cuts = [lo + round(k * step) for k in range(parts + 1)]
    return [(a, b) for a, b in zip(cuts, cuts[1:]) if b > a]


class Writer:
    def __init__(self, out, major, minor, faceted=False):
        self.out = out
        self.major = major
        self.minor = minor
        self.faceted = faceted
        self.triangles = 0
        self.verts = {}

    def vertex(self, i, j):
        key = (i % self.major, j % self.minor)
        if key not in self.verts:
            self.verts[key] = torus_point(i, j, self.major, self.minor)
        return self.verts[key]

    def bounds(self, i0, i1, j0, j1):
        lo = [math.inf] * 3
        hi = [-math.inf] * 3
        for i in range(i0, i1 + 1):
            for j in range(j0, j1 + 1):
                p = self.vertex(i, j)[0]
                for k in range(3):
                    lo[k] = min(lo[k], p[k])
                    hi[k] = max(hi[k], p[k])
        lo = tuple(x - PAD for x in lo)
        hi = tuple(x + PAD for x in hi)
        return "bounded_by { box { %s, %s } }" % (fmt(lo), fmt(hi))

    def triangles_of(self, i0, i1, j0, j1, indent):
        """Writes the two triangles of every quad in the block, one a line."""
        w = self.out.write
        pad = " " * indent
        for i in range(i0, i1):
            for j in range(j0, j1):
                a, b = self.vertex(i, j), self.vertex(i + 1, j)
                c, d = self.vertex(i + 1, j + 1), self.vertex(i, j + 1)
                # Wound so that (P0 - P2) x (P1 - P2) points out of the ring.
                for tri in ((a, d, c), (a, c, b)):
                    if self.faceted:
                        w(pad + "triangle { %s }\n" % ", ".join(fmt(p) for p, _ in tri))
                    else:
                        w(pad + "smooth_triangle { %s }\n"
                          % ", ".join("%s, %s" % (fmt(p), fmt(n)) for p, n in tri))
                    self.triangles += 1

    def tile(self, i0, i1, j0, j1, indent):
        w = self.out.write
        pad = " " * indent
        w(pad + "composite {\n")
        self.triangles_of(i0, i1, j0, j1, indent + 2)
        w(pad + "  " + self.bounds(i0, i1, j0, j1) + "\n")
        w(pad + "}\n")

    def group(self, ranges, indent, inner):
        """A composite of the given (i0, i1, j0, j1) blocks, each written by `inner`."""
        w = self.out.write
        pad = " " * indent
        w(pad + "composite {\n")
        for block in ranges:
            inner(*block, indent + 2)
        i0 = min(r[0] for r in ranges)
        i1 = max(r[1] for r in ranges)
        j0 = min(r[2] for r in ranges)
        j1 = max(r[3] for r in ranges)
        w(pad + "  " + self.bounds(i0, i1, j0, j1) + "\n")
        w(pad + "}\n")


def write_scene(out, major, minor, flat=False, faceted=False):
    out.write("// Benchmark scene written by bench/mesh.py: a torus of %d %s triangles\n"
              "// (%d x %d quads) %s.\n\n"
              % (2 * major * minor, "flat" if faceted else "smooth", major, minor,
                 "in one plain composite" if flat else "in nested composites bounded by boxes"))

    def vec(v):
        return "<%g, %g, %g>" % tuple(v)

    def rgb(c):
        return "color red %g green %g blue %g" % tuple(c)

    out.write("camera {\n  location %s\n  look_at %s\n}\n\n"
              % (vec(CAMERA_LOCATION), vec(CAMERA_LOOK_AT)))
    out.write("options { background %s }\n\n" % rgb(BACKGROUND))
    for position, color in LIGHTS:
        out.write("light_source { %s %s }\n" % (vec(position), rgb(color)))
    out.write("\nplane { y, %g texture { %s } }\n\n" % (FLOOR_HEIGHT, rgb(FLOOR_COLOR)))
    w = Writer(out, major, minor, faceted)
    torus_texture = "  texture { %s specular %g roughness %g }\n" % (
        rgb(TORUS_COLOR), TORUS_SPECULAR, TORUS_ROUGHNESS)

    if flat:
        out.write("composite {\n")
        w.triangles_of(0, major, 0, minor, 2)
        out.write(torus_texture)
        out.write("}\n")
        return w.triangles

    def patch(i0, i1, j0, j1, indent):
        tiles = [(a, b, c, d) for a, b in split(i0, i1, 2) for c, d in split(j0, j1, 2)]
        w.group(tiles, indent, w.tile)

    def sector(i0, i1, j0, j1, indent):
        patches = [(i0, i1, c, d) for c, d in split(j0, j1, 8)]
        w.group(patches, indent, patch)

    sectors = [(a, b, 0, minor) for a, b in split(0, major, 16)]
    out.write("// Sectors around the ring, patches across it, tiles within a patch.\n")
    out.write("composite {\n")
    for block in sectors:
        sector(*block, 2)
    out.write("  " + w.bounds(0, major, 0, minor) + "\n")
    out.write(torus_texture)
    out.write("}\n")
    return w.triangles


def main():
    parser = argparse.ArgumentParser(description="Write a torus mesh benchmark scene.")
    parser.add_argument("output", help="path of the scene file to write")
    parser.add_argument("--major", type=int, default=MAJOR_QUADS, help="quads around the ring")
    parser.add_argument("--minor", type=int, default=MINOR_QUADS, help="quads around the tube")
    parser.add_argument("--flat", action="store_true",
                        help="every triangle in one plain composite, no bounding boxes")
    parser.add_argument("--faceted", action="store_true",
                        help="flat triangles without vertex normals")
    args = parser.parse_args()
    if args.major < 3 or args.minor < 3:
        parser.error("--major and --minor must be at least 3")
    with open(args.output, "w") as out:
        count = write_scene(out, args.major, args.minor, args.flat, args.faceted)
    print("%s: %d %s triangles" % (args.output, count, "flat" if args.faceted else "smooth"),
          file=sys.stderr)


if __name__ == "__main__":
    main()
