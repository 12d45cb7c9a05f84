"""Offers the server one TLS 1.2 suite and says whether it was taken.

Usage: tls_suite_probe.py PORT SUITE CAFILE
Sends the plain header message first, as the portal does, then starts TLS
with Python's own ssl module offering SUITE only. Prints "accepted NAME" or
"refused".
"""
import socket
import ssl
import struct
import sys

port, suite, ca = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = struct.pack("<i", 13) + b"SSLConnection"
header = struct.pack("<6i", 24 + len(body), 0, 0, 0, 0, 0)
with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
    raw.sendall(header + body)
    answer = b""
    while len(answer) < len(header + body):
        chunk = raw.recv(len(header + body) - len(answer))
        if not chunk:
            break
        answer += chunk
    if answer != header + body:
        print("no header answer")
        sys.exit(0)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(ca)
    context.check_hostname = False
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers(suite)
    try:
        with context.wrap_socket(raw) as tls:
            print("accepted", tls.cipher()[0])
    except (ssl.SSLError, ConnectionError):
        print("refused")
