"""Quality per ray of adaptive anti-aliasing (bench/run --quality).

At 320 x 240, on the CSG die scene, the spheres scene and a checker floor receding to the
horizon: the mean error of -I1, -I4, -I16, -A0.3 and -A0.1 against a 256-sample reference
(-I256), with the rays each spent; on the checker floor also uniform sampling with as many
rays as -A0.1 (-I<n>, n the smallest whole number of samples that spends at least as many).
The error is the mean absolute difference of the channels, in levels of 0 ... 255. Every row is
traced with -b on one thread (the same picture as without -b; one thread so that the rays are
those of the one-thread loop), the reference with -b -j0.

Beside POV-Ray (when installed) on the spheres scene: its adaptive method at the same threshold
(+AM2 +A0.1 +R3) against its own reference (+AM1 +A0.0 +R8, 64 rays a pixel), and the time of
a whole picture for each, Zefra -A0.1 and POV-Ray +WT1, in interleaved rounds (median and
spread).
"""

import math
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scenes  # noqa: E402

WIDTH, HEIGHT = 320, 240
ROWS = ["-I1", "-I4", "-I16", "-A0.3", "-A0.1"]


def checker_tga(path):
    """A 2 x 2 black and white checker, a Targa the floor's image map repeats."""
    header = bytes([0, 0, 2] + [0] * 9 + [2, 0, 2, 0, 24, 32])
    white, black = bytes([230, 230, 230]), bytes([25, 25, 25])
    with open(path, "wb") as f:
        f.write(header + white + black + black + white)


CHECKER = """// A checker floor receding to the horizon under a plain sky: fine detail everywhere.
camera { location <0, 1.5, -6> look_at <0, 0.8, 10> }
options { background color red 0.45 green 0.6 blue 0.85 }
light_source { <-10, 20, -10> color red 1 green 1 blue 1 }
plane { y, 0
    texture { color red 1 ambient 0.3 diffuse 0.7 image_map { tga "checker.tga" }
              rotate <90, 0, 0> scale <2, 2, 2> }
}
"""


def write_scenes(work):
    for make in (scenes.csg, scenes.spheres):
        s = make()
        s.width, s.height = WIDTH, HEIGHT
        with open(os.path.join(work, "q_%s.r" % s.name), "w") as f:
            f.write(s.zefra())
        with open(os.path.join(work, "q_%s.pov" % s.name), "w") as f:
            f.write(s.pov())
    checker_tga(os.path.join(work, "checker.tga"))
    with open(os.path.join(work, "q_checker.r"), "w") as f:
        f.write(CHECKER)
    return ["q_csg", "q_spheres", "q_checker"]


def run(cmd, work):
    start = time.perf_counter()
    done = subprocess.run(cmd, cwd=work, capture_output=True, text=True, errors="replace")
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stdout[-2000:]))
    return wall, done.stdout + done.stderr


def zefra(exe, name, options, picture, work):
    wall, text = run([exe, "-x", "-s", "-w%d" % WIDTH, "-h%d" % HEIGHT, "-i%s.r" % name,
                      "-o" + picture] + options, work)
    stats = {"wall": wall}
    for key, pattern in (("rays", "Rays: "), ("eye", "Total eye rays traced: ")):
        line = next(l for l in text.splitlines() if l.startswith(pattern))
        stats[key] = int(line[len(pattern):].split()[0])
    refined = [l for l in text.splitlines() if l.startswith("Pixels refined: ")]
    stats["refined"] = refined[0][len("Pixels refined: "):] if refined else ""
    return stats


def error(picture, reference, read_tga):
    w, h, a = read_tga(picture)
    wr, hr, b = read_tga(reference)
    if (w, h) != (wr, hr):
        raise ValueError("sizes differ: %s %s" % (picture, reference))
    total = sum(sum(abs(x - y) for x, y in zip(ra, rb)) for ra, rb in zip(a, b))
    return total / (3.0 * w * h)


def median_spread(values):
    v = sorted(values)
    mid = v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2
    return "%.3f (%.3f … %.3f)" % (mid, v[0], v[-1]), mid


def quality(exe, work, read_tga, rounds):
    names = write_scenes(work)
    print("Quality per ray at %d × %d: mean error (levels of 0 … 255) against -I256, rays "
          "(all rays; eye rays), one thread with -b. The machine is shared with other "
          "builds; the times are whole runs.\n" % (WIDTH, HEIGHT))
    print("| scene | options | mean error | rays | eye rays | rays ÷ -I16's | refined "
          "(pixels, more samples) | wall s |")
    print("|---|---|--:|--:|--:|--:|---|--:|")
    verdicts = []
    for name in names:
        reference = "%s.ref.tga" % name
        zefra(exe, name, ["-I256", "-b", "-j0"], reference, work)
        results = {}
        rows = list(ROWS)
        for options in rows:
            picture = "%s%s.tga" % (name, options)
            s = zefra(exe, name, [options, "-b"], picture, work)
            s["error"] = error(os.path.join(work, picture), os.path.join(work, reference),
                               read_tga)
            results[options] = s
        if name == "q_checker":
            n = math.ceil(results["-A0.1"]["rays"] / results["-I1"]["rays"])
            options = "-I%d" % n
            if options not in results:
                picture = "%s%s.tga" % (name, options)
                s = zefra(exe, name, [options, "-b"], picture, work)
                s["error"] = error(os.path.join(work, picture),
                                   os.path.join(work, reference), read_tga)
                results[options] = s
                rows.append(options)
            same = options
        base = results["-I16"]["rays"]
        for options in rows:
            s = results[options]
            print("| %s | %s | %.3f | %d | %d | %.3f | %s | %.2f |" % (
                name[2:], options, s["error"], s["rays"], s["eye"], s["rays"] / base,
                s["refined"], s["wall"]))
        a = results["-A0.1"]
        if name == "q_checker":
            u = results[same]
            verdicts.append("%s: -A0.1 error %.3f with %d rays, %s (%d rays) %.3f: %s" % (
                name[2:], a["error"], a["rays"], same, u["rays"], u["error"],
                "met" if a["error"] < u["error"] else "not met"))
        else:
            i16 = results["-I16"]
            met = a["error"] <= i16["error"] and 4 * a["rays"] <= i16["rays"]
            verdicts.append("%s: -A0.1 error %.3f against -I16's %.3f, rays %.3f of -I16's: %s"
                            % (name[2:], a["error"], i16["error"], a["rays"] / i16["rays"],
                               "met" if met else "not met"))
    print()
    for v in verdicts:
        print("- " + v)
    print()
    if shutil.which("povray"):
        beside_povray(exe, work, read_tga, rounds)
    else:
        print("POV-Ray is not installed: no comparison with its adaptive method.")


def beside_povray(exe, work, read_tga, rounds):
    def pov(options, picture):
        return ["povray", "+WT1", "-D", "File_Gamma=1.0", "+FT", "+W%d" % WIDTH,
                "+H%d" % HEIGHT, "+Iq_spheres.pov", "+O" + picture] + options

    run(pov(["+AM1", "+A0.0", "+R8"], "q_spheres.povref.tga"), work)
    adaptive = pov(["+AM2", "+A0.1", "+R3"], "q_spheres.pov-a.tga")
    ours = [exe, "-x", "-s", "-w%d" % WIDTH, "-h%d" % HEIGHT, "-iq_spheres.r",
            "-oq_spheres-A.tga", "-A0.1"]
    bounded = ours + ["-b"]
    times = {"zefra": [], "zefra -b": [], "povray": []}
    pov_text = ""
    for _ in range(rounds):
        wall, _text = run(ours, work)
        times["zefra"].append(wall)
        wall, _text = run(bounded, work)
        times["zefra -b"].append(wall)
        wall, pov_text = run(adaptive, work)
        times["povray"].append(wall)
    pov_error = error(os.path.join(work, "q_spheres.pov-a.tga"),
                      os.path.join(work, "q_spheres.povref.tga"), read_tga)
    zefra_error = error(os.path.join(work, "q_spheres-A.tga"),
                        os.path.join(work, "q_spheres.ref.tga"), read_tga)
    rays = [l.strip() for l in pov_text.splitlines() if l.strip().startswith("Rays:")]
    z_time, _ = median_spread(times["zefra"])
    b_time, _ = median_spread(times["zefra -b"])
    p_time, _ = median_spread(times["povray"])
    r_text, r_mid = median_spread([z / p for z, p in zip(times["zefra"], times["povray"])])
    rb_text, _ = median_spread([z / p for z, p in zip(times["zefra -b"], times["povray"])])
    print("Beside POV-Ray's adaptive method on the spheres scene, one thread each, %d "
          "interleaved rounds, whole runs in seconds, median (lowest … highest):\n" % rounds)
    print("| renderer | options | mean error against its own reference | wall s |")
    print("|---|---|--:|--:|")
    print("| Zefra | -A0.1 | %.3f (against -I256) | %s |" % (zefra_error, z_time))
    print("| Zefra | -A0.1 -b | (the same picture) | %s |" % b_time)
    print("| POV-Ray | +AM2 +A0.1 +R3 | %.3f (against +AM1 +A0.0 +R8) | %s |"
          % (pov_error, p_time))
    print("\nZefra's time ÷ POV-Ray's, per round: %s without -b, %s with -b; target (at most "
          "1, Zefra's defaults): %s. POV-Ray's %s.\n"
          % (r_text, rb_text, "met" if r_mid <= 1 else "not met",
             rays[0] if rays else "rays unknown"))
