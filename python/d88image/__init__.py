"""Reads D88 floppy-disk image files: every disk, the files its volume
lists, their bytes and health, and the account of the whole image.

    import d88image

    with d88image.open("games.d88") as image:
        for disk in image:
            for f in disk.files():
                print(disk.index, f.slot, f.name, f.size, f.outcome)
                data = f.read_bytes()

What it tells is what the programs tell: ``Image.account()`` is the
document ``d88info --json`` prints, ``File.read_bytes()`` gives the bytes
``d88extract`` writes for the file, ``File.safe_name`` is the name ``d88 x``
gives it on this platform, and ``File.outcome`` is the account's word
(``complete``, ``gaps``, ``suspect``, ``unreadable``, ...).

Threads: an ``Image`` may be shared between threads; its calls take a lock
of its own and release the interpreter's lock while they read.
"""

from __future__ import annotations

import json
import os
import threading
from typing import IO, Any, Iterator, NamedTuple, Optional, Tuple, Union

from . import _native
from ._native import NotD88Error

__all__ = [
    "Disk",
    "File",
    "Image",
    "NotD88Error",
    "Sector",
    "from_bytes",
    "is_d88",
    "open",
]

# The project's version, written here when the wheel is built.
__version__ = "1.0.0"

# A path as open() takes it, or a binary file open for reading.
PathOrFile = Union[str, "os.PathLike[str]", bytes, "os.PathLike[bytes]", IO[bytes]]
BytesLike = Union[bytes, bytearray, memoryview]

# A sector's C, H, R and N are one byte each; a disk's track table has 164
# entries.
_BYTE_LIMIT = 256
_TRACKS = 164


class Sector(NamedTuple):
    """A sector as the reader found it: the bytes its record delivers and
    the record's density, deleted-data mark and status bytes (0 for a
    sector read without error)."""

    data: bytes
    density: int
    deleted: int
    status: int


class File:
    """A file the volume's directory lists, in slot order. Its fields are
    the account's; ``read_bytes()`` reads its run again from the image."""

    __slots__ = (
        "_image",
        "_position",
        "disk",
        "slot",
        "name",
        "name_bytes",
        "safe_name",
        "size",
        "outcome",
        "written",
        "missing_bytes",
        "suspect_bytes",
        "length",
    )

    def __init__(self, image: "Image", position: int, disk: int, row: Tuple[Any, ...]) -> None:
        self._image = image
        self._position = position
        self.disk: int = disk
        slot, name_bytes, name, safe_name, size, outcome, written, missing, suspect, length = row
        self.slot: int = slot
        self.name_bytes: bytes = name_bytes
        self.name: str = name
        self.safe_name: str = safe_name
        self.size: int = size
        self.outcome: str = outcome
        self.written: bool = written
        self.missing_bytes: Tuple[Tuple[int, int], ...] = missing
        self.suspect_bytes: Tuple[Tuple[int, int], ...] = suspect
        self.length: int = length

    def read_bytes(self) -> bytes:
        """The file's bytes as d88extract writes them: its listed size (cut
        at one volume, 0 when not positive), zeros where a sector is
        missing. Given whatever the outcome, even for a file no program
        writes. Costs one run over its sectors."""
        return self._image._native().read_file(self._position, self.slot)

    def __repr__(self) -> str:
        return (
            f"<d88image.File disk={self.disk} slot={self.slot} name={self.name!r} "
            f"size={self.size} outcome={self.outcome!r}>"
        )


class Disk:
    """One disk of an image: its header's name and media type, its files
    and its sectors."""

    __slots__ = ("_image", "_position", "index", "offset", "name", "name_bytes",
                 "media_type", "write_protected")

    def __init__(self, image: "Image", position: int, row: Tuple[Any, ...]) -> None:
        self._image = image
        self._position = position
        index, offset, name_bytes, name, media_type, write_protect = row
        self.index: int = index
        self.offset: int = offset
        self.name_bytes: bytes = name_bytes
        self.name: str = name
        self.media_type: int = media_type
        self.write_protected: bool = write_protect != 0

    def files(self) -> list[File]:
        """The files the disk's directory lists, in slot order."""
        rows = self._image._native().files(self._position)
        return [File(self._image, self._position, self.index, row) for row in rows]

    def read_sector(self, track: int, c: int, h: int, r: int, n: int) -> Optional[Sector]:
        """The first sector of track index ``track`` (0..163) whose ID is
        (c, h, r, n), each 0..255, with its status; None when the track
        holds no such sector. Raises TypeError for an argument that is not
        an int, ValueError for one out of range."""
        _check_int("track", track, _TRACKS)
        for what, value in (("c", c), ("h", h), ("r", r), ("n", n)):
            _check_int(what, value, _BYTE_LIMIT)
        got = self._image._native().read_sector(self._position, track, c, h, r, n)
        return None if got is None else Sector(*got)

    def __repr__(self) -> str:
        return f"<d88image.Disk index={self.index} name={self.name!r}>"


class Image:
    """An open D88 image (from ``open`` or ``from_bytes``): its disks, in
    file order, by iteration and ``len()``; a context manager that closes
    it."""

    def __init__(self, native: _native.Image) -> None:
        self._handle: Optional[_native.Image] = native
        self._lock = threading.Lock()
        self._disks = tuple(Disk(self, i, row) for i, row in enumerate(native.disks()))

    def _native(self) -> _native.Image:
        handle = self._handle
        if handle is None:
            raise ValueError("I/O operation on a closed image")
        return handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Closes the image's file and frees its reader. Calls on it, its
        disks and files raise ValueError afterwards; closing again does
        nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is not None:
            handle.close()

    def __enter__(self) -> "Image":
        self._native()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __iter__(self) -> Iterator[Disk]:
        self._native()
        return iter(self._disks)

    def __len__(self) -> int:
        self._native()
        return len(self._disks)

    def __getitem__(self, position: int) -> Disk:
        self._native()
        return self._disks[position]

    @property
    def disks(self) -> Tuple[Disk, ...]:
        self._native()
        return self._disks

    def account(self) -> dict[str, Any]:
        """The image's account: the document ``d88info --json`` prints for
        it (doc/d88info-json.md), as a dict; a new one each call."""
        result: dict[str, Any] = json.loads(self._native().account_json())
        return result

    @property
    def status(self) -> int:
        """The exit status d88info gives the image: 0 (every file whole),
        2 (damage) or 1 (a read of the image failed)."""
        return self._native().status()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else f"{len(self._disks)} disks"
        return f"<d88image.Image {state}>"


def _check_int(what: str, value: object, limit: int) -> None:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value < limit:
        raise ValueError(f"{what} must be in 0..{limit - 1}, not {value}")


def _as_bytes(data: object) -> bytes:
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError(f"a bytes-like object is required, not {type(data).__name__}")


def _check_strict(strict: object) -> bool:
    if not isinstance(strict, bool):
        raise TypeError(f"strict must be a bool, not {type(strict).__name__}")
    return strict


def open(file: PathOrFile, strict: bool = True) -> Image:  # noqa: A001 - as zipfile's
    """Opens a D88 image: a path (str, bytes or os.PathLike) or a binary
    file open for reading (read whole from where it stands).

    ``strict=True`` (the default) takes only a D88 image, as d88info and
    d88 do: some disk's header names a media type and its track table
    leads to a record; other bytes raise NotD88Error (a ValueError). A
    read error while looking is no refusal: the account tells it.
    ``strict=False`` opens any bytes, read as disks back to back, as
    ``d88info --force`` does: a file of no disk opens with none.

    The image is accounted at open (about one d88extract run over it).
    Raises OSError (FileNotFoundError, PermissionError, IsADirectoryError,
    ...) with ``errno`` and ``filename`` when a path cannot be opened, and
    TypeError for a file object that gives no bytes."""
    strict = _check_strict(strict)
    if hasattr(file, "read"):
        data = file.read()
        if not isinstance(data, bytes):
            raise TypeError("the file must be open in binary mode")
        name = getattr(file, "name", "")
        label = os.fsencode(name) if isinstance(name, (str, bytes)) else b""
        return Image(_native.Image.from_bytes(data, label, strict))
    if not isinstance(file, (str, bytes, os.PathLike)):
        raise TypeError(f"a path or a binary file is required, not {type(file).__name__}")
    path = os.fsencode(file)
    if b"\0" in path:
        raise ValueError("embedded null character in path")
    return Image(_native.Image.from_path(path, path, strict))


def from_bytes(data: BytesLike, strict: bool = True) -> Image:
    """Opens the image held in ``data`` (copied: later changes to it change
    nothing), as ``open`` does; its account's path is ""."""
    strict = _check_strict(strict)
    return Image(_native.Image.from_bytes(_as_bytes(data), b"", strict))


def is_d88(file: PathOrFile) -> bool:
    """True when the file is a D88 image as the programs tell it (the
    test ``open(strict=True)`` makes); False when it is not or cannot be
    opened. Costs a header read per disk until one looks like a D88 disk."""
    if hasattr(file, "read"):
        data = file.read()
        return isinstance(data, bytes) and _native.is_d88_bytes(data)
    if not isinstance(file, (str, bytes, os.PathLike)):
        raise TypeError(f"a path or a binary file is required, not {type(file).__name__}")
    path = os.fsencode(file)
    return b"\0" not in path and _native.is_d88_path(path)
