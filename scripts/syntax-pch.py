#!/usr/bin/env python3
"""Plans the precompiled headers of the clang compile check.

scripts/syntax-pch.py <build-dir> <object>...

The check compiles every file alone, so that a file which leans on an
include it does not make itself is refused. Most of each compile is spent in
the standard library's headers, so a file is given a precompiled header of
them, but only one whose every header the file reaches through its own
includes when compiled alone: what the file sees is then what it would see
without the precompiled header, and nothing it forgot to include is masked.

Writes <build-dir>/syntax-pch/plan: one line "<object> <set>" for each object
given a precompiled header, where <set> names a line of SETS below; the
compiler launcher (scripts/syntax-only.sh) builds the set's header on first
use and compiles the file with it.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

# The candidate header sets, largest first; a file gets the first one it
# wholly reaches.
_BASE = ["string", "string_view", "cstdint"]
_ERRORS = _BASE + ["exception", "tuple", "stdexcept", "system_error", "memory"]
_CONTAINERS = _ERRORS + ["vector", "array", "unordered_map", "functional", "utility"]
_SHARED = _CONTAINERS + ["optional", "mutex", "atomic", "limits", "map"]
SETS = {
    # The test files: GoogleTest's header is the largest most of them parse.
    "gtest_json": _SHARED + ["algorithm", "cstring", "cmath", "filesystem", "sstream",
                             "iomanip", "nlohmann/json.hpp", "gtest/gtest.h"],
    "gtest_shared": _SHARED + ["gtest/gtest.h"],
    "gtest": ["gtest/gtest.h"],
    "json": _SHARED + ["algorithm", "cstring", "cmath", "filesystem", "sstream", "iomanip",
                       "nlohmann/json.hpp"],
    "shared": _SHARED,
    "containers": _CONTAINERS,
    "errors": _ERRORS,
    "base": _BASE,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITION = re.compile(r'^\s*#\s*(if|ifdef|ifndef)\b')
END = re.compile(r'^\s*#\s*endif\b')


def includes(path):
    """The includes of a file outside any #if block: an include that depends
    on a condition is not counted as reached."""
    found = []
    depth = 0
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if CONDITION.match(line):
                    depth += 1
                elif END.match(line):
                    depth = max(0, depth - 1)
                elif depth == 0:
                    m = INCLUDE.match(line)
                    if m:
                        found.append((m.group(1), m.group(2)))
    except OSError:
        pass
    return found


class Scanner:
    def __init__(self, compiler, system_flags):
        self.compiler = compiler
        self.system_flags = system_flags
        self.system_cache = {}
        self.file_cache = {}

    def system_closure(self, name):
        """Every file an angle-bracket header reaches, as the compiler sees it."""
        if name not in self.system_cache:
            r = subprocess.run([self.compiler, *self.system_flags, "-x", "c++", "-M", "-"],
                               input=f"#include <{name}>\n", capture_output=True, text=True)
            files = set()
            if r.returncode == 0:
                deps = r.stdout.replace("\\\n", " ").split(":", 1)[1]
                files = {os.path.realpath(p) for p in deps.split() if p != "-"}
            self.system_cache[name] = frozenset(files)
        return self.system_cache[name]

    def prefetch(self, names, jobs):
        """Asks the compiler for several headers' closures at once."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(self.system_closure, sorted(set(names))))

    def angle_includes(self, path, include_dirs, seen):
        """The angle-bracket headers a file names, itself or through the
        project's headers, that are not the project's own."""
        path = os.path.realpath(path)
        if path in seen:
            return []
        seen.add(path)
        names = []
        for kind, name in includes(path):
            dirs = ([os.path.dirname(path)] if kind == '"' else []) + list(include_dirs)
            local = next((os.path.join(d, name) for d in dirs
                          if os.path.isfile(os.path.join(d, name))), None)
            if local:
                names += self.angle_includes(local, include_dirs, seen)
            elif kind == "<":
                names.append(name)
        return names

    def reach(self, path, include_dirs, seen=None):
        """The system headers a file reaches through its own includes."""
        if seen is None:
            seen = set()
        path = os.path.realpath(path)
        if path in seen:
            return set()
        seen.add(path)
        key = (path, include_dirs)
        if key in self.file_cache:
            return self.file_cache[key]
        reached = set()
        for kind, name in includes(path):
            dirs = ([os.path.dirname(path)] if kind == '"' else []) + list(include_dirs)
            local = next((os.path.join(d, name) for d in dirs
                          if os.path.isfile(os.path.join(d, name))), None)
            if local:
                reached |= self.reach(local, include_dirs, seen)
            elif kind == "<":
                reached |= self.system_closure(name)
        self.file_cache[key] = reached
        return reached


def main():
    build_dir, objects = sys.argv[1], set(sys.argv[2:])
    commands = json.load(open(os.path.join(build_dir, "compile_commands.json")))
    out_dir = os.path.join(build_dir, "syntax-pch")
    os.makedirs(out_dir, exist_ok=True)
    scanner = None
    set_files = {}
    plan = []
    files = []
    for c in commands:
        args = c.get("arguments") or c["command"].split()
        if "-o" not in args:
            continue
        obj = args[args.index("-o") + 1]
        if obj not in objects:
            continue
        include_dirs = []
        system_flags = ["-std=c++20"]
        for i, a in enumerate(args):
            if a.startswith("-I"):
                include_dirs.append(a[2:] or args[i + 1])
            elif a == "-isystem":
                system_flags += [a, args[i + 1]]
        if scanner is None:
            compiler = next(a for a in args if "clang" in os.path.basename(a))
            scanner = Scanner(compiler, system_flags)
        files.append((obj, os.path.join(c["directory"], c["file"]), tuple(include_dirs)))
    if scanner:
        names = [h for headers in SETS.values() for h in headers]
        seen = set()
        for _, source, include_dirs in files:
            names += scanner.angle_includes(source, include_dirs, seen)
        scanner.prefetch(names, int(os.environ.get("KOV_JOBS") or os.cpu_count() or 1))
        for name, headers in SETS.items():
            set_files[name] = frozenset().union(*(scanner.system_closure(h) for h in headers))
    for obj, source, include_dirs in files:
        reached = scanner.reach(source, include_dirs)
        chosen = next((n for n, f in set_files.items() if f and f <= reached), None)
        if chosen:
            plan.append(f"{obj} {chosen}\n")
    for name, headers in SETS.items():
        # Written only when it changed: every file checked with a set
        # depends on its header, so a header written afresh on each run
        # would have the build tool check every file again.
        path = os.path.join(out_dir, name + ".h")
        text = "".join(f"#include <{h}>\n" for h in headers)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(out_dir, "plan"), "w") as f:
        f.writelines(sorted(plan))
    counts = {}
    for line in plan:
        counts[line.split()[1]] = counts.get(line.split()[1], 0) + 1
    print(f"precompiled standard headers for {len(plan)} of {len(objects)} files: {counts}")


if __name__ == "__main__":
    main()
