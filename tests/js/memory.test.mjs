// The d88image package when its module's memory is full: images are
// opened until the module refuses one, which must be refused as out of
// memory (not as "not a D88 image"), with how many are open, and leave
// every open image reading as it did; closing them all must give their
// room back to the next opens, as many as before, the memory not growing.
//
// node --test tests/js/   with D88_BUILD (the native build, default build)
// and D88_PACKAGE (the assembled package, default build-web/npm/d88image).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const build = resolve(process.env.D88_BUILD || join(root, "build"));
const packageDir = resolve(process.env.D88_PACKAGE || join(root, "build-web/npm/d88image"));
const { openImage, nameRules } = await import(pathToFileURL(join(packageDir, "index.js")).href);

// More images than the module's 2 GiB can hold readers for: the loop ends
// at the refusal long before.
const kNoRefusalBy = 2000;
const kSomeSector = { track: 0, c: 0, h: 0, r: 1, n: 2 };
const kMaxRunLength = 1 << 24;

let work;
let sample;
before(() => {
  work = mkdtempSync(join(tmpdir(), "d88image-memory-"));
  const path = join(work, "sample.d88");
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), path]);
  sample = readFileSync(path);
});
after(() => rmSync(work, { recursive: true, force: true }));

// Opens copies of the sample until the module refuses one; returns the
// open images and the refusal.
async function openUntilRefused() {
  const open = [];
  for (let i = 0; i < kNoRefusalBy; ++i) {
    try {
      open.push(await openImage(sample));
    } catch (error) {
      return { open, error };
    }
  }
  assert.fail(`${kNoRefusalBy} images opened and none refused`);
}

// What an image gives that depends on its reader's and the module's
// state: the disks, a sector, every file's bytes, the account.
function readings(image) {
  return {
    disks: image.disks.map((d) => d.name),
    sector: image.disks[0].readSector(kSomeSector),
    files: image.disks.map((d) => d.files().map((f) => [f.name, f.bytes()])),
    account: image.account(),
  };
}

test("a full module refuses the next open as out of memory, keeps the open images, and gives the room back on close", async () => {
  const probe = await openImage(sample);
  const expected = readings(probe);
  probe.close();
  const rules = await nameRules("posix");
  const shown = rules.shownName(new TextEncoder().encode("NAME.TXT"));

  const first = await openUntilRefused();
  assert.equal(first.error.code, "ERR_OUT_OF_MEMORY", first.error.message);
  assert.ok(first.open.length > 100, `only ${first.open.length} images fit`);
  assert.match(first.error.message, new RegExp(`\\b${first.open.length} images are open`));
  // A refused open changes nothing: it is refused again, and every image
  // open reads as it did, the module's own data untouched.
  await assert.rejects(openImage(sample), { code: "ERR_OUT_OF_MEMORY" });
  for (const image of [first.open[0], first.open.at(-1)]) assert.deepEqual(readings(image), expected);
  for (const image of first.open) assert.deepEqual(image.disks[0].readSector(kSomeSector), expected.sector);
  // The room kept for the largest call is there: the longest run reads.
  const longest = first.open[0].disks[0].readRun({ ...kSomeSector, length: kMaxRunLength });
  assert.equal(longest.bytes.length, kMaxRunLength);
  assert.deepEqual(longest.bytes.subarray(0, expected.sector.data.length), expected.sector.data);
  assert.equal(rules.shownName(new TextEncoder().encode("NAME.TXT")), shown);

  for (const image of first.open) image.close();
  // Room given back: as many fit again, each reads right, and the next is
  // refused as before.
  const second = await openUntilRefused();
  assert.equal(second.error.code, "ERR_OUT_OF_MEMORY");
  assert.equal(second.open.length, first.open.length);
  for (const image of [second.open[0], second.open.at(-1)]) assert.deepEqual(readings(image), expected);
  for (const image of second.open) image.close();
  const last = await openImage(sample);
  assert.deepEqual(readings(last), expected);
  last.close();
});
