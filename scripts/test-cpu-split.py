#!/usr/bin/env python3
"""Where a sanitizer test run's CPU goes, from a perf profile of it.

    perf record -g -F 499 -e cpu-clock -o tests.perf -- ctest --test-dir build/sanitize -R <regex>
    scripts/test-cpu-split.py tests.perf build/sanitize [<program>...]

Each sample counts for the function it was taken in (its self time):
  - by process: the sqlite3 oracle, shells and other helper programs the
    tests start, the stand-in server program, the test programs;
  - in a test or server program, by what the function's code is: the
    AddressSanitizer and UndefinedBehaviorSanitizer run-time, split by
    what it was doing (allocation and free, the stacks it keeps of them,
    the quarantine, the leak check at exit, the checks called from the
    test code, the string and memory interceptors, the dynamic type
    checks), SQLite, the C and C++ run-times, the kernel, and the
    project's own code: by the object its machine code was linked from
    (a library's batch, compiled at -Og, or a test program's own, at -O0),
    which the programs' link maps tell (each <program> named is linked
    again into the temporary folder with a map; by default the test
    programs and libkovaniserver.so the profile's samples name).
Then the share of the samples whose call stack passes through a server's
start, a logon, a fixture's database copy or a test suite's set-up
(inclusive), where the frames could be followed (the system's libraries
keep no frame pointers, so a stack broken there is not counted).
"""
import bisect
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

RUNTIME_PARTS = [
    ("sanitizer: allocation stacks (unwind, stack depot)",
     r"Unwind|StackDepot|StackTrace|GetStackTrace|stack_trace|StackStore|Compress"),
    ("sanitizer: quarantine", r"Quarantine|Recycle"),
    ("sanitizer: leak check at exit",
     r"__lsan|ScanRange|ForEachChunk|LeakSuppress|ProcessGlobal|ProcessThreads|"
     r"ClassifyAllChunks|MarkIndirectlyLeaked|CollectIgnored|FloodFill|ProcessRootRegion|"
     r"ProcessPlatform|LockStuffAndStopTheWorld|StopTheWorld|TracerThread"),
    ("sanitizer: checks called from test code", r"^__asan_(load|store|report|exp_)"),
    ("sanitizer: memory and string interceptors",
     r"__interceptor|__asan_mem|Wrap|memcpy|memmove|memset|strlen|strcmp|strchr|"
     r"memcmp|internal_mem|internal_str|Intercept"),
    ("sanitizer: dynamic type (vptr) checks", r"dynamic_type|DynamicType|findBaseAtOffset|"
     r"isDerivedFrom|__ubsan_vptr|TypeCache|checkTypeInfo|__dynamic_cast"),
    ("sanitizer: stack and global poisoning", r"__asan_(set_shadow|stack|poison|unpoison|alloca|"
     r"allocas|handle_no_return|register|unregister|before_dynamic|after_dynamic)|"
     r"PoisonShadow|FastPoison|Poison"),
    ("sanitizer: allocator", r"Alloc|alloc|Deallocate|free|Free|delete|new|Chunk|"
     r"SizeClass|Region|Mmap|mmap|Populate|Cache"),
    ("sanitizer: start-up", r"Init|init|Shadow|ReadBinary|ProcMaps|ListOfModules|Symbolizer"),
]

INCLUSIVE = [
    ("a server's start (DemoServer, TServerDatabase::Open, the listeners' Start)",
     r"DemoServer::DemoServer$|TServerDatabase::Open$|TcpServer::Start$|TunnelServer::Start$"),
    ("a logon (the driver's LogOn, the server's logon session)",
     r"Tq3DistDatabase::LogOn$|OpenLogonSession$"),
    ("the database copies and set-up statements (PrepareDemoDatabase, templates)",
     r"PrepareDemoDatabase$|CopyOfDemoDatabase$|SharedDemoTemplate$|PasswordStore::"),
    ("the oracle's and the restore's programs started (RunProgram, RunCommand)",
     r"test_support::RunProgram$|test_support::RunCommand$"),
    ("exceptions thrown and unwound", r"^_Unwind_|^__cxa_throw$|__gxx_personality"),
]


def link_map(build, program, scratch):
    """Links the program again with a map; answers [(start, end, object)]."""
    target = os.path.relpath(program, build)
    commands = subprocess.check_output(
        ["ninja", "-C", build, "-t", "commands", target], text=True).splitlines()
    link = [part for c in commands for part in c.split(" && ")
            if re.search(r" -o " + re.escape(target) + r"(\s|$)", part)][-1]
    args = shlex.split(link)
    # The launchers before the linker: the CPU log's (which names its log
    # next; this link is not to be logged) and the fallback to the default
    # linker.
    while args[0].endswith(".sh"):
        args = args[2:] if args[0].endswith("cpu-log.sh") else args[1:]
    at = args.index("-o")
    out = os.path.join(scratch, os.path.basename(program))
    mapfile = out + ".map"
    args = args[:at] + ["-o", out] + args[at + 2:] + [
        "-Wl,--no-demangle", "-Wl,-Map=" + mapfile]
    subprocess.check_call(args, cwd=build, stdout=subprocess.DEVNULL)
    ranges = []
    symbols = {}
    current = None
    for line in open(mapfile, errors="replace"):
        parts = line.split(None, 4)
        if len(parts) < 5:
            continue
        try:
            vma, size = int(parts[0], 16), int(parts[2], 16)
        except ValueError:
            continue
        what = parts[4].strip()
        if ":(" in what:
            obj, section = what.split(":(", 1)
            # A section of its own named after a function: an inline
            # function's or a template's copy (a COMDAT group), which the
            # linker took from the first object that had one.
            shared = re.match(r"\.text\.(unlikely\.|hot\.)?_Z", section) is not None
            current = (obj, shared)
            if size:
                ranges.append((vma, vma + size, current))
        elif current and not what.startswith("."):
            symbols.setdefault(what, current)
    ranges.sort()
    return ranges, symbols


def origin(linked):
    """What compiled the object: a library's batch or a test program's."""
    obj, shared = linked
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", obj)
    if m:
        target = m.group(1)
        if target.startswith("test_") or target in ("kov_test_pch", "fuzz_replay"):
            if shared:
                return "own code: inline and template copies linked from the test code (-O0)", target
            return "own code: test programs' (-O0)", target
        if "http_server" in obj:
            return "own code: Boost.Beast/Asio source (-Og)", target
        return "own code: libraries (-Og)", target
    if "gtest" in obj or "gmock" in obj:
        return "GoogleTest (system, -O2)", "gtest"
    return "other static code", os.path.basename(obj)


def demangled(names):
    """The functions' names without their parameters, by mangled name."""
    names = sorted(names)
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                         text=True).stdout.splitlines()
    result = {}
    for mangled, plain in zip(names, out):
        depth = 0
        for at, c in enumerate(plain):
            if c == "<":
                depth += 1
            elif c == ">":
                depth -= 1
            elif c == "(" and depth == 0 and not plain[:at].endswith("operator"):
                plain = plain[:at]
                break
        result[mangled] = plain
    return result


def classify_runtime(sym):
    for name, pattern in RUNTIME_PARTS:
        if re.search(pattern, sym):
            return name
    return "sanitizer: other run-time"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    data, build = sys.argv[1], sys.argv[2]
    script = subprocess.Popen(
        ["perf", "script", "-i", data, "--no-demangle", "-F", "comm,ip,sym,dso"],
        stdout=subprocess.PIPE, text=True, errors="replace")
    samples = []  # (comm, [(ip, sym, dso)...]) leaf first
    frames = None
    comm = None
    for line in script.stdout:
        if not line.strip():
            if frames:
                samples.append((comm, frames))
            frames = None
            continue
        if not line.startswith((" ", "\t")):
            comm = line.split()[0]
            frames = []
            continue
        m = re.match(r"\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$", line)
        if m and frames is not None:
            frames.append((int(m.group(1), 16), m.group(2), m.group(3)))
    if frames:
        samples.append((comm, frames))

    ours = collections.Counter()
    for comm, frames in samples:
        dso = frames[0][2]
        if os.path.basename(dso).startswith(("test_", "libkovaniserver", "kovaniserver")):
            ours[dso] += 1
    programs = sys.argv[3:] or [d for d in ours if os.path.exists(d)]
    maps = {}
    # The links with maps go to the temporary folder: the build is only read.
    with tempfile.TemporaryDirectory() as scratch:
        for program in programs:
            try:
                maps[os.path.realpath(program)] = link_map(build, os.path.realpath(program), scratch)
            except (subprocess.CalledProcessError, IndexError) as e:
                print(f"no link map of {program}: {e}", file=sys.stderr)

    plain = demangled({f[1] for _, frames in samples for f in frames})
    total = len(samples)
    by = collections.Counter()
    targets = collections.Counter()
    inclusive = collections.Counter()
    for comm, frames in samples:
        ip, sym, dso = frames[0]
        base = os.path.basename(dso)
        if not comm.startswith(("test_", "kovaniserver", "fuzz_replay")):
            # The programs the tests start (sqlite3, sh, openssl, the KDC)
            # and CTest's own.
            category = "helper process: " + comm
        elif dso.startswith("[kernel") or dso == "[unknown]" and ip >= 0xffff000000000000:
            category = "kernel (system calls, page faults, process starts)"
        elif "libasan" in base or "libubsan" in base:
            category = classify_runtime(plain.get(sym, sym))
        elif "libsqlite3" in base:
            category = "SQLite"
        elif base.startswith(("libc.so", "libc-", "libm.so", "ld-linux")):
            category = "C library"
        elif base.startswith(("libstdc++", "libgcc_s")):
            category = "C++ run-time (libstdc++)"
        elif base.startswith(("libssl", "libcrypto")):
            category = "OpenSSL"
        elif base.startswith(("libxml2", "libz.so", "libicu", "liblzma")):
            category = "libxml2 and its libraries"
        elif base.startswith(("libkrb5", "libgssapi", "libk5crypto", "libcom_err")):
            category = "Kerberos"
        elif os.path.realpath(dso) in maps:
            ranges, symbols = maps[os.path.realpath(dso)]
            obj = symbols.get(sym)
            if obj is None and not base.endswith(".so"):
                at = bisect.bisect_right(ranges, (ip, float("inf"))) - 1
                if at >= 0 and ranges[at][0] <= ip < ranges[at][1]:
                    obj = ranges[at][2]
            if obj is None:
                category, target = "own code: not found in the link map", base
            else:
                category, target = origin(obj)
            targets[target] += 1
        else:
            category = "other: " + base
        if comm.startswith("kovaniserver") and not category.startswith("kernel"):
            category = "server program: " + category
        by[category] += 1
        names = [plain.get(f[1], f[1]) for f in frames]
        for name, pattern in INCLUSIVE:
            if any(re.search(pattern, n) for n in names):
                inclusive[name] += 1

    print(f"{total} samples")
    print("\nself, by kind of code:")
    for name, n in by.most_common():
        print(f"{100.0 * n / total:6.1f}%  {name}")
    print("\nown code, by target the machine code was compiled in:")
    for name, n in targets.most_common(25):
        print(f"{100.0 * n / total:6.1f}%  {name}")
    print("\ninclusive (stacks that pass through):")
    for name, _ in INCLUSIVE:
        print(f"{100.0 * inclusive[name] / total:6.1f}%  {name}")


if __name__ == "__main__":
    main()
