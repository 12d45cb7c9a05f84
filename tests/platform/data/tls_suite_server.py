"""A TLS server on loopback that offers exactly the suites it is given.

Usage: tls_suite_server.py CERTFILE KEYFILE SUITES...
Listens on a free loopback port and prints it on the first line; then, for
each SUITES argument in turn, takes one connection, offering TLS 1.2 only
with those suites (OpenSSL's names), echoes the first four bytes it
receives, and prints "accepted NAME" or "refused REASON". Gives up after
ten seconds without a client.
"""
import socket
import ssl
import sys

certificate, key, offers = sys.argv[1], sys.argv[2], sys.argv[3:]
with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(10)
    print(listener.getsockname()[1], flush=True)
    for suites in offers:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers(suites)
        context.load_cert_chain(certificate, key)
        try:
            raw, _ = listener.accept()
        except socket.timeout:
            print("refused no client", flush=True)
            sys.exit(0)
        raw.settimeout(10)
        try:
            with context.wrap_socket(raw, server_side=True) as tls:
                data = b""
                while len(data) < 4:
                    chunk = tls.recv(4 - len(data))
                    if not chunk:
                        break
                    data += chunk
                tls.sendall(data)
                print("accepted", tls.cipher()[0], flush=True)
        except (ssl.SSLError, OSError) as error:
            print("refused", getattr(error, "reason", None) or error, flush=True)
