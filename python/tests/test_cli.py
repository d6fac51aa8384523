"""python3 -m d88image ls|info against d88 ls|info on the same images:
the same standard output and exit status, and the same messages after
the program's name."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import run

CASES: Dict[str, List[str]] = {
    "ls of each image": ["ls", "sample", "suspect", "gaps", "directory", "same name", "odd name", "cut"],
    "ls of one": ["ls", "gaps"],
    "ls refusing what is not an image": ["ls", "sample", "text", "missing"],
    "ls --force": ["ls", "--force", "text"],
    "ls --json": ["ls", "--json", "sample", "cut", "text", "missing"],
    "ls --json --force": ["ls", "--json", "--force", "text"],
    "info": ["info", "odd name"],
    "info of a cut image": ["info", "cut"],
    "info --json": ["info", "--json", "directory"],
    "info of what is not an image": ["info", "text"],
    "info --force": ["info", "--force", "text"],
    "info of no file": ["info", "missing"],
}


def messages(stderr: bytes) -> List[bytes]:
    return [line.split(b": ", 1)[1] for line in stderr.splitlines()]


@pytest.mark.parametrize("case", list(CASES))
def test_same_output_and_status_as_d88(build: Path, images: Dict[str, Path], tmp_path: Path,
                                       case: str) -> None:
    known = {**{k: str(v) for k, v in images.items()}, "missing": str(tmp_path / "none.d88")}
    args = [known.get(a, a) for a in CASES[case]]
    theirs = run(build, "d88", *args)
    ours = subprocess.run([sys.executable, "-m", "d88image", *args], capture_output=True)
    assert ours.stdout == theirs.stdout
    assert ours.returncode == theirs.returncode
    assert messages(ours.stderr) == messages(theirs.stderr)
