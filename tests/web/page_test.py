#!/usr/bin/python3
"""The web page in a real headless browser, against the command line.

For each image the command-line program runs in an empty folder; the page,
opened from file://, is given the same image through its file input. Then
#listing must equal the program's standard output decoded from Shift_JIS,
#messages its standard error, #status its exit status; every file the
program writes (d88info --json tells which, by disk and slot) must be an
a.file link in its disk's section, under a name no other link saves under;
followed, each link makes its file and the browser saves it under that
name, and those that no later file replaces hold the bytes the program
left; the .zip, made when asked, holds the same files in a folder per disk
and the account. Screenshots of the page after a run go to the page's
folder.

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
import threading
import time
import unittest
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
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
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir, "download.prompt_for_download": False,
        # A link that makes its file first follows itself: an automatic
        # download, allowed without asking.
        "profile.default_content_setting_values.automatic_downloads": 1})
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
        # The run is over once its links exist (they are made after the
        # status is shown), or when the program could not run.
        self.wait_done()
        seconds = time.monotonic() - started
        text = lambda id_: d.execute_script(
            "return document.getElementById(arguments[0]).textContent;", id_)
        links = d.execute_script(
            "return Array.from(document.querySelectorAll('a.file'), (a) => [a.download, null, "
            "a.dataset.disk === undefined ? null : Number(a.dataset.disk), "
            "a.closest('.entry') ? Number(a.closest('.entry').dataset.slot) : null]);")
        entries = d.execute_script(
            "return Array.from(document.querySelectorAll('section.disk .entry'), (e) => "
            "[Number(e.closest('section.disk').dataset.disk), Number(e.dataset.slot), "
            "e.dataset.health]);")
        zip_href = d.execute_script(
            "const z = document.getElementById('zip'); return !z || z.hidden ? null : '#zip';")
        verdict = d.execute_script(
            "const v = document.getElementById('verdict'); return v ? [v.dataset.kind, v.textContent] : null;")
        return {"listing": text("listing"), "messages": text("messages"), "status": text("status"),
                "progress": text("progress"), "summary": text("summary"), "links": links,
                "entries": entries, "zip": zip_href, "seconds": seconds, "verdict": verdict}

    def wait_done(self):
        WebDriverWait(self.driver, RUN_SECONDS, poll_frequency=0.05).until(
            lambda d: d.execute_script("return document.getElementById('results')"
                                       ".hasAttribute('data-done')")
            or "could not run" in d.find_element(By.ID, "progress").text)

    def follow(self, selector, by_hand=False):
        """Follows every link that selector finds (by_hand: with the mouse,
        one after another, as a person does; else by script); returns their
        blob URLs once each has made its file."""
        d = self.driver
        if by_hand:
            links = d.find_elements(By.CSS_SELECTOR, selector)
            for a in links:
                a.click()
                WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(
                    lambda d: a.get_attribute("data-made") is not None)
            count = len(links)
        else:
            count = d.execute_script(
                "const links = Array.from(document.querySelectorAll(arguments[0]));"
                "links.forEach((a) => a.click()); return links.length;", selector)
        WebDriverWait(d, RUN_SECONDS, poll_frequency=0.05).until(lambda d: d.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]))"
            ".every((a) => a.dataset.made !== undefined);", selector))
        urls = d.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]), (a) => a.href);", selector)
        self.assertEqual(len(urls), count)
        return urls

    def downloads_to(self, folder):
        """Makes the browser save downloads into folder (emptied first)."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": folder})

    def saved(self, folder, count):
        """The names and bytes of the count files the browser saved into
        folder, once it has saved them all."""
        def ready(_):
            names = os.listdir(folder)
            return len(names) >= count and not any(n.endswith(".crdownload") for n in names)
        WebDriverWait(self.driver, RUN_SECONDS, poll_frequency=0.1).until(ready)
        out = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
        return out

    def fetch(self, url):
        """(sha256 hex, bytes or None when large) of a blob URL in the page."""
        digest, b64 = self.driver.execute_async_script(FETCH_SCRIPT, url)
        self.assertFalse(digest.startswith("error"), digest)
        return digest, (base64.b64decode(b64) if b64 is not None else None)

    def account(self, image):
        """d88info's account of the image, which the page shows too: of any
        file, as the page accounts any (--force)."""
        proc = subprocess.run([os.path.join(self.build, "d88info"), "--json", "--force", image],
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
        # Each link, followed, makes its file; the browser saves it under the
        # link's name, unchanged.
        urls = self.follow("a.file")
        by_key = {}
        for (name, _, disk, slot), url in zip(shown["links"], urls):
            by_key[(disk, slot)] = self.fetch(url)[0]
        digests = []
        last = {}
        for key, f in written.items():
            digests.append(by_key[key])
            if f["replacedBy"] is None:
                last[bytes.fromhex(f["nameBytes"])] = by_key[key]
        self.assertEqual(last, {name: hashlib.sha256(data).hexdigest()
                                for name, data in files.items()},
                         what + ": the files no later one replaces are the program's")
        if not written:
            self.assertIsNone(shown["zip"], what + ": no files, no .zip")
        elif check_zip:
            self.assertIsNotNone(shown["zip"], what)
            entries, documents = self.zip_entries(self.follow("#zip")[0])
            self.assertEqual(sorted(entries.values()), sorted(digests), what + ": the .zip's entries")
            expected = dict(account, image=dict(account["image"], path=os.path.basename(image)))
            self.assertEqual(documents["json"], expected, what + ": the account in the .zip")
        return shown

    def zip_entries(self, url):
        """({path: sha256} of the files in a disk's folder, {"json": the
        account document, "text": the account as text}) of a .zip."""
        _, data = self.fetch(url)
        archive = zipfile.ZipFile(io.BytesIO(data))
        entries, documents = {}, {}
        for info in archive.infolist():
            if not info.filename.isascii():
                self.assertTrue(info.flag_bits & 0x800, info.filename + ": not flagged UTF-8")
            if info.filename.endswith(".account.json") and "/" not in info.filename:
                documents["json"] = json.loads(archive.read(info))
            elif info.filename.endswith(".account.txt") and "/" not in info.filename:
                documents["text"] = archive.read(info).decode("utf-8")
            else:
                self.assertIn("/", info.filename, info.filename + ": not in a disk's folder")
                entries[info.filename] = hashlib.sha256(archive.read(info)).hexdigest()
        return entries, documents

    def test_sample(self):
        self.check_against_cli(self.image("sample.d88"))
        self.driver.save_screenshot(os.path.join(os.path.dirname(self.page), "page.png"))
        self.driver.set_window_size(390, 1600)
        self.driver.save_screenshot(os.path.join(os.path.dirname(self.page), "page-phone.png"))
        self.driver.set_window_size(1200, 1400)

    def test_names_on_the_page_in_downloads_and_in_the_zip(self):
        shown = self.check_against_cli(self.image("names.d88"))
        d = self.driver
        # Each link, clicked, makes its file, and the browser saves it under
        # the link's name, unchanged.
        saved_to = os.path.join(self.downloads, "names")
        self.downloads_to(saved_to)
        d.get("file://" + self.page)
        d.find_element(By.ID, "image").send_keys(self.image("names.d88"))
        self.wait_done()
        self.follow("a.file", by_hand=True)
        on_disk = self.saved(saved_to, len(shown["links"]))
        self.assertEqual(sorted(on_disk), sorted(name for name, _, _, _ in shown["links"]))
        _, _, _, files = run_cli(self.tool, self.image("names.d88"))
        self.assertEqual(on_disk["%FDX"], files[b"\xfdX"])
        # On the page: the decoded names; the two that look alike say what
        # they are saved as.
        rows = d.execute_script(
            "return Array.from(document.querySelectorAll('section.disk .entry'), (e) => "
            "[e.querySelector('td.name > a, td.name > span').textContent, "
            "(e.querySelector('.saved') || {textContent: ''}).textContent.trim()]);")
        self.assertIn(["\ufffdX", "saved as %FDX"], rows)
        self.assertIn(["\ufffdX", "saved as %FEX"], rows)
        self.assertIn(["A?B.TXT", "saved as A%01B.TXT"], rows)
        self.assertIn(["\u30c6\u30b9\u30c8.DAT", ""], rows)  # テスト.DAT
        # Downloads: the form d88 x gives on Windows, distinct in the image.
        names = sorted(link[0] for link in shown["links"])
        self.assertEqual(names, sorted(["%FDX", "%FEX", "A%01B.TXT", "README.TXT", "HOLE.BIN",
                                        "\u30c6\u30b9\u30c8.DAT", "NOTE.TXT", "README (2).TXT"]))
        # The .zip: a folder per disk, the same names in each.
        entries, documents = self.zip_entries(self.follow("#zip")[0])
        self.assertEqual(sorted(entries), sorted([
            "01 NAMES 1/%FDX", "01 NAMES 1/%FEX", "01 NAMES 1/A%01B.TXT", "01 NAMES 1/README.TXT",
            "01 NAMES 1/HOLE.BIN", "01 NAMES 1/\u30c6\u30b9\u30c8.DAT", "01 NAMES 1/NOTE.TXT",
            "02 NAMES \u2460/README.TXT"]))
        self.assertIn("GONE", documents["text"])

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
        # Its section says so; nothing ran.
        self.assertEqual(d.find_element(By.ID, "verdict").get_attribute("data-kind"), "refused")
        self.assertIn("Too large for this page.", d.find_element(By.ID, "verdict").text)
        self.assertEqual(d.execute_script("return document.getElementById('status').textContent"), "")
        self.assertTrue(d.execute_script(
            "return document.getElementById('results').hasAttribute('data-done')"))
        os.remove(path)

    def test_lines_show_as_printed_and_stop_ends_the_run(self):
        d = self.driver
        d.get("file://" + self.page)
        d.find_element(By.ID, "image").send_keys(self.image("slow.d88"))
        stop = d.find_element(By.ID, "stop")
        # The listing shows lines while the run goes on, before any status.
        WebDriverWait(d, 60, poll_frequency=0.01).until(lambda d: "W0 " in d.execute_script(
            "return document.getElementById('listing').textContent"))
        self.assertEqual(d.execute_script("return document.getElementById('status').textContent"), "")
        stop.click()
        progress = d.find_element(By.ID, "progress").text
        self.assertIn("Stopped", progress)
        self.assertIn("below", progress)
        time.sleep(2)  # a worker that went on would have ended by now
        self.assertEqual(d.execute_script("return document.getElementById('status').textContent"), "")
        self.assertFalse(stop.is_enabled())
        # The files written so far stay, and focus does not fall to the body.
        self.assertIn("written so far", progress)
        WebDriverWait(d, 60).until(lambda d: d.execute_script(
            "return document.getElementById('files').hasAttribute('data-ready')"))
        kept = len(d.find_elements(By.CSS_SELECTOR, "a.file"))
        self.assertIn("{:,} file".format(kept), progress)
        # With the account so far: the disks' sections, the files not yet
        # written among their entries, and counts of what was written.
        self.assertGreater(len(d.find_elements(By.CSS_SELECTOR, "section.disk")), 0)
        not_reached = len(d.find_elements(By.CSS_SELECTOR, ".entry[data-not-reached]"))
        self.assertGreater(not_reached, 0)
        verdict = d.find_element(By.ID, "verdict")
        self.assertEqual(verdict.get_attribute("data-kind"), "stopped")
        self.assertIn("after {:,} file".format(kept), verdict.text)
        self.assertIn("{:,} written before the stop, {:,} not reached".format(kept, not_reached),
                      d.find_element(By.ID, "summary").text)
        self.assertEqual(d.execute_script("return document.activeElement.id"), "result-heading")
        # A file written before the stop is made from the image when asked.
        if kept > 0:
            _, data = self.fetch(self.follow(
                "section.disk[data-disk='0'] .entry[data-slot='0'] a.file")[0])
            self.assertEqual(len(data), 1440 * 512)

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

    def test_the_verdict_comes_first_and_says_what_happened(self):
        cases = [
            ("sample.d88", None, "whole", "Everything recovered whole. 9 files from 3 disks"),
            ("names.d88", None, "damaged", "7 of 9 files recovered whole; 1 file with gaps "
             "(1 sector of zeros), 1 file unreadable, not written (first sector missing or short)."),
            ("verdict-suspect.d88", ("sample.d88", lambda b: with_record_byte(b, 1, 7, 8, 0xB0)),
             "damaged", "1 file that may hold wrong bytes (1 sector with an error status)"),
            ("verdict-cut.d88", ("sample.d88", lambda b: b[:772000]), "cut",
             "Cut short. The file ends inside disk 2, 10,992 bytes into it."),
            ("verdict-png.d88", ("names.d88", lambda b: b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 40),
             "notd88", "Not a D88 image."),
        ]
        for name, derive, kind, words in cases:
            with self.subTest(name):
                image = self.derived(name, *derive) if derive else self.image(name)
                shown = self.run_page(image)
                self.assertEqual(shown["verdict"][0], kind, shown["verdict"][1])
                self.assertIn(words, shown["verdict"][1])
                # First in the image's section, in the first screen.
                d = self.driver
                top = d.execute_script("return document.getElementById('verdict')"
                                       ".getBoundingClientRect().bottom")
                self.assertLess(top, d.execute_script("return innerHeight"))
                self.assertIn("Exit status: " + shown["status"], d.find_element(
                    By.CSS_SELECTOR, "section.image .exit").text)
                if shown["status"] == "0":
                    self.assertIn("the program finished", d.find_element(
                        By.CSS_SELECTOR, "section.image .exit").text)
                # The raw output is there, but closed.
                self.assertFalse(d.execute_script(
                    "return document.querySelector('details.raw').open"))

    def test_chosen_files_as_one_zip(self):
        d = self.driver
        self.run_page(self.image("names.d88"))
        # Only the damaged ones that were written: HOLE.BIN.
        d.find_element(By.XPATH, "//button[text()='only damaged']").click()
        self.assertEqual(self.zip_entries(self.follow("a.zip-chosen")[0])[0].keys(),
                         {"01 NAMES 1/HOLE.BIN"})
        # Two chosen by hand; a change of choice makes a new .zip.
        d.find_element(By.XPATH, "//button[text()='none']").click()
        for label in ("Choose NOTE.TXT", "Choose README.TXT"):
            d.find_elements(By.CSS_SELECTOR, "input.choose[aria-label='%s']" % label)[-1].click()
        self.assertEqual(sorted(self.zip_entries(self.follow("a.zip-chosen")[0])[0]),
                         ["01 NAMES 1/NOTE.TXT", "02 NAMES \u2460/README.TXT"])
        # A click on a file's sector in the map chooses its row.
        d.find_element(By.XPATH, "//button[text()='none']").click()
        rect = d.execute_script(
            "const r = document.querySelector('section.disk[data-disk=\"0\"] svg.map')"
            ".getBoundingClientRect(); return [r.left, r.top];")
        # HOLE.BIN starts at logical sector 40: track 4 (cylinder 2, side 0), sector 5.
        x, y = 46 + 2 * 10 + 4, 16 + 4 * 10 + 4
        d.execute_script("const svg = document.querySelector('section.disk[data-disk=\"0\"] svg.map');"
                         "const r = svg.getBoundingClientRect();"
                         "svg.dispatchEvent(new MouseEvent('click', {clientX: r.left + arguments[0],"
                         " clientY: r.top + arguments[1], bubbles: true}));", x, y)
        chosen = d.execute_script("return Array.from(document.querySelectorAll('input.choose:checked'),"
                                  " (b) => b.getAttribute('aria-label'));")
        self.assertEqual(chosen, ["Choose HOLE.BIN"])

    def zip_names(self, selector):
        """The entry names of the .zip that the link selector finds makes."""
        _, data = self.fetch(self.follow(selector)[0])
        return zipfile.ZipFile(io.BytesIO(data)).namelist()

    def assert_no_path_in(self, names, accounts):
        """Each entry of a .zip is a disk's folder and a name in it, or one
        of the account files `accounts` at the top; none holds a "\\" or a
        control character, nor a part that is empty, "." or "..", which
        would take it out of the folder it is unpacked into."""
        top = []
        for name in names:
            self.assertNotIn("\\", name)
            self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7F for c in name), repr(name))
            parts = name.split("/")
            self.assertLessEqual(len(parts), 2, name)
            for part in parts:
                self.assertNotIn(part, ("", ".", ".."), name)
            if len(parts) == 1:
                top.append(name)
            else:
                self.assertRegex(parts[0], r"^\d\d( |$)", name + ": not in a disk's folder")
        self.assertEqual(sorted(top), sorted(accounts))

    def test_an_image_named_as_a_path_gives_no_path_in_its_zips(self):
        d = self.driver
        with open(self.image("names.d88"), "rb") as f:
            data = f.read()
        folder = tempfile.mkdtemp(prefix="d88web-path-named-")
        # A plain file name on Linux, two folders up on Windows; and one that
        # no file on disk can have, given by a script as a File.
        cases = [("..\\..\\x.d88", "..%5C..%5Cx", True), ("a/b.d88", "a%2Fb", False)]
        try:
            for name, base, on_disk in cases:
                with self.subTest(name):
                    d.get("file://" + self.page)
                    if on_disk:
                        path = os.path.join(folder, name)
                        with open(path, "wb") as f:
                            f.write(data)
                        d.find_element(By.ID, "image").send_keys(path)
                    else:
                        d.execute_script("""
                            const dt = new DataTransfer();
                            dt.items.add(new File([new Uint8Array(arguments[0])], arguments[1]));
                            const input = document.getElementById("image");
                            input.files = dt.files;
                            input.dispatchEvent(new Event("change", {bubbles: true}));
                        """, list(data), name)
                    self.wait_done()
                    self.assertEqual(d.execute_script(
                        "return document.querySelector('.image-heading').textContent"), name)
                    downloads = d.execute_script(
                        "return ['#zip', 'a.account-json', 'a.account-text', 'a.zip-chosen']"
                        ".map((s) => document.querySelector(s).download);")
                    self.assertEqual(downloads, [base + ".zip", base + ".account.json",
                                                 base + ".account.txt", base + " (chosen).zip"])
                    # The browser saves the .zip under that name, in the
                    # downloads' folder (Chromium drops a name's leading dots,
                    # which would hide the file on Linux), and each of its
                    # entries stays where it belongs.
                    saved_to = os.path.join(self.downloads, "path-named")
                    self.downloads_to(saved_to)
                    self.assert_no_path_in(self.zip_names("#zip"),
                                           [base + ".account.json", base + ".account.txt"])
                    self.assertEqual(list(self.saved(saved_to, 1)), [base.lstrip(".") + ".zip"])
                    d.find_element(By.XPATH, "//button[text()='all']").click()
                    self.assert_no_path_in(self.zip_names("a.zip-chosen"), [])
                    if on_disk:
                        d.save_screenshot(os.path.join(os.path.dirname(self.page),
                                                       "page-path-named.png"))
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_several_images_in_one_drop(self):
        d = self.driver
        d.get("file://" + self.page)
        paths = [self.image("sample.d88"), self.image("names.d88"),
                 self.derived("several-cut.d88", "sample.d88", lambda b: b[:772000])]
        data = []
        for path in paths:
            with open(path, "rb") as f:
                data.append([os.path.basename(path), list(f.read())])
        d.execute_script("""
            const dt = new DataTransfer();
            for (const [name, bytes] of arguments[0]) dt.items.add(new File([new Uint8Array(bytes)], name));
            document.querySelector("footer").dispatchEvent(
                new DragEvent("drop", {dataTransfer: dt, bubbles: true, cancelable: true}));
        """, data)
        self.wait_done()
        sections = d.execute_script(
            "return Array.from(document.querySelectorAll('section.image'), (s) => ["
            "s.querySelector('.image-heading').textContent, s.querySelector('.verdict').dataset.kind,"
            "s.querySelector('.listing').textContent, s.querySelector('.status').textContent,"
            "s.querySelector('.files').hasAttribute('data-ready')]);")
        self.assertEqual([s[:2] for s in sections], [["sample.d88", "whole"], ["names.d88", "damaged"],
                                                     ["several-cut.d88", "cut"]])
        for (name, _, listing, status, ready), path in zip(sections, paths):
            out, _, code, _ = run_cli(self.tool, path)
            self.assertEqual(listing, self.decode(out), name)
            self.assertEqual(status, str(code), name)
            self.assertTrue(ready, name)
        self.assertIn("3 images", d.find_element(By.ID, "progress").text)

    def test_names_windows_takes_for_one_are_numbered_as_d88_x_numbers_them(self):
        # A disk for each collision of the shared table (tests/saved-names.json):
        # the .zip's folder of each disk holds the table's Windows names, and
        # the single downloads are those names too, distinct in the image.
        with open(os.path.join(os.path.dirname(__file__), "..", "saved-names.json"),
                  encoding="utf-8") as f:
            cases = json.load(f)["collisions"]
        self.run_page(self.image("collide.d88"))
        entries, _ = self.zip_entries(self.follow("#zip")[0])
        want = ["%02d C/%s" % (k + 1, name) for k, c in enumerate(cases) for name in c["windows"]]
        self.assertEqual(sorted(entries), sorted(want))
        links = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('a.file'), (a) => a.download);")
        self.assertEqual(len(links), len(want))
        self.assertEqual(len(set(name.upper() for name in links)), len(links))
        self.assertIn("\u0401 (2).TXT", links)  # Ё
        self.assertIn(".TXT (2)", links)

    def test_preview_opens_in_place(self):
        d = self.driver
        self.run_page(self.image("names.d88"))
        cases = [
            # A Shift_JIS text padded with zeros is text, the padding set aside.
            ("NOTE.TXT", "\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002", "padding"),
            # A file with a missing sector is hex, the zeros marked.
            ("HOLE.BIN", "000000  ", "zeros where sectors are missing: bytes 512\u20131,023"),
        ]
        for name, shows, note in cases:
            with self.subTest(name):
                button = d.find_element(By.CSS_SELECTOR, "button.preview[aria-label='Preview %s']" % name)
                button.click()
                WebDriverWait(d, 30).until(lambda d: d.execute_script(
                    "return document.activeElement.classList.contains('preview-box')"))
                box = d.execute_script("return document.activeElement")
                # Right under the file's row.
                self.assertTrue(d.execute_script(
                    "return arguments[0].closest('tr').previousElementSibling === "
                    "arguments[1].closest('tr')", box, button))
                self.assertIn(shows, box.text)
                self.assertIn(note, box.text)
                self.assertEqual(button.get_attribute("aria-expanded"), "true")
                WebDriverWait(d, 5).until(lambda d: "Preview of %s opened" % name in
                                          d.find_element(By.ID, "announce").text)
                if name == "HOLE.BIN":
                    self.assertGreater(len(box.find_elements(By.CSS_SELECTOR, "mark.zero")), 0)
                box.send_keys(Keys.ESCAPE)
                self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "tr.preview-row")), 0)
                self.assertEqual(d.execute_script("return document.activeElement"), button)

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

    def open_preview_and_tooltip(self):
        """Opens the first file's preview and a map's tooltip, by keyboard."""
        d = self.driver
        buttons = d.find_elements(By.CSS_SELECTOR, "section.disk details[open] button.preview")
        if buttons:
            buttons[0].click()
            WebDriverWait(d, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, ".preview-box"))
        maps = d.find_elements(By.CSS_SELECTOR, "section.disk details[open] .map-scroll")
        if maps:
            d.execute_script("arguments[0].focus()", maps[0])
            maps[0].send_keys(Keys.ARROW_RIGHT)
            self.assertTrue(d.execute_script(
                "return !document.activeElement.parentElement.querySelector('.tip').hidden"))

    def test_every_kind_of_map_cell_stands_out_in_both_schemes(self):
        """Each kind of cell, drawn by its fill or its mark, at a contrast of
        3:1 or more against the page; the cells are apart, so the page is
        what each meets. The highlight is a ring, a shape no kind has."""
        d = self.driver
        self.run_page(self.image("names.d88"))
        try:
            for scheme in ("light", "dark"):
                d.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                seen = d.execute_script("""
                    const rgb = (c) => c.match(/[\\d.]+/g).slice(0, 3).map(Number);
                    const lum = (c) => {
                      const [r, g, b] = rgb(c).map((v) => {
                        v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
                      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
                    };
                    const ratio = (a, b) => {
                      const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
                      return (x + 0.05) / (y + 0.05);
                    };
                    const page = getComputedStyle(document.body).backgroundColor;
                    const out = {};
                    // Every colour of the files' palette, whether this
                    // image's files use it or not.
                    const map = document.querySelector("section.disk svg.map");
                    for (let k = 0; k < 10; ++k) {
                      const probe = document.createElementNS("http://www.w3.org/2000/svg", "path");
                      probe.setAttribute("class", "cell f" + k);
                      map.append(probe);
                      out["palette f" + k] = ratio(getComputedStyle(probe).fill, page);
                      probe.remove();
                    }
                    for (const e of document.querySelectorAll(
                        "section.disk svg.map path, ul.legend path")) {
                      const style = getComputedStyle(e);
                      const cls = e.getAttribute("class");
                      const stroked = style.stroke !== "none";
                      const paint = stroked ? style.stroke : style.fill;
                      if (paint === "none") continue;
                      // A mark in the page's colour cuts through its cell:
                      // it must stand out from the cell.
                      const cell = cls.startsWith("mark") && paint === page &&
                        e.parentNode.querySelector("path.cell." + cls.split(" ")[1]);
                      out[cls] = cell ? ratio(paint, getComputedStyle(cell).fill) : ratio(paint, page);
                    }
                    return out;
                """)
                kinds = {k.split()[-1] for k in seen}
                for kind in ("directory", "free", "missing", "gap", "error", "double", "lit",
                             "f0", "f9"):
                    self.assertIn(kind, kinds, scheme)
                for cls, ratio in seen.items():
                    if cls == "mark stripe":
                        continue  # a cut through cells of every colour, checked as the palette
                    self.assertGreaterEqual(ratio, 3, "%s: %s" % (scheme, cls))
        finally:
            d.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_accessibility_after_runs_in_both_schemes_and_widths(self):
        d = self.driver
        cut = self.derived("cut-for-axe.d88", "sample.d88", lambda b: b[:772000])
        try:
            for image in (self.image("sample.d88"), cut, self.image("disks64.d88")):
                self.run_page(image)
                self.open_preview_and_tooltip()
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

    def renderers(self):
        """The pids of the browser's renderer processes: the tab and its
        workers live in one of them."""
        root = self.driver.service.process.pid
        children = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(pid))
            except OSError:
                pass
        out, todo = [], [root]
        while todo:
            pid = todo.pop()
            todo.extend(children.get(pid, []))
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if b"--type=renderer" in f.read():
                        out.append(pid)
            except OSError:
                pass
        return out

    def peak_while(self, action):
        """(the largest resident size of one renderer process, of all of them
        together), in bytes, sampled every 20 ms while action() runs."""
        peak = {"one": 0, "all": 0}
        stop = threading.Event()

        def rss(pid):
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            return int(line.split()[1]) * 1024
            except OSError:
                pass
            return 0

        def sample():
            pids = self.renderers()
            while not stop.is_set():
                sizes = [rss(p) for p in pids]
                peak["one"] = max(peak["one"], max(sizes, default=0))
                peak["all"] = max(peak["all"], sum(sizes))
                if stop.wait(0.02):
                    break
                pids = self.renderers() if not pids else pids
        watcher = threading.Thread(target=sample)
        watcher.start()
        try:
            action()
        finally:
            stop.set()
            watcher.join()
        return peak["one"], peak["all"]

    def test_memory_stays_bounded(self):
        """The tab's process stays below twice the image plus 300 MB, on the
        image whose 32 disks name the whole disk in every slot (3.8 GB of
        files written) and on the 64-disk image."""
        shared = self.driver
        for name in ("slow.d88", "disks64.d88"):
            # A browser of its own, so that earlier tests' pages do not count.
            self.driver = start_browser(self.downloads)
            try:
                self.measure_memory(name)
            finally:
                self.driver.quit()
                self.driver = shared

    def measure_memory(self, name):
            with self.subTest(name):
                image = self.image(name)
                size = os.path.getsize(image)
                self.driver.get("file://" + self.page)

                def run():
                    self.driver.find_element(By.ID, "image").send_keys(image)
                    self.wait_done()
                one, every = self.peak_while(run)
                goal = 2 * size + 300 * 1000 * 1000
                print("\n%s (%.1f MB): the tab's renderer at its peak %.0f MB (all renderers %.0f "
                      "MB), goal below %.0f MB" % (name, size / 1e6, one / 1e6, every / 1e6, goal / 1e6),
                      file=sys.stderr)
                self.assertGreater(one, 0)
                self.assertLess(one, goal)
                # The page is still responsive, and a file is made on request.
                _, data = self.fetch(self.follow(
                    "section.disk[data-disk='0'] .entry[data-slot='0'] a.file")[0])
                self.assertGreater(len(data), 0)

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
        # The status and the verdict come with the summary, at once.
        self.assertLess(after_receipt / worker, 1.5)
        self.check_against_cli(image, check_zip=False)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--page", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
