#!/usr/bin/python3
"""The page routes of a running kovaniweb, driven by a plain HTTP client.

With the test pages turned on ([Testing] TestPages=1 of the global settings)
a logged-on session opens "/$/testform", the form of every standard control;
the page is read back with Python's HTML parser and its scripts and every
call-back's answer are run in Node. Checked: the skeleton (one multipart form
posting to "/kovpage" with its four hidden fields); hostile stored text
(a script end tag, quotes, a backslash, CR/LF, U+2028) read back exact as
text; a multipart post-back setting every control, with a file stored under a
name of the server's in the session's folder, never the client's; refused
post-backs and call-backs (an unknown control, a value a combo does not offer,
a file for a control taking none, a control of another form) answered 400 and
changing nothing; a call-back's script and an empty one with its content type; a call-back
by GET (a cross-site image or link) refused 405 with "Allow: POST";
a session ended by the page; the time-out page for a request without a live
session; and the test form absent without the setting.
"""

import glob
import html.parser
import http.client
import json
import os
import subprocess
import sys
import uuid

from e2e_support import admin_password, check, request, running_kovaniweb, set_ini_value

KOVANIWEB, LIBRARY, SOURCE, WORK = sys.argv[1:5]

HOSTILE = "</script><b>x</b> \"dq\" 'sq' back\\slash\r\nnext\u2028line"
POSTED = "<img src=x onerror=alert(1)> \"q\" 'a' \\ </script>\r\nend\u2028!"


class Page(html.parser.HTMLParser):
    """What a browser's tokenizer reads of the page: element attributes by
    id, the text of each span by id, the forms, and the scripts."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.by_id, self.span_text, self.forms, self.scripts = {}, {}, [], []
        self._span, self._script = None, None
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.by_id[a["id"]] = (tag, a)
        if tag == "form":
            self.forms.append(a)
        if tag == "span" and "id" in a:
            self._span = a["id"]
            self.span_text[self._span] = ""
        if tag == "script":
            self._script = ""

    def handle_endtag(self, tag):
        if tag == "span":
            self._span = None
        if tag == "script" and self._script is not None:
            self.scripts.append(self._script)
            self._script = None

    def handle_data(self, data):
        if self._script is not None:
            self._script += data
        elif self._span is not None:
            self.span_text[self._span] += data


def send(port, method, path, cookie=None, body=None, content_type=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {}
    if cookie:
        headers["Cookie"] = cookie
    if content_type:
        headers["Content-Type"] = content_type
    conn.request(method, path, body=body, headers=headers)
    reply = conn.getresponse()
    text = reply.read().decode("utf-8")
    result = (reply.status, dict((k.lower(), v) for k, v in reply.getheaders()), text)
    conn.close()
    return result


def multipart(fields, files=()):
    """A multipart/form-data body of text fields and (field, file name,
    content) files; returns (body, content type)."""
    boundary = "----kov" + uuid.uuid4().hex
    parts = []
    for name, value in fields.items():
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" %
                      (boundary, name)).encode() + value.encode() + b"\r\n")
    for name, filename, content in files:
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n" %
                      (boundary, name, filename)).encode() + content + b"\r\n")
    parts.append(("--%s--\r\n" % boundary).encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


def run_in_node(script, prelude=""):
    """Runs the script in Node with prelude before it; returns stdout."""
    done = subprocess.run(["node", "-e", prelude + "\n" + script], capture_output=True,
                          text=True, timeout=60)
    check(done.returncode == 0, "node: %s %s" % (done.stderr, script))
    return done.stdout


def echo_of(script):
    """The text a call-back's script hands to kovTestEcho, as Node runs it;
    the message it shows must be the same text."""
    out = run_in_node(script, "var got = null, shown = null;\n"
                              "function kovTestEcho(t) { got = t; }\n"
                              "function showMessage(t) { shown = t; }\n"
                              "process.on('exit', () => console.log(JSON.stringify([got, shown])));")
    got, shown = json.loads(out)
    check(shown == got, "the echo's message: %r, not %r" % (shown, got))
    return got


def log_on(port, folder):
    status, _, cookies, body = request(port, "/$/start", "Administrator", admin_password(folder))
    check(status == 200, "log-on: %s %s" % (status, body))
    for c in cookies:
        if c.startswith("IW_CustomTrackID_") or c.startswith("Intraweb_"):
            check("HttpOnly" in c and "SameSite=Lax" in c, "session cookie attributes: " + c)
    session = [c for c in cookies if c.startswith("IW_CustomTrackID_")][0]
    return session.split(";", 1)[0]


def check_skeleton_and_stored_text(page):
    check(len(page.forms) == 1 and page.forms[0].get("action") == "/kovpage"
          and page.forms[0].get("enctype") == "multipart/form-data", "the form: %s" % page.forms)
    for hidden in ["kovAction", "kovActionParam", "kovTrackID", "sesID"]:
        check(page.by_id.get(hidden, (None, {}))[1].get("type") == "hidden", "hidden " + hidden)
    check(page.span_text.get("STORED") == HOSTILE, "stored text: %r" % page.span_text.get("STORED"))
    options = [t for t, a in page.by_id.values()]
    check("select" in options, "the combo")
    for script in page.scripts:
        done = subprocess.run(["node", "--check"], input=script, capture_output=True, text=True)
        check(done.returncode == 0, "a script of the page does not parse: %s" % script)
    for name in ["NAME", "TOKEN", "INNER", "AGREE", "COLOUR", "SAVE", "AGAIN", "LOGO", "DOC",
                 "NOTESIDE", "GRID", "ECHO", "QUIET", "QUIT", "RESULT", "BOX", "SIDE"]:
        check(name in page.by_id, "no element %s in the page" % name)


def check_post_backs(port, folder, session):
    body, ctype = multipart({"NAME": POSTED, "INNER": "in", "AGREE": "on", "COLOUR": "blue",
                             "TOKEN": "t1", "NOTESIDE": "n", "kovAction": "SAVE",
                             "kovActionParam": "p1"},
                            [("DOC", "../../../etc/evil.txt", b"hello")])
    status, headers, text = send(port, "POST", "/kovpage", session, body, ctype)
    check(status == 200 and headers["content-type"].startswith("text/html"),
          "post-back: %s %s" % (status, text[:300]))
    page = Page(text)
    check(page.span_text["RESULT"] == "Saved: %s|in|agreed|blue|t1|n|evil.txt:5|p1"
          % POSTED, "the post-back's result: %r" % page.span_text["RESULT"])
    check(page.by_id["NAME"][1]["value"] == POSTED, "posted text read back: %r" %
          page.by_id["NAME"][1]["value"])
    stored = glob.glob(os.path.join(folder, "**", "UP*.upload"), recursive=True)
    check(len(stored) == 1 and open(stored[0], "rb").read() == b"hello"
          and os.sep + "user" + os.sep in stored[0], "the stored upload: %s" % stored)
    # Served to its session only, never as a page.
    url = "/$/Cache/user/%s/%s" % (session.split("=", 1)[1], os.path.basename(stored[0]))
    status, headers, text = send(port, "GET", url, session)
    check(status == 200 and text == "hello" and headers.get("content-security-policy") == "sandbox"
          and headers.get("x-content-type-options") == "nosniff", "the upload served: %s %s" %
          (status, headers))
    check(send(port, "GET", url)[0] == 404, "the upload served without its session")
    check(not glob.glob(os.path.join(folder, "**", "evil.txt"), recursive=True) and
          not os.path.exists("/etc/evil.txt"), "the client's file name became a path")

    # URL-encoded post-backs work too.
    status, _, text = send(port, "POST", "/kovpage", session,
                           "kovAction=AGAIN&kovActionParam=x%26y", "application/x-www-form-urlencoded")
    check(status == 200 and Page(text).span_text["RESULT"] == "Link: x&y", "the link: " + text[:200])

    refused = [
        ({"kovAction": "NOPE"}, [], "NOPE"),
        ({"COLOUR": "green", "kovAction": "SAVE"}, [], "COLOUR"),
        ({"NAME": "changed", "kovAction": "SAVE"}, [("NAME", "a.txt", b"x")], "NAME"),
        ({"kovAction": "SAVEMAIN"}, [], "SAVEMAIN"),
    ]
    for fields, files, named in refused:
        body, ctype = multipart(fields, files)
        status, _, text = send(port, "POST", "/kovpage", session, body, ctype)
        check(status == 400 and named in text and "cannot take" in text,
              "refused post-back %s: %s %s" % (fields, status, text))
    status, _, text = send(port, "GET", "/kovpage", session)
    page = Page(text)
    check(status == 200 and page.span_text["RESULT"] == "Link: x&y"
          and page.by_id["NAME"][1]["value"] == POSTED, "a refused post-back changed the page")
    check(len(glob.glob(os.path.join(folder, "**", "UP*.upload"), recursive=True)) == 1,
          "a refused post-back left its upload behind")


def check_one_file_a_field(port, folder, session):
    """Several files posted under one control: it takes the first, as it
    would the first of several texts, and only that one is stored."""
    before = set(glob.glob(os.path.join(folder, "**", "UP*.upload"), recursive=True))
    body, ctype = multipart({"kovAction": "SAVE"},
                            [("DOC", "first.txt", b"one"), ("DOC", "second.txt", b"two!"),
                             ("DOC", "third.txt", b"three")])
    status, _, text = send(port, "POST", "/kovpage", session, body, ctype)
    check(status == 200 and Page(text).span_text["RESULT"].endswith("|first.txt:3|"),
          "several files of one field: %s %s" % (status, text[:300]))
    added = set(glob.glob(os.path.join(folder, "**", "UP*.upload"), recursive=True)) - before
    check(len(added) == 1 and open(added.pop(), "rb").read() == b"one",
          "files no control took were left on disk: %s" % sorted(added))


def check_call_backs(port, session):
    status, headers, script = send(port, "POST", "/kovcallback", session,
                                   "kovControl=ECHO&text=" + urlquote(POSTED),
                                   "application/x-www-form-urlencoded")
    check(status == 200 and headers["content-type"].startswith("text/javascript"),
          "call-back: %s %s" % (status, script))
    check(echo_of(script) == POSTED + "|" + POSTED, "the echo: %r" % script)
    status, headers, script = post_call_back(port, session, "kovControl=QUIET")
    check(status == 200 and script == "" and headers["content-type"].startswith("text/javascript"),
          "an empty call-back: %s %s %s" % (status, headers, script))
    for query in ["kovControl=SAVEMAIN", "kovControl=STORED", "kovControl=", "text=1"]:
        status, _, text = post_call_back(port, session, query)
        check(status == 400, "refused call-back %s: %s %s" % (query, status, text))


def post_call_back(port, session, fields):
    """A call-back as the browser core sends it: posted, URL-encoded."""
    return send(port, "POST", "/kovcallback", session, fields,
                "application/x-www-form-urlencoded")


def check_call_back_is_posted(port, session):
    """A call-back by GET, which another site can make a browser send (an
    image, a link), is refused 405 before any control hears it, whether the
    session comes by its cookie or by "sesID" alone; the form is as before."""
    status, _, before = send(port, "GET", "/kovpage", session)
    check(status == 200, "the page: %s" % status)
    sid = session.split("=", 1)[1]
    for path, cookie in [("/kovcallback?kovControl=ECHO&text=1", session),
                         ("/kovcallback?kovControl=ECHO&text=1&sesID=" + sid, None),
                         ("/kovcallback?kovControl=QUIET&sesID=" + sid, None),
                         ("/kovcallback", session)]:
        for method in ["GET", "HEAD", "PUT"]:
            status, headers, text = send(port, method, path, cookie)
            check(status == 405 and headers.get("allow") == "POST"
                  and not headers.get("content-type", "").startswith("text/javascript")
                  and "kovTestEcho" not in text,
                  "a call-back by %s %s: %s %s %r" % (method, path, status, headers, text))
    status, _, after = send(port, "GET", "/kovpage", session)
    check(status == 200 and after == before, "a refused call-back changed the page")
    # Posted, the same call-back is taken.
    status, _, script = post_call_back(port, session, "kovControl=ECHO&text=1")
    check(status == 200 and echo_of(script).startswith("1|"), "the posted call-back: %s %s" %
          (status, script))


def check_stale_page(port, session):
    """A page of a form the session has since replaced (another tab opened
    another form) posts back and calls back to that form only: the form
    now active refuses both, even where it has controls of the same names,
    and is left unchanged; its own page is taken."""
    pages = []
    for _ in range(2):
        status, _, text = send(port, "GET", "/$/testform", session)
        check(status == 200, "the test form: %s" % status)
        pages.append(Page(text).by_id["kovTrackID"][1]["value"])
    old, new = pages
    check(old != new, "two forms rendered with one track id: %s" % old)
    body, ctype = multipart({"kovAction": "AGAIN", "kovActionParam": "stale", "kovTrackID": old})
    status, _, text = send(port, "POST", "/kovpage", session, body, ctype)
    check(status == 400 and "out of date" in text, "a stale post-back: %s %s" % (status, text[:300]))
    status, _, text = post_call_back(port, session, "kovControl=ECHO&text=1&kovTrackID=" + old)
    check(status == 400 and "out of date" in text, "a stale call-back: %s %s" % (status, text))
    status, _, text = send(port, "GET", "/kovpage", session)
    check(status == 200 and Page(text).span_text["RESULT"] == "", "a stale post-back changed "
          "the form: %r" % Page(text).span_text["RESULT"])
    body, ctype = multipart({"kovAction": "AGAIN", "kovActionParam": "fresh", "kovTrackID": new})
    status, _, text = send(port, "POST", "/kovpage", session, body, ctype)
    check(status == 200 and Page(text).span_text["RESULT"] == "Link: fresh",
          "the current page's post-back: %s %s" % (status, text[:300]))
    status, _, script = post_call_back(port, session, "kovControl=ECHO&text=1&kovTrackID=" + new)
    check(status == 200 and echo_of(script) == "1|", "the current page's call-back: %s %s" %
          (status, script))


def urlquote(text):
    import urllib.parse
    return urllib.parse.quote(text, safe="")


def check_timeouts(port, session):
    for method, path in [("GET", "/kovpage"), ("POST", "/kovcallback?kovControl=ECHO"),
                         ("GET", "/$/testform")]:
        for cookie in [None, "IW_CustomTrackID_%d=NOSUCHSESSION" % port]:
            status, headers, _ = send(port, method, path, cookie)
            check(status == 302 and headers["location"].endswith("/Files/static/html/sesstme.html"),
                  "no live session %s %s: %s %s" % (path, cookie, status, headers))


def check_quit(port, session):
    body, ctype = multipart({"kovAction": "QUIT"})
    status, _, text = send(port, "POST", "/kovpage", session, body, ctype)
    check(status == 200 and "Your session has ended." in text, "quit: %s %s" % (status, text))
    status, headers, _ = send(port, "GET", "/kovpage", session)
    check(status == 302 and headers["location"].endswith("sesstme.html"),
          "the ended session's next request: %s %s" % (status, headers))


def main():
    def with_test_pages(folder):
        set_ini_value(os.path.join(folder, "KovaniGlobal.ini"), "TestPages", "1")
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-pages-",
                           prepare=with_test_pages) as (folder, port, proc, out):
        session = log_on(port, folder)
        status, _, text = send(port, "GET", "/kovpage", session)
        check(status == 404, "no active form yet: %s" % status)
        status, headers, text = send(port, "GET", "/$/testform", session)
        check(status == 200 and headers["content-type"].startswith("text/html"),
              "the test form: %s %s" % (status, text[:300]))
        check_skeleton_and_stored_text(Page(text))
        check_post_backs(port, folder, session)
        check_one_file_a_field(port, folder, session)
        check_call_backs(port, session)
        check_call_back_is_posted(port, session)
        check_stale_page(port, session)
        check_timeouts(port, session)
        check_quit(port, session)
        proc.terminate()
        proc.wait(timeout=120)
    # Without the setting the test form is not there.
    with running_kovaniweb(KOVANIWEB, LIBRARY, SOURCE, WORK, "e2e-pages-off-") as (
            folder, port, proc, out):
        session = log_on(port, folder)
        status, _, _ = send(port, "GET", "/$/testform", session)
        check(status == 404, "the test form without the setting: %s" % status)
        proc.terminate()
        proc.wait(timeout=120)
    print("pages e2e: all checks passed")


if __name__ == "__main__":
    main()
