"""The module against the programs on the same images: the account is
d88info --json's document, each file's bytes are what d88extract writes,
and each file's saved name and bytes are what d88 x writes, on the sample
and on the sample damaged in each named way."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path
from typing import Dict

import pytest

import d88image
from conftest import DAMAGES, run

MANIFEST = ".d88-manifest.json"


@pytest.mark.parametrize("name", list(DAMAGES))
def test_account_is_d88info_json(build: Path, images: Dict[str, Path], name: str) -> None:
    path = str(images[name])
    shown = run(build, "d88info", "--json", path)
    with d88image.open(path) as image:
        assert image.account() == json.loads(shown.stdout)
        assert image.status == shown.returncode


@pytest.mark.parametrize("name", ["sample", "suspect", "gaps"])
def test_damage_shows_in_the_files(images: Dict[str, Path], name: str) -> None:
    # Each damage lands on CROSSING.DAT of disk 2, as its fixture says.
    expected = {"sample": "complete", "suspect": "suspect", "gaps": "gaps"}[name]
    with d88image.open(images[name]) as image:
        crossing = [f for f in image[1].files() if f.name == "CROSSING.DAT"][0]
        assert crossing.outcome == expected
        assert bool(crossing.suspect_bytes) == (name == "suspect")
        assert bool(crossing.missing_bytes) == (name == "gaps")
        for start, end in crossing.missing_bytes:
            assert crossing.read_bytes()[start:end] == bytes(end - start)


def test_text_file_account_is_d88info_force_json(build: Path, images: Dict[str, Path]) -> None:
    path = str(images["text"])
    refused = run(build, "d88info", "--json", path)
    assert refused.returncode == 1
    with pytest.raises(d88image.NotD88Error, match="not a D88 image"):
        d88image.open(path)
    forced = run(build, "d88info", "--json", "--force", path)
    with d88image.open(path, strict=False) as image:
        assert image.account() == json.loads(forced.stdout)


@pytest.mark.parametrize("name", list(DAMAGES))
def test_bytes_are_what_d88extract_writes(
    build: Path, images: Dict[str, Path], name: str, tmp_path: Path
) -> None:
    run(build, "d88extract", str(images[name]), cwd=tmp_path)
    written = {os.fsencode(p.name) for p in tmp_path.iterdir()}
    compared = 0
    with d88image.open(images[name]) as image:
        account = image.account()
        for disk, disk_account in zip(image, account["disks"]):
            for f, entry in zip(disk.files(), disk_account["files"]):
                assert (f.slot, f.name, f.outcome, f.written) == (
                    entry["slot"], entry["name"], entry["outcome"], entry["written"])
                assert f.name_bytes.hex() == entry["nameBytes"]
                if not f.written:
                    assert f.name_bytes not in written or entry["replacedBy"] is None
                    continue
                if entry["replacedBy"] is not None:
                    continue
                there = (tmp_path / os.fsdecode(f.name_bytes)).read_bytes()
                assert f.read_bytes() == there
                compared += 1
    assert compared == len(written)


@pytest.mark.parametrize("name", list(DAMAGES))
def test_safe_names_are_what_d88_x_writes(
    build: Path, images: Dict[str, Path], name: str, tmp_path: Path
) -> None:
    run(build, "d88", "x", "-C", str(tmp_path), str(images[name]))
    folder = tmp_path / name
    manifest = json.loads((folder / MANIFEST).read_text(encoding="utf-8"))
    with d88image.open(images[name]) as image:
        by_place = {(f.disk, f.slot): f for disk in image for f in disk.files()}
        for entry in manifest["files"]:
            f = by_place[(entry["disk"], entry["slot"])]
            assert entry["path"].rsplit("/", 1)[-1] == f.safe_name
            assert (folder / entry["path"]).read_bytes() == f.read_bytes()
        listed = {e["path"] for e in manifest["files"]} | {e["path"] for e in manifest["notWritten"]}
        assert {(e["disk"], e["slot"]) for e in manifest["files"] + manifest["notWritten"]} == set(by_place)
        assert len(listed) == len(by_place)


def test_a_path_that_is_not_utf8_is_the_one_d88info_names(build: Path, images: Dict[str, Path],
                                                         tmp_path: Path) -> None:
    path = os.path.join(os.fsencode(tmp_path), b"\xff\x83e.d88")
    with open(path, "wb") as f:
        f.write(images["gaps"].read_bytes())
    shown = subprocess.run([os.fsencode(build / "d88info"), b"--json", path], capture_output=True)
    for given in (path, os.fsdecode(path)):
        with d88image.open(given) as image:
            assert image.account() == json.loads(shown.stdout)
    with pytest.raises(FileNotFoundError) as raised:
        d88image.open(path + b"x")
    assert raised.value.filename == os.fsdecode(path + b"x")
