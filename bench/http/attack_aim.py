#!/usr/bin/python3
"""What an attacker without a log-on costs a running kovaniweb.

Usage: attack_aim.py KOVANIWEB LIBRARY SOURCE WORK [SECONDS [ROUNDS [CPUS [GLOBAL]]]]

Starts kovaniweb (a Release build: the sanitisers' memory would swamp the
figures) in a program folder of its own with its default limits, logs on as
Administrator from 127.0.0.1, and measures the logged-on user's requests per
second (one keep-alive connection, a page that needs the session) while the
portal is idle and while attackers without a log-on send, from one address
(127.0.0.2), every kind of costly request at once: 8 MiB bodies, 8 MiB
URL-encoded bodies of separators, chunk extensions and trailers that never
end, headers that trickle, and idle connections up to the caps. The idle and
the attacked measurements alternate, ROUNDS times (5), so that the load of a
shared machine falls on both alike; the medians are printed, and the median
of each round's ratio. A last round attacks from sixteen addresses
(127.0.0.2 to 127.0.0.17). It prints the portal's peak and settled memory
(VmHWM and VmRSS of /proc) and the bound the limits give.

The portal, the user and the attackers run in processes of their own (the
attackers in several, so that Python's interpreter lock paces neither the
attack nor the user), each pinned to its own CPUs: CPUS (default "0-1:2:3-5")
names the portal's, the user's and the attackers' as taskset lists. GLOBAL,
comma-separated key=value pairs, goes into [GLOBAL] of the portal's
ClntCnfg.Ini (e.g. "RequestMBPerSecondPerAddress=0" for bodies read unpaced).
Not a test: figures for the record.
"""

import multiprocessing
import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from e2e_support import admin_password, request, running_kovaniweb  # noqa: E402

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]
SECONDS = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
ROUNDS = int(sys.argv[6]) if len(sys.argv) > 6 else 5
CPUS = sys.argv[7] if len(sys.argv) > 7 else "0-1:2:3-5"
GLOBAL = [kv for kv in (sys.argv[8] if len(sys.argv) > 8 else "").split(",") if kv]
MB = 1 << 20
PAGE = "/ViewAsHTML/?TBLID=1&SETID=1&AttrID=11&FieldID=3"
# What one address sends at once: 64 connections, the per-address cap.
KINDS = ["body"] * 6 + ["form"] * 4 + ["extension"] * 2 + ["trailer"] * 2 + ["trickle"] * 4 + \
    ["idle"] * 46


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


PORTAL_CPUS, USER_CPUS, ATTACK_CPUS = (cpu_list(p) for p in CPUS.split(":"))


def status_mb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def user_rate(port, cookie, seconds, result):
    """Requests per second of one logged-on browser on a kept connection,
    put into `result` (run in a process of its own)."""
    import http.client
    os.sched_setaffinity(0, USER_CPUS)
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
    result.put(done / seconds)


def measure_user(port, cookie, seconds):
    result = multiprocessing.Queue()
    p = multiprocessing.Process(target=user_rate, args=(port, cookie, seconds, result))
    p.start()
    rate = result.get()
    p.join()
    return rate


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


def attacker(port, sources, kinds, stop):
    """A process of attacking threads, one per (source, kind)."""
    os.sched_setaffinity(0, ATTACK_CPUS)
    threads = [threading.Thread(target=attack, args=(port, src, stop, k), daemon=True)
               for src in sources for k in kinds]
    for t in threads:
        t.start()
    stop.wait()
    for t in threads:
        t.join(30)


def run_attack(port, pid, cookie, sources):
    """The user's rate while the sources attack, and the peak memory."""
    stop = multiprocessing.Event()
    # The costly kinds in processes of their own, the idle connections in one.
    groups = [[k] * KINDS.count(k) for k in dict.fromkeys(KINDS)]
    procs = [multiprocessing.Process(target=attacker, args=(port, sources, g, stop))
             for g in groups]
    for p in procs:
        p.start()
    time.sleep(2)
    rate = measure_user(port, cookie, SECONDS)
    peak = status_mb(pid, "VmHWM")
    stop.set()
    for p in procs:
        p.join(40)
    return rate, peak


def main():
    multiprocessing.set_start_method("fork")
    # kovaniweb inherits the portal's CPUs; this process then takes the user's.
    os.sched_setaffinity(0, PORTAL_CPUS)
    def prepare(folder):
        if GLOBAL:
            with open(os.path.join(folder, "ClntCnfg.Ini"), "w") as f:
                f.write("[GLOBAL]\n" + "".join(kv + "\n" for kv in GLOBAL))

    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "bench-aim-", prepare=prepare) as (
            folder, port, proc, out):
        os.sched_setaffinity(0, USER_CPUS)
        status, _, cookies, _ = request(port, "/$/start", "Administrator", admin_password(folder))
        cookie = "; ".join(c.split(";", 1)[0] for c in cookies)
        assert status == 200, status
        measure_user(port, cookie, 2)
        time.sleep(2)
        idle_rss = status_mb(proc.pid, "VmRSS")
        # The limits an attacker without a log-on can fill: the request
        # bodies in flight (MaxRequestMBInFlight, 256 MB) and each
        # connection's read buffer (1000 connections x 96 KiB).
        bound = idle_rss + 256 + 1000 * 96 / 1024.0 + 100
        print("CPUs: the portal %s, the user %s, the attackers %s; %d rounds of %.0f s"
              % (sorted(PORTAL_CPUS), sorted(USER_CPUS), sorted(ATTACK_CPUS), ROUNDS, SECONDS))
        idle, attacked, ratios, peaks = [], [], [], []
        for i in range(ROUNDS):
            idle.append(measure_user(port, cookie, SECONDS))
            rate, peak = run_attack(port, proc.pid, cookie, ["127.0.0.2"])
            attacked.append(rate)
            ratios.append(rate / idle[-1])
            peaks.append(peak)
            print("round %d: idle %.0f requests/s, one address attacking %.0f (%.0f%%), peak %.0f MB"
                  % (i + 1, idle[-1], rate, 100.0 * ratios[-1], peak), flush=True)
            time.sleep(3)
        print("idle: %.0f MB; the user at a median %.0f requests/s idle, %.0f while one address "
              "attacks; the median ratio %.0f%% (rounds %s)"
              % (idle_rss, statistics.median(idle), statistics.median(attacked),
                 100.0 * statistics.median(ratios), ", ".join("%.0f%%" % (100 * r) for r in ratios)))
        idle_now = measure_user(port, cookie, SECONDS)
        rate, peak = run_attack(port, proc.pid, cookie, ["127.0.0.%d" % i for i in range(2, 18)])
        time.sleep(3)
        after = status_mb(proc.pid, "VmRSS")
        print("sixteen addresses attacking: the user at %.0f requests/s (%.0f%% of %.0f idle just "
              "before); peak %.0f MB (bound %.0f MB); %.0f MB 3 s after"
              % (rate, 100.0 * rate / idle_now, idle_now, max(peaks + [peak]), bound, after))


if __name__ == "__main__":
    main()
