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


# The catalogue values each entry carries, against the rows. Booleans may
# come as true/false or 1/0, an empty column as null or "".
def same(got_value, want):
    if isinstance(want, bool) or isinstance(got_value, bool):
        return bool(got_value) == bool(want)
    return got_value == want


def compare(what, got_row, want):
    for key, value in want.items():
        if not same(got_row.get(key), value):
            problems.append("%s %s: %r != %r" % (what, key, got_row.get(key), value))


details = {row[0]: row for row in db.execute(
    "SELECT ATR_ID, COALESCE(ATR_INFO, ''), COALESCE(ATR_ISACHIEVEMENT_BIT, 0) FROM ATR")}
for a in listed:
    row = details[a["ATR"]["ATR_ID"]]
    compare("attribute %d" % row[0], a["ATR"],
            {"ATR_INFO": row[1].strip(), "ATR_ISACHIEVEMENT_BIT": row[2] == 1})
for position_in_list, class_id in enumerate(classes):
    fields = got["structure"]["classes"][position_in_list]["ACL"].get("fields", [])
    rows = list(db.execute(
        "SELECT ACF_ID, ACF_DESCR, ACF_TYPE, COALESCE(ACF_ORDER, 0), COALESCE(ACF_UNITS, ''), "
        "COALESCE(ACF_RULES, ''), COALESCE(ACF_GROUP, ''), COALESCE(ACF_INTEREST, 0), "
        "COALESCE(ACF_ALG_ID, 0) FROM ACF JOIN AFT ON AFT_TYPE = ACF_TYPE "
        "WHERE ACF_ACL_ID = ? ORDER BY ACF_ORDER", (class_id,)))
    if len(rows) != len(fields):
        problems.append("class %d: %d fields != %d" % (class_id, len(fields), len(rows)))
    for field, row in zip(fields, rows):
        compare("field %d" % row[0], field["ACF"],
                {"ACF_ID": row[0], "name": row[1], "type": row[2], "order": row[3],
                 "units": row[4], "rules": row[5], "ACF_GROUP": row[6],
                 "ACF_INTEREST": row[7] == 1, "level": row[8]})
for position_in_list, group_id in enumerate(groups):
    group = got["structure"]["field_levels"][position_in_list]["ALG"]
    row = db.execute("SELECT ALG_DESCR, ALG_USEDD_BIT, ALG_MULTI_PICK_BIT, ALG_HAS_INFO_BIT "
                     "FROM ALG WHERE ALG_ID = ?", (group_id,)).fetchone()
    compare("group %d" % group_id, group,
            {"name": row[0], "use_dd": row[1] == 1, "multi_pick": row[2] == 1,
             "has_info_bit": row[3] == 1})
    rows = list(db.execute(
        "SELECT ALV_ID, ALV_DESCR, ALV_VALUE, COALESCE(ALV_NEXT_VALUE, 0), COALESCE(ALV_LVL, 0), "
        "COALESCE(ALV_SHORT_INFO, ''), COALESCE(ALV_INFO, '') FROM ALV WHERE ALV_ALG_ID = ? "
        "ORDER BY ALV_VALUE", (group_id,)))
    values = group.get("values", [])
    if len(rows) != len(values):
        problems.append("group %d: %d values != %d" % (group_id, len(values), len(rows)))
    for value, row in zip(values, rows):
        compare("level %d" % row[0], value["ALV"],
                {"ALV_ID": row[0], "name": row[1], "value": row[2], "next_value": row[3],
                 "level": row[4], "short_info": row[5], "info": row[6]})
print("\n".join(problems) if problems else "ok")
