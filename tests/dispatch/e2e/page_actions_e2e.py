"""Page actions over HTTP against a running kovaniweb (with the test
program's own actions) on the demonstration database: each answer with its
status, text and log line.

- no session: 404, the dispatcher is not reached; an unknown action and a
  registered action whose handler is not built yet: 404;
- another session's id beside the cookie: the cookie's session answers;
- a missing mandatory parameter, an undeclared one, a value failing its
  declaration (integer, XML with a document type or with too many
  attributes on one element, JSON): 403 and the
  "Warning Security Prevents: " line, values cut and escaped in the log;
- a handler that throws: 500 and the error line; a REST controller that
  throws: the JSON error envelope;
- a request the hardening file refuses: 403 with its text; hardening logic
  that loads another entity and compares its field with the request's;
  "/kovcallback": an empty typed reply, and 403 without its mandatory
  "callback";
- hardening logic that reads the user's rights: Administrator passes,
  jsmith is refused; a rights property that does not exist: 403 and the
  refusal's line;
- handlers that throw while they hold a pooled gateway give it back; then
  sixteen requests of eight sessions at once through the portal's pool of
  the three start-up users' gateways ([StartupSettings] LogonUser<n>): no
  more than three at once, each gateway used, each reading its user's row;
- a session whose lock a long request holds: its next request waits and is
  then served, while another session is served at once;
- with one worker thread ([Global] WebWorkerThreads=1) serving the requests
  of two sessions in turn, each finds on the thread only its own identity,
  session, language and user, also after a handler that left another
  identity and language behind;
- with four worker threads, one session's long request and six more of its
  requests: two wait for it, four are answered 503 at once, and another
  session is served meanwhile.
"""

import http.client
import json
import os
import re
import shutil
import sqlite3
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from e2e_support import (admin_password, check, log_text, request,  # noqa: E402
                         running_kovaniweb, wait_for_log)

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]


def prepare(folder):
    # Three start-up users: the portal's gateway pool holds their gateways.
    path = os.path.join(folder, "KovaniGlobal.ini")
    with open(path) as f:
        text = f.read()
    text = text.replace(";LogonUser1=Administrator",
                        "LogonUser1=Administrator\nLogonUser2=Administrator\nLogonUser3=Administrator")
    with open(path, "w") as f:
        f.write(text)
    shutil.copy(os.path.join(SOURCE, "config", "WebHardening.Ini"), folder)
    path = os.path.join(folder, "WebHardening.Ini")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(re.sub(r"(?m)^Extensions=.*$", "Extensions=|.csv|.pdf|", text))
    with open(path, "a") as f:
        f.write("\n[TestRefused]\nblock=FAIL\n[TestRefused_block]\nErrorMessage=Refused by the file\n")
        # Logic that reads another entity: resource 1's office must be the
        # one the query names.
        f.write("[TestEntityLogic]\nlogic=SLP\n[TestEntityLogic_logic]\n"
                "CanIRunRequestLogic=:e = tableEntity('TResource', 1); "
                "e.RES_OFFICE = query.office\n")
        # Logic that reads the user's rights: a level compared with a level
        # name, and a yes/no right.
        f.write("[TestRightsLogic]\nlogic=SLP\n[TestRightsLogic_logic]\n"
                "CanIRunRequestLogic=(sec.FuncScheduleEdit = fnSchedEditAll) AND sec.FuncReportsAdmin\n"
                "[TestUnknownRight]\nlogic=SLP\n[TestUnknownRight_logic]\n"
                "CanIRunRequestLogic=sec.FuncNoSuchRight\n")


def logon(port, password, user="Administrator"):
    status, _, cookies, body = request(port, "/$/start", user, password)
    check(status == 200, "log-on: %s %s" % (status, body))
    cookie = [c for c in cookies if c.startswith("IW_CustomTrackID_")][0].split(";", 1)[0]
    return cookie, cookie.split("=", 1)[1]


def call(port, path, cookie=None, body=None, method=None):
    """(status, content type, body) of one request; body is a dict of form
    fields for a POST."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {}
    if cookie:
        headers["Cookie"] = cookie
    data = None
    if body is not None:
        data = urllib.parse.urlencode(body)
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request(method or ("POST" if body is not None else "GET"), path, body=data, headers=headers)
    reply = conn.getresponse()
    text = reply.read().decode("utf-8", "replace")
    result = (reply.status, reply.getheader("Content-Type") or "", text)
    conn.close()
    return result


def upload(port, cookie, name):
    """The status of a multipart POST of one small file to a page action."""
    boundary = "b0undary"
    body = ("--%s\r\nContent-Disposition: form-data; name=\"f\"; filename=\"%s\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nx,y\r\n--%s--\r\n"
            % (boundary, name, boundary)).encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("POST", "/kvpajax/TestWhoAmI", body=body,
                 headers={"Cookie": cookie,
                          "Content-Type": "multipart/form-data; boundary=" + boundary})
    reply = conn.getresponse()
    text = reply.read().decode("utf-8", "replace")
    conn.close()
    return reply.status, text


def main():
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-pageact-",
                           prepare=prepare) as (folder, port, proc, out):
        password = admin_password(folder)
        cookie, sid = logon(port, password)
        other_cookie, other_sid = logon(port, password)

        # The hardening file's upload list, in force from the start.
        check(upload(port, cookie, "DATA.CSV")[0] == 200, "a .csv upload was refused")
        check(upload(port, cookie, "notes.txt") == (403, "we don't like that file"),
              "a .txt upload was taken: %s" % (upload(port, cookie, "notes.txt"),))

        # Paths the dispatcher does not serve.
        for path, cookie_of, what in [
                ("/kvpajax/TestNoOp", None, "no session"),
                ("/kvpajax/NoSuchAction", cookie, "unknown action"),
                ("/kvpajax/GetTrackID", cookie, "known action without its handler"),
                ("/kvpajax/MarketPlace", cookie, "known controller without its class")]:
            status, _, _ = call(port, path, cookie_of)
            check(status == 404, "%s: %s" % (what, status))

        # Served, any letter case of the path.
        for path in ["/kvpajax/TestNoOp", "/kvpajax/testnoop", "/KVPAJAX/TESTNOOP?sesID=" + sid]:
            status, ctype, text = call(port, path, cookie)
            check((status, text) == (200, "ok") and ctype.startswith("text/plain"),
                  "%s: %s %s %s" % (path, status, ctype, text))

        # The cookie decides the session; an id of another session beside it
        # is not taken.
        status, _, text = call(port, "/kvpajax/TestWhoAmI?sesID=" + other_sid, cookie)
        check((status, text) == (200, sid), "cookie and another id: %s %s" % (status, text))
        status, _, text = call(port, "/kvpajax/TestWhoAmI?sesID=" + other_sid)
        check((status, text) == (200, other_sid), "query id alone: %s %s" % (status, text))

        # Declarations.
        cases = [
            ("/kvpajax/TestParams", None, 403, " required Parameter n not present"),
            ("/kvpajax/TestParams?n=12", None, 200, None),
            ("/kvpajax/TestParams?n=undefined", None, 200, None),
            ("/kvpajax/TestParams?n=1.5", None, 403,
             " not matching parameter value: 1.5 for entry point: "
             "/KVPAJAX/TESTPARAMS, QUERY paramter: n "),
            ("/kvpajax/TestParams?n=1&x=2", None, 403,
             "Unable to find entry point: /KVPAJAX/TESTPARAMS, QUERY paramter: x"),
            ("/kvpajax/TestParams?n=1", {"doc": "<a><b/></a>", "data": "{\"k\": [1, 2]}"}, 200, None),
            ("/kvpajax/TestParams?n=1", {"doc": "<a><b></a>"}, 403, "CONTENT paramter: doc Error Code : "),
            ("/kvpajax/TestParams?n=1",
             {"doc": '<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>'}, 403,
             "a document type declaration is not allowed"),
            ("/kvpajax/TestParams?n=1", {"data": "42"}, 403, "CONTENT paramter: data Malformed JSON: 42"),
            # Tens of thousands of attributes on one element would keep the
            # parser's check of repeated names busy for seconds.
            ("/kvpajax/TestParams?n=1",
             {"doc": "<a " + " ".join("a%d='1'" % i for i in range(20000)) + "/>"}, 403,
             "CONTENT paramter: doc Error Code : -1 Msg : an element has more than 1000 attributes"),
            ("/kvpajax/TestRefused", None, 403, "Refused by the file"),
            ("/kvpajax/kovcallback", None, 403, "required Parameter callback not present"),
        ]
        for path, form, expected, line in cases:
            status, _, text = call(port, path, cookie, form)
            check(status == expected, "%s %s: %s %s" % (path, form, status, text))
            if line:
                key = urllib.parse.urlsplit(path).path.upper()
                check(wait_for_log(folder, "Warning Security Prevents: " + key + ", ", line),
                      "%s: no log line %r" % (path, line))
        status, ctype, text = call(port, "/kvpajax/TestParams?n=1", cookie, {"doc": "<a/>"})
        check((status, text) == (200, "n=1"), "parameters read: %s %s" % (status, text))

        # Hardening logic that loads an entity sees its stored fields (the
        # database file read directly as the oracle).
        with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
            office = db.execute("SELECT RES_OFFICE FROM RES WHERE RES_ID = 1").fetchone()[0]
        for asked, expected in [(office, 200), (office + "x", 403)]:
            status, _, text = call(port, "/kvpajax/TestEntityLogic?office=" + urllib.parse.quote(asked),
                                   cookie)
            check(status == expected, "entity logic, office %r: %s %s" % (asked, status, text))

        # Logic that reads the user's rights: Administrator holds every right
        # at its highest level, jsmith (given Administrator's password here)
        # edits only its own schedule and does not administer reports.
        with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
            db.execute("INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) "
                       "SELECT 3, PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = 2")
        user_cookie, _ = logon(port, password, "jsmith")
        for who, c, expected in [("Administrator", cookie, 200), ("jsmith", user_cookie, 403)]:
            status, _, text = call(port, "/kvpajax/TestRightsLogic", c)
            check(status == expected, "rights logic, %s: %s %s" % (who, status, text))
        # A property no rights object has: a refusal whose line shows the
        # logic's listing pointing at the reference and then the lookup's
        # own message, not a server error.
        status, _, text = call(port, "/kvpajax/TestUnknownRight", cookie)
        check(status == 403, "unknown rights property: %s %s" % (status, text))
        check(wait_for_log(folder, "Warning Security Prevents: /KVPAJAX/TESTUNKNOWNRIGHT, ",
                           "sec.FuncNoSuchRight"),
              "no listing for the unknown rights property")
        check(wait_for_log(folder, "Warning Security Prevents: /KVPAJAX/TESTUNKNOWNRIGHT, ",
                           "Error Evaluating Field/Variable [1,6]: "
                           "Unknown rights property: FuncNoSuchRight"),
              "no refusal line for the unknown rights property: %s"
              % [l for l in log_text(folder).splitlines() if "TESTUNKNOWNRIGHT" in l])

        # A refused value is quoted cut and with its control characters
        # escaped: one bounded log line.
        hostile = "x\r\n2099-01-01 forged line" + "y" * 5000
        status, _, _ = call(port, "/kvpajax/TestParams?n=" + urllib.parse.quote(hostile), cookie)
        check(status == 403, "hostile value: %s" % status)
        time.sleep(0.3)
        log = log_text(folder)
        check("\n2099-01-01 forged line" not in log and "y" * 1000 not in log,
              "a refused value reached the log whole")

        # "/kovcallback": an empty reply with a content type.
        status, ctype, text = call(port, "/kvpajax/kovcallback?callback=X.DoOnAsyncChange", cookie)
        check(status == 200 and text == "" and ctype.startswith("text/plain"),
              "kovcallback: %s %r %r" % (status, ctype, text))

        # A throwing handler: 500 with the server's text, the error logged.
        status, _, text = call(port, "/kvpajax/TestThrow", cookie)
        check(status == 500 and "failed on purpose" not in text, "throwing handler: %s %s" % (status, text))
        check(wait_for_log(folder, "handler failed on purpose"), "no error line for the handler")
        # A throwing REST controller: the JSON error envelope.
        status, ctype, text = call(port, "/kvpajax/TestRestThrow", cookie)
        envelope = json.loads(text)
        check(status == 200 and ctype.startswith("application/json") and envelope["result"] == []
              and "controller failed on purpose" in json.dumps(envelope["feedback"]),
              "controller envelope: %s %s %s" % (status, ctype, text))
        check(wait_for_log(folder, "Error Rest Entry Point: /KVPAJAX/TESTRESTTHROW, "
                                   "controller failed on purpose"), "no REST error line")

        # Handlers that fail while they hold a gateway give it back: after
        # more failures than the pool has gateways, it still serves.
        for _ in range(5):
            status, _, _ = call(port, "/kvpajax/TestPoolThrow", cookie)
            check(status == 500, "throwing pooled handler: %s" % status)
        check(wait_for_log(folder, "pooled handler failed on purpose"), "no error line for it")

        # Eight sessions, sixteen requests at once, through the portal's pool
        # of the three start-up users' gateways.
        sessions = [cookie, other_cookie] + [logon(port, password)[0] for _ in range(6)]
        results = []
        lock = threading.Lock()

        def pooled(c):
            r = call(port, "/kvpajax/TestPool", c)
            with lock:
                results.append(r)

        threads = [threading.Thread(target=pooled, args=(s,)) for s in sessions * 2]
        started = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.time() - started
        check(len(results) == 16 and all(r[0] == 200 for r in results), "pooled: %s" % results)
        held = [int(r[2].split("held=")[1].split()[0]) for r in results]
        gateways = {r[2].split()[0] for r in results}
        check(max(held) <= 3 and gateways == {"gateway=0", "gateway=1", "gateway=2"},
              "pool overrun or a gateway unused: %s" % results)
        # Each gateway read its own user's resource row: the database file
        # read directly as the oracle.
        with sqlite3.connect(os.path.join(folder, "KovaniDemo.db")) as db:
            for r in results:
                fields = dict(f.split("=", 1) for f in r[2].split(" ", 3)[2:])
                row = db.execute("SELECT RES_OFFICE FROM RES WHERE RES_ID = ?",
                                 (int(fields["res"]),)).fetchone()
                check(int(fields["res"]) > 0 and row is not None and row[0] == fields["office"],
                      "pooled gateway's read: %s, database: %s" % (r[2], row))
        # Sixteen 100 ms holds over three gateways take at least six rounds.
        check(elapsed >= 0.5, "the pool did not make requests wait: %.2f s" % elapsed)

        # A long request holds its session: the session's next request waits
        # for it, another session is served meanwhile.
        slow = {}

        def long_request():
            slow["reply"] = call(port, "/kvpajax/TestSlow?ms=1500", cookie)
            slow["done"] = time.time()

        t = threading.Thread(target=long_request)
        t.start()
        time.sleep(0.3)
        status, _, _ = call(port, "/kvpajax/TestNoOp", other_cookie)
        other_done = time.time()
        status2, _, text2 = call(port, "/kvpajax/TestNoOp", cookie)
        same_done = time.time()
        t.join()
        check(slow["reply"][:3:2] == (200, "slow done"), "long request: %s" % (slow["reply"],))
        check(status == 200 and other_done < slow["done"], "another session waited for the lock")
        check((status2, text2) == (200, "ok") and same_done >= slow["done"] - 0.05,
              "the session's next request did not wait: %s %s" % (status2, text2))
    print("page actions over HTTP: ok")


def prepare_one_worker(folder):
    prepare(folder)
    with open(os.path.join(folder, "ClntCnfg.Ini"), "w") as f:
        f.write("[GLOBAL]\nWebWorkerThreads=1\n")


def thread_state(port, cookie):
    status, _, text = call(port, "/kvpajax/TestThreadState", cookie)
    check(status == 200, "thread state: %s %s" % (status, text))
    return dict(field.split("=", 1) for field in text.split(" "))


def one_worker():
    """One worker thread serves every request in turn: each request finds on
    it its own identity and session only, also after a handler that left
    another identity and language on the thread."""
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-pageact1-",
                           prepare=prepare_one_worker) as (folder, port, proc, out):
        password = admin_password(folder)
        a_cookie, a = logon(port, password)
        b_cookie, b = logon(port, password)
        states = [(a, thread_state(port, a_cookie))]
        check(call(port, "/kvpajax/TestLeave", a_cookie)[::2] == (200, "left"), "leaving request")
        states.append((b, thread_state(port, b_cookie)))
        states.append((a, thread_state(port, a_cookie)))
        check(call(port, "/kvpajax/TestLeave", b_cookie)[::2] == (200, "left"), "leaving request")
        states.append((a, thread_state(port, a_cookie)))
        first = states[0][1]
        for sid, state in states:
            check(state["thread"] == first["thread"], "not one worker: %s" % states)
            check(state["session"] == sid and state["text"] == "/kvpajax/TestThreadState",
                  "another request's session or identity: %s" % states)
            check(state["language"] == first["language"] != "77" and state["user"] == first["user"],
                  "another request's language or user: %s" % states)
        guids = [state["guid"] for _, state in states]
        check(len(set(guids)) == len(guids) and all(re.fullmatch("[0-9A-F]{32}", g) for g in guids),
              "request identities: %s" % guids)
        check("A request left thread state behind" not in log_text(folder),
              "a request left thread state behind")
    print("one worker, requests in turn: ok")


def prepare_four_workers(folder):
    prepare(folder)
    with open(os.path.join(folder, "ClntCnfg.Ini"), "w") as f:
        f.write("[GLOBAL]\nWebWorkerThreads=4\n")


def busy_session():
    """Four worker threads; one session's long request and six more of its
    requests behind it: two wait for the session (half the workers), the
    other four are told at once that it is busy, and another session is
    served while the long request still runs."""
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-pageact4-",
                           prepare=prepare_four_workers) as (folder, port, proc, out):
        password = admin_password(folder)
        held, _ = logon(port, password)
        other, _ = logon(port, password)
        replies = []
        lock = threading.Lock()
        slow = {}

        def long_request():
            slow["reply"] = call(port, "/kvpajax/TestSlow?ms=5000", held)
            slow["done"] = time.time()

        def behind():
            r = call(port, "/kvpajax/TestNoOp", held)
            with lock:
                replies.append((r, time.time()))

        t = threading.Thread(target=long_request)
        t.start()
        # Time for the long request to take its session.
        time.sleep(1.0)
        threads = [threading.Thread(target=behind) for _ in range(6)]
        for b in threads:
            b.start()
        time.sleep(0.5)
        status, _, text = call(port, "/kvpajax/TestNoOp", other)
        other_done = time.time()
        t.join()
        for b in threads:
            b.join()
        check(slow["reply"][::2] == (200, "slow done"), "long request: %s" % (slow["reply"],))
        check((status, text) == (200, "ok") and other_done < slow["done"],
              "another session waited for the held one: %s %s" % (status, text))
        served = [r for r, _ in replies if r[::2] == (200, "ok")]
        busy = [(r, at) for r, at in replies if r[0] == 503]
        check(len(served) == 2 and len(busy) == 4, "requests behind the held one: %s" % replies)
        check(all(at < slow["done"] and "still busy" in r[2] for r, at in busy),
              "busy answers: %s" % busy)
        check(wait_for_log(folder, "found its session busy while 2 requests already wait"),
              "no warning for the busy answers")
    print("a held session leaves workers to the others: ok")


if __name__ == "__main__":
    main()
    one_worker()
    busy_session()
