#!/usr/bin/env python3
"""Replays a build's steps with their logged times, as Ninja 1.11 orders them.

scripts/ninja-replay.py <build-dir>/build.ninja <build-dir>/.ninja_log <jobs>

Ninja 1.11 starts, of the steps that are ready, the one written first in
build.ninja. With each step taking the time .ninja_log gives it, prints how
long the build would take on <jobs> jobs and how many core seconds would
stay idle (at its end, where one long step runs alone). Replaying a
build.ninja written after a change to the targets' order with the old log
shows what the order changes.
"""
import sys,re,heapq,os
bn,logf,jobs=sys.argv[1],sys.argv[2],int(sys.argv[3])
dur={}
for l in open(logf):
    if l.startswith('#'): continue
    s,e,_,out,_=l.split('\t'); dur[out]=(int(e)-int(s))/1000
text=open(bn).read().replace('$\n','')
edges=[]; producer={}
base=os.path.dirname(os.path.abspath(bn))
for l in text.split('\n'):
    if not l.startswith('build '): continue
    head,rest=l[6:].split(':',1)
    outs=[o for o in head.replace('|',' ').split() ]
    parts=rest.split('||'); main=parts[0]; order=parts[1].split() if len(parts)>1 else []
    tok=main.split('|'); rule_and_in=tok[0].split(); rule=rule_and_in[0]; ins=rule_and_in[1:]
    for t in tok[1:]: ins+=t.split()
    ins+=order
    eid=len(edges); edges.append((outs,ins,rule))
    for o in outs: producer[o]=eid
def norm(p): return p.replace(base+'/','')
# only what 'all' needs
need=set(); stack=['all']
while stack:
    o=stack.pop()
    e=producer.get(o)
    if e is None or e in need: continue
    need.add(e); stack+= edges[e][1]
deps={e:set(producer[i] for i in edges[e][1] if i in producer and producer[i] in need) for e in need}
users={e:set() for e in need}
for e,d in deps.items():
    for x in d: users[x].add(e)
def d_of(e):
    if edges[e][2]=='phony': return 0
    return max([dur.get(norm(o),0) for o in edges[e][0]]+[0])
ready=[e for e in need if not deps[e]]; heapq.heapify(ready)
left={e:len(deps[e]) for e in need}
t=0; running=[]; busy=0
while ready or running:
    while ready and len(running)<jobs:
        e=heapq.heappop(ready)
        if d_of(e)==0:
            for u in users[e]:
                left[u]-=1
                if left[u]==0: heapq.heappush(ready,u)
            continue
        heapq.heappush(running,(t+d_of(e),e)); busy+=d_of(e)
    if not running: continue
    t,e=heapq.heappop(running)
    for u in users[e]:
        left[u]-=1
        if left[u]==0: heapq.heappush(ready,u)
print(f"makespan {t:.0f} s, busy {busy:.0f} core-s, idle {jobs*t-busy:.0f} core-s")
