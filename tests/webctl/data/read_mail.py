#!/usr/bin/env python3
"""Prints, as JSON, what the last message of a sink file says when read by
Python's e-mail parser: envelope, TLS, decoded subject, the text parts and
the attachments (name and content)."""
import email
import email.header
import email.policy
import json
import sys

with open(sys.argv[1], encoding='utf-8') as f:
    last = json.loads(f.read().splitlines()[-1])
message = email.message_from_string(last['data'], policy=email.policy.default)
texts, files = [], []
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        files.append({'name': part.get_filename(), 'content': part.get_content() if isinstance(part.get_content(), str) else part.get_content().decode('utf-8')})
    else:
        texts.append({'type': part.get_content_type(), 'charset': part.get_content_charset(), 'text': part.get_content()})
print(json.dumps({'from': last['from'], 'rcpt': last['rcpt'], 'tls': last['tls'], 'subject': str(message['Subject']),
                  'to': str(message['To']), 'texts': texts, 'files': files}))
