"""The entity REST controller and the paginator over HTTP against a running
kovaniweb (the test program's bookings controllers) on the demonstration
database, the database file read with Python's sqlite3 as the oracle:

- a booking read by id (record 1 too), an unknown id answers {}, no id the
  list; a list of bookings paged through one id list, sorted, and read
  again on "refresh", each page ending with the settings file's role
  fields;
- a booking created, changed with its version (the stale version of a
  second session refused with "entity version is not up to date", the first
  session's change kept; two sessions changing the same version at once:
  one is refused; a body naming another booking's id is refused and no row
  changes) and deleted, each step seen in the database;
- jsmith lists and pages through his own bookings only, reads another's as
  {}, and is refused moving his booking to another resource;
- a verb the controller's validator does not allow: 403 and the log line.
"""

import http.client
import json
import os
import re
import sqlite3
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from e2e_support import (admin_password, check, request, running_kovaniweb,  # noqa: E402
                         set_ini_value, wait_for_log)

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]


def logon(port, password, user="Administrator"):
    status, _, cookies, body = request(port, "/$/start", user, password)
    check(status == 200, "log-on: %s %s" % (status, body))
    return [c for c in cookies if c.startswith("IW_CustomTrackID_")][0].split(";", 1)[0]


def call(port, cookie, verb, path, fields=None):
    """(status, body) of one request: the verb in the header, the fields as
    a form."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {"Cookie": cookie, "kov_http_method": verb}
    data = None
    if fields is not None:
        data = urllib.parse.urlencode(fields)
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request("GET" if fields is None else "POST", path, body=data, headers=headers)
    reply = conn.getresponse()
    text = reply.read().decode("utf-8", "replace")
    conn.close()
    return reply.status, text


def envelope(port, cookie, verb, path, fields=None):
    status, text = call(port, cookie, verb, path, fields)
    check(status == 200, "%s %s: %s %s" % (verb, path, status, text))
    return json.loads(text)


def page_ids(text):
    return [int(i) for i in re.findall(r'"BKG_ID":(\d+)', text)]


def member(text, name):
    m = re.search(name + r": ([A-Za-z0-9_]+)", text)
    return m.group(1) if m else None


def changes_at_once(port, cookies, path, booking, trials, row_notes):
    """Sessions changing one booking from the same version at the same
    moment, trials times: per trial, the notes of the sessions that were
    answered as stored (the body echoed) and the row's notes then
    (row_notes())."""
    stored = []
    for trial in range(trials):
        read = envelope(port, cookies[0], "get", "%s?id=%d" % (path, booking))["result"]["BKG"]
        answers = {}
        start = threading.Barrier(len(cookies))

        def change(n):
            edit = json.dumps(dict(read, BKG_NOTES="session %d, change %d" % (n, trial)))
            start.wait()
            status, text = call(port, cookies[n], "put", "%s?id=%d" % (path, booking),
                                {"id": booking, "body": edit})
            answers[n] = (status, text == edit)
        threads = [threading.Thread(target=change, args=(n,)) for n in range(len(cookies))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check(all(status == 200 for status, _ in answers.values()), "changes at once: %s" % answers)
        stored.append((["session %d, change %d" % (n, trial)
                        for n, (_, ok) in sorted(answers.items()) if ok], row_notes()))
    return stored


def main():
    def role_fields(folder):
        # Role fields of the paginator's pages other than the defaults.
        ini = os.path.join(folder, "KovaniGlobal.ini")
        set_ini_value(ini, "RoleFields", "MPLNotes,MPLJobName")
        set_ini_value(ini, "RoleFieldsExp", "MPLFunction")

    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-restent-",
                           prepare=role_fields) as (folder, port, proc, out):
        password = admin_password(folder)
        db_path = os.path.join(folder, "KovaniDemo.db")

        def q(sql):
            with sqlite3.connect(db_path) as db:
                return db.execute(sql).fetchall()

        admin = logon(port, password)
        second = logon(port, password)

        # Reads: one booking by id, record 1 included; an unknown id; the list.
        for booking in (1, 5):
            answer = envelope(port, admin, "get", "/kvpajax/TestBookings?id=%d" % booking)
            check(answer["result"]["BKG"]["BKG_ID"] == booking, "read %d: %s" % (booking, answer))
            check(answer["result"]["BKG"]["BKG_RES_ID"] ==
                  q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = %d" % booking)[0][0],
                  "read %d: the resource" % booking)
        check(envelope(port, admin, "get", "/kvpajax/TestBookings?id=99999")["result"] == {},
              "an unknown id")
        listed = envelope(port, admin, "get", "/kvpajax/TestBookings")["result"]
        check(sorted(b["BKG"]["BKG_ID"] for b in listed) ==
              [r[0] for r in q("SELECT BKG_ID FROM BKG WHERE BKG_ID <> 0 ORDER BY BKG_ID")],
              "the list")

        # A booking sent back unchanged, ten times over: its stored dates
        # keep their exact bits (the demonstration database's day numbers
        # come from julianday arithmetic, finer than the JSON's seconds).
        def dates(booking):
            return [(typeof, value.hex() if isinstance(value, float) else value)
                    for typeof, value in q("SELECT typeof(BKG_START), BKG_START FROM BKG "
                                           "WHERE BKG_ID = %d UNION ALL SELECT typeof(BKG_END), "
                                           "BKG_END FROM BKG WHERE BKG_ID = %d"
                                           % (booking, booking))]
        for booking in (3, 66):
            before = dates(booking)
            for _ in range(10):
                read = envelope(port, admin, "get",
                                "/kvpajax/TestBookings?id=%d" % booking)["result"]["BKG"]
                body = json.dumps(read)
                status, text = call(port, admin, "put", "/kvpajax/TestBookings?id=%d" % booking,
                                    {"id": booking, "body": body})
                check(status == 200 and text == body, "unchanged put: %s %s" % (status, text))
            check(dates(booking) == before, "booking %d's dates moved: %s -> %s"
                  % (booking, before, dates(booking)))

        # Pages: one id list, sorted by start descending, in pages of 10.
        expected = [r[0] for r in q("SELECT BKG_ID FROM BKG WHERE BKG_ID > 0 "
                                    "ORDER BY BKG_START DESC, BKG_ID")]
        sort = {"sortField": "BKG_START", "sortOrder": "Desc", "refresh": "Y"}
        status, first = call(port, admin, "get", "/kvpajax/TestBookingPages",
                             dict(sort, startIndex=0, endIndex=10))
        check(status == 200 and page_ids(first) == expected[:10], "first page: %s" % first[:300])
        check(member(first, "count") == str(len(expected)) and member(first, "refreshed") == "true"
              and member(first, "sortField") == "BKG_START" and member(first, "sortAsc") == "false",
              "first page members: %s" % first[-200:])
        check(first.endswith(", fields: [MPLNotes,MPLJobName],fieldsExp:[MPLFunction]}"),
              "the settings' role fields: %s" % first[-200:])
        status, nxt = call(port, admin, "get", "/kvpajax/TestBookingPages",
                           {"startIndex": 10, "endIndex": 20})
        check(page_ids(nxt) == expected[10:20] and member(nxt, "refreshed") == "false",
              "second page: %s" % nxt[:300])
        status, text = call(port, admin, "get", "/kvpajax/TestBookingPages",
                            {"startIndex": 0, "endIndex": 5, "sortField": "BKG_ID; DROP TABLE BKG",
                             "refresh": "Y"})
        check("has no field" in text and q("SELECT COUNT(*) FROM BKG")[0][0] == len(expected),
              "a sort field that is no field: %s %s" % (status, text))

        # Create, change with the version, delete; the database shows each.
        body = envelope(port, admin, "get", "/kvpajax/TestBookings?id=5")["result"]["BKG"]
        body.update({"BKG_ID": 17, "BKG_NOTES": "created over HTTP"})
        before = q("SELECT MAX(BKG_ID) FROM BKG")[0][0]
        created = envelope(port, admin, "post", "/kvpajax/TestBookings",
                           {"body": json.dumps(body)})
        new_id = created["result"]["BKG"]["BKG_ID"]
        check(created["feedback"]["outcome"] == "ok" and new_id > before, "create: %s" % created)
        check(q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = %d" % new_id) == [("created over HTTP",)],
              "the created row")
        read = envelope(port, admin, "get", "/kvpajax/TestBookings?id=%d" % new_id)["result"]["BKG"]
        stale = dict(read, BKG_NOTES="second session")
        first_edit = json.dumps(dict(read, BKG_NOTES="first session"))
        status, text = call(port, admin, "put", "/kvpajax/TestBookings?id=%d" % new_id,
                            {"id": new_id, "body": first_edit})
        check(status == 200 and text == first_edit, "change: %s %s" % (status, text))
        stored = q("SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = %d" % new_id)
        check(stored[0][0] == "first session", "the changed row: %s" % stored)
        refused = envelope(port, second, "put", "/kvpajax/TestBookings?id=%d" % new_id,
                           {"id": new_id, "body": json.dumps(stale)})
        check(refused["feedback"]["outcome"] == "error" and
              refused["feedback"]["messages"][0]["description"] ==
              "entity version is not up to date", "the stale change: %s" % refused)
        check(q("SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = %d" % new_id) == stored,
              "the stale change was stored")
        # Two sessions change the same version at once: one of them is told
        # its change is stale, and the row holds the other's.
        for notes, row in changes_at_once(
                port, [admin, second], "/kvpajax/TestBookings", new_id, 20,
                lambda: q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = %d" % new_id)[0][0]):
            check(len(notes) == 1, "both changes of one version stored: %s" % notes)
            check(row == notes[0], "the row holds %s, not the stored change %s" % (row, notes))
        # A body naming another booking than the request's id changes no row.
        rows = q("SELECT * FROM BKG WHERE BKG_ID IN (5, %d) ORDER BY BKG_ID" % new_id)
        read = envelope(port, admin, "get", "/kvpajax/TestBookings?id=%d" % new_id)["result"]["BKG"]
        other = envelope(port, admin, "put", "/kvpajax/TestBookings?id=%d" % new_id,
                         {"id": new_id, "body": json.dumps(dict(read, BKG_ID=5,
                                                                BKG_NOTES="through another id"))})
        check(other["feedback"]["outcome"] == "error" and
              other["feedback"]["messages"][0]["description"] ==
              "The body names BKG_ID 5, not the entity %d being changed" % new_id,
              "a body naming another id: %s" % other["feedback"])
        check(q("SELECT * FROM BKG WHERE BKG_ID IN (5, %d) ORDER BY BKG_ID" % new_id) == rows,
              "a body naming another id changed a row")
        deleted = envelope(port, admin, "delete", "/kvpajax/TestBookings", {"id": new_id})
        check(deleted["feedback"]["outcome"] == "ok", "delete: %s" % deleted)
        check(q("SELECT COUNT(*) FROM BKG WHERE BKG_ID = %d" % new_id) == [(0,)], "the deleted row")

        # jsmith (given Administrator's password): his own bookings only.
        with sqlite3.connect(db_path) as db:
            db.execute("INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) "
                       "SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2")
        jsmith = logon(port, password, "jsmith")
        own = [r[0] for r in q("SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID")]
        mine = envelope(port, jsmith, "get", "/kvpajax/TestBookings")["result"]
        check(sorted(b["BKG"]["BKG_ID"] for b in mine) == own, "jsmith's list: %s" % mine)
        check(envelope(port, jsmith, "get", "/kvpajax/TestBookings?id=60")["result"] == {},
              "another's booking read by jsmith")
        status, text = call(port, jsmith, "get", "/kvpajax/TestBookingPages",
                            {"startIndex": 0, "endIndex": 100, "refresh": "Y"})
        check(page_ids(text) == own and member(text, "count") == str(len(own)),
              "jsmith's pages: %s" % text[:300])
        mine9 = envelope(port, jsmith, "get", "/kvpajax/TestBookings?id=9")["result"]["BKG"]
        before9 = q("SELECT * FROM BKG WHERE BKG_ID = 9")
        moved = envelope(port, jsmith, "put", "/kvpajax/TestBookings?id=9",
                         {"id": 9, "body": json.dumps(dict(mine9, BKG_RES_ID=1))})
        check(moved["feedback"]["outcome"] == "error" and "security restrictions" in
              moved["feedback"]["messages"][0]["description"], "jsmith's move: %s" % moved)
        check(q("SELECT * FROM BKG WHERE BKG_ID = 9") == before9, "jsmith's move was stored")

        # A change without its body: the update validator refuses it.
        status, text = call(port, admin, "put", "/kvpajax/TestBookings?id=4", {"id": 4})
        check(status == 403, "a change without a body: %s %s" % (status, text))
        check(wait_for_log(folder, "Warning Security Prevents: ", "TESTBOOKINGS"),
              "the refusal's log line")
    print("rest entity e2e: ok")


if __name__ == "__main__":
    main()
