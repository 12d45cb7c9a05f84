#!/usr/bin/python3
"""An independent HTTP client for the listener tests (Python's socket, ssl
and http.client). Reads a JSON request description from the file named by
its first argument and prints the answer as one JSON object.

Description keys:
  port, host (127.0.0.1), tls (CA file: HTTPS checked against it),
  tls_max ("1.1": the highest TLS version the client offers),
  raw (text sent as it is, for malformed requests; the answer is read up to
       the server's close or a 10 s pause),
  method, path (sent as given, never normalised), headers ({name: value}),
  body (text), fields ([[name, value]]) and files ([[field, name, text]]) for
  a multipart/form-data body, cookies (text of a Cookie header),
  repeat (send the same request this many times on one connection).
Answer: {"status", "reason", "headers": [[name, value]], "body", "closed",
         "tls_version", "error"} (a list of such under "answers" for repeat).
"""
import http.client
import json
import socket
import time
import ssl
import sys
import uuid


def context(spec):
    if "tls" not in spec:
        return None
    ctx = ssl.create_default_context(cafile=spec["tls"])
    if spec.get("tls_max") == "1.1":
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    return ctx


def raw(spec):
    host = spec.get("host", "127.0.0.1")
    sock = socket.create_connection((host, spec["port"]), timeout=10)
    ctx = context(spec)
    if ctx:
        sock = ctx.wrap_socket(sock, server_hostname=host)
    payload = spec["raw"].encode("utf-8")
    sent = 0
    try:
        if "drip_ms" in spec:
            # A slow client: one byte at a time, until the server gives up.
            for byte in payload:
                sock.sendall(bytes([byte]))
                sent += 1
                time.sleep(spec["drip_ms"] / 1000.0)
        else:
            sock.sendall(payload)
            sent = len(payload)
    except OSError:
        pass  # the server may close before it has read everything
    data = b""
    closed = False
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                closed = True
                break
            data += chunk
    except socket.timeout:
        pass
    except OSError:
        closed = True
    text = data.decode("utf-8", "replace")
    head, _, body = text.partition("\r\n\r\n")
    status_line = head.split("\r\n")[0] if head else ""
    parts = status_line.split(" ", 2)
    status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    headers = [l.split(":", 1) for l in head.split("\r\n")[1:] if ":" in l]
    return {"status": status, "reason": parts[2] if len(parts) > 2 else "",
            "headers": [[n.strip(), v.strip()] for n, v in headers], "body": body,
            "closed": closed, "sent": sent}


def multipart(spec):
    boundary = "----probe" + uuid.uuid4().hex
    out = b""
    fields = spec.get("fields", [])
    # A JSON object of fields is as good as a list of pairs.
    for name, value in (fields.items() if isinstance(fields, dict) else fields):
        out += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" % (boundary, name)).encode("utf-8")
        out += value.encode("utf-8") + b"\r\n"
    for field, name, text in spec.get("files", []):
        out += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" % (boundary, field, name)).encode("utf-8")
        out += text.encode("utf-8") + b"\r\n"
    out += ("--%s--\r\n" % boundary).encode("utf-8")
    return out, "multipart/form-data; boundary=" + boundary


def request(spec):
    host = spec.get("host", "127.0.0.1")
    ctx = context(spec)
    if ctx:
        conn = http.client.HTTPSConnection(host, spec["port"], timeout=10, context=ctx)
    else:
        conn = http.client.HTTPConnection(host, spec["port"], timeout=10)
    headers = dict(spec.get("headers", {}))
    body = spec.get("body")
    if body is not None:
        body = body.encode("utf-8")
    if "fields" in spec or "files" in spec:
        body, headers["Content-Type"] = multipart(spec)
    if "cookies" in spec:
        headers["Cookie"] = spec["cookies"]
    answers = []
    for _ in range(spec.get("repeat", 1)):
        conn.request(spec.get("method", "GET"), spec["path"], body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        answer = {"status": resp.status, "reason": resp.reason,
                  "headers": [[n, v] for n, v in resp.getheaders()],
                  "body": data.decode("utf-8", "replace"), "closed": resp.will_close}
        if ctx:
            answer["tls_version"] = conn.sock.version() if conn.sock else ""
        answers.append(answer)
    conn.close()
    return answers[0] if len(answers) == 1 else {"answers": answers}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        spec = json.load(f)
    try:
        answer = raw(spec) if "raw" in spec else request(spec)
    except Exception as e:  # the test reads the failure from the answer
        answer = {"status": 0, "error": "%s: %s" % (type(e).__name__, e)}
    print(json.dumps(answer))


main()
