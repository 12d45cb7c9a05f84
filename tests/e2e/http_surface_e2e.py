#!/usr/bin/python3
"""kovaniweb's HTTP surface against a hostile client, over raw sockets.

A request's chunk extensions and trailer are held to the header's limits
(400 and closed) and a trailer never adds header fields; a URL-encoded body
is decoded only where a form is read, and then only up to MaxFormFields
(413); transfer codings that do not end in "chunked" once, or that come with
a Content-Length, are refused with 400 and the connection closed; one user
holds at most MaxSessionsPerUser sessions, and a browser that logs on again
with its cookie ends its old session once the new log-on succeeds (a failed
one leaves it); one address holds at most MaxConnectionsPerAddress connections (64 by default) and request bodies in
flight are bounded by MaxRequestMBInFlight (503); the log escapes invalid
UTF-8 and bidirectional controls of a user name and is not readable by
others; started with a low limit of open files, the portal raises its soft
limit to the hard one and warns that the hard one is short of its caps. The portal's memory (VmRSS and VmHWM of /proc) is measured: a run
of large bodies leaves it near its idle size, and the form-field attack
costs it little. Where the build has AddressSanitizer (argument 5 is
"asan"), its quarantine, which holds freed memory back on purpose, is turned
off for that portal, so that what stays is what the portal's own code keeps;
a build without sanitisers ("0") measures the system's allocator as well;
under ThreadSanitizer ("tsan"), whose shadow memory is several times the
portal's own, memory is not measured.
"""

import base64
import os
import resource
import socket
import stat
import sys
import threading
import time

from e2e_support import admin_password, check, clean_env, request, running_kovaniweb

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]
# "0", "asan" (AddressSanitizer and UndefinedBehaviorSanitizer) or "tsan".
SANITISED = sys.argv[5] if len(sys.argv) > 5 and sys.argv[5] != "0" else None
MB = 1 << 20


def connect(port, source=None, timeout=10):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                 source_address=(source, 0) if source else None)
    s.settimeout(timeout)
    return s


def send_quietly(s, data):
    """Sends what the server takes; it may stop reading and close."""
    try:
        s.sendall(data)
    except OSError:
        pass


def read_all(s, timeout=10):
    """What the server sends until it closes (or the time runs out): the
    bytes and whether it closed."""
    s.settimeout(timeout)
    got = b""
    try:
        while True:
            part = s.recv(65536)
            if not part:
                return got, True
            got += part
    except socket.timeout:
        return got, False
    except ConnectionResetError:
        return got, True


def status_of(reply):
    line = reply.split(b"\r\n", 1)[0]
    parts = line.split(b" ")
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else None


def exchange(port, data, source=None, timeout=10):
    """Sends the bytes on a new connection; returns (status of the first
    reply, whole reply bytes, closed)."""
    s = connect(port, source, timeout)
    try:
        send_quietly(s, data)
        reply, closed = read_all(s, timeout)
        return status_of(reply), reply, closed
    finally:
        s.close()


def vm_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS")


def vm_hwm_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmHWM")


def log_on(port, password, cookie=None, source=None):
    """"/$/start" as Administrator; returns (status, the session cookie
    line for later requests)."""
    status, _, cookies, body = request(port, "/$/start", "Administrator", password,
                                       cookie=cookie, source=source)
    session = "; ".join(c.split(";", 1)[0] for c in cookies if c.startswith("IW_CustomTrackID_"))
    return status, session, body


SESSION_PAGE = "/ViewAsHTML/?TBLID=1&SETID=1&AttrID=11&FieldID=3"


def has_session(port, cookie):
    return request(port, SESSION_PAGE, cookie=cookie)[3] != "Invalid user session"


def check_chunk_lines_and_trailer(port, session_cookie):
    head = b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
    cases = [
        ("a long chunk extension", head + b"5;ext=" + b"e" * (200 * 1024)),
        ("a long last-chunk extension", head + b"0;ext=" + b"e" * (200 * 1024)),
        ("a long trailer field", head + b"5\r\nhello\r\n0\r\nX-T: " + b"t" * (200 * 1024)),
        ("many trailer lines", head + b"0\r\n" + b"X-T: t\r\n" * 30000),
    ]
    for what, data in cases:
        status, reply, closed = exchange(port, data)
        check(status == 400 and closed, "%s: %r closed=%s" % (what, reply[:80], closed))
    # A field after the body is no header field: a session cookie sent
    # there opens no session.
    data = ("GET %s HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "0\r\nCookie: %s\r\n\r\n" % (SESSION_PAGE, session_cookie)).encode()
    status, reply, _ = exchange(port, data)
    check(status == 200 and b"Invalid user session" in reply,
          "a trailer's cookie opened the session: %r" % reply[:300])


def check_transfer_codings(port):
    body = b"hello"
    follow = b"GET /Files/none.txt HTTP/1.1\r\nHost: x\r\n\r\n"
    # (coding, where the Content-Length goes: "before" or "after" it or
    # none, the status)
    cases = [
        ("xchunked", "after", 400),
        ("identity", "after", 400),
        ("chunked, identity", "after", 400),
        ("xchunked", "before", 400),
        ("identity", None, 400),
        ("chunked, chunked", None, 400),
        ("gzip, chunked", None, 501),
    ]
    for coding, length_at, expected in cases:
        length = "Content-Length: %d\r\n" % len(body)
        head = "POST /Files/none.txt HTTP/1.1\r\nHost: x\r\n"
        head += length if length_at == "before" else ""
        head += "Transfer-Encoding: %s\r\n" % coding
        head += (length if length_at == "after" else "") + "\r\n"
        status, reply, closed = exchange(port, head.encode() + body + follow)
        check(status == expected and closed and reply.count(b"HTTP/1.1 ") == 1,
              "%s (Content-Length %s): %r closed=%s" % (coding, length_at, reply[:200], closed))
    # Sound framings keep the connection for the request after them.
    for head in ["Content-Length: 5\r\n", "Transfer-Encoding: chunked\r\n"]:
        data = b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\n" + head.encode() + b"\r\n"
        data += b"5\r\nhello\r\n0\r\n\r\n" if "chunked" in head else body
        s = connect(port)
        send_quietly(s, data + follow)
        reply, _ = read_all(s, 3)
        s.close()
        check(reply.count(b"HTTP/1.1 404") == 2, "%s: %r" % (head, reply[:300]))


def check_host_and_old_versions(port):
    """A request names one Host, in its header (a trailer adds none); an
    HTTP/1.0 request with a transfer coding is answered and the connection
    closed, so that nothing after its body is read as a request."""
    follow = b"GET /Files/none.txt HTTP/1.1\r\nHost: x\r\n\r\n"
    cases = [
        ("two Host fields", b"GET /Files/none.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
        ("Host only in the trailer",
         b"POST /Files/none.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         b"5\r\nhello\r\n0\r\nHost: x\r\n\r\n", 400),
        ("HTTP/1.0 kept alive with a transfer coding",
         b"POST /Files/none.txt HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n"
         b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 404),
    ]
    for what, data, expected in cases:
        status, reply, closed = exchange(port, data + follow, timeout=5)
        check(status == expected and closed and reply.count(b"HTTP/1.") == 1,
              "%s: %r closed=%s" % (what, reply[:200], closed))
    # HTTP/1.0 kept alive without a transfer coding keeps its connection.
    s = connect(port)
    send_quietly(s, b"GET /Files/none.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + follow)
    reply, _ = read_all(s, 3)
    s.close()
    check(reply.count(b" 404 ") == 2, "HTTP/1.0 kept alive: %r" % reply[:300])


def form_post(port, path, body, timeout=60):
    head = ("POST %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
            % (path, len(body))).encode()
    return exchange(port, head + body, timeout=timeout)


def check_form_fields(port):
    # Where the session id may be in the form, the form is read: up to the
    # cap of fields.
    many = b"&".join(b"f%d=1" % i for i in range(10001))
    status, reply, _ = form_post(port, "/kvpajax/x", many)
    check(status == 413, "10,001 fields: %r" % reply[:200])
    status, reply, _ = form_post(port, "/kvpajax/x", b"&".join(b"f%d=1" % i for i in range(100)))
    check(status not in (413, 500), "100 fields: %r" % reply[:200])
    bomb = b"&" * (8 * MB - 1024)
    for path, expected in [("/kvpajax/x", 413), ("/Files/none.txt", 404)]:
        status, reply, _ = form_post(port, path, bomb)
        check(status == expected, "8 MiB of separators to %s: %r" % (path, reply[:200]))


def check_form_bombs_cost_little(port, proc):
    """Eight MiB of separators, sixteen at once, on a path that reads a
    form and on one that reads none: answered at once, with little memory
    besides the bodies themselves (128 MiB)."""
    bomb = b"&" * (8 * MB - 1024)
    hwm_before = vm_hwm_mb(proc.pid)
    started = time.monotonic()
    results = []

    def one(path):
        results.append((path, form_post(port, path, bomb)[0]))
    threads = [threading.Thread(target=one, args=(p,))
               for p in ["/kvpajax/x", "/Files/none.txt"] * 8]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - started
    check(sorted(results) == sorted([("/kvpajax/x", 413), ("/Files/none.txt", 404)] * 8),
          "separator bodies: %s" % results)
    grown = vm_hwm_mb(proc.pid) - hwm_before
    print("sixteen separator bodies: the peak grew %.0f MB in %.1f s" % (grown, took))
    check(grown < 300, "sixteen 8 MiB separator bodies raised the peak by %.0f MB" % grown)


def check_sessions_per_user(port, password, first):
    """MaxSessionsPerUser=3, one of them `first`."""
    cookies = [first]
    for i in range(2):
        status, cookie, body = log_on(port, password)
        check(status == 200 and cookie, "log-on %d: %s %s" % (i, status, body))
        cookies.append(cookie)
    status, _, body = log_on(port, password)
    check(status == 429 and "sessions open already" in body,
          "a fourth session of one user: %s %s" % (status, body))
    # Logging on again with its cookie, a browser leaves its old session:
    # it ends, and the user stays at three.
    status, again, body = log_on(port, password, cookie=cookies[0])
    check(status == 200 and again and again != cookies[0], "again with the cookie: %s %s"
          % (status, body))
    check(not has_session(port, cookies[0]), "the old session still answers")
    check(has_session(port, again) and has_session(port, cookies[1]), "the sessions kept")
    check(log_on(port, password)[0] == 429, "still three sessions")
    return again


def check_failed_log_on_keeps_session(port, password, cookie):
    """A browser coming back to "/$/start" with its cookie keeps its session
    unless the new log-on succeeds: a wrong password, or a link from another
    site that brings the cookie and no credentials, leaves it."""
    cases = [("a wrong password", "Administrator", password + "x"),
             ("no credentials", None, None)]
    for what, user, secret in cases:
        status, _, _, body = request(port, "/$/start", user, secret, cookie=cookie,
                                     source="127.0.0.9")
        check(status == 401, "%s: %s %s" % (what, status, body[:200]))
        check(has_session(port, cookie), "%s ended the browser's session" % what)
    status, again, body = log_on(port, password, cookie=cookie)
    check(status == 200 and again and again != cookie, "then the right password: %s %s"
          % (status, body[:200]))
    check(not has_session(port, cookie), "the old session outlived a successful log-on")


def check_connections_per_address(port):
    # The default: 64 connections from one address; the next is refused
    # while other addresses are served.
    held = [connect(port, "127.0.0.7") for _ in range(64)]
    try:
        time.sleep(0.5)
        status, reply, closed = exchange(port, b"GET /Files/none.txt HTTP/1.1\r\nHost: x\r\n\r\n",
                                         source="127.0.0.7", timeout=5)
        check(status == 503, "a 65th connection of one address: %r" % reply[:100])
        status, reply, _ = exchange(port, b"GET /Files/none.txt HTTP/1.1\r\nHost: x\r\n"
                                    b"Connection: close\r\n\r\n", source="127.0.0.8", timeout=5)
        check(status == 404, "another address: %r" % reply[:100])
    finally:
        for s in held:
            s.close()


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def check_refusals_hold_few_descriptors(port, proc):
    """One address opening connections again and again past its cap: the
    refusals the portal lets linger are bounded (256), so its descriptors
    stay near its connections' cap while another address is served."""
    idle = open_descriptors(proc.pid)
    peak = [idle]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], open_descriptors(proc.pid))
            time.sleep(0.02)
    watcher = threading.Thread(target=watch)
    watcher.start()
    held = []
    try:
        # 64 admitted, the rest refused; the client keeps them all open.
        for _ in range(3000):
            try:
                held.append(connect(port, "127.0.0.60", timeout=2))
            except OSError:
                pass
        status, reply, _ = exchange(port, b"GET /Files/none.txt HTTP/1.1\r\nHost: x\r\n"
                                    b"Connection: close\r\n\r\n", source="127.0.0.61", timeout=10)
        check(status == 404, "another address during the flood: %r" % reply[:100])
    finally:
        done.set()
        watcher.join()
        for s in held:
            s.close()
    print("a flood of %d connections: the portal's descriptors %d idle, at most %d"
          % (len(held), idle, peak[0]))
    check(peak[0] < idle + 64 + 256 + 100, "a flood of refused connections held %d descriptors "
          "(%d idle)" % (peak[0], idle))


def check_bodies_in_flight(port):
    """MaxRequestMBInFlight=32: four bodies of about 8 MB wait for their
    bytes; a fifth, from another address, is refused at its header."""
    head = (b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 8000000\r\n\r\n")
    held = []
    try:
        for i in range(4):
            s = connect(port, "127.0.0.%d" % (20 + i))
            s.sendall(head + b"x" * 1000)
            held.append(s)
        time.sleep(0.5)
        status, reply, closed = exchange(port, head, source="127.0.0.30", timeout=5)
        check(status == 503 and closed, "a fifth large body: %r" % reply[:100])
        # Small bodies do not count.
        status, reply, _ = exchange(port, b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\n"
                                    b"Content-Length: 5\r\nConnection: close\r\n\r\nhello",
                                    source="127.0.0.31", timeout=5)
        check(status == 404, "a small body: %r" % reply[:100])
    finally:
        for s in held:
            s.close()
    time.sleep(0.5)
    status, reply, _ = exchange(port, head + b"x" * 8000000, source="127.0.0.30", timeout=30)
    check(status == 404, "a large body once the others went: %r" % reply[:100])


def check_one_address_leaves_room_for_bodies(port):
    """MaxRequestMBInFlight=32: one address announcing large bodies and
    sending none of their bytes holds at most half of it; another
    address's large body is still taken."""
    head = (b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 8000000\r\n"
            b"Expect: 100-continue\r\n\r\n")
    held = []
    try:
        # One after the other, each answered before the next is sent.
        replies = []
        for _ in range(4):
            s = connect(port, "127.0.0.50")
            held.append(s)
            s.sendall(head)
            reply, _ = read_all(s, 1)
            replies.append(status_of(reply))
        check(replies == [100, 100, 503, 503], "one address's announced bodies: %s" % replies)
        status, reply, _ = exchange(port, head.replace(b"Expect: 100-continue\r\n", b"")
                                    + b"x" * 8000000, source="127.0.0.51", timeout=30)
        check(status == 404, "another address's large body: %r" % reply[:100])
    finally:
        for s in held:
            s.close()


def check_memory_returns(port, proc):
    """After large bodies on many connections, the portal's memory goes back
    near its idle size."""
    for _ in range(20):
        request(port, SESSION_PAGE)
    time.sleep(1.5)
    idle = vm_rss_mb(proc.pid)
    head = b"POST /Files/none.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"

    def big(i):
        size = 7 * MB + i * 4096
        exchange(port, head % size + b"b" * size, source="127.0.1.%d" % (i % 8 + 1), timeout=60)

    for _ in range(3):
        threads = [threading.Thread(target=big, args=(i,)) for i in range(24)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    peak = vm_hwm_mb(proc.pid)
    time.sleep(3)
    after = vm_rss_mb(proc.pid)
    print("large bodies: idle %.0f MB, peak %.0f MB, after %.0f MB" % (idle, peak, after))
    check(after < idle + 40, "memory after large bodies: idle %.0f MB, after %.0f MB"
          % (idle, after))


def check_log(folder, port):
    # A user name with a right-to-left override and bytes that are no UTF-8.
    name = "evil\u202etxt.exe".encode() + b"\xff\xfe"
    token = base64.b64encode(name + b":wrong").decode()
    status, reply, _ = exchange(port, ("GET /$/start HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                       "Authorization: Basic %s\r\n\r\n" % token).encode(),
                                source="127.0.0.40", timeout=60)
    check(status == 401, "the failed log-on: %r" % reply[:100])
    path = os.path.join(folder, "kovaniweb.log")
    with open(path, "rb") as f:
        log = f.read()
    try:
        log.decode("utf-8")
    except UnicodeDecodeError as e:
        raise AssertionError("the log is not UTF-8: %s" % e)
    check(b"\xe2\x80\xae" not in log, "a bidirectional control reached the log")
    check(b"UserName: evil\\u202Etxt.exe\\xFF\\xFE" in log, "the escaped name is not logged")
    # Every request and pool task of the run above (log-ons, refusals, errors
    # of many sessions on the shared workers) left its thread clean: the
    # workers and the pool log what one left behind.
    for leftover in (b"A request left thread state behind", b"A pool task left its thread holding"):
        check(leftover not in log, "per-thread state left behind: %r" % log[log.find(leftover):][:200])
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode & 0o027 == 0, "kovaniweb.log has mode %o" % mode)


def with_limits(folder):
    with open(os.path.join(folder, "ClntCnfg.Ini"), "w") as f:
        # Kept alive, so that the framing checks see whether a connection
        # stays open for the request after a sound one.
        f.write("[GLOBAL]\nMaxSessionsPerUser=3\nMaxRequestMBInFlight=32\nHttpKeepAlive=1\n")


def memory_env():
    """The portal's environment for the memory checks: under the sanitisers,
    freed memory goes back at once rather than waiting in the quarantine
    (the other settings of ASAN_OPTIONS are kept)."""
    env = clean_env()
    if SANITISED == "asan":
        options = [o for o in env.get("ASAN_OPTIONS", "").split(":")
                   if o and not o.startswith("quarantine_size_mb=")]
        env["ASAN_OPTIONS"] = ":".join(options + ["quarantine_size_mb=0"])
    return env


def open_files_limits(pid):
    """The soft and hard limits of open files of the process."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    raise AssertionError("no open-files limit")


def check_open_files_limit():
    """Started with a soft limit of 512 open files and a hard one of 1,500,
    short of what MaxConnections (1,000 and 256 refusals lingering) and
    MaxSessions (at least 100, two descriptors each) need: the portal raises
    its soft limit to the hard one, says the hard one is short, and starts."""
    hard = min(1500, resource.getrlimit(resource.RLIMIT_NOFILE)[1])
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-files-",
                           open_files=(min(512, hard), hard)) as (folder, port, proc, out):
        check(open_files_limits(proc.pid) == (hard, hard),
              "open-files limits %s, started with (512, %d)" % (open_files_limits(proc.pid), hard))
        warned = [l for l in out if "open-files limit is %d" % hard in l]
        check(warned and "MaxConnections" in warned[0], "no warning: %s" % "".join(out))
        check(log_on(port, admin_password(folder))[0] == 200, "log-on")


def main():
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-surface-",
                           prepare=with_limits) as (folder, port, proc, out):
        password = admin_password(folder)
        status, cookie, body = log_on(port, password)
        check(status == 200, "log-on: %s %s" % (status, body))
        check_log(folder, port)
        check_chunk_lines_and_trailer(port, cookie)
        check_transfer_codings(port)
        check_host_and_old_versions(port)
        check_form_fields(port)
        check_connections_per_address(port)
        check_refusals_hold_few_descriptors(port, proc)
        check_bodies_in_flight(port)
        check_one_address_leaves_room_for_bodies(port)
        kept = check_sessions_per_user(port, password, cookie)
        check_failed_log_on_keeps_session(port, password, kept)
    check_open_files_limit()
    if SANITISED == "tsan":
        print("memory not measured: ThreadSanitizer's shadow memory would swamp it")
        return
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-memory-",
                           env=memory_env()) as (folder, port, proc, out):
        check(log_on(port, admin_password(folder))[0] == 200, "log-on")
        check_form_bombs_cost_little(port, proc)
        check_memory_returns(port, proc)


if __name__ == "__main__":
    main()
