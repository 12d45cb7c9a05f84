#!/usr/bin/env python3
"""Where a measured ./test.sh run's cores stood idle.

    scripts/run-timeline.py <test.sh output> <build-dir> [--cpu-log <file>]
        [--listing <json>] [--start <epoch s>] [--end <epoch s>] [--jobs <n>]
        [--tail <n>] [--replay <json> [--replay-jobs <n>]...]

Reads the run's output (CTest's "Start" and "Test #" lines, in the order
they happened), the build folder's .ninja_log (each step's start and end)
and, with --cpu-log, the KOV_CPU_LOG file (each test's CPU seconds), and
prints the run phase by phase:
  - before the build: install-deps.sh and the configure step (from --start
    to Ninja's first step; Ninja's start is the log's time stamp less its
    last step's end);
  - the build: its span on --jobs cores, the core seconds no step ran on,
    and when they fell (the last --tail steps, and how long fewer steps
    than jobs ran at the end);
  - the gap between the build's end and CTest's first test;
  - the tests: each test's start and end rebuilt from CTest's output
    (CTest starts a test when another ends, so each "Start" line follows
    the end of the test reported before it), its wall and CPU seconds,
    the core seconds idle as the running tests' CPU rates (CPU over wall,
    each spread evenly over its run) leave them, and the tests whose wall
    is well above their CPU (waits on servers, sleeps, time-outs);
  - after the tests: --end less CTest's end;
  - with --replay, the tests at the wall seconds they took here, replayed
    in the order another listing's COSTs give (a changed order judged
    against the same tests' times; the times themselves change with how
    many run at once, which only a run shows).
Times are in seconds from --start when it is given, else from Ninja's start.
"""
import argparse
import json
import os
import re
import subprocess
import sys


def ninja_steps(build):
    """[(start s, end s, outputs)] of the build's last run, one per step."""
    path = os.path.join(build, ".ninja_log")
    steps = {}
    with open(path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, out, digest = line.rstrip("\n").split("\t")
            # Steps of several outputs (a precompiled header and its .gch)
            # are logged once per output with one command digest.
            key = (int(start), int(end), digest)
            steps.setdefault(key, []).append(out)
    return [(s / 1000, e / 1000, outs) for (s, e, _), outs in sorted(steps.items())], \
        os.path.getmtime(path)


def idle_core_seconds(intervals, cores, begin, end, rate=lambda i: 1.0):
    """Core seconds in [begin, end] that the intervals' work (each using
    rate(i) cores while it runs, all of them together at most `cores`) leaves
    idle, and the same for each moment-ordered segment [(t0, t1, busy)]."""
    points = sorted({begin, end} | {t for s, e, _ in intervals for t in (s, e) if begin <= t <= end})
    idle = 0.0
    segments = []
    for t0, t1 in zip(points, points[1:]):
        mid = (t0 + t1) / 2
        busy = sum(rate(i) for i, (s, e, _) in enumerate(intervals) if s <= mid < e)
        used = min(cores, busy)
        idle += (cores - used) * (t1 - t0)
        segments.append((t0, t1, used, sum(1 for s, e, _ in intervals if s <= mid < e)))
    return idle, segments


def tail_report(segments, cores, label):
    """How long before the phase's end the cores were last all busy."""
    last_full = None
    for t0, t1, used, _ in segments:
        if used >= cores - 1e-9:
            last_full = t1
    end = segments[-1][1] if segments else 0
    if last_full is None:
        return f"  {label}: the cores were never all busy"
    idle = sum((cores - used) * (t1 - t0) for t0, t1, used, _ in segments if t0 >= last_full)
    return (f"  {label}: the last {end - last_full:.0f} s ran on fewer than {cores} cores "
            f"({idle:.0f} core s idle)")


def ctest_runs(log_path):
    """{test: (start, end)} rebuilt from CTest's output, in seconds from its first test."""
    start_re = re.compile(r"^\s*Start\s+(\d+): (\S+)")
    done_re = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) \.*\s*(?:\*+)?(\S.*?)\s+([0-9.]+) sec")
    now = 0.0
    started = {}
    runs = {}
    total = None
    with open(log_path, errors="replace") as log:
        for line in log:
            m = start_re.match(line)
            if m:
                started[m.group(2)] = now
                continue
            m = done_re.match(line)
            if m:
                name = m.group(2)
                begin = started.get(name, now)
                end = begin + float(m.group(4))
                now = max(now, end)
                runs[name] = (begin, end, m.group(3).strip())
                continue
            m = re.match(r"^Total Test time \(real\) =\s+([0-9.]+) sec", line)
            if m:
                total = float(m.group(1))
    return runs, total


def test_cpu(build, cpu_log, listing_file=None):
    """{CTest test name: CPU seconds} from a KOV_CPU_LOG file: cpu-log.sh
    names a test by its program's file name, its arguments and its shard."""
    if not cpu_log:
        return {}
    if listing_file:
        with open(listing_file) as f:
            listing = json.load(f)
    else:
        listing = json.loads(subprocess.check_output(
            ["ctest", "--test-dir", build, "--show-only=json-v1"], text=True))
    by_what = {}
    for test in listing["tests"]:
        command = test.get("command", [])
        if len(command) < 3 or not command[0].endswith("cpu-log.sh"):
            continue
        what = "test " + " ".join([os.path.basename(command[2])] + command[3:])
        env = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env = dict(v.split("=", 1) for v in prop["value"])
        if "GTEST_SHARD_INDEX" in env:
            what += f" shard {env['GTEST_SHARD_INDEX']} of {env['GTEST_TOTAL_SHARDS']}"
        by_what[what] = test["name"]
    cpu = {}
    with open(cpu_log) as log:
        for line in log:
            parts = line.split(maxsplit=4)
            if len(parts) < 5 or not re.match(r"^[0-9.]+$", parts[0]):
                continue
            name = by_what.get(parts[4].strip())
            if name:
                cpu[name] = cpu.get(name, 0.0) + float(parts[0]) + float(parts[1])
    return cpu


def replay_costs(listing_file, runs, job_counts):
    """Replays the tests, each taking the wall seconds it took in this run,
    in the order CTest 3.25 starts them where it has no figures of its own
    (a fresh clone): by COST, highest first, ties in the order the tests
    were added; a test starts as soon as one of the jobs is free."""
    with open(listing_file) as f:
        listing = json.load(f)
    order = []
    for index, test in enumerate(listing["tests"]):
        cost = 0.0
        for prop in test.get("properties", []):
            if prop["name"] == "COST":
                cost = float(prop["value"])
        if test["name"] in runs:
            order.append((-cost, index, test["name"]))
    order.sort()
    for jobs in job_counts:
        free = [0.0] * jobs
        last = []
        for _, _, name in order:
            start = min(free)
            slot = free.index(start)
            free[slot] = start + runs[name][1] - runs[name][0]
            last.append((free[slot], start, name))
        end = max(free)
        tail = sorted(last)[-1]
        print(f"replayed in {os.path.basename(listing_file)}'s order on {jobs} jobs: {end:.0f} s, "
              f"the last to end {tail[2]} ({tail[1]:.0f} to {tail[0]:.0f} s), the first job free "
              f"{min(free):.0f} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("log")
    ap.add_argument("build")
    ap.add_argument("--cpu-log")
    ap.add_argument("--listing", help="the build's tests as ctest --show-only=json-v1 gave them "
                    "at the run (instead of asking CTest now)")
    ap.add_argument("--start", type=float)
    ap.add_argument("--end", type=float)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--tail", type=int, default=8)
    ap.add_argument("--replay", help="a listing (ctest --show-only=json-v1) whose COSTs order a "
                    "replay of the tests at the seconds they took in this run")
    ap.add_argument("--replay-jobs", type=int, action="append",
                    help="the jobs of the replay (again for more; the run's jobs plus one by default)")
    args = ap.parse_args()
    cores = args.jobs

    steps, stamp = ninja_steps(args.build)
    build_span = max(e for _, e, _ in steps)
    ninja_start = stamp - build_span
    origin = args.start if args.start is not None else ninja_start
    offset = ninja_start - origin
    print(f"before the build (install-deps.sh, configure): {offset:.0f} s")
    busy = sum(e - s for s, e, _ in steps)
    idle, segments = idle_core_seconds(steps, cores, 0, build_span)
    print(f"build: {build_span:.0f} s, steps {busy:.0f} s on {cores} cores, "
          f"{idle:.0f} core s idle ({idle / (cores * build_span):.1%})")
    print(tail_report(segments, cores, "its end"))
    for s, e, outs in sorted(steps, key=lambda x: x[1])[max(0, len(steps) - args.tail):]:
        print(f"    {offset + s:7.0f} {offset + e:7.0f} {e - s:6.1f} s  {outs[0]}")

    runs, total = ctest_runs(args.log)
    if not runs:
        return
    ctest_span = max(e for _, e, _ in runs.values())
    if args.end is not None and total is not None:
        ctest_start = args.end - origin - total
        print(f"between the build's end and the first test: {ctest_start - offset - build_span:.0f} s")
    else:
        ctest_start = offset + build_span if args.start is not None else 0.0
    cpu = test_cpu(args.build, args.cpu_log, args.listing)
    names = sorted(runs, key=lambda n: runs[n][0])
    intervals = [(runs[n][0], runs[n][1], n) for n in names]
    known = [n for n in names if n in cpu]
    # A test without a CPU figure (not run through cpu-log.sh) is taken to
    # use the cores as the measured ones do on average.
    mean_rate = (sum(cpu[n] for n in known) / sum(runs[n][1] - runs[n][0] for n in known)
                 if known else 1.0)

    def rate(i):
        s, e, n = intervals[i]
        return cpu[n] / (e - s) if n in cpu and e > s else mean_rate

    idle, segments = idle_core_seconds(intervals, cores, 0, ctest_span, rate)
    test_cpu_sum = sum(rate(i) * (e - s) for i, (s, e, _) in enumerate(intervals))
    print(f"tests: {ctest_span:.0f} s (CTest's own {total} s), {len(runs)} tests, "
          f"about {test_cpu_sum:.0f} CPU s ({len(known)} measured), "
          f"{idle:.0f} core s idle ({idle / (cores * ctest_span):.1%})")
    print(tail_report(segments, cores, "its end"))
    for n in sorted(names, key=lambda n: runs[n][1])[max(0, len(names) - args.tail):]:
        s, e, status = runs[n]
        c = f"{cpu[n]:7.1f}" if n in cpu else "      ?"
        print(f"    {ctest_start + s:7.0f} {ctest_start + e:7.0f} {e - s:7.1f} s wall {c} CPU  {n} {status}")
    waits = sorted((n for n in names if n in cpu and runs[n][1] - runs[n][0] > 20),
                   key=lambda n: cpu[n] / (runs[n][1] - runs[n][0]))
    print("  tests of over 20 s by CPU over wall, lowest first:")
    for n in waits[:args.tail]:
        s, e, _ = runs[n]
        print(f"    {cpu[n] / (e - s):5.2f}  {e - s:7.1f} s wall {cpu[n]:7.1f} CPU  {n}")
    if args.replay:
        replay_costs(args.replay, runs, args.replay_jobs or [cores + 1])
    if args.end is not None:
        print(f"after the tests: {args.end - origin - ctest_start - ctest_span:.0f} s")
        print(f"in all: {args.end - origin:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
