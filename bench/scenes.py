#!/usr/bin/env python3
"""Writes the benchmark scenes into a folder.

For every benchmark NAME it writes the Zefra scene NAME.r and, where a peer renderer can draw
the same picture, NAME.pov for POV-Ray 3.7 and NAME.dat for Tachyon. scenes.txt lists the
benchmarks, one "NAME WIDTH HEIGHT [slow]" per line, in the order bench/run renders them.

Every copy has the same camera, lights, materials and resolution. The conventions that make
the peers draw what Zefra draws:
- Zefra's eye rays go through pixel corners (the first through the top-left corner of the image
  plane). POV-Ray's go through pixel centres, so its camera is written as vectors with the
  direction moved by half a pixel. Tachyon's pass one pixel to the right of Zefra's, which its
  camera has no way to correct; its files say so.
- Reflections go 3 deep in Zefra (depth 3): max_trace_level 4 and RAYDEPTH 4. Zefra traces a
  reflection at any weight (cutoff 0): adc_bailout 0 in POV-Ray.
- A texture with a colour has ambient 0.2 and diffuse 0.6; its reflection takes the colour's hue.
  The highlight is Phong's with exponent 1/roughness: POV-Ray's phong with phong_size
  1/roughness, Tachyon's PHONG PLASTIC with -shade_phong. Lights do not fall off.
- POV-Ray works in linear colour (assumed_gamma 1 here, File_Gamma=1.0 on its command line).

Usage: scenes.py OUTPUT [--peers DIR]
--peers DIR also writes the peer scenes alone into DIR (bench/peers keeps that copy).
"""

import argparse
import math
import os
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in bench/
import mesh  # noqa: E402  (bench/mesh.py: the torus mesh and its scene settings)


def num(f):
    return "%.9g" % (f + 0.0)  # + 0.0 turns -0 into 0


def vec(v):
    return "<%s>" % ", ".join(num(c) for c in v)


def plain(v):
    return " ".join(num(c) for c in v)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scale(k, a):
    return tuple(k * x for x in a)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalize(a):
    n = math.sqrt(sum(x * x for x in a))
    return scale(1 / n, a)


def weight(c):
    """Zefra's grey level of a colour."""
    return 0.299 * abs(c[0]) + 0.587 * abs(c[1]) + 0.114 * abs(c[2])


def zcolor(c):
    return "color red %s green %s blue %s" % tuple(num(x) for x in c)


# ---------------------------------------------------------------------------------------------
# Camera, lights and textures


class Camera:
    """Zefra's camera from a location, a look_at point and the horizontal field of view."""

    def __init__(self, location, look_at, fov=90):
        self.location, self.look_at, self.fov = location, look_at, fov
        self.direction = normalize(sub(look_at, location))
        self.right = normalize(cross((0, 1, 0), self.direction))
        self.up = normalize(cross(self.direction, self.right))
        self.half_width = math.tan(math.radians(fov) / 2)

    def zefra(self):
        fov = "" if self.fov == 90 else "  fov %s\n" % num(self.fov)
        return "camera {\n  location %s\n  look_at %s\n%s}\n" % (
            vec(self.location), vec(self.look_at), fov)

    def pov(self, width, height):
        h = self.half_width
        # Half a pixel left and up: the rays of pixel centres then pass where Zefra's pass.
        d = add(self.direction, add(scale(-h / width, self.right), scale(h / height, self.up)))
        return ("camera {\n  perspective\n  location %s\n  direction %s\n  right %s\n  up %s\n}\n"
                % (vec(self.location), vec(d), vec(scale(2 * h, self.right)),
                   vec(scale(2 * h, self.up))))

    def tachyon(self):
        return ("CAMERA\n  ZOOM %s\n  ASPECTRATIO 1.0\n  ANTIALIASING 0\n  RAYDEPTH 4\n"
                "  CENTER %s\n  VIEWDIR %s\n  UPDIR %s\nEND_CAMERA\n"
                % (num(0.5 / self.half_width), plain(self.location), plain(self.direction),
                   plain(self.up)))


class Light:
    def __init__(self, position, color=(1, 1, 1)):
        self.position, self.color = position, color

    def zefra(self):
        return "light_source { %s %s }\n" % (vec(self.position), zcolor(self.color))

    def pov(self):
        return "light_source { %s color rgb %s }\n" % (vec(self.position), vec(self.color))

    def tachyon(self):
        return "LIGHT CENTER %s RAD 0 COLOR %s\n" % (plain(self.position), plain(self.color))


class Tex:
    """A colour with Zefra's coefficients: ambient and diffuse default to 0.2 and 0.6; the
    reflection and the ambient and diffuse terms take the colour's hue, the highlight is white."""

    def __init__(self, color, ambient=None, diffuse=None, specular=0.0, roughness=0.05,
                 reflection=0.0):
        self.color, self.ambient, self.diffuse = color, ambient, diffuse
        self.specular, self.roughness, self.reflection = specular, roughness, reflection

    def zefra(self):
        s = zcolor(self.color)
        if self.ambient is not None:
            s += " ambient %s" % num(self.ambient)
        if self.diffuse is not None:
            s += " diffuse %s" % num(self.diffuse)
        if self.specular:
            s += " specular %s roughness %s" % (num(self.specular), num(self.roughness))
        if self.reflection:
            s += " reflection %s" % num(self.reflection)
        return "texture { %s }" % s

    def coefficients(self):
        a = 0.2 if self.ambient is None else self.ambient
        d = 0.6 if self.diffuse is None else self.diffuse
        return a, d

    def pov(self):
        a, d = self.coefficients()
        f = "ambient %s diffuse %s" % (num(a), num(d))
        if self.specular:
            f += " phong %s phong_size %s" % (num(self.specular), num(1 / self.roughness))
        if self.reflection:
            f += " reflection rgb %s" % vec(scale(self.reflection, self.color))
        return "texture { pigment { rgb %s } finish { %s } }" % (vec(self.color), f)

    def tachyon(self):
        a, d = self.coefficients()
        s = "TEXTURE AMBIENT %s DIFFUSE %s SPECULAR %s OPACITY 1.0" % (
            num(a), num(d), num(self.reflection * weight(self.color)))
        if self.specular:
            s += " PHONG PLASTIC %s PHONG_SIZE %s" % (num(self.specular), num(1 / self.roughness))
        return s + " COLOR %s TEXFUNC 0" % plain(self.color)

    def grey(self):
        return self.color[0] == self.color[1] == self.color[2]


# ---------------------------------------------------------------------------------------------
# Shapes. Each writes itself for Zefra and POV-Ray (the two languages share the transformation
# and the inverse items); spheres, planes and the torus mesh also for Tachyon.


class Shape:
    def __init__(self, tex=None, moves=(), inverse=False):
        self.tex, self.moves, self.inverse = tex, list(moves), inverse

    def items(self, lang):
        out = ["inverse"] if self.inverse else []
        out += ["%s %s" % (kind, vec(v)) for kind, v in self.moves]
        if self.tex is not None:
            out.append(getattr(self.tex, lang)())
        return out

    def parts(self, lang, indent):
        """The items that open the block, and whether they are blocks of their own (which are
        then written one a line)."""
        body = self.zbody() if lang == "zefra" else self.pbody()
        return [body], False

    def write(self, lang, indent=0):
        keyword = self.zkeyword if lang == "zefra" else self.pkeyword
        first, nested = self.parts(lang, indent)
        items = first + self.items(lang)
        if not nested:
            return "%s { %s }" % (keyword, " ".join(items))
        pad = " " * (indent + 2)
        return "%s {\n%s\n%s}" % (keyword, "\n".join(pad + i for i in items), " " * indent)

    def zefra(self, indent=0):
        return self.write("zefra", indent)

    def pov(self, indent=0):
        return self.write("pov", indent)

    zkeyword = pkeyword = None

    def zbody(self):
        raise NotImplementedError

    def pbody(self):
        return self.zbody()


class Sphere(Shape):
    zkeyword = pkeyword = "sphere"

    def __init__(self, center, radius, **kw):
        super().__init__(**kw)
        self.center, self.radius = center, radius

    def zbody(self):
        return "%s, %s" % (vec(self.center), num(self.radius))

    def tachyon(self):
        assert not self.moves and not self.inverse
        return "SPHERE CENTER %s RAD %s\n  %s\n" % (plain(self.center), num(self.radius),
                                                   self.tex.tachyon())


class Plane(Shape):
    zkeyword = pkeyword = "plane"

    def __init__(self, normal, offset, **kw):
        super().__init__(**kw)
        self.normal, self.offset = normal, offset

    def zbody(self):
        return "%s, %s" % (vec(self.normal), num(self.offset))

    def tachyon(self):
        assert not self.moves and not self.inverse
        n = normalize(self.normal)
        return "PLANE CENTER %s NORMAL %s\n  %s\n" % (plain(scale(self.offset, n)), plain(n),
                                                     self.tex.tachyon())


class Box(Shape):
    zkeyword = pkeyword = "box"

    def __init__(self, lo, hi, **kw):
        super().__init__(**kw)
        self.lo, self.hi = lo, hi

    def zbody(self):
        return "%s, %s" % (vec(self.lo), vec(self.hi))


class Cylinder(Shape):
    zkeyword = pkeyword = "cylinder"

    def __init__(self, a, b, radius, **kw):
        super().__init__(**kw)
        self.a, self.b, self.radius = a, b, radius

    def zbody(self):
        return "%s, %s, %s" % (vec(self.a), vec(self.b), num(self.radius))


class Quadric(Shape):
    """a x^2 + b y^2 + c z^2 + d xy + e yz + f xz + g x + h y + i z + j < 0."""
    zkeyword = pkeyword = "quadric"

    def __init__(self, squares, mixed, linear, constant, closed=False, **kw):
        super().__init__(**kw)
        self.squares, self.mixed, self.linear, self.constant = squares, mixed, linear, constant
        self.closed = closed

    def zbody(self):
        return "%s, %s, %s, %s%s" % (vec(self.squares), vec(self.mixed), vec(self.linear),
                                     num(self.constant), " closed" if self.closed else "")

    def pbody(self):
        d, e, f = self.mixed  # POV-Ray orders the mixed terms xy, xz, yz
        return "%s, %s, %s, %s" % (vec(self.squares), vec((d, f, e)), vec(self.linear),
                                   num(self.constant))


class Torus(Shape):
    zkeyword = pkeyword = "torus"

    def __init__(self, major, minor, sturm=False, **kw):
        super().__init__(**kw)
        self.major, self.minor, self.sturm = major, minor, sturm

    def zbody(self):
        return "%s, %s%s" % (num(self.major), num(self.minor), " sturm" if self.sturm else "")


class Poly:
    """A polynomial in x, y, z as {(i, j, k): coefficient}, enough to expand a formula."""

    def __init__(self, terms):
        self.terms = {k: v for k, v in terms.items() if v != 0}

    @staticmethod
    def lift(a):
        return a if isinstance(a, Poly) else Poly({(0, 0, 0): float(a)})

    def __add__(self, o):
        o = Poly.lift(o)
        t = dict(self.terms)
        for k, v in o.terms.items():
            t[k] = t.get(k, 0) + v
        return Poly(t)

    __radd__ = __add__

    def __neg__(self):
        return Poly({k: -v for k, v in self.terms.items()})

    def __sub__(self, o):
        return self + -Poly.lift(o)

    def __rsub__(self, o):
        return Poly.lift(o) - self

    def __mul__(self, o):
        o = Poly.lift(o)
        t = {}
        for k1, v1 in self.terms.items():
            for k2, v2 in o.terms.items():
                k = tuple(a + b for a, b in zip(k1, k2))
                t[k] = t.get(k, 0) + v1 * v2
        return Poly(t)

    __rmul__ = __mul__

    def __pow__(self, n):
        r = Poly({(0, 0, 0): 1.0})
        for _ in range(n):
            r = r * self
        return r

    def degree(self):
        return max(sum(k) for k in self.terms)


class Algebraic(Shape):
    """Zefra's formula between $ signs; POV-Ray gets the expanded polynomial. Zefra's solid is
    where the formula (left side minus right side) is positive, POV-Ray's where its polynomial
    is negative, so POV-Ray gets the formula negated."""
    zkeyword, pkeyword = "algebraic", "polynomial"

    def __init__(self, formula, sturm=False, closed=False, **kw):
        super().__init__(**kw)
        self.formula, self.sturm, self.closed = formula, sturm, closed

    def zbody(self):
        return "$ %s $%s%s" % (self.formula, " sturm" if self.sturm else "",
                               " closed" if self.closed else "")

    def poly(self):
        sides = self.formula.replace("^", "**").split("=")
        x, y, z = (Poly({k: 1.0}) for k in ((1, 0, 0), (0, 1, 0), (0, 0, 1)))
        env = {"x": x, "y": y, "z": z}
        p = Poly.lift(eval(sides[0], env))
        if len(sides) == 2:
            p = p - eval(sides[1], env)
        return -p

    def pbody(self):
        p = self.poly()
        terms = ", ".join("xyz(%d, %d, %d): %s" % (k + (num(v),))
                          for k, v in sorted(p.terms.items(), reverse=True))
        # Like Zefra, solve above degree 4 by Sturm's method.
        sturm = self.sturm or p.degree() > 4
        return "%d, %s%s" % (p.degree(), terms, " sturm" if sturm else "")


class Superq(Shape):
    """|x|^e + |y|^e + |z|^e < 1: POV-Ray's superellipsoid with both exponents 2/e."""
    zkeyword, pkeyword = "superq", "superellipsoid"

    def __init__(self, exponent, **kw):
        super().__init__(**kw)
        self.exponent = exponent

    def zbody(self):
        return vec((self.exponent,) * 3)

    def pbody(self):
        return vec((2 / self.exponent, 2 / self.exponent))


class Prism(Shape):
    """A polygon in the plane z = 0 swept from z = 0 to z = height. POV-Ray's prism sweeps an
    outline of the xz plane along y; turned by -90 degrees about x it lies where Zefra's does."""
    zkeyword, pkeyword = "extrusion", "prism"

    def __init__(self, height, points, **kw):
        super().__init__(**kw)
        self.height, self.points = height, points

    def zbody(self):
        return "%s polygon { %s }" % (num(self.height),
                                      ", ".join(vec((x, y, 0)) for x, y in self.points))

    def pbody(self):
        pts = self.points + self.points[:1]
        return "linear_sweep linear_spline %s, 0, %d, %s rotate <-90, 0, 0>" % (
            num(-self.height), len(pts), ", ".join(vec(p) for p in pts))


class CSG(Shape):
    def __init__(self, kind, members, **kw):
        super().__init__(**kw)
        self.zkeyword = self.pkeyword = kind
        self.members = members

    def parts(self, lang, indent):
        return [m.write(lang, indent + 2) for m in self.members], True


class Object(Shape):
    """An object block: one shape with bounding and clipping solids."""
    zkeyword = pkeyword = "object"

    def __init__(self, shape, bounded_by=(), clipped_by=(), **kw):
        super().__init__(**kw)
        self.shape, self.bounded_by, self.clipped_by = shape, bounded_by, clipped_by

    def parts(self, lang, indent):
        out = [self.shape.write(lang, indent + 2)]
        for word, solids in (("bounded_by", self.bounded_by), ("clipped_by", self.clipped_by)):
            if solids:
                out.append("%s { %s }" % (word, " ".join(b.write(lang) for b in solids)))
        return out, True


class TorusMesh:
    """bench/mesh.py's ring of smooth triangles. Zefra's copy comes from mesh.py itself (nested
    composites with bounding boxes); the peers get a plain mesh of the same triangles."""

    def __init__(self, major=mesh.MAJOR_QUADS, minor=mesh.MINOR_QUADS, faceted=False):
        self.major, self.minor = major, minor
        self.faceted = faceted  # flat triangles: no vertex normals (Tachyon's copy only)

    def pov(self):
        # The vertices are computed by the scene, with mesh.py's formulas, to keep the file small.
        c, s = math.cos(mesh.TILT_X), math.sin(mesh.TILT_X)
        tex = Tex(mesh.TORUS_COLOR, specular=mesh.TORUS_SPECULAR, roughness=mesh.TORUS_ROUGHNESS)
        return """#declare Major = %d;
#declare Minor = %d;
#declare C = %s;
#declare S = %s;
// Vertex (I, J) of the grid and its normal, turned about x like mesh.py's ring.
#macro Normal(I, J)
  #local U = 2 * pi * I / Major;
  #local V = 2 * pi * J / Minor;
  #local N = <cos(V) * cos(U), sin(V), cos(V) * sin(U)>;
  <N.x, C * N.y - S * N.z, S * N.y + C * N.z>
#end
#macro Point(I, J)
  #local U = 2 * pi * I / Major;
  #local V = 2 * pi * J / Minor;
  #local N = <cos(V) * cos(U), sin(V), cos(V) * sin(U)>;
  #local P = %s * <cos(U), 0, sin(U)> + %s * N;
  <P.x, C * P.y - S * P.z, S * P.y + C * P.z>
#end
mesh2 {
  vertex_vectors { Major * Minor
    #for (I, 0, Major - 1) #for (J, 0, Minor - 1) , Point(I, J) #end #end
  }
  normal_vectors { Major * Minor
    #for (I, 0, Major - 1) #for (J, 0, Minor - 1) , Normal(I, J) #end #end
  }
  face_indices { 2 * Major * Minor
    #for (I, 0, Major - 1)
      #for (J, 0, Minor - 1)
        #local A = I * Minor + J;
        #local B = mod(I + 1, Major) * Minor + J;
        #local E = mod(I + 1, Major) * Minor + mod(J + 1, Minor);
        #local D = I * Minor + mod(J + 1, Minor);
        , <A, D, E>, <A, E, B>
      #end
    #end
  }
  %s
}
""" % (self.major, self.minor, num(c), num(s), num(mesh.MAJOR_RADIUS), num(mesh.MINOR_RADIUS),
       tex.pov())

    def tachyon(self):
        tex = Tex(mesh.TORUS_COLOR, specular=mesh.TORUS_SPECULAR, roughness=mesh.TORUS_ROUGHNESS)
        points = [mesh.torus_point(i, j, self.major, self.minor)
                  for i in range(self.major) for j in range(self.minor)]
        if self.faceted:
            return self.tachyon_faceted(tex, points)
        out = ["VERTEXARRAY\n  NUMVERTS %d\n  COORDS\n" % len(points)]
        out += ["%.5f %.5f %.5f\n" % p for p, _ in points]
        out.append("  NORMALS\n")
        out += ["%.5f %.5f %.5f\n" % n for _, n in points]
        out.append("  %s\n  TRIMESH %d\n" % (tex.tachyon(), 2 * self.major * self.minor))
        # Tachyon turns the corner normals round when they point against the side its corners
        # run anticlockwise around; mesh.py's winding agrees with them.
        for first, second in self.triangles():
            out.append("%d %d %d %d %d %d\n" % (first + second))
        out.append("END_VERTEXARRAY\n")
        return "".join(out)

    def triangles(self):
        """The corners' indices of each quad's two triangles, in mesh.py's order and winding."""
        m = self.minor
        for i in range(self.major):
            i1 = (i + 1) % self.major
            for j in range(m):
                j1 = (j + 1) % m
                a, b, c, d = i * m + j, i1 * m + j, i1 * m + j1, i * m + j1
                yield (a, d, c), (a, c, b)

    def tachyon_faceted(self, tex, points):
        # A vertex array needs normals: flat triangles are TRI objects, each naming one texture.
        out = ["TEXDEF torus %s\n" % tex.tachyon()[len("TEXTURE "):]]
        for pair in self.triangles():
            for tri in pair:
                out.append("TRI V0 %.5f %.5f %.5f V1 %.5f %.5f %.5f V2 %.5f %.5f %.5f torus\n"
                           % tuple(x for k in tri for x in points[k][0]))
        return "".join(out)


# ---------------------------------------------------------------------------------------------
# Scenes


class Scene:
    def __init__(self, name, title, width, height, camera, lights, objects,
                 background=(0, 0, 0), slow=False, differences=None):
        self.name, self.title, self.width, self.height = name, title, width, height
        self.camera, self.lights, self.objects = camera, lights, objects
        self.background = background
        self.slow = slow  # bench/run --quick skips it
        self.differences = differences or {}
        self.mesh_options = None  # written by bench/mesh.py with these options
        self.side_by_side_only = False

    def zefra(self):
        out = ["// Benchmark scene %s (%d x %d): %s\n" % (self.name, self.width, self.height,
                                                         self.title)]
        out.append(self.camera.zefra())
        if self.background != (0, 0, 0):
            out.append("options { background %s }\n" % zcolor(self.background))
        out += [l.zefra() for l in self.lights]
        out += [o.zefra() + "\n" for o in self.objects]
        return "".join(out)

    def header(self, renderer, mark, command, matched, differs):
        text = ("Benchmark scene %s for %s, written by bench/scenes.py: the same scene as %s.r "
                "for Zefra. %s" % (self.name, renderer, self.name, self.title))
        paragraphs = [text, "Render with: " + command, "Matched to Zefra: " + matched,
                      "Differs from Zefra's: " + " ".join(differs + self.differences.get(
                          renderer, []))]
        out = []
        for p in paragraphs:
            out += ["%s %s\n" % (mark, line) for line in textwrap.wrap(p, 96 - len(mark))]
        return "".join(out)

    def tinted_mirrors(self):
        """Whether a reflecting texture has a colour that is not grey (Tachyon cannot tint)."""
        return any(isinstance(o, Shape) and o.tex is not None and o.tex.reflection
                   and not o.tex.grey() for o in self.objects)

    def pov(self):
        cmd = ("povray +WT1 -D -A File_Gamma=1.0 +FT +W%d +H%d +I%s.pov +O%s.tga"
               % (self.width, self.height, self.name, self.name))
        matched = ("linear colour (assumed_gamma 1 and File_Gamma=1.0); reflections 3 deep "
                   "(max_trace_level 4) at any weight (adc_bailout 0); Phong highlights "
                   "(phong_size is 1 / roughness); lights without fall-off; the rays through "
                   "pixel corners (the direction is moved by half a pixel up and left).")
        differs = ["Colours brighter than white are clipped channel by channel (Zefra scales "
                   "the colour down to keep its hue), so highlights on saturated colours are "
                   "whiter; colours are rounded to bytes (Zefra truncates)."]
        out = [self.header("POV-Ray", "//", cmd, matched, differs), "#version 3.7;\n",
               "global_settings { assumed_gamma 1.0 max_trace_level 4 adc_bailout 0 }\n",
               self.camera.pov(self.width, self.height),
               "background { color rgb %s }\n" % vec(self.background)]
        out += [l.pov() for l in self.lights]
        out += [o.pov() + "\n" for o in self.objects]
        return "".join(out)

    def has_tachyon(self):
        return all(hasattr(o, "tachyon") for o in self.objects)

    def tachyon(self):
        cmd = ("tachyon %s.dat -numthreads 1 -shade_phong -res %d %d -o %s.tga"
               % (self.name, self.width, self.height, self.name))
        matched = ("the 90 degree field of view (ZOOM 0.5 for Zefra's default); reflections 3 "
                   "deep (RAYDEPTH 4); Phong highlights (-shade_phong, PHONG_SIZE is 1 / "
                   "roughness); lights without fall-off.")
        differs = ["Tachyon's rays pass one pixel to the right of Zefra's (its column i shows "
                   "what Zefra's column i + 1 shows), and its camera cannot be moved by a "
                   "pixel without turning it. Colours brighter than white are clipped channel "
                   "by channel (Zefra scales the colour down to keep its hue)."]
        if self.tinted_mirrors():
            differs.append("Tachyon's reflections are not tinted by the surface colour; they "
                           "get the colour's grey level.")
        out = [self.header("Tachyon", "#", cmd, matched, differs), "BEGIN_SCENE\n",
               "RESOLUTION %d %d\n" % (self.width, self.height),
               self.camera.tachyon(),
               "BACKGROUND %s\n" % plain(self.background)]
        out += [l.tachyon() for l in self.lights]
        out += [o.tachyon() for o in self.objects]
        out.append("END_SCENE\n")
        return "".join(out)


def simple():
    return Scene(
        "simple", "One sphere, one plane, one light.", 800, 800,
        Camera((0, 1, -6), (0, 0.5, 0)),
        [Light((5, 8, -6))],
        [Plane((0, 1, 0), -1, tex=Tex((0.8, 0.8, 0.8))),
         Sphere((0, 0.5, 0), 1.5, tex=Tex((1, 0, 0), specular=0.6, roughness=0.05))])


def spheres():
    objects = [Plane((0, 1, 0), -1, tex=Tex((0.7, 0.7, 0.7)))]
    for i in range(10):
        for j in range(10):
            if (i * 10 + j) % 3 == 0:
                tex = Tex((0.9, 0.9, 0.9), reflection=0.6, specular=0.8, roughness=0.02)
            else:
                tex = Tex((round(0.3 + 0.07 * i, 2), round(0.9 - 0.06 * j, 2), 0.5),
                          specular=0.4, roughness=0.1)
            objects.append(Sphere((-9 + 2 * i, 0, -9 + 2 * j), 0.8, tex=tex))
    return Scene(
        "spheres", "A 10 x 10 grid of spheres over a plane, two lights, every third sphere a "
        "mirror.", 512, 512,
        Camera((0, 9, -14), (0, 0, 0)),
        [Light((-10, 15, -10), (0.8, 0.8, 0.8)), Light((10, 12, -5), (0.5, 0.5, 0.6))],
        objects)


def mesh_scene(name="mesh", major=mesh.MAJOR_QUADS, minor=mesh.MINOR_QUADS, flat=False,
               faceted=False):
    """The torus mesh of bench/mesh.py: Zefra's copy in nested composites bounded by boxes, or
    with flat=True every triangle in one plain composite without bounding boxes; with
    faceted=True flat triangles without vertex normals (Zefra's and Tachyon's copies)."""
    m = mesh
    if flat:
        title = ("A torus of %s %s triangles over a floor, in one plain composite without "
                 "bounding boxes (bench/mesh.py --flat%s); the peers get a plain mesh."
                 % (format(2 * major * minor, ","), "flat" if faceted else "smooth",
                    " --faceted" if faceted else ""))
    else:
        title = ("A torus of %s smooth triangles over a floor; Zefra's copy is organised by "
                 "bench/mesh.py in nested composites bounded by boxes, the peers get a plain "
                 "mesh." % format(2 * major * minor, ","))
    scene = Scene(
        name, title, 512, 512,
        Camera(m.CAMERA_LOCATION, m.CAMERA_LOOK_AT),
        [Light(p, c) for p, c in m.LIGHTS],
        [Plane((0, 1, 0), m.FLOOR_HEIGHT, tex=Tex(m.FLOOR_COLOR)),
         TorusMesh(major, minor, faceted)],
        background=m.BACKGROUND, slow=True,
        differences={
            "POV-Ray": ["The triangles are one plain mesh2 that POV-Ray bounds itself; the scene "
                        "computes the vertices with mesh.py's formulas in full precision (Zefra's "
                        "file has 5 decimals)."],
            "Tachyon": ["The triangles are one plain mesh (%s) that Tachyon bounds itself."
                        % ("TRI objects naming one TEXDEF" if faceted else "VERTEXARRAY")]})
    scene.mesh_options = ["--major", str(major), "--minor", str(minor)] + (
        ["--flat"] if flat else []) + (["--faceted"] if faceted else [])
    # Zefra's defaults test every triangle with every ray: the flat mesh is rendered only with
    # -b, beside the peers in interleaved rounds (bench/run's side-by-side rows).
    scene.side_by_side_only = flat
    return scene


def flat_mesh_scene():
    return mesh_scene("flat_mesh", flat=True)


# The growth series: the flat mesh (smooth triangles, a normal of its own at every grid vertex)
# at about 65 k, 262 k and 1 M triangles, and the same 1 M torus of flat triangles without
# vertex normals: name, quads around the ring and around the tube, flat triangles.
GROWTH = [("flat_mesh_65k", 256, 128, False), ("flat_mesh_262k", 512, 256, False),
          ("flat_mesh_1m", 1024, 512, False), ("faceted_mesh_1m", 1024, 512, True)]


def die(angle, position, color):
    """A die: a cube rounded by a sphere, with its pips drilled out by inverse spheres."""
    pips = [(0, 0, -1.08),
            (1.08, 0.5, 0.5), (1.08, 0.5, 0), (1.08, 0.5, -0.5),
            (1.08, -0.5, 0.5), (1.08, -0.5, 0), (1.08, -0.5, -0.5),
            (-0.45, 1.08, -0.45), (0.45, 1.08, 0.45)]
    body = CSG("intersection",
               [Box((-1, -1, -1), (1, 1, 1)), Sphere((0, 0, 0), 1.42)]
               + [Sphere(p, 0.22, inverse=True) for p in pips],
               tex=Tex(color, specular=0.6, roughness=0.05))
    return Object(body, bounded_by=[Box((-1, -1, -1), (1, 1, 1))],
                  moves=[("rotate", (0, angle, 0)), ("translate", position)])


def csg():
    objects = [Plane((0, 1, 0), -1, tex=Tex((0.8, 0.75, 0.65)))]
    colors = [(0.95, 0.95, 0.9), (0.85, 0.2, 0.15), (0.2, 0.4, 0.85)]
    for k in range(3):
        objects.append(die(20 + 25 * k, (-3 + 3 * k, 0, 2), colors[k]))
    # A lens: two overlapping spheres intersected; a snowman: three spheres united; a hollow
    # cube: a box with a sphere taken out and holes through its faces.
    objects.append(Object(
        CSG("intersection", [Sphere((0, 0, -1.6), 2), Sphere((0, 0, 1.6), 2)],
            tex=Tex((0.9, 0.9, 0.95), specular=0.8, roughness=0.02, reflection=0.3)),
        bounded_by=[Sphere((0, 0, 0), 1.25)],
        moves=[("rotate", (0, -25, 0)), ("translate", (-3, 0.25, -1.5))]))
    objects.append(Object(
        CSG("union", [Sphere((0, -0.3, 0), 0.7), Sphere((0, 0.6, 0), 0.5),
                      Sphere((0, 1.3, 0), 0.35)],
            tex=Tex((0.9, 0.9, 0.85), specular=0.4, roughness=0.1)),
        bounded_by=[Box((-0.71, -1.01, -0.71), (0.71, 1.66, 0.71))],
        moves=[("translate", (0, 0, -1.5))]))
    holes = [Cylinder((0, 0, -2), (0, 0, 2), 0.45, inverse=True),
             Cylinder((-2, 0, 0), (2, 0, 0), 0.45, inverse=True),
             Cylinder((0, -2, 0), (0, 2, 0), 0.45, inverse=True)]
    objects.append(Object(
        CSG("intersection", [Box((-0.9, -0.9, -0.9), (0.9, 0.9, 0.9)),
                             Sphere((0, 0, 0), 1.15, inverse=True)] + holes,
            tex=Tex((0.3, 0.7, 0.35), specular=0.5, roughness=0.05)),
        bounded_by=[Box((-0.9, -0.9, -0.9), (0.9, 0.9, 0.9))],
        moves=[("rotate", (0, 30, 0)), ("translate", (3, -0.1, -1.5))]))
    return Scene(
        "csg", "Dice (a cube rounded by a sphere, pips subtracted), a lens, a snowman and a "
        "hollow cube: CSG intersections and unions, each in a bounding solid.", 512, 512,
        Camera((0, 4.5, -8), (0, 0, 0.5), fov=70),
        [Light((-6, 10, -8)), Light((8, 6, -3), (0.4, 0.4, 0.4))], objects,
        background=(0.35, 0.45, 0.6))


def quadrics():
    objects = [Plane((0, 1, 0), -1, tex=Tex((0.5, 0.55, 0.5)))]

    def capped(q, top, bottom, tex, bound, moves):
        return Object(CSG("intersection", [q, Plane((0, 1, 0), top), Plane((0, -1, 0), -bottom)],
                          tex=tex),
                      bounded_by=[bound], moves=moves)

    shiny = dict(specular=0.6, roughness=0.03)
    # Back row: a cylinder, a cone on its base, a hyperboloid of one sheet.
    objects.append(capped(Quadric((1, 0, 1), (0, 0, 0), (0, 0, 0), -0.36), 1.5, -1,
                          Tex((0.85, 0.2, 0.15), **shiny),
                          Box((-0.61, -1.01, -0.61), (0.61, 1.51, 0.61)),
                          [("translate", (-2.6, 0, 2))]))
    objects.append(capped(Quadric((1, -0.09, 1), (0, 0, 0), (0, 0, 0), 0), 0, -2.5,
                          Tex((0.2, 0.45, 0.9), **shiny),
                          Box((-0.76, -2.51, -0.76), (0.76, 0.01, 0.76)),
                          [("translate", (0, 1.5, 2))]))
    objects.append(capped(Quadric((1, -0.5, 1), (0, 0, 0), (0, 0, 0), -0.2), 1.2, -1,
                          Tex((0.9, 0.8, 0.2), **shiny),
                          Box((-1.01, -1.01, -1.01), (1.01, 1.21, 1.01)),
                          [("translate", (2.6, 0, 2))]))
    # Front row: an ellipsoid, an open paraboloid clipped by a box, a cylinder lying on its side.
    objects.append(Object(
        Quadric((1, 4, 2), (0, 0, 0), (0, 0, 0), -1, closed=True,
                tex=Tex((0.7, 0.3, 0.8), reflection=0.2, **shiny)),
        bounded_by=[Box((-1.01, -0.51, -0.71), (1.01, 0.51, 0.71))],
        moves=[("rotate", (0, 30, 0)), ("translate", (-2.4, -0.45, -1))]))
    objects.append(Object(
        Quadric((1, 0, 1), (0, 0, 0), (0, -1, 0), 0, tex=Tex((0.9, 0.55, 0.2))),
        clipped_by=[Box((-0.8, -0.1, -0.8), (0.8, 0.64, 0.8))],
        bounded_by=[Box((-0.81, -0.11, -0.81), (0.81, 0.65, 0.81))],
        moves=[("translate", (0, -0.9, -1))]))
    objects.append(Object(
        CSG("intersection", [Quadric((1, 0, 1), (0, 0, 0), (0, 0, 0), -0.25),
                             Plane((0, 1, 0), 1), Plane((0, -1, 0), 1)],
            tex=Tex((0.3, 0.75, 0.7), **shiny)),
        bounded_by=[Box((-0.51, -1.01, -0.51), (0.51, 1.01, 0.51))],
        moves=[("rotate", (90, 0, 0)), ("rotate", (0, -40, 0)), ("translate", (2.4, -0.5, -1))]))
    return Scene(
        "quadrics", "Quadrics: a cylinder, a cone and a hyperboloid capped by planes, an "
        "ellipsoid, a paraboloid clipped by a box and a lying cylinder, each in a bounding box.",
        512, 512,
        Camera((0, 3.5, -7), (0, 0.2, 0.5), fov=70),
        [Light((-6, 9, -7)), Light((7, 5, -5), (0.3, 0.3, 0.35))], objects,
        background=(0.55, 0.6, 0.7),
        differences={"POV-Ray": ["The ellipsoid's \"closed\" (Zefra's inside test by counting "
                                 "crossings) has no counterpart; the picture is the same."]})


def tori():
    gold = Tex((1, 0.75, 0.3), ambient=0.15, diffuse=0.7, specular=0.8, roughness=0.03,
               reflection=0.25)
    objects = [
        Plane((0, 1, 0), 0, tex=Tex((0.8, 0.8, 0.85), ambient=0.1, reflection=0.3)),
        # A chain of three rings, the middle one lying flat; the last is solved by Sturm's method.
        Torus(1.2, 0.3, tex=gold, moves=[("rotate", (90, 0, 0)), ("translate", (-1.5, 1.8, 2))]),
        Torus(1.2, 0.3, tex=Tex((0.85, 0.2, 0.15), specular=0.7, roughness=0.05),
              moves=[("translate", (0, 1.8, 2))]),
        Torus(1.2, 0.3, sturm=True, tex=gold,
              moves=[("rotate", (90, 0, 0)), ("translate", (1.5, 1.8, 2))]),
        # A heart (a sextic, always solved by Sturm's method) and a rounded cube (a quartic in
        # closed form), each in a bounding sphere.
        Object(Algebraic("x^2*z^3 + 0.1125*y^2*z^3 = (x^2 + 2.25*y^2 + z^2 - 1)^3", closed=True,
                         tex=Tex((0.9, 0.08, 0.15), diffuse=0.7, specular=0.6, roughness=0.04),
                         moves=[("rotate", (-90, 0, 0))]),
               bounded_by=[Sphere((0, 0, 0), 1.6)],
               moves=[("rotate", (0, 20, 0)), ("translate", (-2.2, 1.4, -1.5))]),
        Object(Algebraic("1 = x^4 + y^4 + z^4",
                         tex=Tex((0.3, 0.75, 0.45), diffuse=0.7, specular=0.6, roughness=0.05)),
               bounded_by=[Sphere((0, 0, 0), 1.4)],
               moves=[("rotate", (20, 30, 0)), ("scale", (0.9, 0.9, 0.9)),
                      ("translate", (2.2, 1.1, -1.5))]),
    ]
    return Scene(
        "tori", "Tori (three linked rings, one solved by Sturm's method) and algebraic surfaces "
        "(a sextic heart, a quartic rounded cube) on a mirror floor.", 512, 512,
        Camera((0, 4, -8), (0, 1.2, 0), fov=70),
        [Light((-5, 10, -8), (0.9, 0.9, 0.9)), Light((6, 6, -4), (0.4, 0.4, 0.5))], objects,
        background=(0.25, 0.3, 0.5),
        differences={"POV-Ray": ["The algebraic surfaces are given as expanded polynomials "
                                 "(Zefra works from the formula as written); the heart's "
                                 "\"closed\" has no counterpart."]})


def gear_outline(teeth=12, inner=1.0, outer=1.25):
    pts = []
    for k in range(teeth):
        a = 2 * math.pi * k / teeth
        step = 2 * math.pi / teeth
        for r, da in ((inner, 0), (outer, 0.2 * step), (outer, 0.5 * step), (inner, 0.7 * step)):
            pts.append((round(r * math.cos(a + da), 5), round(r * math.sin(a + da), 5)))
    return pts


def superq():
    enamel = Tex((0.9, 0.5, 0.2), ambient=0.15, diffuse=0.7, specular=0.6, roughness=0.04)
    objects = [Plane((0, 1, 0), -1, tex=Tex((0.75, 0.75, 0.7), ambient=0.15, reflection=0.2))]
    # Front row: exponents 0.5 (a star), 1 (an octahedron), 2 (a sphere), 4 and 10 (rounded cubes).
    for k, e in enumerate((0.5, 1, 2, 4, 10)):
        turn = (20, 30, 0) if e == 0.5 else (0, 30, 0)
        objects.append(Superq(e, tex=enamel, moves=[
            ("scale", (0.8, 0.8, 0.8)), ("rotate", turn), ("translate", (-4 + 2 * k, -0.2, -1.5))]))
    # Back row: the letter Z and a gear with a bore, swept polygons; a rod, a swept circle.
    letter = [(0, 0), (3, 0), (3, 0.7), (1.2, 0.7), (3, 3.3), (3, 4), (0, 4), (0, 3.3),
              (1.8, 3.3), (0, 0.7)]
    objects.append(Prism(0.6, letter, tex=Tex((0.85, 0.15, 0.1), ambient=0.15, diffuse=0.7,
                                              specular=0.6, roughness=0.04),
                         moves=[("scale", (0.6, 0.6, 1)), ("rotate", (0, -20, 0)),
                                ("translate", (-4, -1, 2))]))
    objects.append(CSG(
        "intersection",
        [Prism(0.4, gear_outline(), moves=[("rotate", (-90, 0, 0))]),
         Cylinder((0, -1, 0), (0, 1, 0), 0.35, inverse=True)],
        tex=Tex((0.75, 0.75, 0.8), ambient=0.15, specular=0.9, roughness=0.02, reflection=0.25),
        moves=[("scale", (1.4, 1.4, 1.4)), ("rotate", (0, 10, 0)), ("translate", (0, -1, 2.5))]))
    objects.append(Cylinder((2.2, -0.55, 1.5), (4.2, -0.55, 3.5), 0.45,
                            tex=Tex((0.2, 0.55, 0.3), ambient=0.15, diffuse=0.7, specular=0.5,
                                    roughness=0.05)))
    return Scene(
        "superq", "Superquadrics from a star to a rounded cube, and extrusions: a swept letter, "
        "a swept gear with a bore, a rod.", 512, 512,
        Camera((0, 5.5, -8.5), (0, -0.2, 0.5), fov=70),
        [Light((-6, 10, -8), (0.9, 0.9, 0.9)), Light((8, 6, -6), (0.35, 0.35, 0.4))], objects,
        background=(0.2, 0.25, 0.4))


SCENES = [simple, spheres, mesh_scene, flat_mesh_scene, csg, quadrics, tori, superq]


def main():
    parser = argparse.ArgumentParser(description="Write the benchmark scenes.")
    parser.add_argument("output", nargs="?", help="folder for every scene (Zefra's and peers')")
    parser.add_argument("--peers", metavar="DIR", help="also write the peer scenes alone here")
    parser.add_argument("--growth", action="store_true",
                        help="write only the growth series (Zefra's and Tachyon's copies, "
                             "growth.txt) into OUTPUT")
    args = parser.parse_args()
    if args.output is None and args.peers is None:
        parser.error("give an output folder or --peers DIR")
    if args.growth:
        if args.output is None:
            parser.error("--growth needs OUTPUT")
        scenes = [mesh_scene(name, major, minor, flat=True, faceted=faceted)
                  for name, major, minor, faceted in GROWTH]
    else:
        scenes = [make() for make in SCENES]

    def write(folder, name, text):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    for folder, with_zefra in ((args.output, True), (args.peers, False)):
        if folder is None:
            continue
        os.makedirs(folder, exist_ok=True)
        for s in scenes:
            if with_zefra:
                if s.mesh_options is not None:
                    subprocess.run([sys.executable, os.path.join(HERE, "mesh.py"),
                                    os.path.join(folder, s.name + ".r")] + s.mesh_options,
                                   check=True)
                else:
                    write(folder, s.name + ".r", s.zefra())
            if not args.growth:
                write(folder, s.name + ".pov", s.pov())
            if s.has_tachyon():
                write(folder, s.name + ".dat", s.tachyon())
        if with_zefra:
            write(folder, "growth.txt" if args.growth else "scenes.txt", "".join(
                "%s %d %d%s%s\n" % (s.name, s.width, s.height, " slow" if s.slow else "",
                                    " side-by-side" if s.side_by_side_only else "")
                for s in scenes))


if __name__ == "__main__":
    main()
