#!/usr/bin/env python3
"""Fails when a servant reaches rows past the row-access layer.

Usage: check_row_access.py ROOT

The servants of the stand-in server (ROOT/appserver/servants/) reach table
rows only through TRowAccess (appserver/db/row_access.h), which applies each
table's declared guard, so that no servant can leave one out. The check
reads the servants' sources, comments blanked, and reports every call of a
row check below that layer.
"""

import pathlib
import re
import sys

# The checks TRowAccess is built on: a servant calling one of them could
# skip the rest of a table's guard (an owner's rights, a table right).
BELOW_THE_LAYER = ("SecuredRowExists", "SecuredRowIDs", "SecuredRowsExist",
                   "SelectSecuredRows", "RecordReadable", "RecordChangeable",
                   "RequireTableRight", "RequireUserTable")
CALL = re.compile(r"\b(" + "|".join(BELOW_THE_LAYER) + r")\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def strip_comments(text):
    """The text with comments blanked, keeping line numbers."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    servants = root / "appserver" / "servants"
    found = 0
    for path in sorted(servants.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        text = strip_comments(path.read_text(encoding="utf-8"))
        for number, line in enumerate(text.splitlines(), 1):
            for match in CALL.finditer(line):
                print(f"{path.relative_to(root)}:{number}: calls {match.group(1)}: "
                      "servants reach rows through TRowAccess (db/row_access.h)")
                found += 1
    if found:
        print(f"{found} row check(s) past the row-access layer")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
