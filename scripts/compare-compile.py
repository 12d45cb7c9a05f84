#!/usr/bin/env python3
"""Compares the CPU cost of a compile option, side by side.

scripts/compare-compile.py <build-dir> "<option(s)>" <file-suffix>...

For each source whose path ends with a given suffix (e.g.
"kov_core.dir/Unity/unity_1_cxx.cxx"), runs its command from the build
folder's compile_commands.json twice at the same moment, as it is and with
the option(s) added before its output, so that both pay the same load, and
prints the user + sys CPU seconds of each and their ratio. The objects go to
the temporary folder. Turn the compiler cache off (CCACHE_DISABLE=1 is set).
CORES=<a>,<b> pins the compile as built to core a and the other to core b,
the two swapped at each next source, so that neither side keeps the faster
core.
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def cpu_seconds(stderr):
    user, system = stderr.strip().splitlines()[-1].split()[:2]
    return float(user) + float(system)


def main():
    build_dir, option, suffixes = sys.argv[1], shlex.split(sys.argv[2]), sys.argv[3:]
    commands = json.load(open(os.path.join(build_dir, "compile_commands.json")))
    env = dict(os.environ, CCACHE_DISABLE="1")
    timer = ["/usr/bin/time", "-f", "%U %S"]
    cores = os.environ.get("CORES", "").split(",") if os.environ.get("CORES") else None
    totals = [0.0, 0.0]
    with tempfile.TemporaryDirectory() as scratch:
        for index, suffix in enumerate(suffixes):
            found = [c for c in commands if c["file"].endswith(suffix)]
            if not found:
                print(f"{suffix}: no such source in compile_commands.json")
                continue
            c = found[0]
            args = c.get("arguments") or shlex.split(c["command"])
            at = args.index("-o")
            base = args[:at] + ["-o", os.path.join(scratch, "a.o")] + args[at + 2:]
            variant = args[:at] + option + ["-o", os.path.join(scratch, "b.o")] + args[at + 2:]
            pins = [[], []]
            if cores:
                pins = [["taskset", "-c", core] for core in cores[index % 2:] + cores[:index % 2]]
            runs = [subprocess.Popen(pin + timer + cmd, cwd=c["directory"], env=env,
                                     stderr=subprocess.PIPE, text=True)
                    for pin, cmd in zip(pins, (base, variant))]
            errors = [r.communicate()[1] for r in runs]
            if any(r.returncode for r in runs):
                print(f"{suffix}: a compile failed\n{errors[0][-2000:]}\n{errors[1][-2000:]}")
                continue
            a, b = cpu_seconds(errors[0]), cpu_seconds(errors[1])
            totals[0] += a
            totals[1] += b
            print(f"{suffix}: {a:.1f} as built, {b:.1f} with {sys.argv[2]} ({b / a:.2f})", flush=True)
    if totals[0]:
        print(f"total: {totals[0]:.1f} against {totals[1]:.1f} ({totals[1] / totals[0]:.2f})")


if __name__ == "__main__":
    main()
