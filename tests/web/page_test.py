#!/usr/bin/python3
"""The web page in a real headless browser, against the command line.

For each image the command-line program runs in an empty folder; the page,
opened from file://, is given the same image through its file input. Then
#listing must equal the program's standard output decoded from Shift_JIS,
#messages its standard error, #status its exit status; every file the
program writes (d88info --json tells which, by disk and slot) must be an
a.file link in its disk's section, under a name no other link saves under,
and those that no later file replaces must hold the bytes the program left;
the .zip holds the same files in a folder per disk. Screenshots of the page
after a run go to the page's folder.

Usage: page_test.py --build BUILD_DIR --page PAGE.html [unittest options]
Needs chromium, chromedriver and python3-selenium (Debian's packages).
"""
import argparse
import base64
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
RUN_SECONDS = 300
# axe-core, from the npm registry at build time (web/package-lock.json), is
# put into the page by the tests only; the page itself never holds it.
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "node_modules",
                   "axe-core", "axe.min.js")


def run_cli(tool, image):
    """Runs the program on image in an empty folder: (stdout, stderr, status,
    {raw name: bytes}), as a user's run leaves them."""
    with tempfile.TemporaryDirectory() as work:
        proc = subprocess.run([tool, image], cwd=work, capture_output=True)
        files = {}
        for name in os.listdir(os.fsencode(work)):
            with open(os.path.join(os.fsencode(work), name), "rb") as f:
                files[name] = f.read()
    return proc.stdout, proc.stderr, proc.returncode, files


def with_record_byte(data, track, r, at, value):
    """The image's bytes with byte `at` of the head of disk 0's record R `r`
    on track index `track` set to value (8: the status, 2: R)."""
    start = int.from_bytes(data[0x20 + 4 * track:0x24 + 4 * track], "little")
    pos = start
    while data[pos + 2] != r:
        pos += 16 + int.from_bytes(data[pos + 14:pos + 16], "little")
    data[pos + at] = value
    return data


def start_browser(download_dir):
    options = Options()
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1200,1400",
                 # performance.memory in whole bytes, not coarse buckets.
                 "--enable-precise-memory-info"):
        options.add_argument(flag)
    # Chromium will not start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="d88web-profile-"))
    options.add_experimental_option("prefs", {"download.default_directory": download_dir})
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium:
        options.binary_location = chromium
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver_path), options=options)


FETCH_SCRIPT = """
const [url, done] = arguments;
fetch(url).then((r) => r.arrayBuffer()).then(async (buffer) => {
  const bytes = new Uint8Array(buffer);
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  const hex = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
  let text = "";
  if (arguments.length > 0 && bytes.length <= 4 * 1024 * 1024) {
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
  }
  done([hex, bytes.length <= 4 * 1024 * 1024 ? btoa(text) : null]);
}).catch((e) => done(["error: " + e, null]));
"""


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.path.abspath(ARGS.build)
        cls.page = os.path.abspath(ARGS.page)
        cls.tool = os.path.join(cls.build, "d88extract")
        cls.images = tempfile.mkdtemp(prefix="d88web-images-")
        subprocess.run([os.path.join(cls.build, "make-web-cases"), cls.images], check=True)
        subprocess.run([os.path.join(cls.build, "make-sample"),
                        os.path.join(os.path.dirname(__file__), "..", "..", "sample", "sample.txt"),
                        os.path.join(cls.images, "sample.d88")], check=True)
        cls.downloads = tempfile.mkdtemp(prefix="d88web-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.images, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def image(self, name):
        return os.path.join(self.images, name)

    def derived(self, name, source, edit):
        """An image made from another by edit(bytes) -> bytes."""
        with open(self.image(source), "rb") as f:
            data = edit(bytearray(f.read()))
        path = self.image(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def decode(self, raw):
        """raw bytes decoded from Shift_JIS by the browser's own decoder."""
        return self.driver.execute_script(
            "return new TextDecoder('shift_jis').decode(new Uint8Array(arguments[0]));", list(raw))

    def run_page(self, image):
        """Gives the page the image; returns what it shows once the run ends,
        and the run's time in seconds."""
        d = self.driver
        d.get("file://" + self.page)
        started = time.monotonic()
        d.find_element(By.ID, "image").send_keys(image)
        # The run is over once its links and .zip exist (they are made after
        # the status is shown), or when the program could not run.
        WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(
            lambda d: d.execute_script("return document.getElementById('files')"
                                       ".hasAttribute('data-ready')")
            or "could not run" in d.find_element(By.ID, "progress").text)
        seconds = time.monotonic() - started
        text = lambda id_: d.execute_script(
            "return document.getElementById(arguments[0]).textContent;", id_)
        links = d.execute_script(
            "return Array.from(document.querySelectorAll('a.file'), (a) => [a.download, a.href, "
            "a.dataset.disk === undefined ? null : Number(a.dataset.disk), "
            "a.closest('li.entry') ? Number(a.closest('li.entry').dataset.slot) : null]);")
        entries = d.execute_script(
            "return Array.from(document.querySelectorAll('section.disk li.entry'), (li) => "
            "[Number(li.closest('section.disk').dataset.disk), Number(li.dataset.slot), "
            "li.dataset.health]);")
        zip_href = d.execute_script(
            "const z = document.getElementById('zip'); return z.hidden ? null : z.href;")
        return {"listing": text("listing"), "messages": text("messages"), "status": text("status"),
                "progress": text("progress"), "summary": text("summary"), "links": links,
                "entries": entries, "zip": zip_href, "seconds": seconds}

    def fetch(self, url):
        """(sha256 hex, bytes or None when large) of a blob URL in the page."""
        digest, b64 = self.driver.execute_async_script(FETCH_SCRIPT, url)
        self.assertFalse(digest.startswith("error"), digest)
        return digest, (base64.b64decode(b64) if b64 is not None else None)

    def account(self, image):
        """d88info's account of the image, which the page shows too."""
        proc = subprocess.run([os.path.join(self.build, "d88info"), "--json", image],
                              capture_output=True, check=False)
        return json.loads(proc.stdout)

    def check_against_cli(self, image, check_zip=True):
        out, err, status, files = run_cli(self.tool, image)
        shown = self.run_page(image)
        what = os.path.basename(image)
        self.assertEqual(shown["status"], str(status), what + ": " + shown["progress"])
        self.assertEqual(shown["listing"], self.decode(out), what)
        self.assertEqual(shown["messages"], self.decode(err), what)
        account = self.account(image)
        health = {"complete": "complete", "gaps": "gaps", "suspect": "suspect"}
        self.assertEqual(shown["entries"],
                         [[d["index"], f["slot"], health.get(f["outcome"], "unwritten")]
                          for d in account["disks"] for f in d["files"]], what + ": the entries")
        written = {(d["index"], f["slot"]): f for d in account["disks"] for f in d["files"]
                   if f["written"]}
        links = {(disk, slot): (name, href) for name, href, disk, slot in shown["links"]}
        self.assertEqual(sorted(links), sorted(written), what + ": a link for every file written")
        names = [name.lower() for name, _, _, _ in shown["links"]]
        self.assertEqual(len(names), len(set(names)), what + ": two links save under one name")
        digests = []
        last = {}
        for key, f in written.items():
            digest = self.fetch(links[key][1])[0]
            digests.append(digest)
            if f["replacedBy"] is None:
                last[bytes.fromhex(f["nameBytes"])] = digest
        self.assertEqual(last, {name: hashlib.sha256(data).hexdigest()
                                for name, data in files.items()},
                         what + ": the files no later one replaces are the program's")
        if not written:
            self.assertIsNone(shown["zip"], what + ": no files, no .zip")
        elif check_zip:
            self.assertIsNotNone(shown["zip"], what)
            _, data = self.fetch(shown["zip"])
            archive = zipfile.ZipFile(io.BytesIO(data))
            entries = []
            for info in archive.infolist():
                if not info.filename.isascii():
                    self.assertTrue(info.flag_bits & 0x800, info.filename + ": not flagged UTF-8")
                self.assertIn("/", info.filename, info.filename + ": not in a disk's folder")
                entries.append(hashlib.sha256(archive.read(info)).hexdigest())
            self.assertEqual(sorted(entries), sorted(digests), what + ": the .zip's entries")
        return shown

    def test_sample(self):
        self.check_against_cli(self.image("sample.d88"))
        self.driver.save_screenshot(os.path.join(os.path.dirname(self.page), "page.png"))
        self.driver.set_window_size(390, 1600)
        self.driver.save_screenshot(os.path.join(os.path.dirname(self.page), "page-phone.png"))
        self.driver.set_window_size(1200, 1400)

    def test_names_that_decode_alike_stay_two_files(self):
        shown = self.check_against_cli(self.image("names.d88"))
        names = [link[0] for link in shown["links"]]
        self.assertIn("\ufffdX", names)
        self.assertIn("\ufffdX (2)", names)
        self.assertIn("\u30c6\u30b9\u30c8.DAT", names)  # テスト.DAT, decoded for the download

    def test_hostile_image_ends_and_matches(self):
        self.check_against_cli(self.image("hostile.d88"))

    def test_damaged_images(self):
        cases = {
            "cut-in-disk-2.d88": ("sample.d88", lambda b: b[: len(b) // 2 + 1000]),
            "cut-in-header.d88": ("names.d88", lambda b: b[:500]),
            "zero-counts.d88": ("names.d88", lambda b: b[:688 + 4] + b"\0\0" + b[688 + 6:]),
            "size-leads-back.d88": ("names.d88", lambda b: b[:28] + b"\0\0\0\0" + b[32:]),
            "not-a-d88.d88": ("names.d88", lambda b: bytes(range(256)) * 40),
            # PROGRAM.BIN's second sector with a data CRC error: written, suspect.
            "suspect-sector.d88": ("sample.d88", lambda b: with_record_byte(b, 1, 7, 8, 0xB0)),
            # Track 0 sector 9 renumbered away: the later directory sectors
            # are still listed.
            "directory-gap.d88": ("sample.d88", lambda b: with_record_byte(b, 0, 9, 2, 0x55)),
        }
        for name, (source, edit) in cases.items():
            with self.subTest(name):
                self.check_against_cli(self.derived(name, source, edit))

    def test_too_large_an_image_gets_a_message(self):
        path = self.image("large.d88")
        with open(path, "wb") as f:
            f.truncate(512 * 1024 * 1024 + 1)
        d = self.driver
        d.get("file://" + self.page)
        d.find_element(By.ID, "image").send_keys(path)
        WebDriverWait(d, 30).until(lambda d: "larger than" in d.find_element(By.ID, "progress").text)
        self.assertEqual(d.find_element(By.ID, "status").text, "")
        os.remove(path)

    def test_lines_show_as_printed_and_stop_ends_the_run(self):
        d = self.driver
        d.get("file://" + self.page)
        d.find_element(By.ID, "image").send_keys(self.image("slow.d88"))
        stop = d.find_element(By.ID, "stop")
        # The listing shows lines while the run goes on, before any status.
        WebDriverWait(d, 60, poll_frequency=0.01).until(
            lambda d: "W0 " in d.find_element(By.ID, "listing").text)
        self.assertEqual(d.find_element(By.ID, "status").text, "")
        stop.click()
        progress = d.find_element(By.ID, "progress").text
        self.assertIn("Stopped", progress)
        self.assertIn("below", progress)
        time.sleep(2)  # a worker that went on would have ended by now
        self.assertEqual(d.find_element(By.ID, "status").text, "")
        self.assertFalse(stop.is_enabled())
        # The files written so far stay, and focus does not fall to the body.
        self.assertIn("written so far", progress)
        WebDriverWait(d, 60).until(lambda d: d.execute_script(
            "return document.getElementById('files').hasAttribute('data-ready')"))
        kept = len(d.find_elements(By.CSS_SELECTOR, "a.file"))
        self.assertIn("%d file" % kept, progress)
        # With the account so far: the disks' sections, the files not yet
        # written among their entries.
        self.assertGreater(len(d.find_elements(By.CSS_SELECTOR, "section.disk")), 0)
        self.assertGreater(len(d.find_elements(By.CSS_SELECTOR, "li.entry[data-not-reached]")), 0)
        self.assertEqual(d.execute_script("return document.activeElement.id"), "result-heading")

    def test_choosing_the_same_file_again_runs_again(self):
        d = self.driver
        self.run_page(self.image("sample.d88"))
        d.execute_script("document.getElementById('listing').textContent = 'stale';"
                         "document.getElementById('status').textContent = '';")
        d.find_element(By.ID, "image").send_keys(self.image("sample.d88"))
        WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(
            lambda d: d.execute_script("return document.getElementById('status').textContent") != "")
        self.assertNotIn("stale", d.find_element(By.ID, "listing").text)

    def test_a_drop_anywhere_on_the_page_counts(self):
        d = self.driver
        d.get("file://" + self.page)
        with open(self.image("sample.d88"), "rb") as f:
            data = list(f.read())
        d.execute_script("""
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array(arguments[0])], "sample.d88"));
            document.querySelector("footer").dispatchEvent(
                new DragEvent("drop", {dataTransfer: dt, bubbles: true, cancelable: true}));
        """, data)
        WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(
            lambda d: d.execute_script("return document.getElementById('status').textContent") != "")
        self.assertIn("9 files", d.find_element(By.ID, "summary").text)

    def test_the_summary_tells_the_truth(self):
        shown = self.run_page(self.derived("cut-for-summary.d88", "sample.d88",
                                           lambda b: b[: len(b) // 2 + 1000]))
        self.assertIn("The file ends inside disk 2: it is cut short.", shown["summary"])
        other = self.run_page(self.derived("other-kind.d88", "names.d88",
                                           lambda b: bytes(range(256)) * 40))
        self.assertIn("No disk holds a directory of the layout this page reads", other["summary"])

    def axe_violations(self):
        """axe-core's violations on the page as it is, at every impact level."""
        d = self.driver
        with open(AXE, encoding="utf-8") as f:
            d.execute_script(f.read())
        return d.execute_async_script("""
            const done = arguments[0];
            axe.run(document, {resultTypes: ["violations"]}).then((r) => done(r.violations.map(
                (v) => [v.id, v.impact, v.nodes.length,
                        v.nodes.slice(0, 3).map((n) => n.target.join(" "))])));
        """)

    def test_accessibility_after_runs_in_both_schemes_and_widths(self):
        d = self.driver
        cut = self.derived("cut-for-axe.d88", "sample.d88", lambda b: b[:772000])
        try:
            for image in (self.image("sample.d88"), cut, self.image("disks64.d88")):
                self.run_page(image)
                for scheme in ("light", "dark"):
                    d.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                    for width in (1200, 390):
                        d.set_window_size(width, 1400)
                        with self.subTest(image=os.path.basename(image), scheme=scheme,
                                          width=width):
                            self.assertEqual(self.axe_violations(), [])
        finally:
            d.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            d.set_window_size(1200, 1400)

    def test_time_of_a_64_disk_image(self):
        image = self.image("disks64.d88")
        started = time.monotonic()
        run_cli(self.tool, image)
        cli = time.monotonic() - started
        d = self.driver
        d.get("file://" + self.page)
        # Long tasks of the main thread, and the JavaScript heap at its peak,
        # from choosing the file to the end.
        d.execute_script("""
            window.longTasks = [];
            new PerformanceObserver((list) => {
              for (const e of list.getEntries()) window.longTasks.push(e.duration);
            }).observe({type: "longtask"});
            window.heapPeak = 0;
            setInterval(() => {
              if (performance.memory) {
                window.heapPeak = Math.max(window.heapPeak, performance.memory.usedJSHeapSize);
              }
            }, 20);
        """)
        d.find_element(By.ID, "image").send_keys(image)
        WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(
            lambda d: d.execute_script(
                "return document.getElementById('files').hasAttribute('data-ready')"))
        times = d.execute_script("return window.d88Times")
        tasks = d.execute_script("return window.longTasks")
        peak = d.execute_script("return window.heapPeak")
        w = times["worker"]
        worker = w["exited"] - w["received"]
        summary = times["summaryShown"] - times["chosen"]
        after_receipt = times["summaryShown"] - w["received"]
        print("\n64-disk image (%.1f MB): command line %.2f s; worker, image received to the "
              "program's exit %.0f ms (the account %.0f ms, then the program's run %.0f ms); "
              "summary and status shown %.0f ms after the worker received the image (%.2f times "
              "the worker's time), %.0f ms after the file was chosen; longest main-thread task "
              "%.0f ms (%d over 50 ms); JavaScript heap at its peak %.1f MB"
              % (os.path.getsize(image) / 1e6, cli, worker, w["accounted"] - w["received"],
                 w["exited"] - w["accounted"], after_receipt, after_receipt / worker, summary,
                 max(tasks, default=0), sum(1 for t in tasks if t > 50), peak / 1e6),
              file=sys.stderr)
        self.check_against_cli(image, check_zip=False)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--page", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
