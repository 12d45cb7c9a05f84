"""The "/rest/" entry points over HTTP against a running kovaniweb on the
demonstration database, the database file read with Python's sqlite3 as the
oracle.

- the generic table entry point: /rest/table/bkg/5 answers booking 5 as
  stored, the path read without regard to case; the table's metadata; a
  list; a record the user's rights hide answers "record not found";
- the generic entity entry point: /rest/booking/5 and /rest/booking/1 answer
  that one booking (not the list), /rest/booking/0 the list; an id or depth
  that is not a number, and nothing after "/rest/": 404;
- jsmith reads only its own bookings, through both entry points, may not
  change another resource's booking, and may not hand its own to another
  resource ("You are not allowed to edit the attribute", sub-status
  "security_violation"); both stay as stored;
- the allowed paths: an operation a path does not allow, a path not
  configured and the generic entry point asked by its own name are refused
  with "Operation not permitted"; the header "kov_http_method" makes a POST a
  read;
- a named entry point's query takes the request's fields as data only: a
  value that tries to widen its filter matches nothing;
- a definition file that is not JSON is skipped with its warning and its
  path removed, while the other entry points keep working;
- an entity changed through PUT with its version is written, and a stale
  version is refused; two sessions changing one booking at once with the
  same version: one change is written, the other refused, none lost;
- the generic table entry point reads only the table its path names
  (the one the allowed paths were asked about): a second name after it is
  refused, for Administrator and jsmith alike;
- an entity change or creation nesting far too deep is answered as a wrong
  format, nothing stored, and the portal keeps answering;
- an entity delete by the ids its data names deletes them; data naming no
  ids is refused and deletes nothing; jsmith cannot delete another's booking;
- a definition that is JSON but cannot be loaded (an operation handled
  twice) stops the start with "Error on startup: ".
"""

import datetime
import http.client
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from e2e_support import (admin_password, check, clean_env, free_port, make_folder,  # noqa: E402
                         request, running_kovaniweb)

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]

REST_SERVICES = """[RestSQL]
VersioningCheckUpdate=0
FilesEntryPoint=RestEntryPoints
Path1=bkg/index
Path2=booking
Path3=bystatus/index
Path4=broken
Path5=kovgenericentrypoint
Path6=res/index
"""

# A named entry point: the bookings of one status, the status a request
# field filled into the configured query.
BY_STATUS = {
    "SQL": {"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_STATUS"]},
            "filter": {"table": "BKG", "field": "BKG_STATUS", "operator": "=",
                       "value": "#status#"}},
    "templateFormat": "#%s#",
    "outputFormat": "dataset",
    "outputMetadata": False,
}


def prepare(folder):
    points = os.path.join(folder, "RestEntryPoints")
    shutil.copytree(os.path.join(SOURCE, "config", "RestEntryPoints"), points)
    with open(os.path.join(points, "bystatus.json"), "w") as f:
        json.dump(BY_STATUS, f)
    with open(os.path.join(points, "broken.json"), "w") as f:
        f.write('{"SQL": {"select": ')
    with open(os.path.join(folder, "RestServices.ini"), "w") as f:
        f.write(REST_SERVICES)


def logon(port, password, user="Administrator"):
    status, _, cookies, body = request(port, "/$/start", user, password)
    check(status == 200, "log-on of %s: %s %s" % (user, status, body))
    return [c for c in cookies if c.startswith("IW_CustomTrackID_")][0].split(";", 1)[0]


def call(port, path, cookie, method="GET", form=None, headers=None):
    """(status, parsed JSON or None, text) of one request; form is a dict of
    url-encoded fields."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    all_headers = {"Cookie": cookie}
    all_headers.update(headers or {})
    data = None
    if form is not None:
        data = urllib.parse.urlencode(form)
        all_headers["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request(method, path, body=data, headers=all_headers)
    reply = conn.getresponse()
    text = reply.read().decode("utf-8", "replace")
    conn.close()
    try:
        parsed = json.loads(text)
    except ValueError:
        parsed = None
    return reply.status, parsed, text


def rows(folder, sql, params=()):
    with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
        return db.execute(sql, params).fetchall()


def date_text(days):
    """A stored date-time (days since 1899-12-30) as the answers write it."""
    moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=days)
    return moment.replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%S")


def feedback(answer):
    return answer["feedback"]["title"], answer["feedback"]["outcome"]


def check_generic_table(port, folder, cookie):
    stored = rows(folder, "SELECT BKG_ID, BKG_RES_ID, BKG_JOB_ID, BKG_START, BKG_STATUS, BKG_TIME "
                          "FROM BKG WHERE BKG_ID = 5")[0]
    for path in ["/rest/table/bkg/5", "/REST/Table/BKG/5"]:
        status, answer, text = call(port, path, cookie)
        check(status == 200 and answer is not None, "%s: %s %s" % (path, status, text[:300]))
        check(feedback(answer) == ("Retrieval operation is successful", "ok"),
              "%s feedback: %s" % (path, answer["feedback"]))
        row = answer["result"]["values"]["BKG"]
        got = (row["BKG_ID"], row["BKG_RES_ID"], row["BKG_JOB_ID"], row["BKG_START"],
               row["BKG_STATUS"], row["BKG_TIME"])
        expected = stored[:3] + (date_text(stored[3]),) + stored[4:]
        check(got == expected, "%s: %s, stored %s" % (path, got, stored))
    status, answer, _ = call(port, "/rest/table/bkg/metadata", cookie)
    fields = [f["field"] for f in answer["result"]["fields"]]
    check(status == 200 and "BKG_ID" in fields and "BKG_START" in fields,
          "metadata: %s" % fields[:5])
    status, answer, _ = call(port, "/rest/table/bkg", cookie)
    ids = sorted(v["BKG"]["BKG_ID"] for v in answer["result"]["values"])
    check(ids == [r[0] for r in rows(folder, "SELECT BKG_ID FROM BKG ORDER BY BKG_ID")],
          "the list of every booking: %d rows" % len(ids))


def check_generic_entity(port, folder, cookie):
    for path, booking in [("/rest/booking/5", 5), ("/rest/booking/1", 1), ("/rest/booking/1/1", 1)]:
        status, answer, text = call(port, path, cookie)
        check(status == 200 and answer is not None, "%s: %s %s" % (path, status, text[:300]))
        check(feedback(answer) == ("Retrieval operation is successful", "ok"),
              "%s feedback: %s" % (path, answer["feedback"]))
        check("entity" in answer["result"] and answer["result"]["entity"]["BKG"]["BKG_ID"] == booking,
              "%s answers booking %d alone: %s" % (path, booking, text[:200]))
    status, answer, _ = call(port, "/rest/booking/0", cookie)
    ids = sorted(e["BKG"]["BKG_ID"] for e in answer["result"]["entities"])
    check(ids == [r[0] for r in rows(folder, "SELECT BKG_ID FROM BKG ORDER BY BKG_ID")],
          "id 0 answers the list: %d entities" % len(ids))
    # Paths that name no entity: 404, never a server error.
    for path in ["/rest/", "/rest/booking/x", "/rest/booking/5/x", "/rest/booking/5/1.5"]:
        status, _, text = call(port, path, cookie)
        check(status == 404, "%s: %s %s" % (path, status, text[:200]))


def check_allowed_paths(port, cookie):
    refused = ("Operation not permitted", "warning")
    cases = [
        ("POST", "/rest/table/bkg/5", None, refused),             # bkg allows only index
        ("PUT", "/rest/table/bkg/5", None, refused),
        ("POST", "/rest/table/bkg/5", {"kov_http_method": "get"},  # the header makes it a read
         ("Retrieval operation is successful", "ok")),
        ("GET", "/rest/table/job/3", None, refused),               # job not configured
        ("GET", "/rest/table", None, refused),                     # no name
        ("GET", "/rest/kovGenericEntryPoint", None, refused),      # the generic one by its name
        ("POST", "/rest/table/bkg/5", {"kov_http_method": "patch"}, refused),
    ]
    for method, path, headers, expected in cases:
        status, answer, text = call(port, path, cookie, method, form={} if method != "GET" else None,
                                    headers=headers)
        check(status == 200 and answer is not None and feedback(answer) == expected,
              "%s %s %s: %s %s" % (method, path, headers, status, text[:300]))
        if expected == refused:
            check(answer["feedback"]["description"] == "you are not allowed to perform the operation"
                  and answer["result"] is None, "%s %s: %s" % (method, path, text[:300]))


def check_template_values_are_data(port, folder, cookie):
    live = [r[0] for r in rows(folder, "SELECT BKG_ID FROM BKG WHERE BKG_STATUS = 'P' ORDER BY 1")]
    check(len(live) > 10, "live bookings in the demonstration database")
    attempts = {
        "P": live,
        # Text that would close the string and widen the filter if it were
        # spliced into the query's JSON, or into its SQL.
        'P"}, "or": [{"table": "BKG", "field": "BKG_ID", "operator": "not blank"}], "x": {"a": "': [],
        "P' OR '1'='1": [],
        "P%": [],
    }
    for value, expected in attempts.items():
        path = "/rest/bystatus?" + urllib.parse.urlencode({"status": value})
        status, answer, text = call(port, path, cookie)
        check(status == 200 and answer is not None, "%r: %s %s" % (value, status, text[:300]))
        values = answer["result"] or []
        got = sorted(v["BKG"]["BKG_ID"] for v in values)
        check(got == expected, "status %r: %d rows, expected %d (%s)"
              % (value, len(got), len(expected), answer["feedback"]))


def check_jsmith(port, folder, password, admin_cookie):
    # jsmith is given Administrator's password for the test.
    with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
        db.execute("INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) "
                   "SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2")
    cookie = logon(port, password, "jsmith")
    own = [r[0] for r in rows(folder, "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY 1")]
    other = rows(folder, "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID <> 2 ORDER BY 1")[0][0]
    check(own, "jsmith has bookings")
    status, answer, _ = call(port, "/rest/table/bkg", cookie)
    got = sorted(v["BKG"]["BKG_ID"] for v in answer["result"]["values"])
    check(got == own, "jsmith's list: %s, own %s" % (got, own))
    status, answer, _ = call(port, "/rest/booking/0", cookie)
    got = sorted(e["BKG"]["BKG_ID"] for e in answer["result"]["entities"])
    check(got == own, "jsmith's entity list: %s, own %s" % (got, own))
    status, answer, _ = call(port, "/rest/table/bkg/%d" % own[0], cookie)
    check(answer["result"]["values"]["BKG"]["BKG_ID"] == own[0], "jsmith reads its own booking")
    status, answer, text = call(port, "/rest/table/bkg/%d" % other, cookie)
    check(feedback(answer) == ("Retrieval operation has a warning", "warning")
          and answer["feedback"]["description"] == "record not found"
          and answer["result"]["values"] is None,
          "another's booking through the table: %s" % text[:300])
    status, answer, text = call(port, "/rest/booking/%d" % other, cookie)
    check(answer["result"] is None and answer["feedback"]["outcome"] in ("warning", "error"),
          "another's booking as an entity: %s" % text[:300])
    # A change of another resource's booking is refused and leaves it.
    before = rows(folder, "SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?", (other,))
    count = before[0][1]
    body = {"entity": {"BKG": {"BKG_NOTES": "jsmith was here", "BKG_CHANGE_COUNT": count}},
            "entity_id": other}
    status, answer, text = call(port, "/rest/booking/%d" % other, cookie, "PUT",
                                form={"body": json.dumps(body)})
    check(status == 200 and answer["feedback"]["outcome"] in ("warning", "error"),
          "jsmith's change of another's booking: %s" % text[:300])
    check(rows(folder, "SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?", (other,))
          == before, "another's booking unchanged")
    # Handing its own booking to another resource is a change row security
    # refuses: the security message with its sub-status, and nothing stored.
    mine = rows(folder, "SELECT BKG_ID, BKG_RES_ID, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?",
                (own[0],))[0]
    body = {"entity": {"BKG": {"BKG_RES_ID": 1, "BKG_CHANGE_COUNT": mine[2]}}, "entity_id": mine[0]}
    status, answer, text = call(port, "/rest/booking/%d" % mine[0], cookie, "PUT",
                                form={"body": json.dumps(body)})
    check(status == 200
          and feedback(answer) == ("You are not allowed to edit the attribute", "error")
          and answer["feedback"]["substatus"] == "security_violation"
          and "security restrictions" in answer["feedback"]["description"],
          "jsmith hands its booking to another resource: %s" % text[:400])
    check(rows(folder, "SELECT BKG_ID, BKG_RES_ID, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?",
               (own[0],))[0] == mine, "jsmith's booking unchanged")


def check_entity_change(port, folder, cookie):
    booking = 7
    count = rows(folder, "SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?", (booking,))[0][0]
    body = {"entity": {"BKG": {"BKG_NOTES": "changed over REST", "BKG_CHANGE_COUNT": count}},
            "entity_id": booking}
    status, answer, text = call(port, "/rest/booking/%d" % booking, cookie, "PUT",
                                form={"body": json.dumps(body)})
    check(status == 200 and feedback(answer) == ("Update operation is successful", "ok"),
          "a change with its version: %s" % text[:400])
    check(rows(folder, "SELECT BKG_NOTES FROM BKG WHERE BKG_ID = ?", (booking,))[0][0]
          == "changed over REST", "the change is stored")
    # The same version again is stale now.
    body["entity"]["BKG"]["BKG_NOTES"] = "stale"
    status, answer, text = call(port, "/rest/booking/%d" % booking, cookie, "PUT",
                                form={"body": json.dumps(body)})
    check(status == 200 and answer["feedback"]["outcome"] == "error"
          and answer["feedback"]["title"] == "Update operation failed",
          "a stale version: %s" % text[:400])
    check(rows(folder, "SELECT BKG_NOTES FROM BKG WHERE BKG_ID = ?", (booking,))[0][0]
          == "changed over REST", "the stale change is not stored")


def check_table_is_the_allowed_one(port, cookie, who):
    # bkg and res are allowed, usr is not: the path's later segment must not
    # take the place of the table the allowed paths were asked about.
    for path in ["/rest/table/bkg/usr", "/rest/table/res/usr", "/rest/table/bkg/usr/2",
                 "/rest/table/bkg/0"]:
        status, answer, text = call(port, path, cookie)
        check(status == 200 and answer is not None and answer["result"] is None
              and feedback(answer) == ("Retrieval operation failed", "error")
              and "USR_LOGON" not in text,
              "%s %s reads only the allowed table: %s" % (who, path, text[:300]))
    status, answer, text = call(port, "/rest/table/usr", cookie)
    check(feedback(answer) == ("Operation not permitted", "warning"),
          "%s /rest/table/usr: %s" % (who, text[:300]))


def check_deep_entity_json(port, folder, cookie):
    booking = 11
    before = rows(folder, "SELECT * FROM BKG WHERE BKG_ID = ?", (booking,))
    count = rows(folder, "SELECT COUNT(*) FROM BKG")[0][0]
    deep = "[" * 300000 + "]" * 300000
    for method, field, title in [("PUT", "body", "Update operation failed"),
                                 ("POST", "data", "Insert operation failed")]:
        try:
            status, answer, text = call(port, "/rest/booking/%d" % booking, cookie, method,
                                        form={field: deep})
        except (OSError, http.client.HTTPException) as e:
            raise AssertionError("%s of a deeply nested %s: %r" % (method, field, e))
        check(status == 200 and answer is not None
              and feedback(answer) == (title, "error"),
              "%s of a deeply nested %s: %s %s" % (method, field, status, text[:300]))
    check(rows(folder, "SELECT * FROM BKG WHERE BKG_ID = ?", (booking,)) == before
          and rows(folder, "SELECT COUNT(*) FROM BKG")[0][0] == count, "nothing stored")
    status, answer, _ = call(port, "/rest/booking/%d" % booking, cookie)
    check(status == 200 and answer["result"]["entity"]["BKG"]["BKG_ID"] == booking,
          "the portal answers after the deep entity")


def check_two_sessions_change_one_entity(port, folder, password):
    import threading
    booking = 12
    cookies = [logon(port, password), logon(port, password)]
    for attempt in range(8):
        count = rows(folder, "SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?", (booking,))[0][0]
        outcomes = [None, None]

        def change(i):
            body = {"entity": {"BKG": {"BKG_NOTES": "session %d, %d" % (i, attempt),
                                       "BKG_CHANGE_COUNT": count}}, "entity_id": booking}
            _, answer, _ = call(port, "/rest/booking/%d" % booking, cookies[i], "PUT",
                                form={"body": json.dumps(body)})
            outcomes[i] = answer["feedback"]["title"] if answer else None

        threads = [threading.Thread(target=change, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        written = [i for i in range(2) if outcomes[i] == "Update operation is successful"]
        notes, stored = rows(folder, "SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = ?",
                             (booking,))[0]
        check(len(written) == 1 and "Update operation failed" in outcomes
              and notes == "session %d, %d" % (written[0], attempt) and stored == count + 1,
              "two sessions, one version (attempt %d): %s, stored %r %d from %d"
              % (attempt, outcomes, notes, stored, count))


def check_entity_dates_round_trip(port, folder, cookie):
    """A booking's dates read from the entity entry point and sent back ten
    times keep the exact bits the database holds (julianday arithmetic,
    finer than the seconds the answers carry)."""
    booking = 8

    def dates():
        return [value.hex() for value in rows(folder, "SELECT BKG_START, BKG_END FROM BKG "
                                                      "WHERE BKG_ID = ?", (booking,))[0]]
    before = dates()
    for _ in range(10):
        status, answer, text = call(port, "/rest/booking/%d" % booking, cookie)
        check(status == 200 and answer is not None, "read: %s %s" % (status, text[:300]))
        read = answer["result"]["entity"]["BKG"]
        sent = {name: read[name] for name in ("BKG_START", "BKG_END", "BKG_CHANGE_COUNT")}
        status, answer, text = call(port, "/rest/booking/%d" % booking, cookie, "PUT",
                                    form={"body": json.dumps({"entity": {"BKG": sent},
                                                              "entity_id": booking})})
        check(status == 200 and feedback(answer) == ("Update operation is successful", "ok"),
              "the dates sent back: %s" % text[:400])
    check(dates() == before, "the stored dates moved: %s -> %s" % (before, dates()))


def check_broken_definition(port, folder, cookie):
    log = ""
    for _ in range(50):
        with open(os.path.join(folder, "kovaniweb.log"), errors="replace") as f:
            log = f.read()
        if "broken.json is an invalid rest entry point" in log:
            break
        time.sleep(0.1)
    check("broken.json is an invalid rest entry point" in log, "no warning for broken.json")
    status, answer, text = call(port, "/rest/broken", cookie)
    check(status == 200 and feedback(answer) == ("Operation not permitted", "warning"),
          "the broken entry point's path is removed: %s %s" % (status, text[:300]))


def check_entity_delete_by_data(port, folder, cookie, jsmith):
    """A delete whose "data" names its entities: each named one is deleted;
    data naming none is refused and deletes nothing (it was answered
    "Deletion operation is successful" before); jsmith cannot delete
    another resource's booking by naming it."""
    delete = {"kov_http_method": "delete"}
    count = rows(folder, "SELECT COUNT(*) FROM BKG")[0][0]
    other = rows(folder, "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID <> 2 ORDER BY 1")[0][0]
    for data in [{"entity_ids": "5"}, {"entity": {"BKG": {"BKG_ID": other}}, "entity_id": other},
                 [other], "5"]:
        status, answer, text = call(port, "/rest/booking/0", cookie, "POST",
                                    form={"data": json.dumps(data)}, headers=delete)
        check(status == 200 and feedback(answer) == ("Deletion operation failed", "error"),
              "a delete whose data names no entity_ids %r: %s" % (data, text[:300]))
    status, answer, text = call(port, "/rest/booking/0", jsmith, "POST",
                                form={"data": json.dumps({"entity_ids": [other]})}, headers=delete)
    check(status == 200 and answer["feedback"]["outcome"] in ("warning", "error"),
          "jsmith deletes another's booking by its id: %s" % text[:300])
    check(rows(folder, "SELECT COUNT(*) FROM BKG")[0][0] == count, "nothing deleted")
    last = rows(folder, "SELECT MAX(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2")[0][0]
    status, answer, text = call(port, "/rest/booking/0", cookie, "POST",
                                form={"data": json.dumps({"entity_ids": [last]})}, headers=delete)
    check(status == 200 and feedback(answer) == ("Deletion operation is successful", "ok"),
          "a delete naming booking %d: %s" % (last, text[:300]))
    check(rows(folder, "SELECT COUNT(*) FROM BKG WHERE BKG_ID = ?", (last,))[0][0] == 0
          and rows(folder, "SELECT COUNT(*) FROM BKG")[0][0] == count - 1,
          "booking %d deleted, and only it" % last)


def check_bad_definition_stops_start():
    port = free_port()
    folder = make_folder(KOVANIWEB, LIBRARY, SOURCE, WORK, port, "e2e-rest-bad-")
    try:
        prepare(folder)
        with open(os.path.join(folder, "RestEntryPoints", "twice.json"), "w") as f:
            json.dump({"exceptionsHandling": [{"operation": "post"}, {"operation": "post"}]}, f)
        proc = subprocess.run([os.path.join(folder, "kovaniweb")], cwd=folder, env=clean_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=120)
        check(proc.returncode != 0 and "Error on startup: " in proc.stdout
              and "exceptionsHandling" in proc.stdout,
              "a definition that cannot be loaded: %s %s" % (proc.returncode, proc.stdout[-600:]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-rest-", prepare) as (
            folder, port, proc, out):
        password = admin_password(folder)
        check(request(port, "/rest/table/bkg/5")[0] == 404, "/rest/ without a session")
        cookie = logon(port, password)
        check_generic_table(port, folder, cookie)
        check_generic_entity(port, folder, cookie)
        check_allowed_paths(port, cookie)
        check_template_values_are_data(port, folder, cookie)
        check_broken_definition(port, folder, cookie)
        check_entity_change(port, folder, cookie)
        check_two_sessions_change_one_entity(port, folder, password)
        check_entity_dates_round_trip(port, folder, cookie)
        check_jsmith(port, folder, password, cookie)
        check_table_is_the_allowed_one(port, cookie, "Administrator")
        check_table_is_the_allowed_one(port, logon(port, password, "jsmith"), "jsmith")
        check_deep_entity_json(port, folder, cookie)
        check_entity_delete_by_data(port, folder, cookie, logon(port, password, "jsmith"))
    check_bad_definition_stops_start()
    print("rest e2e: passed")


if __name__ == "__main__":
    main()
