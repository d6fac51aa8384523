#!/usr/bin/env python3
"""Times d88extract against the baseline program, on the standard image and on hostile ones.

Standard: the 64-disk benchmark image (704 files); d88extract and the
baseline each RUNS times, timed by hyperfine, each run in a fresh output
folder with the image in the page cache. They run in pairs, one run of
each, and the ratio is the median of the pairs' ratios: the machine's
speed drifts by more than the difference measured, but hardly within a
pair. Peak memory comes from the project's own launcher (bench/measure),
since hyperfine does not measure it; system calls of one run of each come
from strace.

Hostile: the images of make-hostile (families a to i, 160 slots naming the
whole disk, 5,120 files of 737,280 bytes per run for a to e and g, 2,560
for f, 160 for h and i).
d88extract on families a to d is compared with the baseline writing the
same files from the plain image; family e is run once and its time
reported; family f is timed with d88extract on 16 plain disks with the same
files, family g (gaps on every odd track) with d88extract on the plain image
with the same gaps, families h (track starts in reverse) and i (two chains
by turns) with d88extract on one plain disk with the same files.

Package: with D88_PACKAGE naming the built npm package (make bench sets
it), the package's account of the standard image (bench/account.mjs:
opened from its bytes in memory, the account made and parsed) against
d88info --json's whole run, in rounds that alternate the two.

Usage: compare.py BUILD_DIR [RUNS] [HOSTILE_RUNS]  (HOSTILE_RUNS 0 skips them)
"""
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile


def hyperfine_runs(named_commands, runs, out, rounds=1, fresh=True):
    """Times each (name, argv) with hyperfine, `runs` times, in a fresh
    folder `out` per run (with fresh False, in `out` as it is, for programs
    that write no file); returns {name: ([wall s], [cpu s])}, one entry per
    run in the order run. With several rounds the commands take turns,
    runs // rounds at a time, so that a drift of the machine's speed falls
    on all of them alike, and every other round runs them in the reverse
    order: a run is a little faster right after another program's, so a
    fixed order would favour the command that follows the reference."""
    walls = {name: [] for name, _ in named_commands}
    cpus = {name: [] for name, _ in named_commands}
    # The programs run in `out` itself, started without a shell, so that no
    # shell's start-up time has to be estimated and taken off; the folder is
    # emptied before each run.
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for round_ in range(rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as report:
            # --ignore-failure: d88 catalog exits 2 on a collection with damaged images.
            args = ["hyperfine", "--shell=none", "--ignore-failure",
                    "--runs", str(max(1, runs // rounds)),
                    "--warmup", "1" if round_ == 0 else "0", "--style", "none",
                    "--output", "null", "--export-json", report.name]
            if fresh:
                args += ["--prepare", "find . -mindepth 1 -delete"]
            order = named_commands if round_ % 2 == 0 else named_commands[::-1]
            for name, argv in order:
                args += ["--command-name", name, " ".join(map(shlex.quote, argv))]
            # hyperfine's warnings about outliers would repeat every round;
            # its messages are shown only when it fails.
            proc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True, cwd=out)
            if proc.returncode != 0:
                sys.exit("hyperfine failed: %s" % proc.stderr)
            for r in json.load(open(report.name))["results"]:
                walls[r["command"]] += r["times"]
                # hyperfine gives the mean CPU time of the round's runs.
                cpus[r["command"]] += [r["user"] + r["system"]] * len(r["times"])
    return {name: (walls[name], cpus[name]) for name in walls}


def hyperfine(named_commands, runs, out, rounds=1, fresh=True):
    """As hyperfine_runs; returns {name: (median wall s, mean cpu s)}."""
    times = hyperfine_runs(named_commands, runs, out, rounds, fresh)
    return {name: (statistics.median(w), statistics.mean(c)) for name, (w, c) in times.items()}


def measure(launcher, argv, out, ok=(0,)):
    """One run under the launcher: (wall s, cpu s, peak KiB). `ok`: the
    exit statuses that are no failure."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    proc = subprocess.run([launcher] + argv, cwd=out, capture_output=True, text=True)
    if proc.returncode not in ok:
        sys.exit("%s failed: %s" % (argv[0], proc.stderr))
    wall, cpu, peak = proc.stdout.split()
    return float(wall), float(cpu), int(peak)


def peak_memory(launcher, argv, out, runs=5, ok=(0,)):
    return statistics.median(measure(launcher, argv, out, ok)[2] for _ in range(runs))


def syscalls(argv, out):
    """Counts of system calls by name for one run under strace."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    log = out + ".strace"
    subprocess.run(["strace", "-f", "-c", "-o", log] + argv, cwd=out,
                   stdout=subprocess.DEVNULL, check=True)
    counts = {}
    for line in open(log):
        parts = line.split()
        if len(parts) >= 5 and parts[-1].isidentifier() and parts[3].isdigit():
            counts[parts[-1]] = int(parts[3])
        elif len(parts) >= 4 and parts[-1] == "total":
            counts["total"] = int(parts[2])
    os.remove(log)
    return counts


def standard(build, bench, runs, out):
    image, files = os.path.join(bench, "bench.d88"), os.path.join(bench, "files.txt")
    if not os.path.exists(image):
        subprocess.run([os.path.join(bench, "make-bench-image"), image, files], check=True)
    programs = [("d88extract", [os.path.join(build, "d88extract"), image]),
                ("baseline", [os.path.join(bench, "baseline"), image, files])]
    times = hyperfine_runs(programs, runs, out, rounds=runs)
    launcher = os.path.join(bench, "measure")
    print("standard image: %s, %.1f MB, 704 files; %d runs each, in pairs"
          % (image, os.path.getsize(image) / 1e6, runs))
    peaks = {}
    for name, argv in programs:
        peaks[name] = peak_memory(launcher, argv, out)
        walls, cpus = times[name]
        print("%-11s median wall %.4f s  cpu %.4f s  peak %.1f MB"
              % (name, statistics.median(walls), statistics.median(cpus), peaks[name] / 1024))
    (tw, tc), (bw, bc) = times["d88extract"], times["baseline"]
    wall = statistics.median(t / b for t, b in zip(tw, bw))
    cpu = statistics.median(t / b for t, b in zip(tc, bc))
    print("ratio       wall %.3f  cpu %.3f  (medians of the %d pairs' ratios)  "
          "peak memory difference %+.2f MB"
          % (wall, cpu, len(tw), (peaks["d88extract"] - peaks["baseline"]) / 1024))
    if shutil.which("strace"):
        for name, argv in programs:
            c = syscalls(argv, out)
            names = ("read", "pread64", "write", "openat", "close", "ftruncate", "newfstatat")
            shown = ", ".join("%s %d" % (k, c[k]) for k in names if k in c)
            print("%-11s system calls: %d in all (%s)" % (name, c.get("total", 0), shown))


def hostile(build, bench, runs, out):
    folder = os.path.join(bench, "hostile")
    if not os.path.exists(os.path.join(folder, "i.d88")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(bench, "make-hostile"), folder], check=True)
    tool = os.path.join(build, "d88extract")
    reference = ("baseline on plain", [os.path.join(bench, "baseline"),
                                       os.path.join(folder, "plain.d88"),
                                       os.path.join(folder, "plain-files.txt")])
    families = [("a", "shared start"), ("b", "distinct junk"), ("c", "spread starts"),
                ("d", "distinct junk, 64 MB")]
    commands = [reference] + [(f, [tool, os.path.join(folder, f + ".d88")]) for f, _ in families]
    times = hyperfine(commands, runs, out)
    base = times[reference[0]]
    print("hostile images: 5,120 files of 737,280 bytes each; %d runs each" % runs)
    print("%-30s median wall %7.3f s  cpu %7.3f s" % (reference[0], base[0], base[1]))
    for f, what in families:
        wall, cpu = times[f]
        print("%-30s median wall %7.3f s  cpu %7.3f s  ratio wall %.2f  cpu %.2f"
              % ("%s (%s)" % (f, what), wall, cpu, wall / base[0], cpu / base[1]))
    wall, cpu, peak = measure(os.path.join(bench, "measure"),
                              [tool, os.path.join(folder, "e.d88")], out)
    print("%-30s wall %7.3f s  cpu %7.3f s  peak %.1f MB (one run)"
          % ("e (32 disks, one chain)", wall, cpu, peak / 1024))
    against_plain(tool, folder, runs, out, "f", "f (16 disks along one chain)",
                  "plain-f.d88", "d88extract on 16 plain disks")
    against_plain(tool, folder, runs, out, "g", "g (spread starts, gaps)",
                  "plain-g.d88", "d88extract on plain with gaps")
    against_plain(tool, folder, runs, out, "h", "h (starts in reverse, 64 MB)",
                  "plain-1.d88", "d88extract on one plain disk")
    against_plain(tool, folder, runs, out, "i", "i (two chains by turns, 64 MB)",
                  "plain-1.d88", "d88extract on one plain disk")


def against_plain(tool, folder, runs, out, family, label, plain_image, plain_label):
    """Times d88extract on a family's image and on its plain counterpart."""
    plain = (plain_label, [tool, os.path.join(folder, plain_image)])
    times = hyperfine([plain, (family, [tool, os.path.join(folder, family + ".d88")])], runs, out)
    (pw, pc), (fw, fc) = times[plain_label], times[family]
    print("%-30s median wall %7.3f s  cpu %7.3f s" % (plain_label, pw, pc))
    print("%-30s median wall %7.3f s  cpu %7.3f s  ratio wall %.2f  cpu %.2f"
          % (label, fw, fc, fw / pw, fc / pc))


def collection(bench, folder, count):
    """A folder of `count` images, hard links to three kinds: the sample
    (19 in 20), the standard 64-disk image (1 in 100) and the sample cut
    inside its second disk (the rest). Returns the images' paths."""
    if not os.path.exists(os.path.join(folder, "done")):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        sample = os.path.join(folder, "kinds-sample.d88.src")
        subprocess.run([os.path.join(bench, "..", "make-sample"),
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample",
                                     "sample.txt"), sample], check=True, stdout=subprocess.DEVNULL)
        cut = os.path.join(folder, "kinds-cut.d88.src")
        data = open(sample, "rb").read()
        open(cut, "wb").write(data[: len(data) // 2 + 1000])
        for i in range(count):
            source = (os.path.join(bench, "bench.d88") if i % 100 == 0 else
                      cut if i % 20 == 1 else sample)
            os.link(source, os.path.join(folder, "image-%04d.d88" % i))
        open(os.path.join(folder, "done"), "w").close()
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".d88"))


def everyday(build, bench, runs, out):
    """d88 x against d88extract on the standard image, in pairs; d88
    catalog against sha256sum over a collection, on 1 and 8 threads."""
    image = os.path.join(bench, "bench.d88")
    d88 = os.path.join(build, "d88")
    programs = [("d88 x", [d88, "x", image]), ("d88extract", [os.path.join(build, "d88extract"), image])]
    times = hyperfine_runs(programs, runs, out, rounds=runs)
    (xw, xc), (ew, ec) = times["d88 x"], times["d88extract"]
    print("d88 x on the standard image: median wall %.4f s (d88extract %.4f s); ratio wall %.3f"
          "  cpu %.3f  (medians of the %d pairs' ratios)"
          % (statistics.median(xw), statistics.median(ew),
             statistics.median(a / b for a, b in zip(xw, ew)),
             statistics.median(a / b for a, b in zip(xc, ec)), len(xw)))
    # Resuming an up-to-date folder against a fresh run (which digests the
    # image and every file it writes, for the folder's manifest).
    resumed = os.path.join(bench, "resumed")
    shutil.rmtree(resumed, ignore_errors=True)
    subprocess.run([d88, "x", "-q", "-C", resumed, image], check=True, capture_output=True)
    fresh = hyperfine_runs([("d88 x", [d88, "x", "-q", image])], runs, out)["d88 x"][0]
    again = hyperfine_runs([("d88 x resumed", [d88, "x", "-q", "-C", resumed, image])], runs, out,
                           fresh=False)["d88 x resumed"][0]
    print("d88 x resuming an up-to-date folder: median wall %.4f s, fresh %.4f s; ratio %.2f"
          " (at most 0.5 wanted)" % (statistics.median(again), statistics.median(fresh),
                                     statistics.median(again) / statistics.median(fresh)))
    folder = os.path.join(bench, "collection")
    images = collection(bench, folder, 2000)
    size = sum(os.path.getsize(p) for p in images)
    commands = [("sha256sum", ["sha256sum"] + images),
                ("catalog -j 1", [d88, "catalog", "-j", "1", folder]),
                ("catalog -j 8", [d88, "catalog", "-j", "8", folder])]
    t = hyperfine(commands, 3, out)
    print("collection: %d images, %.2f GB; %d cores here" % (len(images), size / 1e9, os.cpu_count()))
    for name, _ in commands:
        print("%-14s median wall %7.3f s  cpu %7.3f s" % (name, t[name][0], t[name][1]))
    print("catalog -j 1 / sha256sum: wall %.2f; catalog -j 1 / -j 8: wall %.2f"
          % (t["catalog -j 1"][0] / t["sha256sum"][0], t["catalog -j 1"][0] / t["catalog -j 8"][0]))
    launcher = os.path.join(bench, "measure")
    small = os.path.join(bench, "collection-small")
    collection(bench, small, 200)
    for label, path in (("200 images", small), ("2,000 images", folder)):
        print("catalog -j 1 peak memory, %s: %.1f MB"
              % (label, peak_memory(launcher, [d88, "catalog", "-j", "1", path], out, 1,
                                    ok=(0, 2)) / 1024))
    for label, path in (("200 images", small), ("2,000 images", folder)):
        into = os.path.join(bench, "x-" + os.path.basename(path))
        shutil.rmtree(into, ignore_errors=True)
        print("d88 x peak memory, %s: %.1f MB"
              % (label, peak_memory(launcher, [d88, "x", "-q", "-C", into, path], out, 1,
                                    ok=(0, 1, 2)) / 1024))
        shutil.rmtree(into, ignore_errors=True)  # a gigabyte for the 2,000


def check_folder(build, bench, runs, out):
    """d88 check of a d88 x folder of the standard image against readback
    (bench/ReadBack.cpp: reading the image and every file of the folder
    once), in pairs; then its peak memory on many small image folders."""
    image = os.path.join(bench, "bench.d88")
    d88 = os.path.join(build, "d88")
    into = os.path.join(bench, "checked")
    shutil.rmtree(into, ignore_errors=True)
    subprocess.run([d88, "x", "-C", into, image], stdout=subprocess.DEVNULL, check=True)
    folder = os.path.join(into, "bench")
    if not os.path.exists(os.path.join(folder, ".d88-manifest.json")):
        print("d88 check: d88 x left no manifest in %s: not timed" % folder)
        return
    if subprocess.run([d88, "check", "-q", folder], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit("d88 check does not verify %s" % folder)
    programs = [("d88 check", [d88, "check", folder]),
                ("readback", [os.path.join(bench, "readback"), image, folder])]
    # Neither writes a file: they run in the same folder, without emptying it.
    times = hyperfine_runs(programs, runs, out, rounds=runs, fresh=False)
    (cw, cc), (rw, rc) = times["d88 check"], times["readback"]
    print("d88 check of a d88 x folder of the standard image: median wall %.4f s (readback %.4f s);"
          " ratio wall %.3f  cpu %.3f  (medians of the %d pairs' ratios; at most 1.5)"
          % (statistics.median(cw), statistics.median(rw),
             statistics.median(a / b for a, b in zip(cw, rw)),
             statistics.median(a / b for a, b in zip(cc, rc)), len(cw)))
    launcher = os.path.join(bench, "measure")
    for count in (500, 50000):
        tree = many_folders(build, bench, count)
        wall, _, peak = measure(launcher, [d88, "check", "-q", tree], out)
        print("d88 check of %d small image folders: wall %.1f s, peak memory %.1f MB"
              % (count, wall, peak / 1024))


def many_folders(build, bench, count):
    """A folder of `count` image folders, each the d88 x folder of the
    sample, its files and manifest hard links to one extraction's."""
    tree = os.path.join(bench, "folders-%d" % count)
    if os.path.exists(os.path.join(tree, "done")):
        return tree
    shutil.rmtree(tree, ignore_errors=True)
    one = os.path.join(bench, "folders-one")
    shutil.rmtree(one, ignore_errors=True)
    sample = os.path.join(bench, "sample.d88")
    subprocess.run([os.path.join(build, "make-sample"),
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample",
                                 "sample.txt"), sample], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "d88"), "x", "-C", one, sample],
                   stdout=subprocess.DEVNULL, check=True)
    for i in range(count):
        shutil.copytree(os.path.join(one, "sample"), os.path.join(tree, "%05d" % i),
                        copy_function=os.link)
    open(os.path.join(tree, "done"), "w").close()
    return tree


def small_collection(bench, folder, count):
    """A folder of `count` small images (hard links to the sample cut to
    32 KiB, a few bytes apart every 10,000 so that no file has more links
    than a file system allows), in subfolders of 1,000 as a collection is
    kept."""
    if os.path.exists(os.path.join(folder, "done")):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sample = os.path.join(folder, "sample.src")
    subprocess.run([os.path.join(bench, "..", "make-sample"),
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample",
                                 "sample.txt"), sample], check=True, stdout=subprocess.DEVNULL)
    data = open(sample, "rb").read()
    sources = []
    for k in range((count + 9999) // 10000):
        sources.append(os.path.join(folder, "small-%d.src" % k))
        open(sources[-1], "wb").write(data[: 32768 + 512 * k])
    for i in range(count):
        sub = os.path.join(folder, "%03d" % (i // 1000))
        os.makedirs(sub, exist_ok=True)
        os.link(sources[i // 10000], os.path.join(sub, "image-%05d.d88" % i))
    open(os.path.join(folder, "done"), "w").close()


def catalog_memory(build, bench, out):
    """d88 catalog's peak memory on 5,000 and 50,000 small images in
    folders of 1,000, with and without --db: what it holds must not grow
    with the collection, and the difference per image is printed. On one
    thread: with more, each thread's allocator arena makes the peak vary by
    megabytes from run to run, which would hide what is measured. (In one
    folder of them all, the walk also holds that folder's listing, to sort
    it: some 40 bytes a name.)"""
    d88 = os.path.join(build, "d88")
    launcher = os.path.join(bench, "measure")
    for db in (False, True):
        peaks, walls = {}, {}
        for count in (5000, 50000):
            folder = os.path.join(bench, "small-%d" % count)
            small_collection(bench, folder, count)
            argv = [d88, "catalog", "-j", "1"] + (["--db", os.path.join(out, "c.db")] if db else [])
            wall, _, peak = measure(launcher, argv + [folder], out, ok=(0, 2))
            peaks[count], walls[count] = peak, wall
        print("catalog -j 1%s, small images in folders of 1,000: peak memory 5,000 %.1f MB "
              "(%.2f s), 50,000 %.1f MB (%.2f s): %+.0f bytes an image"
              % (" --db" if db else "",
                 peaks[5000] / 1024, walls[5000], peaks[50000] / 1024, walls[50000],
                 (peaks[50000] - peaks[5000]) * 1024 / 45000))


def package_account(build, bench, runs, package):
    """The package's account against d88info --json, on the standard image."""
    image = os.path.join(bench, "bench.d88")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "account.mjs")
    info = ("d88info --json", [os.path.join(build, "d88info"), "--json", image])
    rounds, per_round = 5, max(runs // 5, 3)
    ratios, package_ms, info_ms, with_read, first = [], [], [], [], []
    for _ in range(rounds):
        # d88info writes nothing but its document: it runs back to back, as
        # the package's accounts do, with no folder to empty between runs.
        t = hyperfine([info], per_round, os.path.join(bench, "out"), fresh=False)
        proc = subprocess.run(["node", script, package, image, str(per_round)],
                              capture_output=True, text=True, check=True)
        got = json.loads(proc.stdout)
        info_ms.append(t[info[0]][0] * 1000)
        package_ms.append(statistics.median(got["runs"]))
        with_read.append(statistics.median(got["withRead"]))
        first.append(got["first"])
        ratios.append(package_ms[-1] / info_ms[-1])
    print("package account of the standard image: median %.1f ms (d88info --json %.1f ms); "
          "ratio %.2f (rounds %s)" % (statistics.median(package_ms), statistics.median(info_ms),
                                       statistics.median(ratios),
                                       " ".join("%.2f" % r for r in ratios)))
    print("  with Node's readFileSync of the image first %.1f ms; the module's load and the first "
          "account %.1f ms" % (statistics.median(with_read), statistics.median(first)))


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    hostile_runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bench = os.path.join(build, "bench")
    out = os.path.join(bench, "out")
    standard(build, bench, runs, out)
    if os.path.exists(os.path.join(build, "d88")):
        print()
        everyday(build, bench, runs, out)
        print()
        check_folder(build, bench, runs, out)
        catalog_memory(build, bench, out)
    package = os.environ.get("D88_PACKAGE")
    if package:
        print()
        package_account(build, bench, runs, package)
    if hostile_runs > 0:
        print()
        hostile(build, bench, hostile_runs, out)
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
