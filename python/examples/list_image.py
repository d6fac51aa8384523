"""Lists every file of a D88 image with its health, and writes the bytes
of each file that d88extract writes into a folder: d88image's API as a
script uses it.

    python3 list_image.py IMAGE [FOLDER]
"""

from __future__ import annotations

import sys
from pathlib import Path

import d88image


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3):
        print("usage: list_image.py IMAGE [FOLDER]", file=sys.stderr)
        return 1
    try:
        image = d88image.open(argv[1])
    except d88image.NotD88Error as e:
        print(f"list_image.py: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"list_image.py: cannot open {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    folder = Path(argv[2]) if len(argv) == 3 else None
    with image:
        for disk in image:
            print(f"disk {disk.index + 1}: {disk.name}")
            for f in disk.files():
                print(f"  {f.size:8d}  {f.outcome:<10}  {f.name}")
                if folder is not None and f.written:
                    place = folder / str(disk.index + 1) / f.safe_name
                    place.parent.mkdir(parents=True, exist_ok=True)
                    place.write_bytes(f.read_bytes())
        account = image.account()
        print(f"{len(account['disks'])} disks, status {image.status}")
        return image.status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
