"""What the whole-system tests share: a program folder of the test's own
(the programs hard-linked, the sample settings copied, a free port), a
started kovaniweb, and plain HTTP requests with Basic authentication and a
cookie."""

import base64
import contextlib
import datetime
import http.client
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def place(src, dst):
    try:
        os.link(src, dst)
    except OSError:
        shutil.copy2(src, dst)


def set_ini_value(path, key, value):
    """Sets key=value in an ini file (every line of that key)."""
    with open(path) as f:
        text = f.read()
    text = re.sub(r"(?m)^%s=.*$" % re.escape(key), "%s=%s" % (key, value), text)
    with open(path, "w") as f:
        f.write(text)


def make_folder(kovaniweb, library, source, work, port, prefix):
    folder = tempfile.mkdtemp(prefix=prefix, dir=work)
    place(kovaniweb, os.path.join(folder, "kovaniweb"))
    place(library, os.path.join(folder, os.path.basename(library)))
    os.mkdir(os.path.join(folder, "Config"))
    for name in ["Config/Kovani.ini", "Config/kvplog.ini", "KovaniGlobal.ini", "Mobile.ini",
                 "RestServices.ini"]:
        shutil.copy(os.path.join(source, "config", name), os.path.join(folder, name))
    shutil.copy(os.path.join(source, "appserver/demo/CalcFields.Txt"), folder)
    set_ini_value(os.path.join(folder, "Config/Kovani.ini"), "WebPort", str(port))
    return folder


def seed_week_shift():
    """The days kovaniweb's calendar is moved by (KOV_LOCAL_DATE_SHIFT) so
    that today falls in the demonstration seed's week on its own weekday, as
    the C++ tests move theirs: the database it builds on its first start
    then holds the seed's own dates, which the tests name."""
    header = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "appserver/demo/demo_database.h")
    with open(header) as f:
        seed_day = int(re.search(r"kDemoSeedDay = (\d+);", f.read()).group(1))
    today = (datetime.date.today() - datetime.date(1899, 12, 30)).days
    # Whole weeks, rounded towards the past.
    return -((today - seed_day) // 7) * 7


def clean_env():
    env = dict(os.environ)
    env.pop("KOVANI_SERVER_INI", None)
    env.pop("KOVANI_PASSWORD", None)
    env["KOV_LOCAL_DATE_SHIFT"] = str(seed_week_shift())
    return env


def start(folder, port, env, open_files=None):
    """Starts kovaniweb in its folder; returns the process and its output
    up to the line saying it serves (raises when it does not). With
    open_files, a (soft, hard) limit of open files it starts with."""
    def limit():
        if open_files:
            resource.setrlimit(resource.RLIMIT_NOFILE, open_files)
    proc = subprocess.Popen([os.path.join(folder, "kovaniweb")], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            preexec_fn=limit)
    out = []
    for line in proc.stdout:
        out.append(line)
        if line.startswith("Serving http://"):
            break
    if not any(l.startswith("Serving http://127.0.0.1:%d/" % port) for l in out):
        proc.kill()
        proc.wait()
        raise AssertionError("kovaniweb did not start: " + "".join(out))
    return proc, out


def admin_password(folder):
    with open(os.path.join(folder, "AdministratorPassword.txt")) as f:
        return f.readline().strip()


def request(port, path, user=None, password=None, cookie=None, conn=None, source=None):
    """One GET; returns (status, WWW-Authenticate, Set-Cookie lines, body).
    With conn, the request goes over that kept-alive connection; with
    source, from that loopback address (a browser of its own)."""
    own = conn is None
    if own:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120,
                                          source_address=(source, 0) if source else None)
    headers = {}
    if user is not None:
        token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        headers["Authorization"] = "Basic " + token
    if cookie:
        headers["Cookie"] = cookie
    conn.request("GET", path, headers=headers)
    reply = conn.getresponse()
    body = reply.read().decode("utf-8", "replace")
    cookies = reply.msg.get_all("Set-Cookie") or []
    result = (reply.status, reply.getheader("WWW-Authenticate"), cookies, body)
    if own:
        conn.close()
    return result


def check(condition, what):
    if not condition:
        raise AssertionError(what)


@contextlib.contextmanager
def running_kovaniweb(kovaniweb, library, source, work, prefix, prepare=None, env=None,
                      open_files=None):
    """A kovaniweb started in a program folder of its own on a free port,
    yielding (folder, port, process, output lines). prepare(folder) may
    change the folder first. On a failure the server's output is printed;
    in any case the server is ended and the folder removed."""
    port = free_port()
    folder = make_folder(kovaniweb, library, source, work, port, prefix)
    proc = None
    out = []
    try:
        if prepare:
            prepare(folder)
        proc, out = start(folder, port, env or clean_env(), open_files)
        yield folder, port, proc, out
    except BaseException:
        sys.stdout.write("".join(out))
        raise
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)


def log_text(folder):
    """The text of the program folder's log."""
    with open(os.path.join(folder, "kovaniweb.log"), errors="replace") as f:
        return f.read()


def wait_for_log(folder, text, fragment=""):
    """Whether a log line holds text and, after it, fragment."""
    for _ in range(50):
        for line in log_text(folder).splitlines():
            at = line.find(text)
            if at >= 0 and fragment in line[at + len(text):]:
                return True
        time.sleep(0.1)
    return False
