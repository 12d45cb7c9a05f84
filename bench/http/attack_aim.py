#!/usr/bin/python3
"""What an attacker without a log-on costs a running kovaniweb.

Usage: attack_aim.py KOVANIWEB LIBRARY SOURCE WORK [SECONDS]

Starts kovaniweb (a Release build: the sanitisers' memory would swamp the
figures) in a program folder of its own with its default limits, logs on as
Administrator from 127.0.0.1, and measures the logged-on user's requests per
second (one keep-alive connection, a page that needs the session) while the
portal is idle, then while attackers without a log-on send, from one
address (127.0.0.2) and then from sixteen (127.0.0.2 to 127.0.0.17), every
kind of costly request at once: 8 MiB bodies, 8 MiB URL-encoded bodies of
separators, chunk extensions and trailers that never end, headers that
trickle, and idle connections up to the caps. It prints the user's rates, the
portal's peak and settled memory (VmHWM and VmRSS of /proc) and the bound
the limits give. Not a test: figures for the record.
"""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from e2e_support import admin_password, request, running_kovaniweb  # noqa: E402

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]
SECONDS = float(sys.argv[5]) if len(sys.argv) > 5 else 10.0
MB = 1 << 20
PAGE = "/ViewAsHTML/?TBLID=1&SETID=1&AttrID=11&FieldID=3"


def status_mb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def user_rate(port, cookie, seconds):
    """Requests per second of one logged-on browser on a kept connection."""
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    done = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        conn.request("GET", PAGE, headers={"Cookie": cookie})
        reply = conn.getresponse()
        reply.read()
        if reply.status == 200:
            done += 1
        if reply.getheader("Connection", "").lower() == "close":
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.close()
    return done / seconds


def attack(port, source, stop, kind):
    """One attacking connection after another of the kind, until `stop`."""
    big = b"b" * (8 * MB - 4096)
    bomb = b"&" * (8 * MB - 4096)
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5,
                                         source_address=(source, 0))
            if kind == "body":
                s.sendall(b"POST /Files/x HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n\r\n"
                          % len(big) + big)
            elif kind == "form":
                s.sendall(b"POST /kvpajax/x HTTP/1.1\r\nHost: a\r\nContent-Type: application/"
                          b"x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % len(bomb) + bomb)
            elif kind == "extension":
                s.sendall(b"POST /Files/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"5;" + b"e" * (4 * MB))
            elif kind == "trailer":
                s.sendall(b"POST /Files/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"0\r\nX: " + b"t" * (4 * MB))
            elif kind == "trickle":
                s.sendall(b"GET /Files/x HTTP/1.1\r\n")
                for _ in range(50):
                    if stop.is_set():
                        break
                    s.sendall(b"X-A: b\r\n")
                    time.sleep(0.1)
            elif kind == "idle":
                stop.wait(5)
            s.settimeout(2)
            try:
                while s.recv(65536):
                    pass
            except OSError:
                pass
            s.close()
        except OSError:
            time.sleep(0.05)


def run_attack(port, pid, cookie, sources):
    stop = threading.Event()
    kinds = ["body"] * 6 + ["form"] * 4 + ["extension"] * 2 + ["trailer"] * 2 + ["trickle"] * 4 + \
        ["idle"] * 46
    threads = [threading.Thread(target=attack, args=(port, src, stop, k), daemon=True)
               for src in sources for k in kinds]
    for t in threads:
        t.start()
    time.sleep(2)
    rate = user_rate(port, cookie, SECONDS)
    peak = status_mb(pid, "VmHWM")
    stop.set()
    for t in threads:
        t.join(30)
    return rate, peak


def main():
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "bench-aim-") as (
            folder, port, proc, out):
        status, _, cookies, _ = request(port, "/$/start", "Administrator", admin_password(folder))
        cookie = "; ".join(c.split(";", 1)[0] for c in cookies)
        assert status == 200, status
        user_rate(port, cookie, 2)
        time.sleep(2)
        idle_rss = status_mb(proc.pid, "VmRSS")
        idle_rate = user_rate(port, cookie, SECONDS)
        print("idle: %.0f MB, the user at %.0f requests/s" % (idle_rss, idle_rate))
        # The limits an attacker without a log-on can fill: the request
        # bodies in flight (MaxRequestMBInFlight, 256 MB) and each
        # connection's read buffer (1000 connections x 96 KiB).
        bound = idle_rss + 256 + 1000 * 96 / 1024.0 + 100
        for name, sources in [("one address", ["127.0.0.2"]),
                              ("sixteen addresses", ["127.0.0.%d" % i for i in range(2, 18)])]:
            rate, peak = run_attack(port, proc.pid, cookie, sources)
            time.sleep(3)
            after = status_mb(proc.pid, "VmRSS")
            print("%s attacking: the user at %.0f requests/s (%.0f%% of idle); peak %.0f MB "
                  "(bound %.0f MB); %.0f MB 3 s after" % (name, rate, 100.0 * rate / idle_rate,
                                                          peak, bound, after))


if __name__ == "__main__":
    main()
