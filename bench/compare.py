#!/usr/bin/env python3
"""Times d88extract against the baseline program on the 64-disk benchmark image.

The two run in turn, RUNS times each (after one warm-up run each), each in a
fresh output folder; the medians of wall time, CPU time and peak memory are
printed with their ratios, then the system calls of one run of each where
strace is present.

Usage: compare.py BUILD_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys


MEASURE = None  # the small launcher that times a command (bench/measure)


def run_once(argv, cwd):
    """Runs argv in cwd; returns (wall seconds, cpu seconds, peak KiB)."""
    proc = subprocess.run([MEASURE] + argv, cwd=cwd, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("%s failed: %s" % (argv[0], proc.stderr))
    wall, cpu, peak = proc.stdout.split()
    return float(wall), float(cpu), int(peak)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def syscalls(argv, cwd):
    """Counts of system calls by name for one run under strace."""
    log = os.path.join(os.path.dirname(cwd), "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", log] + argv, cwd=cwd,
                   stdout=subprocess.DEVNULL, check=True)
    counts = {}
    for line in open(log):
        parts = line.split()
        if len(parts) >= 5 and parts[-1].isidentifier() and parts[3].isdigit():
            counts[parts[-1]] = int(parts[3])
        elif len(parts) >= 4 and parts[-1] == "total":
            counts["total"] = int(parts[2])
    return counts


def main():
    global MEASURE
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    bench = os.path.join(build, "bench")
    MEASURE = os.path.join(bench, "measure")
    image, files = os.path.join(bench, "bench.d88"), os.path.join(bench, "files.txt")
    if not os.path.exists(image):
        subprocess.run([os.path.join(bench, "make-bench-image"), image, files], check=True)
    programs = {
        "d88extract": [os.path.join(build, "d88extract"), image],
        "baseline": [os.path.join(bench, "baseline"), image, files],
    }
    out = os.path.join(bench, "out")
    results = {name: [] for name in programs}
    for name, argv in programs.items():
        run_once(argv, fresh(out))  # warm-up: the image in the page cache
    for _ in range(runs):
        for name, argv in programs.items():
            results[name].append(run_once(argv, fresh(out)))
    shutil.rmtree(out, ignore_errors=True)

    print("image: %s, %.1f MB; %d runs each" % (image, os.path.getsize(image) / 1e6, runs))
    medians = {}
    for name, samples in results.items():
        medians[name] = [statistics.median(s[i] for s in samples) for i in range(3)]
        wall, cpu, rss = medians[name]
        print("%-11s median wall %.4f s  cpu %.4f s  peak %.1f MB" % (name, wall, cpu, rss / 1024))
    t, b = medians["d88extract"], medians["baseline"]
    print("ratio       wall %.3f  cpu %.3f  peak memory difference %+.2f MB"
          % (t[0] / b[0], t[1] / b[1], (t[2] - b[2]) / 1024))

    if shutil.which("strace"):
        for name, argv in programs.items():
            c = syscalls(argv, fresh(out))
            names = ("read", "pread64", "write", "openat", "lseek", "close", "ftruncate", "newfstatat")
            shown = ", ".join("%s %d" % (k, c[k]) for k in names if k in c)
            print("%-11s system calls: %d in all (%s)" % (name, c.get("total", 0), shown))
        shutil.rmtree(out, ignore_errors=True)
    else:
        print("strace not found: system calls not counted")


if __name__ == "__main__":
    main()
