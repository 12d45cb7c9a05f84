#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Usage: check_layering.py ROOT [--apart LOW:HIGH]... LAYER...

ROOT is the repository (or a tree laid out like it). LAYER... names the
folders from the lowest layer to the highest; a file in one of them may
include headers of its own folder and of the folders before it, never of the
ones after it. Folders are looked for under ROOT/src/ and, for a folder that
stands beside src/ (such as appserver/), under ROOT/. A folder of src/ that is
missing from the list is an error too, so a new subsystem cannot slip past
the check.

Quoted includes are resolved against the including file's folder first and
then against the include roots src/ and ROOT itself (appserver/ headers are
written from the repository root), as the compiler does; angle-bracket
includes only against the include roots, so system headers never count.
An include that names no existing file still belongs to the layer folder its
path starts with (so a misspelt or not yet written header of a higher layer
is reported too).

--apart LOW:HIGH keeps two layers apart although one is above the other: no
file of HIGH may include a header of LOW (the stand-in server and the client
share only the protocol layer).
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_folders(root, layers):
    """Each existing layer folder with its rank."""
    folders = {}
    for rank, name in enumerate(layers):
        for base in (root / "src", root):
            folder = base / name
            if folder.is_dir():
                folders[folder.resolve()] = (rank, name)
                break
    return folders


def owner(path, folders):
    """The (rank, name) of the layer folder holding path, or None."""
    for parent in [path, *path.parents]:
        if parent in folders:
            return folders[parent]
    return None


def resolve(include, quoted, including_file, roots, folders):
    """The file an include names: the first candidate that exists, else a
    candidate inside a layer folder (so a missing header still has an owner),
    else the candidate under the first root."""
    candidates = [including_file.parent / include] if quoted else []
    candidates += [root / include for root in roots]
    for candidate in candidates:
        if candidate.exists():
            return candidate.resolve()
    # A missing header: the include roots first, since a path that starts
    # with a layer's folder names that layer wherever it is written.
    for candidate in candidates[1:] + candidates[:1] if quoted else candidates:
        if owner(candidate.resolve(), folders) is not None:
            return candidate.resolve()
    return (roots[0] / include).resolve()


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]).resolve()
    layers = []
    apart = set()
    args = iter(argv[2:])
    for arg in args:
        if arg == "--apart":
            low, _, high = next(args, "").partition(":")
            apart.add((low, high))
        else:
            layers.append(arg)
    src = root / "src"
    include_roots = [src, root]
    folders = layer_folders(root, layers)
    problems = []

    listed = set(layers)
    for entry in sorted(src.iterdir()):
        if entry.is_dir() and entry.name not in listed:
            problems.append(f"src/{entry.name}/: folder is not in the layer order")

    for folder, (rank, name) in sorted(folders.items()):
        for file in sorted(folder.rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            text = file.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = owner(
                    resolve(match.group(2), match.group(1) == '"', file, include_roots, folders),
                    folders)
                if target is None:
                    continue
                if target[0] > rank:
                    problems.append(
                        f"{file.relative_to(root)}:{number}: includes \"{match.group(2)}\": "
                        f"{name} may not include the higher layer {target[1]}")
                elif (target[1], name) in apart:
                    problems.append(
                        f"{file.relative_to(root)}:{number}: includes \"{match.group(2)}\": "
                        f"{name} and {target[1]} are kept apart")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering violation(s); order, lowest first: {' '.join(layers)}")
        return 1
    print(f"Layering holds: {len(folders)} layer folder(s) checked.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
