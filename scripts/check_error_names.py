#!/usr/bin/env python3
"""Fails when an error class does not name itself.

Usage: check_error_names.py ROOT FOLDER...

Every class derived, directly or through other classes, from kov::Exception
gives the name peers and logs see with KOV_ERROR_NAME, so that renaming the
C++ class never changes the wire. The check reads the sources under each
ROOT/FOLDER, finds the class definitions and their bases, follows the bases
from "Exception" down, and reports each error class whose body has no
KOV_ERROR_NAME. A class named in a macro (KOV_ERROR_NAME(#Name)) counts as
named.
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"}
# "class Name [final] : bases {" (bases may span lines; templates are rare and
# only appear in base lists).
CLASS_HEAD = re.compile(
    r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^;{()]+?)\s*\{")
BASE_NAME = re.compile(r"(?:public|protected|private|virtual|\s)*([\w:]+)")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def strip_comments(text):
    """The text with comments blanked, keeping line numbers."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def body_of(text, open_brace):
    """The class body that starts at the brace at open_brace."""
    depth = 0
    for index in range(open_brace, len(text)):
        if text[index] == "{":
            depth += 1
        elif text[index] == "}":
            depth -= 1
            if depth == 0:
                return text[open_brace:index + 1]
    return text[open_brace:]


def classes_in(root, folders):
    """(name, bases, named, where) of each class definition with bases."""
    found = []
    for folder in folders:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            text = strip_comments(file.read_text(encoding="utf-8", errors="replace"))
            for match in CLASS_HEAD.finditer(text):
                bases = []
                for base in match.group(2).split(","):
                    name = BASE_NAME.match(base.strip())
                    if name:
                        bases.append(name.group(1).split("::")[-1])
                body = body_of(text, match.end() - 1)
                line = text.count("\n", 0, match.start()) + 1
                found.append((match.group(1), bases, "KOV_ERROR_NAME(" in body,
                              f"{file.relative_to(root)}:{line}"))
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]).resolve()
    classes = classes_in(root, argv[2:])
    errors = {"Exception"}
    grown = True
    while grown:
        grown = False
        for name, bases, _, _ in classes:
            if name not in errors and any(base in errors for base in bases):
                errors.add(name)
                grown = True
    # A definition is judged by its own bases: a macro's parameter may name
    # an error class in one macro and another class in the next.
    problems = [f"{where}: {name} derives from kov::Exception and has no KOV_ERROR_NAME"
                for name, bases, named, where in classes
                if any(base in errors for base in bases) and not named]
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} error class(es) without a name")
        return 1
    print(f"Every error class names itself: {len(errors) - 1} class(es) checked.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
