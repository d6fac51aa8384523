"""The module's own ways in and out: open by path, file or bytes, the
errors of each, sectors against the image's bytes, closing, and one image
read from several threads."""

from __future__ import annotations

import errno
import io
import os
import threading
from pathlib import Path
from typing import Any, Callable, Dict

import pytest

import d88bytes
import d88image


def files_and_bytes(image: d88image.Image) -> list[tuple[int, int, str, bytes]]:
    return [(f.disk, f.slot, f.safe_name, f.read_bytes()) for disk in image for f in disk.files()]


OPENERS: Dict[str, Callable[[Path], d88image.Image]] = {
    "str": lambda p: d88image.open(str(p)),
    "Path": lambda p: d88image.open(p),
    "bytes path": lambda p: d88image.open(os.fsencode(p)),
    "binary file": lambda p: d88image.open(io.BytesIO(p.read_bytes())),
    "bytes": lambda p: d88image.from_bytes(p.read_bytes()),
    "bytearray": lambda p: d88image.from_bytes(bytearray(p.read_bytes())),
    "memoryview": lambda p: d88image.from_bytes(memoryview(p.read_bytes())),
}


@pytest.mark.parametrize("opener", list(OPENERS))
def test_every_way_in_reads_the_same(images: Dict[str, Path], opener: str) -> None:
    with d88image.open(images["gaps"]) as reference:
        expected = files_and_bytes(reference)
        expected_disks = reference.account()["disks"]
    with OPENERS[opener](images["gaps"]) as image:
        assert files_and_bytes(image) == expected
        assert image.account()["disks"] == expected_disks


def test_account_path_is_the_one_given(images: Dict[str, Path]) -> None:
    with d88image.open(str(images["sample"])) as image:
        assert image.account()["image"]["path"] == str(images["sample"])
    with images["sample"].open("rb") as f, d88image.open(f) as image:
        assert image.account()["image"]["path"] == str(images["sample"])
    with d88image.from_bytes(images["sample"].read_bytes()) as image:
        assert image.account()["image"]["path"] == ""


def test_bytes_given_are_copied(images: Dict[str, Path]) -> None:
    data = bytearray(images["sample"].read_bytes())
    with d88image.from_bytes(data) as image:
        before = files_and_bytes(image)
        data[:] = bytes(len(data))
        assert files_and_bytes(image) == before


OPEN_ERRORS: Dict[str, tuple[Callable[[Path], Any], type[OSError], int]] = {
    "no such file": (lambda tmp: tmp / "absent.d88", FileNotFoundError, errno.ENOENT),
    "a folder": (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
    "below a file": (lambda tmp: tmp / "file" / "x.d88", NotADirectoryError, errno.ENOTDIR),
}


@pytest.mark.parametrize("case", list(OPEN_ERRORS))
def test_open_failures_are_oserrors_with_errno_and_filename(tmp_path: Path, case: str) -> None:
    (tmp_path / "file").write_bytes(b"x")
    where, kind, code = OPEN_ERRORS[case]
    path = str(where(tmp_path))
    with pytest.raises(kind) as raised:
        d88image.open(path)
    assert raised.value.errno == code
    assert raised.value.filename == path
    assert d88image.is_d88(path) is False


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads a file whatever its mode")
def test_unreadable_file_is_a_permission_error(images: Dict[str, Path], tmp_path: Path) -> None:
    locked = tmp_path / "locked.d88"
    locked.write_bytes(images["sample"].read_bytes())
    locked.chmod(0)
    with pytest.raises(PermissionError):
        d88image.open(locked)


def test_fifo_is_refused_without_blocking(tmp_path: Path) -> None:
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(OSError) as raised:
        d88image.open(fifo)
    assert raised.value.filename == str(fifo)


NOT_D88 = {
    "text": b"Not an image: a few lines of text.\n" * 40,
    "empty": b"",
    "a header and nothing": bytes(688),
}


@pytest.mark.parametrize("case", list(NOT_D88))
def test_strict_refuses_what_is_not_d88_and_loose_opens_it(case: str) -> None:
    data = NOT_D88[case]
    with pytest.raises(d88image.NotD88Error) as raised:
        d88image.from_bytes(data)
    assert isinstance(raised.value, ValueError)
    assert d88image.is_d88(io.BytesIO(data)) is False
    with d88image.from_bytes(data, strict=False) as image:
        assert image.account()["image"]["looksLikeD88"] is False
        assert len(image) == len(image.account()["disks"])


def test_is_d88_tells_images_from_other_files(images: Dict[str, Path]) -> None:
    assert d88image.is_d88(images["sample"]) is True
    assert d88image.is_d88(str(images["cut"])) is True
    assert d88image.is_d88(images["text"]) is False
    with images["sample"].open("rb") as f:
        assert d88image.is_d88(f) is True


BAD_ARGUMENTS: Dict[str, tuple[Callable[[], Any], type[Exception]]] = {
    "open of an int": (lambda: d88image.open(3), TypeError),  # type: ignore[arg-type]
    "open of a text file": (lambda: d88image.open(io.StringIO("x")), TypeError),  # type: ignore[arg-type]
    "open with a NUL": (lambda: d88image.open("a\0b"), ValueError),
    "strict not a bool": (lambda: d88image.from_bytes(b"", strict=1), TypeError),  # type: ignore[arg-type]
    "from_bytes of str": (lambda: d88image.from_bytes("abc"), TypeError),  # type: ignore[arg-type]
    "is_d88 of None": (lambda: d88image.is_d88(None), TypeError),  # type: ignore[arg-type]
}


@pytest.mark.parametrize("case", list(BAD_ARGUMENTS))
def test_bad_arguments_are_refused(case: str) -> None:
    call, kind = BAD_ARGUMENTS[case]
    with pytest.raises(kind):
        call()


@pytest.mark.parametrize("track,r", [(0, 1), (0, 9), (1, 3), (159, 9)])
def test_sector_is_the_images_bytes(images: Dict[str, Path], track: int, r: int) -> None:
    data = images["sample"].read_bytes()
    with d88image.open(images["sample"]) as image:
        sector = image[0].read_sector(track, track // 2, track % 2, r, 2)
        assert sector is not None
        assert sector.data == d88bytes.sector_data(data, 0, track, r)
        assert (sector.status, sector.deleted) == (0, 0)


def test_sector_status_and_absence(images: Dict[str, Path]) -> None:
    with d88image.open(images["suspect"]) as image:
        sector = image[1].read_sector(2, 1, 0, 5, 2)
        assert sector is not None and sector.status == 0xB0
    with d88image.open(images["gaps"]) as image:
        assert image[1].read_sector(3, 1, 1, 4, 2) is None
        assert image[1].read_sector(3, 1, 1, 5, 2) is not None
        assert image[1].read_sector(3, 1, 1, 4, 3) is None  # another size: another ID


@pytest.mark.parametrize(
    "args,kind",
    [((0, 0, 0, 1, 256), ValueError), ((-1, 0, 0, 1, 2), ValueError), ((164, 0, 0, 1, 2), ValueError),
     ((0, 0, 0, -1, 2), ValueError), ((0.0, 0, 0, 1, 2), TypeError), ((0, 0, 0, True, 2), TypeError)],
)
def test_sector_arguments_are_checked(images: Dict[str, Path], args: tuple[Any, ...], kind: type[Exception]) -> None:
    with d88image.open(images["sample"]) as image:
        with pytest.raises(kind):
            image[0].read_sector(*args)


def test_a_closed_image_refuses_every_call(images: Dict[str, Path]) -> None:
    with d88image.open(images["sample"]) as image:
        disk = image[1]
        f = disk.files()[0]
    assert image.closed
    calls: list[Callable[[], Any]] = [
        f.read_bytes, disk.files, image.account, lambda: len(image), lambda: iter(image),
        lambda: disk.read_sector(0, 0, 0, 1, 2), lambda: image.status,
    ]
    for call in calls:
        with pytest.raises(ValueError, match="closed"):
            call()
    image.close()  # again: nothing


def test_disks_in_file_order_with_their_headers(images: Dict[str, Path]) -> None:
    data = images["sample"].read_bytes()
    with d88image.open(images["sample"]) as image:
        assert [d.index for d in image] == list(range(len(image))) == [0, 1, 2]
        assert [d.offset for d in image] == d88bytes.disk_offsets(data)
        assert [d.name for d in image] == ["SAMPLE DISK 1", "SAMPLE DISK 2", "SAMPLE DISK 3"]
        assert all(d.media_type == 0x10 and not d.write_protected for d in image)


def test_shift_jis_name_is_decoded(images: Dict[str, Path]) -> None:
    with d88image.open(images["sample"]) as image:
        named = [f for f in image[0].files() if f.name_bytes.startswith(b"\x83")][0]
        assert named.name == named.name_bytes.decode("cp932") == "テスト.DAT"
        assert named.safe_name == "テスト.DAT"


def test_one_image_read_from_threads(images: Dict[str, Path]) -> None:
    with d88image.open(images["gaps"]) as image:
        expected = files_and_bytes(image)
        results: list[Any] = []
        failures: list[BaseException] = []

        def read() -> None:
            try:
                for _ in range(20):
                    results.append(files_and_bytes(image))
                    image[1].read_sector(2, 1, 0, 5, 2)
            except BaseException as e:  # told to the test below
                failures.append(e)

        threads = [threading.Thread(target=read) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert failures == []
    assert len(results) == 120 and all(r == expected for r in results)


def test_version_is_the_projects() -> None:
    import re

    from conftest import ROOT

    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(d88extract\s+VERSION\s+([0-9.]+)", text)
    assert found is not None and d88image.__version__ == found.group(1)
