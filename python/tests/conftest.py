"""The fixtures: the programs of the CMake build the module was built with
(D88_BUILD), the sample image the project's D88 writer makes, and images
made from it, each damaged in one named way."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Callable, Dict

import pytest

import d88bytes

ROOT = Path(__file__).resolve().parents[2]


def _build() -> Path:
    folder = os.environ.get("D88_BUILD")
    if not folder:
        pytest.exit("D88_BUILD must name the CMake build of the programs (make python-test)", 2)
    return Path(folder).resolve()


@pytest.fixture(scope="session")
def build() -> Path:
    return _build()


@pytest.fixture(scope="session")
def sample_bytes(tmp_path_factory: pytest.TempPathFactory, build: Path) -> bytes:
    out = tmp_path_factory.mktemp("sample") / "sample.d88"
    subprocess.run([str(build / "make-sample"), str(ROOT / "sample" / "sample.txt"), str(out)],
                   check=True)
    return out.read_bytes()


# Each image: the sample, or the sample damaged in one way.
DAMAGES: Dict[str, Callable[[bytes], bytes]] = {
    "sample": lambda data: data,
    # A sector of CROSSING.DAT (disk 2) read with a data CRC error: suspect.
    "suspect": lambda data: d88bytes.set_status(data, disk=1, track=2, r=5, status=0xB0),
    # A sector of CROSSING.DAT gone from its track: a file with gaps.
    "gaps": lambda data: d88bytes.renumber(data, disk=1, track=3, r=4, to=0xF4),
    # The directory's first sector gone on disk 1: every file's listing lost or in part.
    "directory": lambda data: d88bytes.renumber(data, disk=0, track=0, r=9, to=0xF9),
    # Two files of disk 1 under one name: the second one's saved name is numbered.
    "same name": lambda data: d88bytes.rename(data, disk=0, slot=1, name=b"README", extension=b"TXT"),
    # A name of bytes no file system takes as they are: a '/', a control
    # character and a byte that decodes to nothing.
    "odd name": lambda data: d88bytes.rename(data, disk=0, slot=3, name=b"A/B\x01\xff", extension=b"\x7f"),
    # The file ends inside its second disk.
    "cut": lambda data: data[: d88bytes.disk_offsets(data)[1] + 300_000],
}


@pytest.fixture(scope="session")
def images(tmp_path_factory: pytest.TempPathFactory, sample_bytes: bytes) -> Dict[str, Path]:
    folder = tmp_path_factory.mktemp("images")
    made = {}
    for name, damage in DAMAGES.items():
        path = folder / f"{name}.d88"
        path.write_bytes(damage(sample_bytes))
        made[name] = path
    # Not a D88 image at all: text.
    text = folder / "notes.d88"
    text.write_bytes(b"Not an image: a few lines of text.\n" * 40)
    made["text"] = text
    return made


def run(build: Path, program: str, *args: str, cwd: Path | None = None) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([str(build / program), *args], capture_output=True, cwd=cwd)
