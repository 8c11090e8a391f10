#!/usr/bin/env python3
"""Writes the fixed benchmark scenes into a folder: simple, spheres (and mesh when the mesh
generator is present)."""
import os
import subprocess
import sys


def simple():
    return """// One sphere, one plane, one light.
camera { location <0, 1, -6> look_at <0, 0.5, 0> }
plane { y, -1 texture { color red 0.8 green 0.8 blue 0.8 } }
sphere { <0, 0.5, 0>, 1.5 texture { color red 1 specular 0.6 roughness 0.05 } }
light_source { <5, 8, -6> color red 1 green 1 blue 1 }
"""


def spheres():
    lines = [
        "// A 10 x 10 grid of spheres over a plane, two lights, every third sphere a mirror.",
        "camera { location <0, 9, -14> look_at <0, 0, 0> }",
        "plane { y, -1 texture { color red 0.7 green 0.7 blue 0.7 } }",
        "light_source { <-10, 15, -10> color red 0.8 green 0.8 blue 0.8 }",
        "light_source { <10, 12, -5> color red 0.5 green 0.5 blue 0.6 }",
    ]
    for i in range(10):
        for j in range(10):
            x, z = -9 + 2 * i, -9 + 2 * j
            if (i * 10 + j) % 3 == 0:
                tex = "color red 0.9 green 0.9 blue 0.9 reflection 0.6 specular 0.8 roughness 0.02"
            else:
                tex = "color red %.2f green %.2f blue %.2f specular 0.4 roughness 0.1" % (
                    0.3 + 0.07 * i, 0.9 - 0.06 * j, 0.5)
            lines.append("sphere { <%d, 0, %d>, 0.8 texture { %s } }" % (x, z, tex))
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "simple.r"), "w") as f:
        f.write(simple())
    with open(os.path.join(out, "spheres.r"), "w") as f:
        f.write(spheres())
    here = os.path.dirname(os.path.abspath(__file__))
    mesh = os.path.join(here, "mesh.py")
    if os.path.exists(mesh):
        subprocess.run([sys.executable, mesh, os.path.join(out, "mesh.r")], check=True)


if __name__ == "__main__":
    main()
