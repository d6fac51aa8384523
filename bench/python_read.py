"""Times the d88image Python module reading every file of an image: open,
then each disk's files() and each file's read_bytes(), in one process, the
module loaded first. Prints a JSON object: "runs", the milliseconds of
each run after the first; "first", the first run's; "import", the
module's load; "bytes", what one run read.

    python_read.py IMAGE RUNS     (with d88image on PYTHONPATH)
"""

import json
import sys
import time

started = time.perf_counter()
import d88image  # noqa: E402 - timed

loaded = time.perf_counter()


def read_all(path):
    total = 0
    with d88image.open(path) as image:
        for disk in image:
            for f in disk.files():
                total += len(f.read_bytes())
    return total


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    times, total = [], 0
    for _ in range(runs + 1):
        t = time.perf_counter()
        total = read_all(path)
        times.append((time.perf_counter() - t) * 1000)
    print(json.dumps({"runs": times[1:], "first": times[0], "import": (loaded - started) * 1000,
                      "bytes": total}))


main()
