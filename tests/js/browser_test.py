#!/usr/bin/python3
"""The packed d88image tarball used from a page in headless Chromium.

The tarball is installed with npm, offline, into an empty folder; a page
there imports the package (by its name, through an import map, and from a
module worker by path, and in the package's own worker) and reads the sample
through it. The folder is
served from 127.0.0.1, and the page's Content-Security-Policy allows
nothing but its own origin: a request anywhere else would be refused and
reported. What the page reads must be d88info's account and d88extract's
files.

Usage: browser_test.py --build BUILD_DIR --tarball d88image-VERSION.tgz
Needs chromium, chromedriver and python3-selenium (Debian's packages).
"""
import argparse
import base64
import functools
import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from page_test import run_cli, start_browser  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ARGS = None
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

IMPORT_MAP = '{"imports": {"d88image": "./node_modules/d88image/index.js"}}'
# The import map is an inline script: the policy allows it by its digest.
PAGE = """<!doctype html>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy"
      content="default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-%s'">
<title>d88image in a page</title>
<script type="importmap">%s</script>
<script type="module" src="./page.mjs"></script>
""" % (base64.b64encode(hashlib.sha256(IMPORT_MAP.encode()).digest()).decode(), IMPORT_MAP)

PAGE_SCRIPT = """
import { openImage, openImageInWorker } from "d88image";
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.blockedURI));
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
try {
  const bytes = new Uint8Array(await (await fetch("./sample.d88")).arrayBuffer());
  const image = await openImage(bytes, { name: "sample.d88" });
  const files = {};
  for (const disk of image.disks) {
    for (const f of disk.files()) if (f.written) files[hex(f.nameBytes)] = hex(f.bytes());
  }
  const account = image.account();
  image.close();
  let notD88 = null;
  await openImage(new TextEncoder().encode("no disk here")).catch((e) => (notD88 = e.code));
  const worker = new Worker("./worker.mjs", { type: "module" });
  const fromWorker = await new Promise((resolve) => {
    worker.onmessage = (e) => resolve(e.data);
    worker.onerror = (e) => resolve({ error: String(e.message) });
    worker.postMessage(bytes);
  });
  // The package's own worker, started from beside the package's script,
  // given the image as a Blob, as a page's file input gives it.
  const remote = await openImageInWorker(new Blob([bytes]), { name: "sample.d88" });
  const fromPackageWorker = { account: await remote.account(), files: {} };
  for (const disk of remote.disks) {
    for (const f of await disk.files()) if (f.written) fromPackageWorker.files[hex(f.nameBytes)] = hex(await f.bytes());
  }
  // This runtime moves buffers (ArrayBuffer.prototype.transfer): an image
  // opened on bytes handed over, as a Blob's and every worker's are, must
  // know their size and its tracks as one opened on a copy does.
  const shape = async (opened) => {
    const disk = opened.disks[0];
    const id = { track: 0, ...(await disk.trackIds(0))[0] };
    const data = (await disk.readSector(id)).data;
    return { size: opened.size, ids: await disk.trackIds(0), heads: await disk.trackHeads(1),
      sector: hex(data), buffer: data.buffer.byteLength };
  };
  const copyOpened = await openImage(bytes.slice());
  const fromBlob = await openImage(new Blob([bytes]));
  const shapes = { moves: typeof ArrayBuffer.prototype.transfer, copy: await shape(copyOpened),
    blob: await shape(fromBlob), worker: await shape(remote) };
  copyOpened.close();
  fromBlob.close();
  await remote.close();
  window.result = { account, files, notD88, fromWorker, fromPackageWorker, shapes, violations,
    requests: performance.getEntriesByType("resource").map((r) => r.name) };
} catch (e) {
  window.result = { error: String(e && e.stack ? e.stack : e) };
}
"""

WORKER_SCRIPT = """
import { openImage } from "./node_modules/d88image/index.js";
self.onmessage = async (e) => {
  const image = await openImage(e.data, { name: "sample.d88" });
  self.postMessage({ account: image.account() });
  image.close();
};
"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".mjs": "text/javascript",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class InstalledPackageTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="d88image-page-")
        with open(os.path.join(self.folder, "package.json"), "w") as f:
            json.dump({"name": "page", "private": True}, f)
        subprocess.run(["npm", "install", "--offline", "--no-audit", "--no-fund", "--loglevel=error",
                        "--cache", os.path.join(self.folder, ".npm-cache"), os.path.abspath(ARGS.tarball)],
                       cwd=self.folder, check=True, capture_output=True)
        self.sample = os.path.join(self.folder, "sample.d88")
        subprocess.run([os.path.join(ARGS.build, "make-sample"), os.path.join(ROOT, "sample", "sample.txt"),
                        self.sample], check=True, capture_output=True)
        for name, text in (("index.html", PAGE), ("page.mjs", PAGE_SCRIPT), ("worker.mjs", WORKER_SCRIPT)):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(text)
        handler = functools.partial(Quiet, directory=self.folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.driver = start_browser(self.folder)

    def tearDown(self):
        self.driver.quit()
        self.server.shutdown()
        self.server.server_close()
        subprocess.run(["rm", "-rf", self.folder])

    def test_the_page_reads_the_sample_as_the_command_line(self):
        origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.driver.get(origin + "/index.html")
        result = WebDriverWait(self.driver, 60).until(lambda d: d.execute_script("return window.result"))
        self.assertNotIn("error", result, result.get("error"))
        info = subprocess.run([os.path.join(ARGS.build, "d88info"), "--json", "sample.d88"], cwd=self.folder,
                              capture_output=True)
        account = json.loads(info.stdout)
        self.assertEqual(result["account"], account)
        self.assertEqual(result["fromWorker"], {"account": account})
        self.assertEqual(result["fromPackageWorker"], {"account": account, "files": result["files"]})
        self.assertEqual(result["notD88"], "ERR_NOT_D88")
        shapes = result["shapes"]
        self.assertEqual(shapes["moves"], "function")
        self.assertEqual(shapes["copy"]["size"], os.path.getsize(self.sample))
        self.assertGreater(len(shapes["copy"]["ids"]), 1)
        self.assertEqual(shapes["blob"], shapes["copy"])
        # A worker's sector comes in a buffer of its own; on the caller's
        # thread it shares one.
        self.assertEqual(shapes["worker"]["buffer"], len(shapes["worker"]["sector"]) // 2)
        self.assertEqual({**shapes["worker"], "buffer": 0}, {**shapes["copy"], "buffer": 0})
        _, _, status, files = run_cli(os.path.join(ARGS.build, "d88extract"), self.sample)
        self.assertEqual(status, 0)
        self.assertEqual(result["files"], {name.hex(): data.hex() for name, data in files.items()})
        # Nothing but the page's own origin was asked for, and nothing refused.
        self.assertEqual(result["violations"], [])
        self.assertTrue(all(url.startswith(origin + "/") for url in result["requests"]), result["requests"])
        print("\nthe page made %d requests, all to %s: %s" % (
            len(result["requests"]), origin, ", ".join(u[len(origin):] for u in result["requests"])),
            file=sys.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--tarball", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.build = os.path.abspath(ARGS.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
