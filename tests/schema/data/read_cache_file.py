#!/usr/bin/env python3
"""Reads a record cache file with Python's zlib and struct, independently of
the program: prints the check value, then for each batch its number of rows
and the ids of its first and last row. Rows are an id, a change count and a
block whose first 4 bytes are its length (4-byte offsets)."""
import struct
import sys
import zlib

data = open(sys.argv[1], 'rb').read()
(check,) = struct.unpack_from('<I', data, 0)
out = [f'check {check}']
at = 4
while at < len(data):
    (total,) = struct.unpack_from('<I', data, at)
    inner, raw = struct.unpack_from('<II', data, at + 4)
    assert inner == total
    entries = zlib.decompress(data[at + 12:at + 4 + total])
    assert len(entries) == raw
    at += 4 + total
    ids, pos = [], 0
    while pos < len(entries):
        rid, _count, length = struct.unpack_from('<iiI', entries, pos)
        ids.append(rid)
        pos += 8 + length
    out.append(f'batch {len(ids)} {ids[0]}..{ids[-1]}')
print(' | '.join(out))
