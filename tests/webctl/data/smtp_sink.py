#!/usr/bin/env python3
"""A mail server for the e-mail client's tests: takes every message and
appends it, as one JSON line, to the file named by the first argument.

Usage: smtp_sink.py OUTPUT [CERT KEY [USER PASSWORD]] (CERT and KEY "-": no TLS)

Listens on 127.0.0.1 on a free port and prints the port on the first line
of its output. With CERT and KEY it offers STARTTLS and refuses MAIL before
it; with USER and PASSWORD it offers AUTH PLAIN and LOGIN and refuses MAIL
before a log-on with them.
"""
import base64
import json
import socketserver
import ssl
import sys

OUTPUT = sys.argv[1]
CERT = sys.argv[2] if len(sys.argv) > 3 and sys.argv[2] != '-' else None
KEY = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] != '-' else None
USER = sys.argv[4] if len(sys.argv) > 5 else None
PASSWORD = sys.argv[5] if len(sys.argv) > 5 else None


class Session(socketserver.StreamRequestHandler):
    def reply(self, line):
        self.wfile.write((line + '\r\n').encode())
        self.wfile.flush()

    def read(self):
        line = self.rfile.readline()
        if not line:
            raise EOFError
        return line.decode('utf-8', 'replace').rstrip('\r\n')

    def handle(self):
        tls = False
        authed = USER is None
        sender, rcpts = None, []
        self.reply('220 sink ready')
        try:
            while True:
                line = self.read()
                verb = line.split(' ', 1)[0].upper()
                if verb in ('EHLO', 'HELO'):
                    lines = ['250-sink']
                    if CERT and not tls:
                        lines.append('250-STARTTLS')
                    if USER and (tls or not CERT):
                        lines.append('250-AUTH PLAIN LOGIN')
                    lines.append('250 8BITMIME')
                    for l in lines:
                        self.reply(l)
                elif verb == 'STARTTLS' and CERT and not tls:
                    self.reply('220 go ahead')
                    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                    context.load_cert_chain(CERT, KEY)
                    self.connection = context.wrap_socket(self.connection, server_side=True)
                    self.rfile = self.connection.makefile('rb')
                    self.wfile = self.connection.makefile('wb')
                    tls = True
                elif verb == 'AUTH':
                    parts = line.split(' ')
                    if parts[1].upper() == 'PLAIN':
                        token = parts[2] if len(parts) > 2 else None
                        if token is None:
                            self.reply('334 ')
                            token = self.read()
                        _, user, password = base64.b64decode(token).decode().split('\0')
                    else:
                        self.reply('334 ' + base64.b64encode(b'Username:').decode())
                        user = base64.b64decode(self.read()).decode()
                        self.reply('334 ' + base64.b64encode(b'Password:').decode())
                        password = base64.b64decode(self.read()).decode()
                    authed = user == USER and password == PASSWORD
                    self.reply('235 ok' if authed else '535 authentication failed')
                elif verb == 'MAIL':
                    if CERT and not tls:
                        self.reply('530 STARTTLS first')
                    elif not authed:
                        self.reply('530 authentication required')
                    else:
                        sender, rcpts = line[10:], []
                        self.reply('250 ok')
                elif verb == 'RCPT':
                    rcpts.append(line[8:])
                    self.reply('250 ok')
                elif verb == 'DATA':
                    self.reply('354 end with .')
                    data = []
                    while True:
                        l = self.rfile.readline().decode('utf-8', 'replace')
                        if l in ('.\r\n', '.\n'):
                            break
                        data.append(l[1:] if l.startswith('..') else l)
                    with open(OUTPUT, 'a', encoding='utf-8') as out:
                        out.write(json.dumps({'from': sender, 'rcpt': rcpts, 'tls': tls,
                                              'data': ''.join(data)}) + '\n')
                    self.reply('250 queued')
                elif verb == 'QUIT':
                    self.reply('221 bye')
                    return
                else:
                    self.reply('250 ok' if verb in ('RSET', 'NOOP') else '502 not here')
        except (EOFError, ConnectionError, ssl.SSLError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(('127.0.0.1', 0), Session) as server:
    print(server.server_address[1], flush=True)
    server.serve_forever()
