#!/usr/bin/env python3
"""Writes benchmark scenes of real models: meshes in the OFF format (as public test-model
collections ship them; Debian's libcgal-demo has many in /usr/share/doc/libcgal-dev/data.tar.gz,
under data/meshes/), in place of the torus of the flat mesh scene.

Each model is scaled so that its longest side is 6, centred under the camera's point of
interest and stood on the floor, and written as smooth triangles in one plain composite for Zefra and
as a plain mesh (VERTEXARRAY) for Tachyon, with the flat mesh scene's camera, lights, floor and
texture. Faces of more than three corners become fans; faces without area are left out. The
normal at a corner is the sum of its faces' cross products (each weighted by its face's area),
made unit; so the corners of each face run anticlockwise about its normals, as Tachyon wants.

Usage: models.py [--view VIEW] OUTPUT MODEL.off [MODEL.off ...]
Writes NAME.r, NAME.dat and models.txt ("NAME 1024 1024 side-by-side" per model, for bench/run)
into OUTPUT; NAME is the file's name without .off, with "-" turned into "_", and for a view other
than the flat mesh scene's ("front") "_VIEW" after it. The other views: "close", nearer and a
little to the side, the model filling most of the picture; "above", from above, behind and to
the left, the model seen against the floor. The pictures are
1024 x 1024: reading a model takes longer than tracing it at 512 x 512, and the trace time is
the whole run less the run at 1 x 1.
"""

import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in bench/
import mesh  # noqa: E402  (the flat mesh scene's settings)
import scenes  # noqa: E402  (the scene writers)

LONGEST_SIDE = 6.0

# The cameras (location, point looked at) of the views; "front" is the flat mesh scene's.
VIEWS = {
    "front": (mesh.CAMERA_LOCATION, mesh.CAMERA_LOOK_AT),
    "close": ((1.5, 1.0, -4.5), (0, 0, 0)),
    "above": ((-5, 8, 3), (0, -0.5, 0)),
}


def read_off(path):
    """The vertices and the triangles (index triples) of an OFF file."""
    with open(path) as f:
        words = []
        for line in f:
            line = line.split("#", 1)[0]
            words += line.split()
    if not words or words[0] != "OFF":
        sys.exit("%s: not an OFF file" % path)
    nv, nf = int(words[1]), int(words[2])
    at = 4
    vertices = []
    for _ in range(nv):
        vertices.append(tuple(float(w) for w in words[at:at + 3]))
        at += 3
    triangles = []
    for _ in range(nf):
        n = int(words[at])
        corners = [int(w) for w in words[at + 1:at + 1 + n]]
        at += 1 + n
        # Colours may follow the corners on the same line: OFF files of this kind have none
        # after the last face's corners, and the counts above say where each face starts.
        for k in range(1, n - 1):
            triangles.append((corners[0], corners[k], corners[k + 1]))
    return vertices, triangles


def placed(vertices):
    """The vertices scaled, centred in x and z and stood on the floor."""
    lo = [min(v[i] for v in vertices) for i in range(3)]
    hi = [max(v[i] for v in vertices) for i in range(3)]
    k = LONGEST_SIDE / max(h - l for l, h in zip(lo, hi))
    at = [-(lo[0] + hi[0]) / 2 * k, mesh.FLOOR_HEIGHT - lo[1] * k, -(lo[2] + hi[2]) / 2 * k]
    return [tuple(round(v[i] * k + at[i], 5) for i in range(3)) for v in vertices]


def corner_normals(vertices, triangles):
    """The triangles with area, and a unit normal for every vertex they use."""
    sums = [[0.0, 0.0, 0.0] for _ in vertices]
    kept = []
    for t in triangles:
        a, b, c = (vertices[i] for i in t)
        n = scenes.cross(scenes.sub(b, a), scenes.sub(c, a))
        if math.sqrt(sum(x * x for x in n)) == 0:
            continue
        kept.append(t)
        for i in t:
            for j in range(3):
                sums[i][j] += n[j]
    normals = []
    for s in sums:
        length = math.sqrt(sum(x * x for x in s))
        normals.append(tuple(round(x / length, 5) for x in s) if length > 0 else None)
    # A corner whose faces' normals cancel out takes the first face's normal.
    for t in kept:
        for i in t:
            if normals[i] is None:
                a, b, c = (vertices[j] for j in t)
                normals[i] = tuple(round(x, 5) for x in scenes.normalize(
                    scenes.cross(scenes.sub(b, a), scenes.sub(c, a))))
    return kept, normals


class Model:
    """A model's smooth triangles, with the torus's texture."""

    def __init__(self, vertices, triangles, normals):
        self.vertices, self.triangles, self.normals = vertices, triangles, normals
        self.tex = scenes.Tex(mesh.TORUS_COLOR, specular=mesh.TORUS_SPECULAR,
                              roughness=mesh.TORUS_ROUGHNESS)

    def zefra(self):
        out = ["composite {\n"]
        for t in self.triangles:
            out.append("  smooth_triangle { %s }\n" % ", ".join(
                "%s, %s" % (mesh.fmt(self.vertices[i]), mesh.fmt(self.normals[i])) for i in t))
        out.append("  %s\n}" % self.tex.zefra())
        return "".join(out)

    def tachyon(self):
        used = sorted({i for t in self.triangles for i in t})
        place = {i: k for k, i in enumerate(used)}
        out = ["VERTEXARRAY\n  NUMVERTS %d\n  COORDS\n" % len(used)]
        out += ["%.5f %.5f %.5f\n" % self.vertices[i] for i in used]
        out.append("  NORMALS\n")
        out += ["%.5f %.5f %.5f\n" % self.normals[i] for i in used]
        out.append("  %s\n  TRIMESH %d\n" % (self.tex.tachyon(), len(self.triangles)))
        out += ["%d %d %d\n" % tuple(place[i] for i in t) for t in self.triangles]
        out.append("END_VERTEXARRAY\n")
        return "".join(out)


def model_scene(name, path, view="front"):
    vertices, triangles = read_off(path)
    vertices = placed(vertices)
    triangles, normals = corner_normals(vertices, triangles)
    m = mesh
    scene = scenes.Scene(
        name, "The model %s (%s smooth triangles, corner normals from its faces) over a "
        "floor, in one plain composite without bounding boxes; the peers get a plain mesh."
        % (os.path.basename(path), format(len(triangles), ",")), 1024, 1024,
        scenes.Camera(*VIEWS[view]),
        [scenes.Light(p, c) for p, c in m.LIGHTS],
        [scenes.Plane((0, 1, 0), m.FLOOR_HEIGHT, tex=scenes.Tex(m.FLOOR_COLOR)),
         Model(vertices, triangles, normals)],
        background=m.BACKGROUND,
        differences={"Tachyon": ["The triangles are one plain mesh (VERTEXARRAY) that Tachyon "
                                 "bounds itself."]})
    return scene, len(triangles)


def main():
    parser = argparse.ArgumentParser(description="Write benchmark scenes of OFF models.")
    parser.add_argument("--view", choices=sorted(VIEWS), default="front",
                        help="the camera (default: the flat mesh scene's, front)")
    parser.add_argument("output", help="folder for the scenes")
    parser.add_argument("models", nargs="+", help="OFF files")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    listed = []
    for path in args.models:
        name = os.path.splitext(os.path.basename(path))[0].replace("-", "_")
        if args.view != "front":
            name += "_" + args.view
        scene, count = model_scene(name, path, args.view)
        for suffix, text in ((".r", scene.zefra()), (".dat", scene.tachyon())):
            with open(os.path.join(args.output, name + suffix), "w") as f:
                f.write(text)
        listed.append("%s %d %d side-by-side\n" % (name, scene.width, scene.height))
        print("%s: %d triangles" % (name, count))
    with open(os.path.join(args.output, "models.txt"), "w") as f:
        f.write("".join(listed))


if __name__ == "__main__":
    main()
