#!/usr/bin/env python3
"""Fails when a thread_local is not in the registry of thread-locals.

Usage: check_thread_locals.py ROOT REGISTRY FOLDER...

REGISTRY (docs/thread-locals.md) lists every thread_local of the FOLDERs
under ROOT in a table: file, variable, the name of the thread-state part it
is registered as ("-" or an em dash for a thread's own value), what it
carries, and why it is per thread. The check reads the sources, comments
blanked, and reports a thread_local without a row, a row naming a
thread_local that is not there, a row without a reason, and a part that no
source registers (its name as a string literal in a file that calls
RegisterThreadStatePart).
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"}
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
THREAD_LOCAL = re.compile(r"\bthread_local\b")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


def declared_name(text, start):
    """The name a declaration starting at start declares: the last identifier
    outside template arguments and parentheses before its initialiser or its
    end."""
    depth, name, pos = 0, None, start
    while pos < len(text):
        char = text[pos]
        if char in "<(":
            depth += 1
        elif char in ">)":
            depth -= 1
        elif depth == 0 and char in "={;":
            break
        elif depth == 0 and (char.isalpha() or char == "_"):
            word = IDENTIFIER.match(text, pos).group(0)
            name = word
            pos += len(word)
            continue
        pos += 1
    return name
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|\s*`([^`]+)`\s*\|([^|]*)\|([^|]*)\|([^|]*)\|\s*$")


def strip_comments(text):
    """The text with comments blanked, keeping line numbers (strings kept)."""
    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))
    # Strings first, so that "//" inside one is no comment.
    out, pos = [], 0
    for match in re.finditer(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*|/\*.*?\*/', text, re.S):
        out.append(text[pos:match.start()])
        token = match.group(0)
        out.append(token if token.startswith('"') else blank(match))
        pos = match.end()
    out.append(text[pos:])
    return "".join(out)


def sources(root, folders):
    """(path, text with comments blanked) of every source file in the folders."""
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path, strip_comments(path.read_text(encoding="utf-8"))


def declarations(root, folders):
    """(file, variable, line) of every thread_local in the folders."""
    found = []
    for path, text in sources(root, folders):
        text = STRING.sub('""', text)
        for match in THREAD_LOCAL.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            name = declared_name(text, match.end())
            found.append((path.relative_to(root).as_posix(), name, line))
    return found


def registered_parts(root, folders):
    """The part names given as string literals in files that register parts."""
    names = set()
    for _, text in sources(root, folders):
        if "RegisterThreadStatePart" in text:
            names.update(literal[1:-1] for literal in STRING.findall(text))
    return names


def registry_rows(path):
    """(file, variable, part or None, carries, why) of the registry's table."""
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        match = ROW.match(line)
        if not match:
            continue
        file, variable, part, carries, why = (g.strip() for g in match.groups())
        part = part.strip("`") if part not in ("-", "—", "") else None
        rows.append((file, variable, part, carries, why))
    return rows


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    registry = pathlib.Path(argv[2])
    folders = argv[3:]
    rows = registry_rows(registry)
    listed = {(row[0], row[1]): row for row in rows}
    found = declarations(root, folders)
    parts = registered_parts(root, folders)
    problems = []
    for file, variable, line in found:
        if (file, variable) not in listed:
            problems.append(f"{file}:{line}: thread_local {variable} is not in {registry.name}")
    present = {(file, variable) for file, variable, _ in found}
    for file, variable, part, carries, why in rows:
        if (file, variable) not in present:
            problems.append(f"{registry.name}: {file} {variable}: no such thread_local")
        if not carries or not why:
            problems.append(f"{registry.name}: {file} {variable}: does not say both what it carries and why it is thread-local")
        if part is not None and part not in parts:
            problems.append(f"{registry.name}: {file} {variable}: part \"{part}\" is registered nowhere")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} thread-local problem(s)")
        return 1
    print(f"{len(found)} thread-locals, all registered")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
