#!/usr/bin/env python3
"""The CPU seconds of each CTest test of a build that exists, without
configuring it again (KOV_CPU_LOG=<file> ./test.sh measures a whole run from
nothing, but a build configured with it leaves the compiler cache out):

    scripts/ctest-cpu.py <build-dir> [<test name regex> [<parallel runs>]]

runs every matching test as CTest would (its command, working folder and
environment, with test.sh's GTEST_SHUFFLE=1 and GTEST_REPEAT=2 and sanitizer
options unless the environment sets them) under /usr/bin/time, a few at a
time, and prints "<user+sys s> <wall s> <max MB> rc=<exit> <test>" per test in
CTest's order; each test's output goes to <build-dir>/ctest-cpu-logs/<test>.log,
or to the folder KOV_CTEST_CPU_LOGS names (to leave a build folder as it is).
A build configured with KOV_CPU_LOG runs its tests through scripts/cpu-log.sh;
that launcher is left out here, so the build's own log is not added to.
CPU time counts the processes a test waits for (the servers it starts).
Compare two builds or two settings side by side, at the same moment: on a
machine whose other cores are busy, the same work costs more CPU seconds."""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    pattern = re.compile(sys.argv[2] if len(sys.argv) > 2 else ".")
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    listing = json.loads(
        subprocess.check_output(["ctest", "--test-dir", build, "--show-only=json-v1"]))
    logs = os.environ.get("KOV_CTEST_CPU_LOGS") or os.path.join(build, "ctest-cpu-logs")
    os.makedirs(logs, exist_ok=True)

    def run(test):
        env = dict(os.environ)
        env.setdefault("GTEST_SHUFFLE", "1")
        env.setdefault("GTEST_REPEAT", "2")
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        folder = build
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                for setting in prop["value"]:
                    name, value = setting.split("=", 1)
                    env[name] = value
            elif prop["name"] == "WORKING_DIRECTORY":
                folder = prop["value"]
        command = test["command"]
        if os.path.basename(command[0]) == "cpu-log.sh":
            command = command[2:]
        with tempfile.NamedTemporaryFile("r", suffix=".time") as times:
            with open(os.path.join(logs, test["name"] + ".log"), "wb") as out:
                rc = subprocess.call(
                    ["/usr/bin/time", "-o", times.name, "-f", "%U %S %e %M"] + command,
                    env=env, cwd=folder, stdout=out, stderr=subprocess.STDOUT)
            user, system, wall, kb = times.read().split()[-4:]
        return test["name"], float(user) + float(system), float(wall), int(kb) // 1024, rc

    tests = [t for t in listing["tests"] if "command" in t and pattern.search(t["name"])]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, cpu, wall, mb, rc in pool.map(run, tests):
            print(f"{cpu:9.1f} {wall:8.1f} {mb:6d}MB rc={rc} {name}", flush=True)


if __name__ == "__main__":
    main()
