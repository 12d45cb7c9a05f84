#!/usr/bin/python3
"""A bounded load on kovaniweb over loopback: a fixed number of log-ons and
of requests in the sessions they open, then it stops.

Checks that every log-on succeeds, every request gets the answer of its
path, no session ends while it is in use, and every session is freed once
it has timed out (the server logs each freed session at debug level).
The sessions' time-out is the test's seventh argument, in minutes (default
5): it must outlast the round's log-ons, which on a slow or loaded machine
can take minutes, or sessions time out before their requests.

The load runs in three rounds of a third each and prints the process's
resident memory (VmRSS) through them; after the third round's sessions are
freed it must be back near where the second round's left it. The first two
rounds warm what the process keeps (caches, the allocator's pools); a leak
grows every round. Counts only; nothing is timed.
"""

import http.client
import os
import re
import signal
import sys
import threading
import time

from e2e_support import (admin_password, check, clean_env, request, running_kovaniweb,
                         set_ini_value)

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]
LOGONS = int(sys.argv[5]) if len(sys.argv) > 5 else 200
REQUESTS = int(sys.argv[6]) if len(sys.argv) > 6 else 10000
SESSION_TIMEOUT_MINUTES = int(sys.argv[7]) if len(sys.argv) > 7 else 5
WORKERS = 8
# The server sweeps timed-out sessions once a minute: a session is freed at
# most a time-out and two sweeps after its last request.
FREE_WAIT_SECONDS = (SESSION_TIMEOUT_MINUTES + 2) * 60
STATIC_BODY = "body { color: black; }\n"


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def freed_sessions(folder):
    freed = []
    for name in sorted(os.listdir(folder)):
        if name.startswith("kovaniweb.log"):
            with open(os.path.join(folder, name), errors="replace") as f:
                freed += re.findall(r"Destroy Session ID = (\S+)", f.read())
    return freed


def run_workers(count, job):
    """job(worker, index) for index in range(count), on WORKERS threads;
    returns the errors the jobs raised."""
    errors = []
    lock = threading.Lock()

    def work(worker):
        conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=120)
        try:
            for index in range(worker, count, WORKERS):
                try:
                    job(conn, index)
                except Exception as e:  # every failure counts, none stops the others
                    with lock:
                        errors.append("%d: %r" % (index, e))
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=120)
        finally:
            conn.close()

    threads = [threading.Thread(target=work, args=(w,)) for w in range(WORKERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def prepare(folder):
    set_ini_value(os.path.join(folder, "KovaniGlobal.ini"), "SessionTimeout",
                  str(SESSION_TIMEOUT_MINUTES))
    set_ini_value(os.path.join(folder, "Config/kvplog.ini"), "log4cplus.rootLogger",
                  "DEBUG, File, Console")
    os.makedirs(os.path.join(folder, "Files/static"))
    with open(os.path.join(folder, "Files/static/load.css"), "w") as f:
        f.write(STATIC_BODY)


def main():
    global PORT
    env = clean_env()
    # Freed memory goes back to the system soon instead of waiting in the
    # address sanitizer's quarantine, and (without the sanitizer) the C
    # library's allocator keeps two pools instead of one per thread it saw,
    # so the resident size shows the program's own use: with a pool per
    # thread, each round that reaches pools not yet warm grows the resident
    # size by what they keep, leak or not.
    env["MALLOC_ARENA_MAX"] = "2"
    env["ASAN_OPTIONS"] = ":".join(
        o for o in [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=4",
                    "allocator_release_to_os_interval_ms=500"] if o)
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-load-", prepare,
                           env) as (folder, PORT, proc, out):
        # Drains the output so the server never blocks on a full pipe.
        threading.Thread(target=lambda: out.extend(proc.stdout), daemon=True).start()
        password = admin_password(folder)
        cookie_name = "IW_CustomTrackID_%d" % PORT
        # Each request in a session of the round, over the paths a session
        # answers without pages: a static file, a page action and a REST
        # entry that are not there, and another session's cache folder.
        paths = [("/Files/static/load.css", 200), ("/kvpajax/none", 404), ("/rest/", 404),
                 ("/$/Cache/user/%s/none", 404)]

        def load_round(logons, requests):
            """Log-ons, then requests in their sessions, then the wait until
            the server has freed them all; returns the resident sizes before,
            after the log-ons, after the requests and after the sessions were
            freed, and the seconds waited."""
            sessions = [None] * logons
            rss = [rss_kb(proc.pid)]

            def logon(conn, index):
                status, _, cookies, body = request(PORT, "/$/start", "Administrator", password,
                                                   conn=conn)
                check(status == 200 and "Logged on as Administrator" in body,
                      "log-on %d: %s %s" % (index, status, body[:200]))
                ids = [c.split(";", 1)[0].split("=", 1)[1] for c in cookies
                       if c.startswith(cookie_name + "=")]
                check(len(ids) == 1, "log-on %d cookies: %s" % (index, cookies))
                sessions[index] = ids[0]

            errors = run_workers(logons, logon)
            check(not errors, "log-on errors (%d): %s" % (len(errors), errors[:5]))
            check(len(set(sessions)) == logons, "session ids are not all distinct")
            rss.append(rss_kb(proc.pid))

            answered = [0] * len(paths)
            count_lock = threading.Lock()

            def one_request(conn, index):
                kind = (index // logons) % len(paths)
                path, expected = paths[kind]
                if "%s" in path:
                    path = path % sessions[(index + 1) % logons]
                status, _, _, body = request(
                    PORT, path, cookie="%s=%s" % (cookie_name, sessions[index % logons]), conn=conn)
                check(status == expected, "%s: %s, not %s" % (path, status, expected))
                check(expected != 200 or body == STATIC_BODY, "%s: body %r" % (path, body[:80]))
                with count_lock:
                    answered[kind] += 1

            errors = run_workers(requests, one_request)
            check(not errors, "request errors (%d): %s" % (len(errors), errors[:5]))
            check(sum(answered) == requests, "answered %s of %d" % (answered, requests))
            rss.append(rss_kb(proc.pid))
            early = set(freed_sessions(folder)) & set(sessions)
            check(not early, "sessions freed while in use: %s" % sorted(early)[:5])

            waited = 0
            while waited < FREE_WAIT_SECONDS and not set(sessions) <= set(freed_sessions(folder)):
                time.sleep(5)
                waited += 5
            freed = freed_sessions(folder)
            missing = set(sessions) - set(freed)
            check(not missing, "%d sessions not freed after %d s" % (len(missing), waited))
            check(all(freed.count(s) == 1 for s in sessions), "a session was freed twice")
            time.sleep(2)  # lets the allocator hand freed pages back
            rss.append(rss_kb(proc.pid))
            print("round: %d log-ons, %d requests %s, 0 errors; VmRSS before %d kB, logged on "
                  "%d kB, after the requests %d kB, after the sessions were freed %d kB "
                  "(waited %d s)" % (logons, requests, answered, *rss, waited))
            return rss

        # Three rounds of a third of the load each: what the first two leave
        # behind is what the process keeps (caches, the allocator's
        # per-thread pools); the third must not add to it.
        load_round(LOGONS // 3, REQUESTS // 3)
        second = load_round(LOGONS // 3, REQUESTS // 3)
        third = load_round(LOGONS - 2 * (LOGONS // 3), REQUESTS - 2 * (REQUESTS // 3))
        grown = third[2] - third[0]
        check(third[3] - second[3] <= max(grown // 4, 16 * 1024),
              "memory not back near its start: %d kB after the second round, %d kB after the "
              "third (peak %d kB)" % (second[3], third[3], third[2]))

        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=120)
        check(proc.returncode == 0, "exit status %s" % proc.returncode)
    print("e2e load: passed")


if __name__ == "__main__":
    main()
