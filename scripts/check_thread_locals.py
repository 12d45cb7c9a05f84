#!/usr/bin/env python3
"""Fails when a thread_local is not in the registry of thread-locals.

Usage: check_thread_locals.py ROOT REGISTRY FOLDER...

REGISTRY (docs/thread-locals.md) lists every thread_local of the FOLDERs
under ROOT in a table: file, variable, the name of the thread-state part it
is registered as ("-" or an em dash for a thread's own value), what it
carries, and why it is per thread. The check reads the sources, comments
blanked, finds every declarator of every declaration marked thread_local or
__thread (or a macro defined as either), and reports one without a row (each declaration needs its own, two
of one name in one file two rows), a row naming a thread_local that is not
there, a row without a reason, a part that no source registers (its name as
a string literal in a file that calls RegisterThreadStatePart), and a part
named by two rows.
"""

import collections
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"}
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
MACRO = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)\b[^\n]*\b(?:thread_local|__thread)\b[^\n]*",
                   re.M)
OPENING, CLOSING = "([{", ")]}"


def skip_initialiser(text, pos):
    """The position of the "," or ";" that ends the initialiser starting at
    pos ("=" or "{"), outside brackets and template arguments."""
    depth, angles = 0, 0
    while pos < len(text):
        char = text[pos]
        if char in OPENING:
            depth += 1
        elif char in CLOSING:
            depth -= 1
        elif char == "<" and pos > 0 and (text[pos - 1].isalnum() or text[pos - 1] == "_"):
            angles += 1
        elif char == ">" and angles > 0:
            angles -= 1
        elif char in ",;" and depth == 0 and angles == 0:
            return pos
        pos += 1
    return pos


def declared_names(text, start):
    """The names the declaration starting at start declares: of each
    declarator, the last identifier outside template arguments and brackets
    before its initialiser, its "," or the declaration's end."""
    names, depth, name, pos = [], 0, None, start
    while pos < len(text):
        char = text[pos]
        if char in "<([":
            depth += 1
        elif char in ">)]":
            depth -= 1
        elif depth == 0 and char in ",;={":
            if name:
                names.append(name)
            name = None
            if char in "={":
                pos = skip_initialiser(text, pos)
            if pos >= len(text) or text[pos] == ";":
                break
        elif depth == 0 and (char.isalpha() or char == "_"):
            word = IDENTIFIER.match(text, pos).group(0)
            name = word
            pos += len(word)
            continue
        pos += 1
    return names or [None]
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
    """(file, variable, line) of every thread_local in the folders, also of
    those declared through a macro that stands for the keyword."""
    files = [(path, STRING.sub('""', text)) for path, text in sources(root, folders)]
    # A "#define NAME ... thread_local" makes NAME a spelling of the keyword;
    # the definition itself declares nothing.
    macros = set()
    for _, text in files:
        macros.update(match.group(1) for match in MACRO.finditer(text))
    # thread_local, the compiler's own older spelling, and the macros.
    spellings = [r"thread_local", r"__thread"] + sorted(re.escape(m) for m in macros)
    keyword = re.compile(r"\b(?:" + "|".join(spellings) + r")\b")
    found = []
    for path, text in files:
        text = MACRO.sub(lambda match: re.sub(r"[^\n]", " ", match.group(0)), text)
        for match in keyword.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            for name in declared_names(text, match.end()):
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
    found = declarations(root, folders)
    parts = registered_parts(root, folders)
    problems = []
    # Each declaration takes a row of its own, so that two variables of one
    # name in one file are not covered by one row.
    rows_left = collections.Counter((row[0], row[1]) for row in rows)
    for file, variable, line in found:
        key = (file, variable)
        if rows_left[key] > 0:
            rows_left[key] -= 1
        elif any((row[0], row[1]) == key for row in rows):
            problems.append(f"{file}:{line}: thread_local {variable} is declared again, "
                            f"and {registry.name} lists it only once")
        else:
            problems.append(f"{file}:{line}: thread_local {variable} is not in {registry.name}")
    # A part registers one value: a second row naming it is a thread_local
    # the registry claims registered while nothing registers it.
    part_rows = collections.Counter(row[2] for row in rows if row[2] is not None)
    for file, variable, part, carries, why in rows:
        if rows_left[(file, variable)] > 0:
            rows_left[(file, variable)] -= 1
            problems.append(f"{registry.name}: {file} {variable}: no such thread_local")
        if not carries or not why:
            problems.append(f"{registry.name}: {file} {variable}: does not say both what it carries and why it is thread-local")
        if part is not None and part not in parts:
            problems.append(f"{registry.name}: {file} {variable}: part \"{part}\" is registered nowhere")
        elif part is not None and part_rows[part] > 1:
            problems.append(f"{registry.name}: {file} {variable}: part \"{part}\" is named by another row too")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} thread-local problem(s)")
        return 1
    print(f"{len(found)} thread-locals, all registered")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
