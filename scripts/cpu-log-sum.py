#!/usr/bin/env python3
"""Sums the log of a measured test run (KOV_CPU_LOG=<file> ./test.sh; each
line "<user s> <sys s> <max KB> <wall s> <what>", scripts/cpu-log.sh): CPU
seconds (user + sys) by library and test program for the compiles, by
program for the links, and by test program for the tests (every shard and
repetition together), and the run's total.

    scripts/cpu-log-sum.py build/cpu.log

CPU time does not depend much on what else the machine runs, so it measures
a change on a shared machine; divided by the cores, it is about what the
phase takes on an idle machine that keeps them busy (the build's last links
and the longest test program run alone at the ends, which it does not show).
"""
import collections
import re
import sys


def kind_and_name(what):
    """('compile'|'link'|'test', the library or program it belongs to)."""
    if what.startswith("test "):
        words = what.split()
        if words[1] == "fuzz_replay":
            return "test", "fuzz_replay (seeds)"
        # A script's test (Python's, Node's) is named by its script.
        scripts = [w for w in words[2:] if w.endswith((".py", ".js"))]
        if re.match(r"^(python3?(\.[0-9]+)?|node|nodejs)$", words[1]) and scripts:
            return "test", scripts[0].rsplit("/", 1)[-1]
        return "test", words[1]
    if what.endswith((".o", ".gch")):
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", what)
        return "compile", m.group(1) if m else what
    name = what.rsplit("/", 1)[-1]
    return "link", name


def main(path):
    cpu = collections.defaultdict(float)
    wall = collections.defaultdict(float)
    count = collections.Counter()
    with open(path) as log:
        for line in log:
            parts = line.split(maxsplit=4)
            # /usr/bin/time writes "Command exited with non-zero status N" first
            # for a failed command; its numbers follow on the next line.
            if len(parts) < 5 or not re.match(r"^[0-9.]+$", parts[0]):
                continue
            user, system, _, seconds, what = parts
            key = kind_and_name(what.strip())
            cpu[key] += float(user) + float(system)
            wall[key] += float(seconds)
            count[key] += 1
    total = sum(cpu.values())
    for kind in ("compile", "link", "test"):
        keys = sorted((k for k in cpu if k[0] == kind), key=lambda k: -cpu[k])
        part = sum(cpu[k] for k in keys)
        print(f"{kind}: {part:,.0f} CPU s ({part / total:.0%}), {part / 2 / 60:.1f} min on two cores")
        for k in keys:
            extra = f", wall {wall[k]:,.0f} s" if kind == "test" else ""
            print(f"  {cpu[k]:9,.1f}  {k[1]} ({count[k]}{extra})")
    print(f"total: {total:,.0f} CPU s, {total / 2 / 60:.1f} min on two cores, {total / 8 / 60:.1f} on eight")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
