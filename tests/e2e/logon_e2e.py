#!/usr/bin/python3
"""kovaniweb on its embedded default, logged on to with a real HTTP client.

Lays out a program folder of its own (the programs hard-linked, the sample
settings copied, a free port), starts kovaniweb, and checks: "/$/start" asks
for HTTP credentials, logs on with Basic authentication and sets the three
session cookies; a wrong password is refused with the server's text; "/rest/"
is 404 without a session, and with one refuses a path not allowed; a second start on the same port fails
with a non-zero status; a line end in a user name reaches the log escaped;
an AuthMethod other than the exact words is warned of at start-up;
KOVANI_PASSWORD on a first start is Administrator's password; browsers'
failed log-ons lock out their own addresses only, and a huge user name
makes a short log line; a stored HTML value shown through "/ViewAsHTML/" is
served from the session's cache folder with a plain sandbox and a policy that
lets nothing load from another site; behind a trusted proxy X-Forwarded-For names the
browser (from anyone else, or malformed, it is ignored) and a refusal
carries Retry-After; two
report-schedule threads log on as the default
administrator and the old-report deleter removes a day-old report file at
once; SIGTERM shuts down in order, ending those threads.
"""

import http.client
import os
import re
import signal
import subprocess
import sys
import time

from e2e_support import (admin_password, check, clean_env, request, running_kovaniweb,
                         set_ini_value)

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]


SIL = ("[Language names - for internal use only!]\r\nLanguage_1=ENGLISH\r\n"
       "[OPTIONS]\r\nDELIMITER=*\r\n[Main]\r\nButton.Save=Save it*\r\n")


def sqlite_files(folder):
    """The SQLite databases of the program folder."""
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if f.read(16) == b"SQLite format 3\x00":
                    yield path


def sqlite_rows(folder, sql):
    """The rows of the program folder's database, read with Python's sqlite3."""
    import sqlite3
    for path in sqlite_files(folder):
        with sqlite3.connect(path) as db:
            try:
                return db.execute(sql).fetchall()
            except sqlite3.Error:
                continue
    return None


def sqlite_write(folder, sql):
    """The statement run on every database of the program folder that takes
    it, with Python's sqlite3; the rows changed."""
    import sqlite3
    changed = 0
    for path in sqlite_files(folder):
        db = sqlite3.connect(path, timeout=60)
        try:
            changed += db.execute(sql).rowcount
            db.commit()
        except sqlite3.Error:
            pass
        finally:
            db.close()
    return changed


# An image from another site, added to the stored rendering of
# Administrator's certificate before the value is first read.
EVIL_IMAGE = '<img src="https://evil.example/pixel.png?from=blob">'


def with_report_threads(folder):
    set_ini_value(os.path.join(folder, "KovaniGlobal.ini"), "Enabled", "1")
    os.mkdir(os.path.join(folder, "i18n"))
    with open(os.path.join(folder, "i18n", "templates.sil"), "w", newline="") as f:
        f.write(SIL)
    kovani_ini = os.path.join(folder, "Config/Kovani.ini")
    set_ini_value(kovani_ini, "WorkerThreads", "2")
    set_ini_value(kovani_ini, "DelOldreports", "1")
    reports = os.path.join(folder, "Files", "Reports")
    os.makedirs(reports)
    day_and_more = time.time() - 25 * 3600
    for name in ["old.xlsx", "old.bat"]:
        with open(os.path.join(reports, name), "w") as f:
            f.write("report")
        os.utime(os.path.join(reports, name), (day_and_more, day_and_more))


def csp_directives(header):
    """A Content-Security-Policy header as {directive: [sources]}."""
    out = {}
    for part in header.split(";"):
        words = part.split()
        if words:
            out.setdefault(words[0].lower(), words[1:])
    return out


def check_blob_page_policy(port, session, folder, page_url, reply, body):
    """Stored HTML with an image from another site (which would carry the
    viewer's address, and with it any session id of the page, away): the
    image survives into the page, so the policy alone stops it. The page
    runs no script (plain sandbox), loads nothing from outside the portal,
    sends no referrer; its own style sheet, "../../Files/…" from the page,
    is served from the portal's own origin through "/$/Cache/Files/"."""
    check(reply.status == 200 and EVIL_IMAGE[:-1] in body,
          "the stored image is not in the page: %s %s" % (reply.status, body))
    policy = csp_directives(reply.getheader("Content-Security-Policy") or "")
    check(policy.get("sandbox") == [], "not a plain sandbox: %s" % policy)
    check(policy.get("default-src") == ["'none'"] and "script-src" not in policy,
          "scripts or other loads allowed: %s" % policy)
    for directive, allowed in [("img-src", {"'self'", "data:"}),
                               ("style-src", {"'self'", "'unsafe-inline'"}),
                               ("font-src", {"'self'"}), ("form-action", {"'none'"}),
                               ("base-uri", {"'none'"}), ("frame-ancestors", {"'self'"})]:
        check(directive in policy and set(policy[directive]) <= allowed,
              "%s lets another site in: %s" % (directive, policy))
    check(reply.getheader("Referrer-Policy") == "no-referrer" and
          reply.getheader("X-Content-Type-Options") == "nosniff",
          "the page's other headers: %s" % reply.getheaders())
    sheet = re.search(r'href="(\.\./\.\./Files/[^"]+\.css)"', body)
    check(sheet, "the page's style sheet: %s" % body)
    url = page_url.rsplit("/", 3)[0] + sheet.group(1)[len("../.."):]
    sheet_file = os.path.join(folder, "Files", *sheet.group(1).split("/")[3:])
    os.makedirs(os.path.dirname(sheet_file), exist_ok=True)
    with open(sheet_file, "w") as f:
        f.write("h1 { color: #123456; }\n")
    status, _, _, css = request(port, url, cookie=session)
    check(url.startswith("/$/Cache/Files/static/") and status == 200 and "#123456" in css,
          "the style sheet %s: %s %s" % (url, status, css))


def check_blob_page(port, session, folder):
    """"/ViewAsHTML/" writes the attribute value to the session's cache folder
    and sends the browser there; the file is served to that session only,
    sandboxed."""
    path = "/ViewAsHTML/?TBLID=1&SETID=1&AttrID=11&FieldID=3"
    changed = sqlite_write(folder, "UPDATE HTB SET HTB_VALUE = CAST(CAST(HTB_VALUE AS TEXT) || "
                                   "'%s' AS BLOB) WHERE HTB_AVB_ID = 2" % EVIL_IMAGE)
    check(changed == 1, "the stored rendering not changed: %s" % changed)
    check(request(port, path)[3] == "Invalid user session", "/ViewAsHTML/ without a session")
    status, _, _, page = request(port, path, cookie=session)
    found = re.search(r'document\.location\.href = "(/\$/Cache/user/[^"]+/BLOB[^"/]*\.html)";', page)
    check(status == 200 and found, "/ViewAsHTML/ page: %s %s" % (status, page))
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    conn.request("GET", found.group(1), headers={"Cookie": session})
    reply = conn.getresponse()
    body = reply.read().decode("utf-8", "replace")
    check(reply.status == 200 and "<h1>First aid at work</h1>" in body,
          "the written value: %s %s" % (reply.status, body))
    check((reply.getheader("Content-Security-Policy") or "").startswith("sandbox"),
          "the value is not sandboxed: %s" % reply.getheaders())
    conn.close()
    check_blob_page_policy(port, session, folder, found.group(1), reply, body)
    check(request(port, found.group(1))[0] == 404, "the value served without the session")
    for hostile in ["TBLID=1%20OR%201=1&SETID=1&AttrID=11&FieldID=3",
                    "TBLID=../../etc/passwd&SETID=1&AttrID=11&FieldID=3", "SETID=1"]:
        status, _, _, page = request(port, "/ViewAsHTML/?" + hostile, cookie=session)
        check(status == 200 and "An error occurred when viewing document." in page
              and "Invalid URL parameters" in page, "hostile /ViewAsHTML/: %s" % page)
    # The print views' forms come with the page layers: unanswered for now.
    check(request(port, "/printPlanner/", cookie=session)[0] == 404, "/printPlanner/")


def check_unknown_auth_method():
    """An AuthMethod other than the exact words (letter case counts) is said at
    start-up: the portal then takes users from the request fields."""
    def with_dialog_capitalised(folder):
        set_ini_value(os.path.join(folder, "KovaniGlobal.ini"), "AuthMethod", "Dialog")
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-auth-",
                           prepare=with_dialog_capitalised) as (folder, port, proc, out):
        proc.send_signal(signal.SIGTERM)
        rest, _ = proc.communicate(timeout=120)
        with open(os.path.join(folder, "kovaniweb.log"), errors="replace") as f:
            log = f.read()
        check('AuthMethod is neither "dialog" nor "siteminder" (letter case counts)' in log,
              "no warning for an unknown AuthMethod:\n" + log)


def check_given_password():
    """KOVANI_PASSWORD on the first start becomes Administrator's password:
    the portal starts and logs on with it."""
    env = clean_env()
    env["KOVANI_PASSWORD"] = "given pass 7"
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-given-",
                           env=env) as (folder, port, proc, out):
        status, _, _, body = request(port, "/$/start", "Administrator", "given pass 7")
        check(status == 200 and "Logged on as Administrator" in body,
              "log-on with KOVANI_PASSWORD: %s %s" % (status, body))
        check(admin_password(folder) == "given pass 7", "the given password is not kept")
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=120)
        check(proc.returncode == 0, "exit status %s" % proc.returncode)


def check_browsers_apart():
    """Each browser's failed log-ons count against its own address: one
    browser trying made-up names is refused by the portal itself after
    twenty, while other browsers, and the owner of a name another browser
    guessed at, still log on. A huge user name makes a short log line."""
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-apart-",
                           env=clean_env()) as (folder, port, proc, out):
        password = admin_password(folder)
        statuses = [request(port, "/$/start", "madeup%d" % i, "x", source="127.0.0.2")[0]
                    for i in range(25)]
        check(statuses == [401] * 20 + [429] * 5, "made-up names: %s" % statuses)
        status, _, _, body = request(port, "/$/start", "Administrator", password,
                                     source="127.0.0.3")
        check(status == 200, "another browser after made-up names: %s %s" % (status, body))
        for _ in range(5):
            check(request(port, "/$/start", "Administrator", "guess", source="127.0.0.4")[0] == 401,
                  "a guess")
        status, _, _, body = request(port, "/$/start", "Administrator", password,
                                     source="127.0.0.3")
        check(status == 200, "the owner's browser after guesses elsewhere: %s %s" % (status, body))
        huge = "n" * 3000
        check(request(port, "/$/start", huge, "x", source="127.0.0.5")[0] == 401, "a huge name")
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=120)
        with open(os.path.join(folder, "kovaniweb.log"), errors="replace") as f:
            log = f.read()
        check("UserName: " + "n" * 256 + "... (3000 bytes)" in log, "the huge name's line")
        longest = max(len(line) for line in log.splitlines())
        check(longest < 2000, "a log line of %d characters" % longest)


def start_from(port, source, user, password, forwarded=None):
    """"/$/start" with Basic authentication from a loopback address, with an
    X-Forwarded-For header when given; returns (status, Retry-After)."""
    import base64
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120,
                                      source_address=(source, 0))
    token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    headers = {"Authorization": "Basic " + token}
    if forwarded is not None:
        headers["X-Forwarded-For"] = forwarded
    conn.request("GET", "/$/start", headers=headers)
    reply = conn.getresponse()
    reply.read()
    conn.close()
    return reply.status, reply.getheader("Retry-After")


def check_forwarded_for():
    """Behind a trusted proxy (TrustedProxies) each browser its X-Forwarded-For
    names is limited on its own, and the refusal says when to try again;
    from anyone else the header is ignored, as is a malformed one."""
    proxy = "127.0.0.10"

    def behind_a_proxy(folder):
        set_ini_value(os.path.join(folder, "KovaniGlobal.ini"), "TrustedProxies", proxy)

    def locked_after_twenty(source, forwarded_of):
        got = [start_from(port, source, "madeup%d" % i, "x", forwarded_of(i)) for i in range(21)]
        check([g[0] for g in got] == [401] * 20 + [429], "%s: %s" % (source, got))
        retry = got[-1][1]
        check(retry is not None and retry.isdigit() and 1 <= int(retry) <= 300,
              "Retry-After of the refusal: %r" % retry)

    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-xff-", prepare=behind_a_proxy,
                           env=clean_env()) as (folder, port, proc, out):
        password = admin_password(folder)
        # A browser that is no proxy cannot pass for ever new browsers.
        locked_after_twenty("127.0.0.2", lambda i: "198.51.100.%d" % (i + 1))
        # Behind the proxy the forwarded browser is locked out, not the proxy.
        locked_after_twenty(proxy, lambda i: "198.51.100.1")
        check(start_from(port, proxy, "Administrator", password, "198.51.100.2")[0] == 200,
              "another browser behind the proxy")
        # A malformed header counts against the proxy itself.
        locked_after_twenty(proxy, lambda i: "not-an-address")
        check(start_from(port, proxy, "Administrator", password)[0] == 429,
              "the proxy without a header")
        check(start_from(port, proxy, "Administrator", password, "198.51.100.3")[0] == 200,
              "a browser behind the locked-out proxy")
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=120)
        check(proc.returncode == 0, "exit status %s" % proc.returncode)


def main():
    env = clean_env()
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-logon-", prepare=with_report_threads,
                           env=env) as (folder, port, proc, out):
        password = admin_password(folder)
        reports = os.path.join(folder, "Files", "Reports")
        for _ in range(600):
            if not os.path.exists(os.path.join(reports, "old.xlsx")):
                break
            time.sleep(0.1)
        check(sorted(os.listdir(reports)) == ["old.bat"], "old reports: %s" % os.listdir(reports))

        status, auth, cookies, _ = request(port, "/$/start")
        check(status == 401 and auth == 'Basic realm="Kovani Web"' and not cookies,
              "no credentials: %s %s %s" % (status, auth, cookies))

        status, auth, cookies, body = request(port, "/$/start", "Administrator", "wrong")
        check(status == 401 and "login failed" in body and not cookies,
              "wrong password: %s %s %s" % (status, body, cookies))

        # A line end in the user name must not forge a log line.
        status, _, cookies, _ = request(port, "/$/start", "evil\r\n1999-01-01 00", "x")
        check(status == 401 and not cookies, "forged user name: %s %s" % (status, cookies))

        status, _, cookies, body = request(port, "/$/start", "Administrator", password)
        check(status == 200 and "Logged on as Administrator" in body, "log-on: %s %s" % (status, body))
        names = [c.split("=", 1)[0] for c in cookies]
        check(len(names) == 3 and re.fullmatch(r"Intraweb_DizozaRer_%d_\d+" % port, names[0])
              and names[1] == "IW_CookieCheck_%d" % port and names[2] == "IW_CustomTrackID_%d" % port,
              "cookie names: %s" % names)
        for c in cookies:
            check("Path=/" in c and "SameSite=Lax" in c and "Expires=" in c and "Secure" not in c,
                  "cookie attributes: " + c)
        check("IW_CookieCheck_%d=Enabled;" % port in cookies[1], "cookie check: " + cookies[1])
        session = cookies[2].split(";", 1)[0]
        check(cookies[0].split(";", 1)[0].split("=", 1)[1] == session.split("=", 1)[1],
              "the session cookies carry one session id")

        check(request(port, "/rest/anything")[0] == 404, "/rest/ without a session")
        # With a session the REST responder answers: a path no allowed REST
        # path names is refused in the JSON envelope, and nothing after
        # "/rest/" names no entry point.
        status, _, _, body = request(port, "/rest/anything", cookie=session)
        check(status == 200 and '"title":"Operation not permitted"' in body,
              "/rest/ with a session, a path not allowed: %s %s" % (status, body))
        check(request(port, "/rest/", cookie=session)[0] == 404, "/rest/ alone with a session")
        check(request(port, "/kvpajax/nothing", cookie=session)[0] == 404, "/kvpajax/ unknown action")

        check_blob_page(port, session, folder)

        # A second start on the same port fails and says so.
        second = subprocess.run([os.path.join(folder, "kovaniweb")], cwd=folder, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        check(second.returncode != 0 and "Error on startup: " in second.stdout,
              "second start: %s %s" % (second.returncode, second.stdout))

        proc.send_signal(signal.SIGTERM)
        rest, _ = proc.communicate(timeout=120)
        out.append(rest)
        check(proc.returncode == 0, "exit status %s" % proc.returncode)
        lines = [l for l in "".join(out).splitlines() if not l.startswith("kovaniweb ")]
        order = ["Stopping (SIGTERM)", "Stopped the web listener", "Ended the browser sessions",
                 "Ended 2 report-schedule thread(s) and the old-report deleter",
                 "Freed the temporary-file creator", "Closed the start-up users' connections",
                 "Stopped"]
        seen = [l for l in lines if l in order]
        check(seen == order, "shutdown order: %s" % seen)
        with open(os.path.join(folder, "kovaniweb.log"), errors="replace") as f:
            log = f.read()
        check("Exception Connecting to the database: Could not connect to database: login failed"
              in log and "UserName: Administrator" in log, "log-on failure lines missing")
        check("UserName: evil\\x0D\\x0A1999-01-01 00" in log, "the forged user name's line")
        for text in [log, "".join(out)]:
            check(not re.search(r"(?m)^1999-01-01 00", text), "a forged log line:\n" + text)
        check(password not in log, "the password reached the log")
        check("report-schedule threads find no report schedules" in log,
              "the report-schedule seam is not logged")
        check(log.count("Exception Connecting") == 2 and "ERROR Could not connect" not in log,
              "a report thread could not log on:\n" + log)
        check(log.count("Error viewing Blob: ") == 3, "one error line per bad /ViewAsHTML/")
        check("Translations: 1 SIL file(s) loaded" in log, "translations not loaded:\n" + log)
        rows = sqlite_rows(folder, "SELECT LTD_KEY, LTD_LANG, LTD_VALUE FROM LTD WHERE LTD_KEY = 'Save'")
        check(rows == [("Save", "ENGLISH", "Save it")], "translation rows: %s" % rows)
    check_unknown_auth_method()
    check_given_password()
    check_browsers_apart()
    check_forwarded_for()
    print("e2e log-on: passed")


if __name__ == "__main__":
    main()
