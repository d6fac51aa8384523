#!/usr/bin/env python3
"""Measures every job of the programs against its limit program and prints the table.

Each job is timed with hyperfine against a small program of bench/ that
does only the job's unavoidable work (its limit), on the same input:

  baseline         reads the image once (64 KiB reads) and writes the same
                   files, in the same folders, from the bytes it read
  baseline-sha256  the same, digesting the image and every file written with
                   libcrypto's SHA-256, as d88 x's manifest needs
  read-limit       reads every byte of the image once
  readback         reads the image and every file of a folder once
  hash-limit       reads every image under the paths once and digests it
                   with libcrypto's SHA-256, on N threads

The two run in pairs, one run of each, every other pair in the reverse
order, each run in a fresh folder (unless the job writes no file) with the
image in the page cache, started without a shell. The ratio is the median
of the pairs' ratios of wall time: the machine's speed drifts by more than
the difference measured, but hardly within a pair; the spread is the
interquartile range of those ratios (their range for fewer than four).
Peak memory comes from the project's launcher (bench/measure), the reader's
work (record heads and bytes read) from bench/head-count, built on the
reader measured.

The tools measured and the limit programs come from separate build
folders, so that one set of limits and images measures two builds of the
tools alike:

  compare.py [BUILD] [--tools DIR] [--limits DIR] [--images DIR]
             [--only GROUP,...] [--runs N] [--hostile-runs N]

BUILD is both unless --tools or --limits says otherwise; the images are
made once into --images (LIMITS/bench/images by default) and kept.
Groups, all but `families`, `syscalls` and `same` run by default: extract,
crafted, x, info, check, catalog, db, big, chains, memory, npm (only with
D88_PACKAGE naming the built npm package: its account against d88info
--json, and its calls one by one against call-cost's native same calls),
python (only with D88_PYTHON_SITE naming a folder that holds the built
d88image module),
families (the crafted families
a to i against their plain counterparts), syscalls (strace counts of
d88extract and baseline), same (with --reference DIR: the tools' standard
output, exit status, files written and catalogue database's .dump on the
bench's images equal, byte for byte, to those of DIR's programs).
BENCH_BIG=0 leaves out the crafted images of 1 GiB and 2047 MiB (2 GiB
itself is past what a disk's size field may say).
--runs: pairs for each quick job (20); --hostile-runs: pairs for each job
on an image of a hundred megabytes or more (3; 0 leaves out the groups
crafted, big, chains and families).
"""
import argparse
import fcntl
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_BYTES = 19712  # a small image of a collection
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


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


def measure(launcher, argv, out, ok=(0,), cwd=None):
    """One run under the launcher, in the emptied folder `out` (or in
    `cwd`): (wall s, cpu s, peak KiB, bytes its reads delivered). `ok`: the
    exit statuses that are no failure."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    proc = subprocess.run([launcher] + argv, cwd=cwd or out, capture_output=True, text=True)
    if proc.returncode not in ok:
        sys.exit("%s failed: %s" % (argv[0], proc.stderr))
    wall, cpu, peak, read = proc.stdout.split()
    return float(wall), float(cpu), int(peak), int(read)


def peak_memory(launcher, argv, out, runs=5, ok=(0,)):
    return statistics.median(measure(launcher, argv, out, ok)[2] for _ in range(runs))


class Pairs:
    """The ratios of one job's runs to its limit's, pair by pair."""

    def __init__(self, job_walls, limit_walls):
        self.ratios = [j / l for j, l in zip(job_walls, limit_walls)]
        self.job = statistics.median(job_walls)
        self.limit = statistics.median(limit_walls)

    def ratio(self):
        return "%.2f" % statistics.median(self.ratios)

    def spread(self):
        if len(self.ratios) < 4:
            return "%.2f-%.2f" % (min(self.ratios), max(self.ratios))
        q = statistics.quantiles(self.ratios, n=4)
        return "%.2f-%.2f" % (q[0], q[2])

    def seconds(self):
        return "%s / %s" % (seconds(self.job), seconds(self.limit))


def seconds(s):
    return "%.3f s" % s if s < 10 else "%.1f s" % s


def megabytes(n):
    return "%.1f MB" % (n / 1e6) if n < 1e9 else "%.2f GB" % (n / 1e9)


class Table:
    """The rows measured, printed as each is done and all at the end."""

    HEAD = ("job", "sizes", "ratio to its limit", "spread, or the figures", "pairs",
            "seconds (job / limit)", "limit")

    def __init__(self):
        self.rows = []

    def add(self, job, sizes, cells, limit, pairs=None, seconds_=None, ratios=None):
        """A row: `cells` a list of Pairs, one per size (or the ratio and
        spread given as text in `ratios`, a list of (ratio, spread))."""
        if ratios is None:
            ratios = [(p.ratio(), p.spread()) for p in cells]
            pairs = str(len(cells[0].ratios))
            seconds_ = " / ".join("%s vs %s" % (seconds(p.job), seconds(p.limit)) for p in cells)
        row = (job, " / ".join(sizes), " / ".join(r for r, _ in ratios),
               " / ".join(s for _, s in ratios), pairs or "", seconds_ or "", limit)
        self.rows.append(row)
        print("| " + " | ".join(row) + " |", flush=True)

    def print(self):
        print("| " + " | ".join(self.HEAD) + " |")
        print("|" + "---|" * len(self.HEAD))
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


class Bench:
    """Where the tools, the limit programs and the images are."""

    def __init__(self, args):
        self.tools = os.path.abspath(args.tools)
        self.limits = os.path.join(os.path.abspath(args.limits), "bench")
        self.images = os.path.abspath(args.images or os.path.join(self.limits, "images"))
        self.out = os.path.join(self.images, "out")
        self.runs = args.runs
        self.hostile_runs = args.hostile_runs
        self.big = os.environ.get("BENCH_BIG", "1") != "0"
        self.reference = os.path.abspath(args.reference) if args.reference else None
        self.make_hostile = args.make_hostile or os.path.join(self.limits, "make-hostile")
        self.table = Table()
        os.makedirs(self.images, exist_ok=True)

    def tool(self, name):
        return os.path.join(self.tools, name)

    def limit(self, name):
        return os.path.join(self.limits, name)

    def image(self, name):
        return os.path.join(self.images, name)

    def pairs(self, job, limits, runs, fresh=True):
        """Runs `job` (argv) and each of `limits` (argv) in turn, `runs`
        rounds; returns a Pairs for each limit."""
        commands = [("job", job)] + [("limit %d" % i, argv) for i, argv in enumerate(limits)]
        times = hyperfine_runs(commands, runs, self.out, rounds=runs, fresh=fresh)
        return [Pairs(times["job"][0], times["limit %d" % i][0]) for i in range(len(limits))]


def files_written(bench, argv):
    """The files `argv` writes, run once in the emptied folder `out`: its
    lines of "PATH SIZE" (bytes), sorted."""
    shutil.rmtree(bench.out, ignore_errors=True)
    os.makedirs(bench.out)
    subprocess.run(argv, cwd=bench.out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lines = []
    root = os.fsencode(bench.out)
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            lines.append(b"%s %d\n" % (os.path.relpath(path, root), os.path.getsize(path)))
    return sorted(lines)


def written_files(bench, argv, listing):
    """The files `argv` writes, as the limit programs' list ("PATH SIZE" a
    line), saved as `listing` and kept."""
    if not os.path.exists(listing):
        with open(listing + ".part", "wb") as out:
            out.writelines(files_written(bench, argv))
        os.replace(listing + ".part", listing)
    return listing


def same_files(bench, job, limit, listing):
    """Stops the bench unless `limit` writes the files `job` writes (the
    same paths and sizes): a limit that writes less would flatter the
    job. Checked once for each list."""
    checked = listing + ".checked"
    if os.path.exists(checked):
        return
    if files_written(bench, job) != files_written(bench, limit):
        sys.exit("%s does not write the files %s writes" % (limit[0], job[0]))
    open(checked, "w").close()


def plain_images(bench):
    """The standard image (64 disks of 11 files), its first disk and its
    first 8 disks: [(label, path, files list)]."""
    std, files = bench.image("std.d88"), bench.image("std-files.txt")
    if not os.path.exists(files):
        subprocess.run([bench.limit("make-bench-image"), std, files + ".part"], check=True)
        os.replace(files + ".part", files)
    data = None
    result = []
    for disks in (1, 8, 64):
        path, listing = (std, files) if disks == 64 else (
            bench.image("plain-%d.d88" % disks), bench.image("plain-%d-files.txt" % disks))
        if not os.path.exists(listing):
            data = data or open(std, "rb").read()
            end = 0
            for _ in range(disks):  # each disk's size field, at 0x1C of its header
                end += int.from_bytes(data[end + 0x1C:end + 0x20], "little")
            open(path, "wb").write(data[:end])
            lines = open(files).readlines()[:11 * disks]
            open(listing, "w").writelines(lines)
        result.append((megabytes(os.path.getsize(path)), path, listing))
    return result


def hostile_image(bench, family, mebibytes, disks):
    """make-hostile's image of `family` at `mebibytes`; None when the
    program does not make that family."""
    path = bench.image("%s-%d.d88" % (family, mebibytes))
    if os.path.exists(path):
        return path
    proc = subprocess.run([bench.make_hostile, family, path + ".part", str(mebibytes), str(disks)],
                          capture_output=True)
    if proc.returncode != 0:
        if os.path.exists(path + ".part"):
            os.remove(path + ".part")
        return None
    os.replace(path + ".part", path)
    return path


def crafted_sizes(bench):
    return (256, 1024, 2047) if bench.big else (256,)


def reads(bench, job, argvs, sizes, ok=(0, 1, 2)):
    """A row of the bytes `job` reads (its read calls) against the image's
    size, one run of each argv."""
    cells = []
    for argv, size in zip(argvs, sizes):
        read = measure(bench.limit("measure"), argv, bench.out, ok)[3]
        cells.append(("%.2f" % (read / size), "%s of %s" % (megabytes(read), megabytes(size))))
    bench.table.add(job + ": bytes read / the image's", [megabytes(s) for s in sizes], [],
                    "one read of each byte", ratios=cells)


def extract_plain(bench):
    """d88extract on the plain images against baseline."""
    cells, sizes = [], []
    for size, path, listing in plain_images(bench):
        sizes.append(size)
        job, limit = [bench.tool("d88extract"), path], [bench.limit("baseline"), path, listing]
        same_files(bench, job, limit, listing)
        cells += bench.pairs(job, [limit], bench.runs)
    bench.table.add("d88extract, plain images (1 / 8 / 64 disks)", sizes, cells, "baseline")


def crafted(bench):
    """d88extract and d88 x on the crafted images of family h against the
    limits writing the same files from the same image."""
    rows = {"extract": [], "x": [], "x-write": []}
    sizes = []
    for mib in crafted_sizes(bench):
        path = hostile_image(bench, "h", mib, 1)
        sizes.append(megabytes(os.path.getsize(path)))
        extract = [bench.tool("d88extract"), path]
        x = [bench.tool("d88"), "x", path]
        by_extract = written_files(bench, extract, path + ".extract.txt")
        by_x = written_files(bench, x, path + ".x.txt")
        same_files(bench, extract, [bench.limit("baseline"), path, by_extract], by_extract)
        same_files(bench, x, [bench.limit("baseline-sha256"), path, by_x], by_x)
        rows["extract"] += bench.pairs(extract, [[bench.limit("baseline"), path, by_extract]],
                                       bench.hostile_runs)
        rows["x"] += bench.pairs(x, [[bench.limit("baseline-sha256"), path, by_x],
                                     [bench.limit("baseline"), path, by_x]], bench.hostile_runs)
    bench.table.add("d88extract, crafted (make-hostile h)", sizes, rows["extract"], "baseline")
    paths = [hostile_image(bench, "h", mib, 1) for mib in crafted_sizes(bench)]
    reads(bench, "d88extract, crafted", [[bench.tool("d88extract"), p] for p in paths],
          [os.path.getsize(p) for p in paths])
    bench.table.add("d88 x, crafted (make-hostile h)", sizes, rows["x"][0::2], "baseline-sha256")
    bench.table.add("d88 x, crafted, without digests", sizes, rows["x"][1::2], "baseline")


def extract_x(bench):
    """d88 x on the plain images against the limits writing its folders."""
    with_digests, without, sizes = [], [], []
    for size, path, _ in plain_images(bench):
        sizes.append(size)
        x = [bench.tool("d88"), "x", path]
        listing = written_files(bench, x, path + ".x.txt")
        same_files(bench, x, [bench.limit("baseline-sha256"), path, listing], listing)
        got = bench.pairs(x, [[bench.limit("baseline-sha256"), path, listing],
                              [bench.limit("baseline"), path, listing]], bench.runs)
        with_digests.append(got[0])
        without.append(got[1])
    bench.table.add("d88 x (1 / 8 / 64 disks)", sizes, with_digests, "baseline-sha256")
    bench.table.add("d88 x, without digests", sizes, without, "baseline")
    # Resuming an up-to-date folder against a fresh run, on the standard image.
    std = plain_images(bench)[-1][1]
    resumed = bench.image("resumed")
    shutil.rmtree(resumed, ignore_errors=True)
    subprocess.run([bench.tool("d88"), "x", "-q", "-C", resumed, std], check=True,
                   capture_output=True)
    again = hyperfine_runs([("again", [bench.tool("d88"), "x", "-q", "-C", resumed, std])],
                           bench.runs, bench.out, fresh=False)["again"][0]
    fresh = hyperfine_runs([("fresh", [bench.tool("d88"), "x", "-q", std])],
                           bench.runs, bench.out)["fresh"][0]
    shutil.rmtree(resumed, ignore_errors=True)
    bench.table.add("d88 x resuming an up-to-date folder", ["48.7 MB"], [], "d88 x, fresh",
                    pairs=str(len(again)),
                    seconds_="%s vs %s" % (seconds(statistics.median(again)),
                                           seconds(statistics.median(fresh))),
                    ratios=[("%.2f" % (statistics.median(again) / statistics.median(fresh)),
                             "medians")])


def info(bench):
    """d88info on the standard image and the crafted ones against read-limit."""
    plain = plain_images(bench)[-1][1]
    cells = bench.pairs([bench.tool("d88info"), plain], [[bench.limit("read-limit"), plain]],
                        bench.runs, fresh=False)
    bench.table.add("d88info, plain", ["48.7 MB"], cells, "read-limit")
    cells, sizes = [], []
    for mib in crafted_sizes(bench):
        path = hostile_image(bench, "h", mib, 1)
        sizes.append(megabytes(os.path.getsize(path)))
        cells += bench.pairs([bench.tool("d88info"), path], [[bench.limit("read-limit"), path]],
                             bench.hostile_runs, fresh=False)
    bench.table.add("d88info, crafted (make-hostile h)", sizes, cells, "read-limit")
    paths = [plain] + [hostile_image(bench, "h", mib, 1) for mib in crafted_sizes(bench)]
    reads(bench, "d88info, plain and crafted", [[bench.tool("d88info"), p] for p in paths],
          [os.path.getsize(p) for p in paths])


def check(bench):
    """d88info --check of a d88extract folder and d88 check of a d88 x
    folder of the standard image, against readback."""
    std = plain_images(bench)[-1][1]
    extracted = bench.image("std-extracted")
    if not os.path.exists(os.path.join(extracted, "done")):
        shutil.rmtree(extracted, ignore_errors=True)
        os.makedirs(extracted)
        subprocess.run([bench.tool("d88extract"), std], cwd=extracted, check=True,
                       stdout=subprocess.DEVNULL)
        open(os.path.join(extracted, "done"), "w").close()
    cells = bench.pairs([bench.tool("d88info"), "--check", extracted, std],
                        [[bench.limit("readback"), std, extracted]], bench.runs, fresh=False)
    bench.table.add("d88info --check", ["48.7 MB"], cells, "readback")
    into = bench.image("std-x")
    folder = os.path.join(into, "std")
    if not os.path.exists(os.path.join(folder, ".d88-manifest.json")):
        shutil.rmtree(into, ignore_errors=True)
        subprocess.run([bench.tool("d88"), "x", "-C", into, std], stdout=subprocess.DEVNULL,
                       check=True)
    cells = bench.pairs([bench.tool("d88"), "check", folder],
                        [[bench.limit("readback"), std, folder]], bench.runs, fresh=False)
    bench.table.add("d88 check", ["48.7 MB"], cells, "readback")


def sample_image(bench):
    sample = bench.image("sample.d88")
    if not os.path.exists(sample):
        subprocess.run([os.path.join(os.path.dirname(bench.limits), "make-sample"),
                        os.path.join(SOURCE, "sample", "sample.txt"), sample + ".part"],
                       check=True, stdout=subprocess.DEVNULL)
        os.replace(sample + ".part", sample)
    return sample


def small_image(bench):
    """A small image: the sample cut inside its first disk, at 19.7 KB
    (its first tracks and its directory; the files past the cut missing)."""
    small = bench.image("small.d88")
    if not os.path.exists(small):
        data = open(sample_image(bench), "rb").read()
        open(small + ".part", "wb").write(data[:SMALL_BYTES])
        os.replace(small + ".part", small)
    return small


def small_collection(bench, count):
    """A folder of `count` small images, in folders of 1,000 as a
    collection is kept: hard links to one file per 10,000, so that no file
    has more links than a file system allows."""
    folder = bench.image("small-%d" % count)
    if os.path.exists(os.path.join(folder, "done")):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    small = small_image(bench)
    for i in range(count):
        source = os.path.join(folder, "small-%d.src" % (i // 10000))
        if i % 10000 == 0:
            shutil.copyfile(small, source)
        sub = os.path.join(folder, "%03d" % (i // 1000))
        os.makedirs(sub, exist_ok=True)
        os.link(source, os.path.join(sub, "image-%05d.d88" % i))
    open(os.path.join(folder, "done"), "w").close()
    return folder


def catalog(bench):
    """d88 catalog on 10,000 small images against hash-limit, -j 1 and 4."""
    folder = small_collection(bench, 10000)
    cells = []
    for j in ("1", "4"):
        cells += bench.pairs([bench.tool("d88"), "catalog", "-j", j, folder],
                             [[bench.limit("hash-limit"), "-j", j, folder]],
                             max(3, bench.runs // 2), fresh=False)
    bench.table.add("d88 catalog, 10,000 images of 19.7 KB, -j 1 / -j 4", ["0.20 GB"] * 2, cells,
                    "hash-limit -j 1 / -j 4")


def catalog_db(bench):
    """d88 catalog --db -j 4 against the same run without --db."""
    folder = small_collection(bench, 10000)
    d88 = bench.tool("d88")
    cells = bench.pairs([d88, "catalog", "-j", "4", "--db", "c.db", folder],
                        [[d88, "catalog", "-j", "4", folder]], max(3, bench.runs // 2))
    bench.table.add("d88 catalog --db -j 4, 10,000 images", ["0.20 GB"], cells,
                    "d88 catalog -j 4 without --db")


def catalog_big(bench):
    """d88 catalog on four images of 500 MiB against hash-limit: time and
    peak memory, -j 1 and 4."""
    path = hostile_image(bench, "h", 500, 1)
    folder = bench.image("big")
    os.makedirs(folder, exist_ok=True)
    for i in range(4):
        link = os.path.join(folder, "big-%d.d88" % i)
        if not os.path.exists(link):
            os.link(path, link)
    cells, peaks = [], []
    d88 = bench.tool("d88")
    for j in ("1", "4"):
        cells += bench.pairs([d88, "catalog", "-j", j, folder],
                             [[bench.limit("hash-limit"), "-j", j, folder]], bench.hostile_runs,
                             fresh=False)
        peak = measure(bench.limit("measure"), [d88, "catalog", "-j", j, folder], bench.out,
                       ok=(0, 2))[2]
        limit_peak = measure(bench.limit("measure"), [bench.limit("hash-limit"), "-j", j, folder],
                             bench.out)[2]
        peaks.append("peak %.0f MB (limit %.1f MB)" % (peak * 1024 / 1e6, limit_peak * 1024 / 1e6))
    bench.table.add("d88 catalog, 4 images of 500 MiB, -j 1 / -j 4", ["4 x 524 MB"] * 2, cells,
                    "hash-limit -j 1 / -j 4")
    bench.table.add("d88 catalog, the same: peak memory, -j 1 / -j 4", ["4 x 524 MB"] * 2, [],
                    "", ratios=[(p, "one run") for p in peaks])


def chains(bench):
    """The families j (two interleaved chains met in decreasing order, 16
    disks) and k (one chain whose sought IDs repeat every 150,000 records)
    against their counterparts j+ (increasing order) and k- (no copies):
    record heads read and d88extract's seconds. Left out when make-hostile
    does not make them."""
    heads = os.path.join(bench.tools, "bench", "head-count")
    for family, counterpart, disks, what in (
            ("j", "j+", 16, "two chains met in decreasing order, 16 disks"),
            ("k", "k-", 1, "sought IDs repeated every 150,000 records")):
        sizes, cells, counts = [], [], []
        for mib in (32, 64, 128, 256):
            path = hostile_image(bench, family, mib, disks)
            plain = hostile_image(bench, counterpart, mib, disks)
            if path is None or plain is None:
                print("(%s: %s does not make family %s or %s: left out)"
                      % (family, bench.make_hostile, family, counterpart), flush=True)
                break
            sizes.append("%d MiB" % mib)
            cells += bench.pairs([bench.tool("d88extract"), path],
                                 [[bench.tool("d88extract"), plain]], bench.hostile_runs)
            if os.path.exists(heads):
                got = [[int(n) for n in subprocess.run([heads, p], capture_output=True, text=True,
                                                       check=True).stdout.split()]
                       for p in (path, plain)]
                counts.append((got[0][0] / got[1][0], "%.0f M vs %.0f M, reading %s vs %s"
                               % (got[0][0] / 1e6, got[1][0] / 1e6, megabytes(got[0][1]),
                                  megabytes(got[1][1]))))
        if not cells:
            continue
        bench.table.add("%s: %s (d88extract)" % (family, what), sizes, cells,
                        "d88extract on " + counterpart)
        if counts:
            bench.table.add("%s: record heads read" % family, sizes, [], "heads on " + counterpart,
                            ratios=[("%.2f" % r, text) for r, text in counts])


def flat_collection(bench, count):
    """`count` small images in one folder, named i00000.d88 on: hard links
    to the files of small_collection's."""
    folder = bench.image("flat-%d" % count)
    if os.path.exists(os.path.join(folder, "done")):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sources = small_collection(bench, count)
    for i in range(count):
        os.link(os.path.join(sources, "small-%d.src" % (i // 10000)),
                os.path.join(folder, "i%05d.d88" % i))
    open(os.path.join(folder, "done"), "w").close()
    return folder


def catalog_memory(bench):
    """d88 catalog's peak memory on 5,000 and 50,000 small images, in
    folders of 1,000 (with and without --db) and given as paths on the
    command line (named relative to their folder, so that the arguments
    stay within the system's limit): what it holds must not grow with the
    collection, and the difference per image is given. On one thread: with
    more, each thread's allocator arena makes the peak vary by megabytes
    from run to run, which would hide what is measured."""
    d88 = bench.tool("d88")
    launcher = bench.limit("measure")
    for label, db, paths in (("in folders of 1,000", False, False),
                             ("in folders of 1,000, --db", True, False),
                             ("given as paths", False, True)):
        peaks = {}
        for count in (5000, 50000):
            argv = [d88, "catalog", "-j", "1"]
            if db:
                argv += ["--db", os.path.join(bench.out, "c.db")]
            cwd = None
            if paths:
                cwd = flat_collection(bench, count)
                argv += sorted(f for f in os.listdir(cwd) if f.endswith(".d88"))
            else:
                argv.append(small_collection(bench, count))
            peaks[count] = measure(launcher, argv, bench.out, ok=(0, 2), cwd=cwd)[2]
        per_image = (peaks[50000] - peaks[5000]) * 1024 / 45000
        bench.table.add("d88 catalog -j 1, small images %s: peak memory" % label,
                        ["5,000 / 50,000 images"], [], "",
                        ratios=[("%.1f MB / %.1f MB" % (peaks[5000] * 1024 / 1e6,
                                                        peaks[50000] * 1024 / 1e6),
                                 "%+.0f bytes an image" % per_image)])


def package_account(bench):
    """The npm package's account against d88info --json, on the standard image."""
    package = os.environ.get("D88_PACKAGE")
    if not package:
        print("(npm: D88_PACKAGE not set: left out)", flush=True)
        return
    image = plain_images(bench)[-1][1]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "account.mjs")
    info_argv = ("d88info --json", [bench.tool("d88info"), "--json", image])
    rounds, per_round = 5, max(bench.runs // 5, 3)
    ratios, package_ms, info_ms, with_read, first = [], [], [], [], []
    for _ in range(rounds):
        # d88info writes nothing but its document: it runs back to back, as
        # the package's accounts do, with no folder to empty between runs.
        t = hyperfine([info_argv], per_round, bench.out, fresh=False)
        proc = subprocess.run(["node", script, package, image, str(per_round)],
                              capture_output=True, text=True, check=True)
        got = json.loads(proc.stdout)
        info_ms.append(t[info_argv[0]][0] * 1000)
        package_ms.append(statistics.median(got["runs"]))
        with_read.append(statistics.median(got["withRead"]))
        first.append(got["first"])
        ratios.append(package_ms[-1] / info_ms[-1])
    bench.table.add("npm package's account", ["48.7 MB"], [], "d88info --json",
                    pairs="%d rounds" % rounds,
                    seconds_="%.1f ms vs %.1f ms (with Node's readFileSync first %.1f ms;"
                    " the module's load and first account %.1f ms)"
                    % (statistics.median(package_ms), statistics.median(info_ms),
                       statistics.median(with_read), statistics.median(first)),
                    ratios=[("%.2f" % statistics.median(ratios),
                             "%.2f-%.2f" % (min(ratios), max(ratios)))])
    package_calls(bench, package, image)


def package_calls(bench, package, image):
    """The npm package's calls one by one (bench/calls.mjs) against the
    native reader's and volume layer's same calls on the same image
    (call-cost, of the tools' build): the two programs take turns, a
    round each, and each round's ratio is of the medians of its runs."""
    native = bench.tool(os.path.join("bench", "call-cost"))
    if not os.path.exists(native):
        native = bench.limit("call-cost")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "calls.mjs")
    rounds, per_round = 5, max(bench.runs // 5, 3)
    measures = (("readSector", "every listed sector", "ns a call"),
                ("readRun", "every track as a run", "us a call"),
                ("filesBytes", "files() and bytes() of every disk", "ms an image"))
    got = {name: ([], []) for name, _, _ in measures}
    for _ in range(rounds):
        runs = []
        for argv in ([native, image, str(per_round)], ["node", script, package, image, str(per_round)]):
            proc = subprocess.run(argv, capture_output=True, text=True, check=True)
            runs.append(json.loads(proc.stdout))
        for name, _, _ in measures:
            got[name][0].append(statistics.median(runs[1][name]))
            got[name][1].append(statistics.median(runs[0][name]))
    for name, what, unit in measures:
        package_values, native_values = got[name]
        ratios = [p / n for p, n in zip(package_values, native_values)]
        bench.table.add("npm package's %s: %s" % (name, what), ["48.7 MB"], [],
                        "the native reader's same calls", pairs="%d rounds" % rounds,
                        seconds_="%.3g vs %.3g %s" % (statistics.median(package_values),
                                                      statistics.median(native_values), unit),
                        ratios=[("%.2f" % statistics.median(ratios),
                                 "%.2f-%.2f" % (min(ratios), max(ratios)))])


def python_module(bench):
    """The Python module's files() and read_bytes() of every file of the
    standard image against d88 ls and d88 x -q run one after the other."""
    site = os.environ.get("D88_PYTHON_SITE")
    if not site:
        print("(python: D88_PYTHON_SITE not set: left out)", flush=True)
        return
    image = plain_images(bench)[-1][1]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_read.py")
    env = dict(os.environ, PYTHONPATH=site)
    ls = ("d88 ls", [bench.tool("d88"), "ls", image])
    x = ("d88 x -q", [bench.tool("d88"), "x", "-q", image])
    whole = ("python3 python_read.py", ["/usr/bin/python3", script, image, "0"])
    rounds, per_round = 5, max(bench.runs // 5, 3)
    ratios, whole_ratios, module_ms, native_ms, whole_ms, first, ls_ms = [], [], [], [], [], [], []
    for _ in range(rounds):
        t = hyperfine([ls, x], per_round, bench.out)
        proc = subprocess.run(["/usr/bin/python3", script, image, str(per_round)],
                              capture_output=True, text=True, check=True, env=env)
        got = json.loads(proc.stdout)
        os.environ["PYTHONPATH"] = site
        try:
            w = hyperfine([whole], per_round, bench.out, fresh=False)
        finally:
            del os.environ["PYTHONPATH"]
        native_ms.append((t[ls[0]][0] + t[x[0]][0]) * 1000)
        ls_ms.append(t[ls[0]][0] * 1000)
        module_ms.append(statistics.median(got["runs"]))
        whole_ms.append(w[whole[0]][0] * 1000)
        first.append(got["first"])
        ratios.append(module_ms[-1] / native_ms[-1])
        whole_ratios.append(whole_ms[-1] / native_ms[-1])
    bench.table.add("Python module: files() and read_bytes() of every file", ["48.7 MB"], [],
                    "d88 ls + d88 x -q", pairs="%d rounds" % rounds,
                    seconds_="%.1f ms vs %.1f ms (d88 ls alone %.1f ms; the first run in the"
                    " process %.1f ms)" % (statistics.median(module_ms), statistics.median(native_ms),
                                           statistics.median(ls_ms), statistics.median(first)),
                    ratios=[("%.2f" % statistics.median(ratios),
                             "%.2f-%.2f" % (min(ratios), max(ratios)))])
    bench.table.add("Python module, the same as a whole process", ["48.7 MB"], [],
                    "d88 ls + d88 x -q", pairs="%d rounds" % rounds,
                    seconds_="%.1f ms vs %.1f ms (the interpreter's start and the import in it)"
                    % (statistics.median(whole_ms), statistics.median(native_ms)),
                    ratios=[("%.2f" % statistics.median(whole_ratios),
                             "%.2f-%.2f" % (min(whole_ratios), max(whole_ratios)))])


def families(bench):
    """The crafted families a to i of make-hostile against their plain
    counterparts (5,120 files of 737,280 bytes a run for a to e and g)."""
    folder = bench.image("hostile")
    if not os.path.exists(os.path.join(folder, "i.d88")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([bench.make_hostile, folder], check=True)
    tool = bench.tool("d88extract")

    def image(name):
        return os.path.join(folder, name)

    for family, plain, what in (("a", None, "shared start"), ("b", None, "distinct junk"),
                                ("c", None, "spread starts"), ("d", None, "distinct junk, 64 MB"),
                                ("f", "plain-f", "16 disks along one chain"),
                                ("g", "plain-g", "spread starts, gaps"),
                                ("h", "plain-1", "starts in reverse, 64 MB"),
                                ("i", "plain-1", "two chains by turns, 64 MB")):
        if plain is None:
            limit = [bench.limit("baseline"), image("plain.d88"), image("plain-files.txt")]
            name = "baseline on plain"
        else:
            limit = [tool, image(plain + ".d88")]
            name = "d88extract on " + plain
        cells = bench.pairs([tool, image(family + ".d88")], [limit], bench.hostile_runs)
        bench.table.add("family %s (%s)" % (family, what), ["%.1f MB" % (
            os.path.getsize(image(family + ".d88")) / 1e6)], cells, name)


def syscalls(bench):
    """Counts of system calls by name for one run of d88extract and of
    baseline on the standard image, under strace."""
    _, image, files = plain_images(bench)[-1]
    for name, argv in (("d88extract", [bench.tool("d88extract"), image]),
                       ("baseline", [bench.limit("baseline"), image, files])):
        shutil.rmtree(bench.out, ignore_errors=True)
        os.makedirs(bench.out)
        log = bench.out + ".strace"
        subprocess.run(["strace", "-f", "-c", "-o", log] + argv, cwd=bench.out,
                       stdout=subprocess.DEVNULL, check=True)
        counts = {}
        for line in open(log):
            parts = line.split()
            if len(parts) >= 5 and parts[-1].isidentifier() and parts[3].isdigit():
                counts[parts[-1]] = int(parts[3])
            elif len(parts) >= 4 and parts[-1] == "total":
                counts["total"] = int(parts[2])
        os.remove(log)
        names = ("read", "pread64", "write", "openat", "close", "ftruncate", "newfstatat")
        print("%-11s system calls: %d in all (%s)" % (name, counts.get("total", 0), ", ".join(
            "%s %d" % (k, counts[k]) for k in names if k in counts)), flush=True)


def tree_digest(folder):
    """A SHA-256 over every file under `folder`: its path, then its bytes;
    in a d88 x manifest, the time its image's digest was made counts as 0,
    since it is the clock's and differs from run to run."""
    import hashlib
    import re
    total = hashlib.sha256()
    root = os.fsencode(folder)
    for path in sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs):
        total.update(os.path.relpath(path, root) + b"\0")
        data = open(path, "rb").read()
        if path.endswith(b".d88-manifest.json"):
            data = re.sub(rb'"digestedAt":[0-9]+', b'"digestedAt":0', data)
        total.update(data)
    return total.hexdigest()


def outputs(bench, tools):
    """What the programs of `tools` give on the bench's images: standard
    output, the files written and the catalogue's database (its .dump), as
    {what: digest}. Each runs in the same folder, so that paths match."""
    import hashlib
    got = {}
    d88 = os.path.join(tools, "d88")
    std = plain_images(bench)[-1][1]
    images = [std, hostile_image(bench, "h", 256, 1)]
    for family, disks in (("j", 16), ("k", 1)):
        path = hostile_image(bench, family, 32, disks)
        if path:
            images.append(path)
    runs = []
    for image in images:
        name = os.path.basename(image)
        runs += [("d88extract " + name, [os.path.join(tools, "d88extract"), image]),
                 ("d88 x " + name, [d88, "x", image]),
                 ("d88info --json " + name, [os.path.join(tools, "d88info"), "--json", image]),
                 ("d88 ls " + name, [d88, "ls", image])]
    small = small_collection(bench, 10000)
    runs += [("d88 catalog -j 4 small-10000", [d88, "catalog", "-j", "4", small]),
             ("d88 catalog --db -j 4 small-10000", [d88, "catalog", "-j", "4", "--db", "c.db",
                                                    small])]
    for what, argv in runs:
        shutil.rmtree(bench.out, ignore_errors=True)
        os.makedirs(bench.out)
        proc = subprocess.run(argv, cwd=bench.out, capture_output=True)
        digest = hashlib.sha256(proc.stdout + b"\0%d" % proc.returncode).hexdigest()
        db = os.path.join(bench.out, "c.db")
        if os.path.exists(db):
            dump = subprocess.run(["sqlite3", db, ".dump"], capture_output=True, check=True).stdout
            got[what + ": .dump"] = hashlib.sha256(dump).hexdigest()
            os.remove(db)
        got[what + ": output"] = digest
        got[what + ": files"] = tree_digest(bench.out)
    return got


def same(bench):
    """The programs measured against those of --reference: the same
    output, files and database on the bench's images, byte for byte."""
    if not bench.reference:
        print("(same: no --reference build to compare with: left out)", flush=True)
        return
    mine, theirs = outputs(bench, bench.tools), outputs(bench, bench.reference)
    differ = [what for what in mine if mine[what] != theirs.get(what)]
    for what in differ:
        print("differs: " + what, flush=True)
    bench.table.add("outputs against " + bench.reference, ["%d checks" % len(mine)], [], "",
                    ratios=[("%d differ" % len(differ), "stdout, status, files, .dump")])


GROUPS = [("extract", extract_plain), ("crafted", crafted), ("x", extract_x), ("info", info),
          ("check", check), ("catalog", catalog), ("db", catalog_db), ("big", catalog_big),
          ("chains", chains), ("memory", catalog_memory), ("npm", package_account),
          ("python", python_module), ("families", families), ("syscalls", syscalls), ("same", same)]
OPT_IN = ("families", "syscalls", "same")
LARGE = ("crafted", "big", "chains", "families")  # left out with --hostile-runs 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", help="the tools' and the limits' build folder")
    # The pairs as the earlier form gave them: BUILD [RUNS [HOSTILE_RUNS]].
    parser.add_argument("old_runs", nargs="?", type=int, help=argparse.SUPPRESS)
    parser.add_argument("old_hostile_runs", nargs="?", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--tools", help="the build folder of the programs measured")
    parser.add_argument("--limits", help="the build folder of the limit programs (bench/)")
    parser.add_argument("--images", help="where the images are made and kept")
    parser.add_argument("--reference", help="for the group same: the build folder whose "
                        "programs' outputs the tools' must equal")
    parser.add_argument("--make-hostile", help="the make-hostile program (LIMITS/bench's)")
    parser.add_argument("--only", help="comma-separated groups: " +
                        ", ".join(name for name, _ in GROUPS))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--hostile-runs", type=int, default=3)
    args = parser.parse_args()
    if args.old_runs is not None:
        args.runs = args.old_runs
    if args.old_hostile_runs is not None:
        args.hostile_runs = args.old_hostile_runs
    args.tools = args.tools or args.build
    args.limits = args.limits or args.build
    if not args.tools or not args.limits:
        parser.error("give BUILD, or both --tools and --limits")
    only = args.only.split(",") if args.only else [n for n, _ in GROUPS if n not in OPT_IN]
    if args.hostile_runs <= 0:
        only = [n for n in only if n not in LARGE]
    unknown = set(only) - {n for n, _ in GROUPS}
    if unknown:
        parser.error("no such group: " + ", ".join(sorted(unknown)))
    bench = Bench(args)
    # Two runs on one images folder would empty each other's output folder.
    lock = open(os.path.join(bench.images, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("another compare.py is using %s: give --images DIR" % bench.images)
    print("tools %s, limits %s, images %s; %d cores, load average %s"
          % (bench.tools, bench.limits, bench.images, os.cpu_count(),
             " ".join("%.1f" % x for x in os.getloadavg())), flush=True)
    started = time.monotonic()
    for name, run in GROUPS:
        if name in only:
            t = time.monotonic()
            run(bench)
            print("(%s: %.0f s)" % (name, time.monotonic() - t), flush=True)
    shutil.rmtree(bench.out, ignore_errors=True)
    print()
    print("%d cores, load average at the end %s; %d pairs a quick job, %d a large one; %.0f s in all"
          % (os.cpu_count(), " ".join("%.1f" % x for x in os.getloadavg()), bench.runs,
             bench.hostile_runs, time.monotonic() - started))
    bench.table.print()


if __name__ == "__main__":
    main()
