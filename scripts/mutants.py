#!/usr/bin/python3
"""Mutation testing of a change: each line of C++ that the change adds
outside tests/ is altered in one small way at a time (a comparison turned
around, && for ||, true for false, a bound moved by one), the build is
remade and the tests run; a mutant that builds and passes every test is a
survivor, a behaviour no test holds.

  scripts/mutants.py [--base REV] [--build DIR] [--tests REGEX] [--jobs N]
                     [--only REGEX] [--shard K/N] [--replay]

Run from the top of the tree (make mutants does).

DIR is the build folder's name in the copy (default build-test, as make
test names its own).

The change is what the working tree holds against REV (default HEAD, so
the uncommitted change; give the last landed commit for a series of
commits). The mutants are made in a copy of the working tree (its files
that git tracks or would track, in a temporary folder, built there in
DIR's name with assert() checks on), so that the tree itself is never
altered and may be worked on meanwhile. --only limits the files mutated
to those whose path matches REGEX; --shard K/N tries only every Nth
mutant from the Kth (1-based), so that N runs share the work.
Files that the build folder (CMake's Makefile generator) does not compile,
another platform's, are not tried.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

# Each operator: a pattern and what it becomes. Only the first match on a
# line is altered by each operator, so a line gives a few mutants at most.
OPERATORS = [
    (r"==", "!="),
    (r"!=", "=="),
    (r"(?<![<>=!])<=", "<"),
    (r"(?<![<>=!])>=", ">"),
    (r"(?<![<>\-=])<(?![<=])", "<="),
    (r"(?<![<>\-=])>(?![>=])", ">="),
    (r"&&", "||"),
    (r"\|\|", "&&"),
    (r"\btrue\b", "false"),
    (r"\bfalse\b", "true"),
    (r"\+ 1\b", "- 1"),
    (r"- 1\b", "+ 1"),
    (r"if \(!", "if ("),
]

# Lines never altered: includes, comments, asserts and templates' heads.
SKIP = re.compile(r"^\s*(#|//|\*|/\*|assert\(|template|static_assert)")
# Angle brackets that are no comparison: a cast's or a template's
# arguments, masked before the operators look at a line.
ANGLES = re.compile(r"\b(static_cast|reinterpret_cast|const_cast|std::\w+|[A-Z]\w*)<[^<>()]*>")


def changed_lines(base):
    """{path: [line numbers]} of the lines added against base."""
    diff = subprocess.run(["git", "diff", "-U0", base, "--", "*.cpp", "*.h"], capture_output=True,
                          text=True, check=True).stdout
    untracked = subprocess.run(["git", "ls-files", "--others", "--exclude-standard", "--", "*.cpp",
                                "*.h"], capture_output=True, text=True, check=True).stdout.split()
    lines = {}
    path = None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            path = row[6:] if row.startswith("+++ b/") else None
        elif row.startswith("@@") and path:
            m = re.search(r"\+(\d+)(?:,(\d+))?", row)
            start, count = int(m.group(1)), int(m.group(2) or "1")
            lines.setdefault(path, []).extend(range(start, start + count))
    for path in untracked:
        with open(path, encoding="utf-8") as f:
            lines[path] = list(range(1, sum(1 for _ in f) + 1))
    return {p: n for p, n in lines.items() if not p.startswith(("tests/", "fuzz/", "bench/"))}


def mutants(path, numbers):
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    for n in numbers:
        line = text[n - 1]
        code = line.split("//")[0]
        if not code.strip() or SKIP.search(code) or '"' in code and code.count('"') > 2:
            continue
        masked = ANGLES.sub(lambda m: "#" * len(m.group(0)), code)
        for pattern, replacement in OPERATORS:
            m = re.search(pattern, masked)
            if m:
                yield n, line[:m.start()] + replacement + line[m.end():]


def built_files(build):
    """The sources and headers the build folder compiles (CMake's Makefile
    generator lists them in build.make and compiler_depend.make): a file
    of another platform is in none, and its mutants would survive unbuilt."""
    found = set()
    for root, _, files in os.walk(build):
        for name in files:
            if name in ("build.make", "compiler_depend.make", "depend.make"):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    found.update(re.findall(r"(/[^\s:]+\.(?:cpp|h))", f.read()))
    return {os.path.realpath(p) for p in found}


def replay(build, test_command):
    """Applies each mutation of scripts/mutations.tsv and runs the test that
    is to catch it; returns the ones that test no longer catches."""
    missed = []
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "mutations.tsv"), encoding="utf-8") as f:
        rows = [r.rstrip("\n").split("\t") for r in f if r.strip() and not r.startswith("#")]
    for path, after, text, mutant, test in rows:
        with open(path, encoding="utf-8") as f:
            original = f.read()
        start = original.find(after)
        at = original.find(text, start) if start >= 0 else -1
        if at < 0:
            missed.append(f"{path}: no longer holds {text.strip()!r} after {after!r}")
            continue
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original[:at] + mutant + original[at + len(text):])
            if run(build) == 0 and run(test_command + ["-R", test]) == 0:
                missed.append(f"{path}: {mutant.strip()} passes {test}")
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
    return missed


def run(command, timeout=None):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return -1


def copy_tree(into):
    """Copies the working tree's files (those git tracks or would track, as
    they are now) into the folder `into`."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.split(b"\0")
    for name in (n.decode() for n in listed if n):
        if not os.path.lexists(name):
            continue  # deleted in the tree, not yet in the index
        target = os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(name):
            os.symlink(os.readlink(name), target)
        else:
            shutil.copy2(name, target)


def stop(signal_number, _frame):
    """SIGTERM and SIGHUP end the run as Ctrl-C does: the file put back."""
    raise KeyboardInterrupt(signal_number)


def main():
    for signal_number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_number, stop)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", default="HEAD")
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--tests", default="", help="a ctest -R pattern (default: every test)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--replay", action="store_true",
                        help="apply the mutations of scripts/mutations.tsv instead")
    parser.add_argument("--only", default="", help="mutate only the files whose path matches")
    parser.add_argument("--shard", default="1/1", help="K/N: every Nth mutant from the Kth")
    args = parser.parse_args()
    shard, shards = (int(x) for x in args.shard.split("/"))
    # What the change added, read in the tree; everything else in the copy.
    changed = {} if args.replay else changed_lines(args.base)
    copy = tempfile.mkdtemp(prefix="mutants-")
    try:
        copy_tree(copy)
        os.chdir(copy)
        configure = ["cmake", "-S", ".", "-B", args.build, "-DD88_ASSERTS=ON"]
        if run(configure) != 0:
            sys.exit("the copy of the tree does not configure")
        return mutate(args, changed, shard, shards)
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def mutate(args, changed, shard, shards):
    build = ["cmake", "--build", args.build, "-j", str(args.jobs)]
    test = ["ctest", "--test-dir", args.build, "-j", str(args.jobs), "--timeout", "300",
            "--stop-on-failure"] + (["-R", args.tests] if args.tests else [])
    if run(build) != 0 or run(test) != 0:
        sys.exit("the build or the tests fail before any mutant: nothing to measure")
    if args.replay:
        missed = replay(build, test[:-2] if args.tests else test)
        run(build)
        for m in missed:
            print("  " + m)
        print(f"{len(missed)} of the listed mutations not caught")
        sys.exit(1 if missed else 0)
    survivors, killed, unbuilt, seen = [], 0, 0, 0
    compiled = built_files(args.build)
    for path, numbers in sorted(changed.items()):
        if args.only and not re.search(args.only, path):
            continue
        if os.path.realpath(path) not in compiled:
            print(f"not in this build, not tried: {path}", flush=True)
            continue
        with open(path, encoding="utf-8") as f:
            original = f.read()
        lines = original.split("\n")
        try:
            for n, mutated in mutants(path, numbers):
                seen += 1
                if (seen - shard) % shards != 0:
                    continue
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines[:n - 1] + [mutated] + lines[n:]))
                if run(build) != 0:
                    unbuilt += 1
                    continue
                if run(test) == 0:
                    survivors.append(f"{path}:{n}: {mutated.strip()}")
                    print("survived", survivors[-1], flush=True)
                else:
                    killed += 1
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
    run(build)
    print(f"{killed} killed, {len(survivors)} survived, {unbuilt} did not build")
    for s in survivors:
        print("  " + s)
    sys.exit(1 if survivors else 0)


if __name__ == "__main__":
    main()
