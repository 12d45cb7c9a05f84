"""Reads the skills catalogue of a demonstration database with Python's
sqlite3 module, works out the skill structure a user who sees every
attribute should get, and compares it with the structure's JSON text.
Prints "ok", or one line per difference."""

import json
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
with open(sys.argv[2], encoding="ascii") as f:
    got = json.load(f)

attrs = {row[0]: row for row in db.execute(
    "SELECT ATR_ID, ATR_ACL_ID, ATR_DESCR, ATR_TOPLEVEL FROM ATR ORDER BY ATR_ID")}
children = {}
for parent, child in db.execute(
        "SELECT ATC_PAR_ATR_ID, ATC_CHD_ATR_ID FROM ATC JOIN ATR ON ATR_ID = ATC_CHD_ATR_ID "
        "ORDER BY ATC_PAR_ATR_ID, ATC_ORDER, ATR_DESCR"):
    children.setdefault(parent, []).append(child)
classes = [row[0] for row in db.execute("SELECT ACL_ID FROM ACL ORDER BY ACL_ID")]
groups = [row[0] for row in db.execute("SELECT ALG_ID FROM ALG ORDER BY ALG_ID")]

order = []


def walk(attr_id):
    if attr_id in order:
        return
    order.append(attr_id)
    for child in children.get(attr_id, []):
        walk(child)


for attr_id, row in attrs.items():
    if row[3]:
        walk(attr_id)
position = {attr_id: i for i, attr_id in enumerate(order)}
pairs = [[position[p], position[c]] for p in order for c in children.get(p, []) if c in position]
paths = {attr_id: [] for attr_id in order if attrs[attr_id][3]}


def descend(attr_id, path):
    for child in children.get(attr_id, []):
        if child in position and child not in paths:
            paths[child] = path + [position[attr_id]]
            descend(child, paths[child])


for attr_id in order:
    if attrs[attr_id][3]:
        descend(attr_id, [])

problems = []
listed = got["structure"]["attributes"]
if [a["ATR"]["ATR_ID"] for a in listed] != order:
    problems.append("order %s != %s" % ([a["ATR"]["ATR_ID"] for a in listed], order))
for a in listed:
    row = a["ATR"]
    want_class = classes.index(attrs[row["ATR_ID"]][1]) if attrs[row["ATR_ID"]][1] in classes else -1
    if row["class_index"] != want_class:
        problems.append("class_index of %d" % row["ATR_ID"])
    if row["paths"] != paths.get(row["ATR_ID"], []):
        problems.append("paths of %d: %s" % (row["ATR_ID"], row["paths"]))
if got["structure"]["hierarchy_nodes"] != pairs:
    problems.append("hierarchy %s != %s" % (got["structure"]["hierarchy_nodes"], pairs))
maps = got["structure_maps"]
if maps["attribute"] != {str(a): i for a, i in position.items()}:
    problems.append("attribute map")
if maps["class"] != {str(c): i for i, c in enumerate(classes)}:
    problems.append("class map")
if maps["level"] != {str(g): i for i, g in enumerate(groups)}:
    problems.append("level map")
print("\n".join(problems) if problems else "ok")
