"""A D88 file's layout, enough for the tests to damage an image in one
named way and to find a sector's bytes without the reader: disks back to
back, each a 688-byte header (its size at 0x1C, a table of 164 track
offsets at 0x20), each track a run of records of a 16-byte head (C, H, R,
N, sector count, density, deleted mark, status, ..., data size at 0x0E)
followed by its data."""

from __future__ import annotations

import struct
from typing import Iterator, List, Tuple

HEADER = 688
SIZE_AT = 0x1C
TRACKS_AT = 0x20
TRACKS = 164
HEAD = 16
R_AT = 2
STATUS_AT = 8
DATA_SIZE_AT = 0x0E


def disk_offsets(data: bytes) -> List[int]:
    offsets, at = [], 0
    while at + HEADER <= len(data):
        size = struct.unpack_from("<I", data, at + SIZE_AT)[0]
        if size < HEADER:
            break
        offsets.append(at)
        at += size
    return offsets


def records(data: bytes, disk: int, track: int) -> Iterator[Tuple[int, Tuple[int, int, int, int]]]:
    """Each record of a track: where its head lies, and its C, H, R, N."""
    base = disk_offsets(data)[disk]
    at = struct.unpack_from("<I", data, base + TRACKS_AT + 4 * track)[0]
    if at == 0:
        return
    at += base
    count = struct.unpack_from("<H", data, at + 4)[0]
    for _ in range(count):
        c, h, r, n = data[at : at + 4]
        yield at, (c, h, r, n)
        at += HEAD + struct.unpack_from("<H", data, at + DATA_SIZE_AT)[0]


def record_at(data: bytes, disk: int, track: int, r: int) -> int:
    for at, cid in records(data, disk, track):
        if cid[2] == r:
            return at
    raise KeyError(f"disk {disk} track {track} has no sector {r}")


def sector_data(data: bytes, disk: int, track: int, r: int) -> bytes:
    at = record_at(data, disk, track, r)
    size = struct.unpack_from("<H", data, at + DATA_SIZE_AT)[0]
    return data[at + HEAD : at + HEAD + size]


def set_status(data: bytes, disk: int, track: int, r: int, status: int) -> bytes:
    out = bytearray(data)
    out[record_at(data, disk, track, r) + STATUS_AT] = status
    return bytes(out)


def renumber(data: bytes, disk: int, track: int, r: int, to: int) -> bytes:
    """The sector's record given another number: the sector is no longer there."""
    out = bytearray(data)
    out[record_at(data, disk, track, r) + R_AT] = to
    return bytes(out)


# The volume's directory: its first sector is sector 9 of track 0, each
# slot 16 bytes, the name's 8 bytes and the extension's 3 after a separator.
DIRECTORY_TRACK = 0
DIRECTORY_R = 9
SLOT = 16
NAME = 8
EXTENSION_AT = 9
EXTENSION = 3


def rename(data: bytes, disk: int, slot: int, name: bytes, extension: bytes) -> bytes:
    """The directory's slot (one of the first sector's 32) given another
    name, padded with spaces as the directory keeps names."""
    out = bytearray(data)
    at = record_at(data, disk, DIRECTORY_TRACK, DIRECTORY_R) + HEAD + SLOT * slot
    out[at : at + NAME] = name.ljust(NAME)
    out[at + EXTENSION_AT : at + EXTENSION_AT + EXTENSION] = extension.ljust(EXTENSION)
    return bytes(out)
