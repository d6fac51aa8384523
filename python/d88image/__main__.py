"""python3 -m d88image ls|info ...: the listing and the account of d88 ls
and d88 info, made by the same code of the volume layer, with their exit
statuses (0; 2 when something recovered is damaged; 1 after an error).

    python3 -m d88image ls [--json] [--force] IMAGE...
    python3 -m d88image info [--json] [--force] IMAGE

Messages go to standard error after "d88image: ". Unlike d88, names and
paths are written as they are on a terminal too (d88 escapes control
characters there), and info has no --check.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Sequence

from . import _native

PROGRAM = "d88image"
ERROR = 1


def _tell(messages: Sequence[bytes]) -> None:
    for message in messages:
        sys.stderr.buffer.write(PROGRAM.encode() + b": " + message + b"\n")
    sys.stderr.flush()


def _write(out: bytes) -> None:
    sys.stdout.buffer.write(out)


def list_images(images: Sequence[str], json: bool, force: bool) -> int:
    listing = _native.Listing()
    if json:
        _write(b'{"images": [')
    for i, path in enumerate(images):
        out, _, messages = listing.image(os.fsencode(path), force, json)
        if json:
            _write((b"\n" if i == 0 else b",\n") + out)
        else:
            if out:  # an image not read has no lines
                _write(os.fsencode(path) + b"\n" + out)
        sys.stdout.flush()
        _tell(messages)
    if json:
        _write(b"]}\n")
    elif len(images) > 1:
        _write(f"{len(images)} images: ".encode() + listing.totals("").encode())
    sys.stdout.flush()
    return listing.status()


def info_image(image: str, json: bool, force: bool) -> int:
    out, status, messages = _native.info_image(os.fsencode(image), force, json)
    _write(out)
    sys.stdout.flush()
    _tell(messages)
    return status


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog=f"python3 -m {PROGRAM}",
                                     description="Lists and accounts D88 floppy-disk image files.")
    commands = parser.add_subparsers(dest="command", required=True)
    ls = commands.add_parser("ls", help="list each image's disks and files, with their health")
    ls.add_argument("images", nargs="+", metavar="IMAGE")
    info = commands.add_parser("info", help="the account of an image, as d88info gives it")
    info.add_argument("images", nargs=1, metavar="IMAGE")
    for command in (ls, info):
        command.add_argument("--json", action="store_true", help="one JSON document instead of text")
        command.add_argument("--force", action="store_true",
                             help="read a file that is not a D88 image too")
    return parser


def main(argv: List[str]) -> int:
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 0 if e.code == 0 else ERROR
    if args.command == "ls":
        return list_images(args.images, args.json, args.force)
    return info_image(args.images[0], args.json, args.force)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
