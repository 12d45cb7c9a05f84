#!/usr/bin/env python3
"""Replays a build's steps with their logged times, as Ninja 1.11 orders them.

scripts/ninja-replay.py <build-dir>/build.ninja <build-dir>/.ninja_log <jobs>
    [--cpu-log <file>] [--pool <name>=<depth>]... [--no-pools]

Ninja 1.11 starts, of the steps that are ready, the one written first in
build.ninja, and never more steps of a job pool at once than the pool's
depth. With each step taking the time .ninja_log gives it, prints how
long the build would take on <jobs> jobs and how many core seconds would
stay idle (at its end, where one long step runs alone). Replaying a
build.ninja written after a change to the targets' order with the old log
shows what the order changes.

--cpu-log takes each step's time from a KOV_CPU_LOG file instead (its user +
sys seconds: what the step takes on an idle core) and its peak memory too,
and prints the most memory the steps running at once would hold. --pool
replays with another depth for a pool (the depths another machine's memory
gives), --no-pools as if build.ninja had none.
"""
import argparse, heapq, os, re

ap = argparse.ArgumentParser()
ap.add_argument("build_ninja"); ap.add_argument("ninja_log"); ap.add_argument("jobs", type=int)
ap.add_argument("--cpu-log"); ap.add_argument("--pool", action="append", default=[])
ap.add_argument("--no-pools", action="store_true")
args = ap.parse_args()
bn, jobs = args.build_ninja, args.jobs
dur = {}; mem = {}
for l in open(args.ninja_log):
    if l.startswith('#'): continue
    s, e, _, out, _ = l.split('\t'); dur[out] = (int(e) - int(s)) / 1000
if args.cpu_log:
    for l in open(args.cpu_log):
        p = l.split(maxsplit=4)
        if len(p) < 5 or not re.match(r"^[0-9.]+$", p[0]) or p[4].startswith("test "): continue
        out = p[4].strip()
        dur[out] = float(p[0]) + float(p[1]); mem[out] = int(p[2]) / 1024
text = open(bn).read().replace('$\n', '')
base = os.path.dirname(os.path.abspath(bn))
depth = {}
for f in [text] + [open(os.path.join(base, "CMakeFiles", "rules.ninja")).read()
                   if os.path.exists(os.path.join(base, "CMakeFiles", "rules.ninja")) else ""]:
    for m in re.finditer(r"^pool (\S+)\n\s+depth = (\d+)", f, re.M):
        depth[m.group(1)] = int(m.group(2))
for p in args.pool:
    name, d = p.split('='); depth[name] = int(d)
edges = []; producer = {}; pool_of = {}
lines = text.split('\n')
for i, l in enumerate(lines):
    if not l.startswith('build '): continue
    head, rest = l[6:].split(':', 1)
    outs = [o for o in head.replace('|', ' ').split()]
    parts = rest.split('||'); main = parts[0]; order = parts[1].split() if len(parts) > 1 else []
    tok = main.split('|'); rule_and_in = tok[0].split(); rule = rule_and_in[0]; ins = rule_and_in[1:]
    for t in tok[1:]: ins += t.split()
    ins += order
    eid = len(edges); edges.append((outs, ins, rule))
    for o in outs: producer[o] = eid
    j = i + 1
    while j < len(lines) and lines[j].startswith(' '):
        m = re.match(r"\s+pool = (\S+)", lines[j])
        if m and not args.no_pools and m.group(1) in depth: pool_of[eid] = m.group(1)
        j += 1
def norm(p): return p.replace(base + '/', '')
# only what 'all' needs
need = set(); stack = ['all']
while stack:
    o = stack.pop()
    e = producer.get(o)
    if e is None or e in need: continue
    need.add(e); stack += edges[e][1]
deps = {e: set(producer[i] for i in edges[e][1] if i in producer and producer[i] in need) for e in need}
users = {e: set() for e in need}
for e, d in deps.items():
    for x in d: users[x].add(e)
def d_of(e):
    if edges[e][2] == 'phony': return 0
    return max([dur.get(norm(o), 0) for o in edges[e][0]] + [0])
def m_of(e): return max([mem.get(norm(o), 0) for o in edges[e][0]] + [0])
left = {e: len(deps[e]) for e in need}
in_pool = {name: 0 for name in depth}; delayed = {name: [] for name in depth}
ready = []
def make_ready(e):
    # As in Ninja: a step of a full pool waits in the pool's queue; a step
    # takes its place in the pool when it is let into the ready set.
    name = pool_of.get(e)
    if name and in_pool[name] >= depth[name]:
        heapq.heappush(delayed[name], e); return
    if name: in_pool[name] += 1
    heapq.heappush(ready, e)
def finish(e):
    name = pool_of.get(e)
    if name:
        in_pool[name] -= 1
        if delayed[name]:
            in_pool[name] += 1; heapq.heappush(ready, heapq.heappop(delayed[name]))
    for u in users[e]:
        left[u] -= 1
        if left[u] == 0: make_ready(u)
for e in sorted(need):
    if not deps[e]: make_ready(e)
t = 0; running = []; busy = 0; held = 0; peak = 0
while ready or running:
    while ready and len(running) < jobs:
        e = heapq.heappop(ready)
        if d_of(e) == 0:
            finish(e); continue
        heapq.heappush(running, (t + d_of(e), e)); busy += d_of(e); held += m_of(e)
        peak = max(peak, held)
    if not running: continue
    t, e = heapq.heappop(running); held -= m_of(e)
    finish(e)
print(f"makespan {t:.0f} s, busy {busy:.0f} core-s, idle {jobs*t-busy:.0f} core-s"
      + (f", peak memory of the steps at once {peak:.0f} MB" if mem else ""))
