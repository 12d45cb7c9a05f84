#!/usr/bin/env python3
"""Compares a target's unity batches with one batch of all its files.

scripts/compare-batches.py <build-dir> <target>.dir[,<target>.dir...]...

For each group (one or more targets' folder names, e.g. kov_core.dir),
compiles every unity batch of the build folder's compile_commands.json as it
is, and all of the group's batches joined into one file, all at the same
moment, so that each pays the same load, and prints each compile's user +
sys CPU seconds, peak memory and wall time, and the ratio. EXTRA="<options>"
adds options to the joined compile only (-fsyntax-only finds the names two
files define alike); SKIPSEP=1 leaves the batches out. The objects go to a
temporary folder; the compiler cache is off.
"""
import json, os, shlex, subprocess, sys, tempfile, time, glob
build = os.path.abspath(sys.argv[1])
extra = os.environ.get("EXTRA", "")
cmds = json.load(open(os.path.join(build, "compile_commands.json")))
env = dict(os.environ, CCACHE_DISABLE="1")
def parse(err):
    u, s, m, e = err.strip().splitlines()[-1].split()
    return float(u) + float(s), int(m) // 1024, float(e)
scratch = tempfile.mkdtemp()
jobs = []
for gi, group in enumerate(sys.argv[2:]):
    batches = []
    for tdir in group.split(","):
        batches += sorted([c for c in cmds if f"/{tdir}/Unity/unity_" in c["file"]], key=lambda c: c["file"])
    merged_src = os.path.join(scratch, f"joined_{gi}.cxx")
    with open(merged_src, "w") as f:
        for b in batches:
            f.write(open(b["file"]).read())
    for i, b in enumerate(([] if os.environ.get("SKIPSEP") else batches) + [dict(batches[0], file=merged_src, merged=True)]):
        args = shlex.split(b["command"])
        at = args.index("-o")
        args[at + 1] = os.path.join(scratch, f"{gi}_{i}.o")
        args[args.index("-c") + 1] = b["file"]
        if b.get("merged"):
            args[at:at] = shlex.split(extra)
        p = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M %e"] + args, cwd=b["directory"], env=env,
                             stderr=subprocess.PIPE, text=True)
        jobs.append((group, "merged" if b.get("merged") else os.path.basename(b["file"]), p))
res = {}
for group, name, p in jobs:
    err = p.communicate()[1]
    if p.returncode:
        fn = os.path.join(scratch, group + "." + name + ".err"); open(fn, "w").write(err)
        print(group, name, "FAILED", fn); continue
    res.setdefault(group, []).append((name,) + parse(err))
for group, rows in res.items():
    sep = [r for r in rows if r[0] != "merged"]
    mer = [r for r in rows if r[0] == "merged"]
    for r in rows: print(f"  {group} {r[0]}: {r[1]:.1f} CPU s, {r[2]} MB, {r[3]:.0f} s wall")
    if mer and sep:
        a = sum(r[1] for r in sep); b = mer[0][1]
        print(f"{group}: {len(sep)} batches {a:.1f} -> merged {b:.1f} ({b/a:.2f}); longest batch {max(r[1] for r in sep):.1f}; peak {max(r[2] for r in sep)} -> {mer[0][2]} MB")
