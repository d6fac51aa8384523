"""An image whose reads fail from some byte on, as a disk with a bad block
gives it (the tests' libfailreads under LD_PRELOAD): the module tells the
read error as d88info and d88 do, opens the image even when strict, and
its files' bytes are what d88extract writes."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

import d88bytes
from conftest import run

# Run in a process of its own, under the preload: the account, the status
# and every file's bytes, in hexadecimal.
SCRIPT = """
import json, sys
import d88image
with d88image.open(sys.argv[1]) as image:
    print(json.dumps({"account": image.account(), "status": image.status,
                      "files": [[f.disk, f.slot, f.read_bytes().hex()] for d in image for f in d.files()]}))
"""

# Where the reads start failing: inside the second disk's files, and in
# the third disk's header.
PLACES = {"inside disk 2": lambda data: d88bytes.disk_offsets(data)[1] + 200_000,
          "at disk 3's header": lambda data: d88bytes.disk_offsets(data)[2] + 4}


def failing(build: Path, image: Path, at: int) -> Dict[str, str]:
    return dict(os.environ, LD_PRELOAD=str(build / "libfailreads.so"),
                D88_FAIL_READS_PATH=str(image), D88_FAIL_READS_AT=str(at))


@pytest.mark.parametrize("place", list(PLACES))
def test_read_error_is_told_as_the_programs_tell_it(build: Path, images: Dict[str, Path],
                                                    tmp_path: Path, place: str) -> None:
    image = images["sample"]
    env = failing(build, image, PLACES[place](image.read_bytes()))
    theirs = subprocess.run([str(build / "d88info"), "--json", str(image)], capture_output=True, env=env)
    ours = subprocess.run([sys.executable, "-c", SCRIPT, str(image)], capture_output=True, env=env)
    assert ours.returncode == 0, ours.stderr
    got = json.loads(ours.stdout)
    assert got["account"]["image"]["readError"] is not None
    assert got["account"] == json.loads(theirs.stdout)
    assert got["status"] == theirs.returncode == 1
    subprocess.run([str(build / "d88extract"), str(image)], cwd=tmp_path, env=env, capture_output=True)
    written = {}
    for disk in got["account"]["disks"]:
        for f in disk["files"]:
            if f["written"] and f["replacedBy"] is None:
                written[(disk["index"], f["slot"])] = bytes.fromhex(f["nameBytes"])
    for disk, slot, data in got["files"]:
        if (disk, slot) in written:
            assert bytes.fromhex(data) == (tmp_path / os.fsdecode(written[(disk, slot)])).read_bytes()


def test_ls_with_a_read_error_is_d88s(build: Path, images: Dict[str, Path]) -> None:
    image = images["sample"]
    env = failing(build, image, PLACES["inside disk 2"](image.read_bytes()))
    args: List[str] = ["ls", str(image)]
    theirs = subprocess.run([str(build / "d88"), *args], capture_output=True, env=env)
    ours = subprocess.run([sys.executable, "-m", "d88image", *args], capture_output=True, env=env)
    assert (ours.stdout, ours.returncode) == (theirs.stdout, theirs.returncode)
    assert b"cannot read" in ours.stderr
    assert ours.stderr.split(b": ", 1)[1] == theirs.stderr.split(b": ", 1)[1]
