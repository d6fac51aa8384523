#!/usr/bin/python3
"""Checks examples/list-files against d88info --json.

usage: list-files-check.py LIST_FILES D88INFO IMAGE...

Runs LIST_FILES on all the images at once and d88info --json on each, and
compares: one line per listed file of each image, in order, tab-separated
disk index, slot, outcome word, size and name bytes in hexadecimal, as the
account's document gives them. Prints the number of lines compared; exits 1
when they differ or a program fails.
"""
import json
import subprocess
import sys


def expected_lines(d88info, image):
    # d88info exits 2 for damage: the document is still whole.
    run = subprocess.run([d88info, "--json", image], capture_output=True, text=True)
    if run.returncode not in (0, 2):
        sys.exit(f"d88info --json {image} exited {run.returncode}: {run.stderr}")
    document = json.loads(run.stdout)
    return [
        f"{disk['index']}\t{f['slot']}\t{f['outcome']}\t{f['size']}\t{f['nameBytes']}"
        for disk in document["disks"]
        for f in disk["files"]
    ]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    list_files, d88info, images = sys.argv[1], sys.argv[2], sys.argv[3:]
    run = subprocess.run([list_files] + images, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{list_files} exited {run.returncode}: {run.stderr}")
    got = run.stdout.splitlines()
    want = [line for image in images for line in expected_lines(d88info, image)]
    if got != want:
        for k in range(max(len(got), len(want))):
            a = got[k] if k < len(got) else "(none)"
            b = want[k] if k < len(want) else "(none)"
            if a != b:
                sys.exit(f"{list_files}: line {k + 1} is\n  {a}\nwhere d88info gives\n  {b}")
    words = sorted({line.split("\t")[2] for line in got})
    print(f"{list_files}: {len(got)} lines as d88info gives them ({', '.join(words)})")


main()
