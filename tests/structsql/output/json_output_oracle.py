"""Reads the JSON an outputter wrote (stdin) and the demonstration database
(argv[1]) and says whether the JSON holds the rows the database holds:
"same", or the expected and the actual value. argv[2] is the form:
"rows" (flat objects) or "entities" (resources with their bookings, each
booking with its job)."""
import json
import sqlite3
import sys

SQL = """SELECT RES_ID, RES_DESCR, BKG_ID,
                strftime('%Y-%m-%dT%H:%M:%S', BKG_START + 2415018.5), JOB_ID, JOB_DESCR
         FROM RES LEFT JOIN BKG ON BKG_RES_ID = RES_ID LEFT JOIN JOB ON JOB_ID = BKG_JOB_ID
         ORDER BY RES_ID, BKG_ID"""


def rows(cursor):
    return [{"RES": {"RES_ID": r[0], "JSONALIAS_name": r[1], "BKG_ID": r[2], "BKG_START": r[3],
                     "JOB_ID": r[4], "JOB_DESCR": r[5]}} for r in cursor]


def entities(cursor):
    resources = {}
    for r in cursor:
        res = resources.setdefault(r[0], {"RES_ID": r[0], "JSONALIAS_name": r[1], "bookings": []})
        if r[2] is None:
            continue
        job = None if r[4] is None else {"JOB": {"JOB_ID": r[4], "JOB_DESCR": r[5]}}
        res["bookings"].append({"BKG": {"BKG_ID": r[2], "BKG_START": r[3], "job": job}})
    return [{"RES": res} for res in resources.values()]


def main():
    actual = json.loads(sys.stdin.read())
    cursor = sqlite3.connect(sys.argv[1]).execute(SQL)
    expected = rows(cursor) if sys.argv[2] == "rows" else entities(cursor)
    if sys.argv[2] == "rows":
        key = lambda v: json.dumps(v, sort_keys=True)
        expected, actual = sorted(expected, key=key), sorted(actual, key=key)
    print("same" if expected == actual else "expected %s\nactual %s" % (expected, actual))


main()
