"""The booking page actions over HTTP against a real kovaniweb on the
demonstration database, with the database file read by Python's sqlite3 as
the oracle of what is stored.

Resource 1 (Administrator's) works Monday to Friday 09:00 to 17:30. Three of
its bookings overlap in the week of 9 November 2026: 1 from Monday to
Friday (provisional, so it gives way), 2 on Wednesday (fixed time, so its fit
is asked about first) and 3 on Friday. A copy of the three, in the week
after, is fitted by two sessions at once.

- "AutoFitBkgs" with the question about booking 2 unanswered: the result
  "[]", outcome prompt, the AUTOFIT prompt in the reply and nothing written;
  the prompt sent back answered "no": nothing written; answered "yes":
  booking 1 split around Wednesday;
- two ids of which the second raises the question: the first fitted and
  {"newrecords": [second]};
- an empty body: "[]" and outcome Ok; a body that is not an array of ids:
  an error in the feedback;
- jsmith fitting Administrator's booking, which he cannot see: the error
  that it does not exist, nothing written;
- two sessions fitting the same booking at once: the week ends as one fit
  leaves it (no part split off twice, nothing lost), and a session that
  lost reads that the booking was changed by another user, its split part
  never stored (each booking's fit is one transaction), and every split
  part a reply names is stored.
"""

import http.client
import json
import os
import sqlite3
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from e2e_support import admin_password, check, clean_env, request, running_kovaniweb  # noqa: E402

KOVANIWEB, LIBRARY, SOURCE, WORK, KOVANISERVER = sys.argv[1:6]

# 46335 is Monday 9 November 2026; one day is 1.0, 09:00 is 0.375.
WEEK = 46335
NEXT = WEEK + 7
RACE_IDS = (900001, 900002, 900003)
OK, ERROR, PROMPT = "ok", "error", "prompt"


def three_bookings(db, ids, monday):
    """Bookings ids[0..2] of resource 1 in the week starting monday."""
    rows = [(monday + 0.375, monday + 4 + 1050 / 1440.0, 2, 0, 2550),
            (monday + 2.375, monday + 2 + 1050 / 1440.0, 1, 1, 510),
            (monday + 4.375, monday + 4 + 1050 / 1440.0, 1, 0, 510)]
    for bid, (start, end, bty, fixed, minutes) in zip(ids, rows):
        db.execute("UPDATE BKG SET BKG_RES_ID = 1, BKG_START = ?, BKG_END = ?, BKG_BTY_ID = ?, "
                   "BKG_FIXEDTIME = ?, BKG_LOADING = 100, BKG_TIME = ?, BKG_NON_DIARY = 0 "
                   "WHERE BKG_ID = ?", (start, end, bty, fixed, minutes, bid))


def prepare(folder):
    """The demonstration database with the test's bookings, made before the
    portal starts: the server keeps the rows it has read, and the portal
    reads the bookings as it starts."""
    path = os.path.join(folder, "KovaniDemo.db")
    # On the portal's calendar (clean_env), so that it holds the seed's dates.
    subprocess.run([KOVANISERVER, "--create-demo", path], check=True, stdout=subprocess.DEVNULL,
                   env=clean_env())
    with sqlite3.connect(path) as db:
        three_bookings(db, (1, 2, 3), WEEK)
        # The race's bookings: copies of 1 to 3 under ids of their own.
        for new, old in zip(RACE_IDS, (1, 2, 3)):
            columns = [r[1] for r in db.execute("PRAGMA table_info(BKG)") if r[1] != "BKG_ID"]
            db.execute("INSERT INTO BKG (BKG_ID, %s) SELECT ?, %s FROM BKG WHERE BKG_ID = ?"
                       % (", ".join(columns), ", ".join(columns)), (new, old))
        three_bookings(db, RACE_IDS, NEXT)


def logon(port, password, user="Administrator"):
    status, _, cookies, body = request(port, "/$/start", user, password)
    check(status == 200, "log-on of %s: %s %s" % (user, status, body))
    return [c for c in cookies if c.startswith("IW_CustomTrackID_")][0].split(";", 1)[0]


def auto_fit(port, cookie, body, prompt=None, handled=None, answer=None):
    """The envelope of one AutoFitBkgs call, with its HTTP status and type."""
    fields = {"body": body}
    if prompt is not None:
        fields["prompt"] = prompt
    if handled is not None:
        fields["autofitprompthandled"] = handled
    if answer is not None:
        fields["autofitpromptanswer"] = answer
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    conn.request("POST", "/kvpajax/AutoFitBkgs", body=urllib.parse.urlencode(fields),
                 headers={"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
    reply = conn.getresponse()
    text = reply.read().decode("utf-8")
    ctype = reply.getheader("Content-Type") or ""
    conn.close()
    check(reply.status == 200 and ctype.startswith("application/json"),
          "AutoFitBkgs %s: %s %s %s" % (body, reply.status, ctype, text))
    return json.loads(text)


def week(folder, monday):
    """Resource 1's bookings of the week: start, end and minutes each."""
    with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
        return db.execute(
            "SELECT strftime('%m-%d %H:%M', BKG_START + 2415018.5), "
            "strftime('%m-%d %H:%M', BKG_END + 2415018.5), BKG_TIME FROM BKG "
            "WHERE BKG_RES_ID = 1 AND BKG_START < ? AND BKG_END > ? ORDER BY BKG_START, BKG_ID",
            (monday + 5, monday)).fetchall()


def stored_ids(folder):
    with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
        return {r[0] for r in db.execute("SELECT BKG_ID FROM BKG")}


def outcome(envelope):
    return envelope["feedback"]["outcome"] if isinstance(envelope["feedback"], dict) else None


def messages(envelope):
    return json.dumps(envelope["feedback"])


UNTOUCHED = [("11-09 09:00", "11-13 17:30", 2550), ("11-11 09:00", "11-11 17:30", 510),
             ("11-13 09:00", "11-13 17:30", 510)]
SPLIT_AROUND_WEDNESDAY = [("11-09 09:00", "11-10 17:30", 1020), ("11-11 09:00", "11-11 17:30", 510),
                          ("11-12 09:00", "11-13 17:30", 1020), ("11-13 09:00", "11-13 17:30", 510)]


def main():
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-bkgact-",
                           prepare=prepare) as (folder, port, proc, out):
        password = admin_password(folder)
        admin = logon(port, password)
        check(week(folder, WEEK) == UNTOUCHED, "set-up: %s" % week(folder, WEEK))

        # Nothing to fit.
        reply = auto_fit(port, admin, "[]")
        check(reply["result"] == [] and outcome(reply) == OK, "empty body: %s" % reply)
        for bad in ["{\"ids\": [1]}", "[1, \"two\"]", "[1.5]", "[4294967297]"]:
            reply = auto_fit(port, admin, bad)
            check(reply["result"] == [] and outcome(reply) == ERROR
                  and "a JSON array of booking ids" in messages(reply),
                  "body %s: %s" % (bad, reply))
        check(week(folder, WEEK) == UNTOUCHED, "after the refused bodies: %s" % week(folder, WEEK))

        # jsmith may not change Administrator's bookings.
        # jsmith logs on with the password the portal gave Administrator.
        with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
            db.execute("INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) "
                       "SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2")
        smith = logon(port, password, "jsmith")
        reply = auto_fit(port, smith, "[2]", handled="1", answer="1")
        check(outcome(reply) == ERROR
              and "does not exist anymore" in reply["feedback"]["messages"][0]["description"],
              "jsmith's fit: %s" % reply)
        check(week(folder, WEEK) == UNTOUCHED, "after jsmith's fit: %s" % week(folder, WEEK))

        # The question about fixed-time booking 2, unanswered.
        reply = auto_fit(port, admin, "[2]")
        check(reply["result"] == [] and outcome(reply) == PROMPT, "first call: %s" % reply)
        prompts = reply["prompt"]
        check(len(prompts) == 1 and prompts[0]["code"] == "AUTOFIT" and prompts[0]["id"] == 2
              and not prompts[0]["handled"], "the question: %s" % prompts)
        check(week(folder, WEEK) == UNTOUCHED, "after the question: %s" % week(folder, WEEK))

        # Answered no: nothing changes.
        prompts[0]["handled"] = True
        prompts[0]["answer"] = "no"
        reply = auto_fit(port, admin, "[2]", prompt=json.dumps(prompts))
        check(reply["result"] == [] and outcome(reply) == OK, "answered no: %s" % reply)
        check(week(folder, WEEK) == UNTOUCHED, "after no: %s" % week(folder, WEEK))

        # Two ids, the second asking: the first (Friday's booking 3) is fitted,
        # booking 1 giving way at its end, and the second is still to fit.
        reply = auto_fit(port, admin, "[3, 2]")
        check(reply["result"] == {"newrecords": [2]} and outcome(reply) == PROMPT,
              "two ids: %s" % reply)
        after_three = week(folder, WEEK)
        check(after_three == [("11-09 09:00", "11-12 17:30", 2040)] + UNTOUCHED[1:],
              "after booking 3: %s" % after_three)

        # Answered yes through the flags: booking 1 gives way around Wednesday.
        reply = auto_fit(port, admin, "[2]", handled="1", answer="1")
        check(reply["result"] == [] and outcome(reply) == OK, "answered yes: %s" % reply)
        check(week(folder, WEEK) == [("11-09 09:00", "11-10 17:30", 1020),
                                     ("11-11 09:00", "11-11 17:30", 510),
                                     ("11-12 09:00", "11-12 17:30", 510),
                                     ("11-13 09:00", "11-13 17:30", 510)],
              "after yes: %s" % week(folder, WEEK))

        # Two sessions fit the same booking at once.
        other = logon(port, password)
        replies = [None, None]

        def fit(i, cookie):
            replies[i] = auto_fit(port, cookie, "[%d]" % RACE_IDS[0], handled="1", answer="1")

        threads = [threading.Thread(target=fit, args=(i, c)) for i, c in enumerate([admin, other])]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        expected = [("11-16 09:00", "11-17 17:30", 1020), ("11-18 09:00", "11-18 17:30", 510),
                    ("11-19 09:00", "11-19 17:30", 510), ("11-20 09:00", "11-20 17:30", 510)]
        check(week(folder, NEXT) == expected, "after the race: %s (%s)" % (week(folder, NEXT), replies))
        stored = stored_ids(folder)
        for reply in replies:
            check(outcome(reply) in (OK, ERROR), "race reply: %s" % reply)
            if outcome(reply) == ERROR:
                check("was changed by another user" in messages(reply),
                      "the losing session's error: %s" % reply)
            # Every part a reply says it split off is stored: the winner's,
            # and none of the loser's, whose fit was rolled back whole (a
            # session that read booking 1 only after the other's commit
            # finds nothing to fit and names no part).
            check(all(p["id"] in stored for p in reply["prompt"]
                      if p["code"] == "AUTOFITSPLIT"),
                  "a split part that is not stored in: %s" % reply)
        check(sum(1 for r in replies if outcome(r) == OK) >= 1, "nobody won: %s" % replies)
    print("booking actions: ok")


if __name__ == "__main__":
    main()
