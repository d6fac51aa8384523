// The d88image package's calls against callers that do what a caller can:
// call into an image from an extraction's handlers, pass arguments whose
// getters change their minds, set the facts that name a disk or a file,
// and ask for the longest run. Each must get what the call promises, and
// the handler's view of the data written must keep its bytes.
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

const kMaxRunLength = 1 << 24;
const kSector = { track: 0, c: 0, h: 0, r: 1, n: 2 };

let work;
let sample;
before(() => {
  work = mkdtempSync(join(tmpdir(), "d88image-calls-"));
  const path = join(work, "sample.d88");
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), path]);
  sample = readFileSync(path);
});
after(() => rmSync(work, { recursive: true, force: true }));

// An argument whose every property gives `first` on its first read and
// `later` on any other, counting the reads.
function fickle(first, later) {
  const reads = {};
  const object = {};
  for (const key of Object.keys(first)) {
    reads[key] = 0;
    Object.defineProperty(object, key, {
      enumerable: true,
      get: () => (reads[key]++ === 0 ? first[key] : later[key]),
    });
  }
  return { object, reads };
}

test("calls into images from an extraction's handlers are refused, and the data's view keeps its bytes", async () => {
  const image = await openImage(sample);
  const other = await openImage(sample);
  const disk = other.disks[0];
  const [file] = disk.files();
  const rules = await nameRules("windows");
  const calls = [
    ["readSector", () => disk.readSector(kSector)],
    ["readRun", () => disk.readRun({ ...kSector, length: kMaxRunLength })],
    ["trackIds", () => disk.trackIds(0)],
    ["trackHeads", () => disk.trackHeads(0)],
    ["disk account", () => disk.account()],
    ["files", () => disk.files()],
    ["bytes", () => file.bytes()],
    ["image account", () => other.account()],
    ["same image", () => image.disks[0].readSector(kSector)],
    ["a long name argument", () => rules.key("x".repeat(1 << 17))],
  ];
  const refused = new Map();
  const kept = [];
  image.extract({
    file: (name, data) => {
      const copy = data.slice();
      for (const [what, call] of calls) {
        try {
          call();
          refused.set(what, "ran");
        } catch (error) {
          refused.set(what, error.code);
        }
      }
      // A name call, as the page makes for each file written, is served.
      assert.equal(typeof rules.shownName(name), "string");
      kept.push([data.length, copy.length, Buffer.compare(data, copy)]);
    },
  });
  assert.ok(kept.length > 0);
  for (const [length, copied, order] of kept) assert.deepEqual([length, order], [copied, 0]);
  for (const [what] of calls) assert.equal(refused.get(what), "ERR_BUSY", what);
  // Once the run is over, every call is served again.
  assert.equal(disk.readSector(kSector).data.length, 512);
  assert.deepEqual(file.bytes(), disk.files()[0].bytes());
  image.close();
  other.close();
});

test("an argument is read once: what was checked is what is read", async () => {
  const image = await openImage(sample);
  const disk = image.disks[0];
  const plain = disk.readSector(kSector);
  const run = { ...kSector, length: 1024, firstSector: 1, lastSector: 9 };
  const plainRun = disk.readRun(run);
  // Each second read would be out of range, or a run too long to read.
  const cases = [
    ["readSector", kSector, { track: 200, c: 300, h: -1, r: 1000, n: 300 }, () => plain],
    ["readRun", run, { track: 200, c: 300, h: -1, r: 1000, n: 30, length: 2 ** 31, firstSector: -1, lastSector: 999 },
      () => plainRun],
  ];
  for (const [call, first, later, expected] of cases) {
    const { object, reads } = fickle(first, later);
    assert.deepEqual(disk[call](object), expected(), call);
    for (const [key, count] of Object.entries(reads)) assert.equal(count, 1, `${call}: ${key} read ${count} times`);
  }
  image.close();
});

test("a disk's index and a file's slot cannot be changed", async () => {
  const image = await openImage(sample);
  const [first, second] = image.disks;
  const [file, next] = first.files();
  const sector = first.readSector(kSector);
  const bytes = file.bytes();
  assert.throws(() => { first.index = second.index; }, TypeError);
  assert.throws(() => { file.slot = next.slot; }, TypeError);
  assert.throws(() => { delete first.index; }, TypeError);
  assert.equal(first.index, 0);
  assert.deepEqual(first.readSector(kSector), sector);
  assert.deepEqual(file.bytes(), bytes);
  // Both are still facts among the others.
  assert.ok(Object.keys(first).includes("index"));
  assert.deepEqual(JSON.parse(JSON.stringify(file)).slot, file.slot);
  image.close();
});

test("a run is read up to its documented length, and refused past it", async () => {
  const image = await openImage(sample);
  const disk = image.disks[0];
  const longest = disk.readRun({ ...kSector, length: kMaxRunLength });
  assert.equal(longest.bytes.length, kMaxRunLength);
  const whole = disk.readRun({ ...kSector, length: 4096 });
  assert.deepEqual(longest.bytes.subarray(0, 4096), whole.bytes);
  assert.deepEqual(longest.steps.slice(0, whole.steps.length), whole.steps);
  assert.throws(() => disk.readRun({ ...kSector, length: kMaxRunLength + 1 }), { code: "ERR_OUT_OF_RANGE" });
  image.close();
});

test("sectors read one after another are each a copy of their own, however many are kept", async () => {
  const image = await openImage(sample);
  // Every record's ID and data, by a plain walk of each disk's tracks (the
  // sample's IDs are distinct within a track: each is the one read).
  const view = new DataView(sample.buffer, sample.byteOffset, sample.byteLength);
  const sectors = [];
  const expected = [];
  for (const disk of image.disks) {
    for (let track = 0; track < 164; ++track) {
      const start = view.getUint32(disk.offset + 0x20 + 4 * track, true);
      if (start === 0) continue;
      let pos = disk.offset + start;
      for (let k = 0, count = 1; k < count; ++k) {
        count = view.getUint16(pos + 4, true);
        const size = view.getUint16(pos + 14, true);
        const [c, h, r, n] = sample.subarray(pos, pos + 4);
        sectors.push([disk, { track, c, h, r, n }]);
        expected.push(new Uint8Array(sample.subarray(pos + 16, pos + 16 + size)));
        pos += 16 + size;
      }
    }
  }
  // More than a few hundred: results beyond what one shared buffer holds.
  assert.ok(sectors.length > 300, `${sectors.length} sectors`);
  const kept = sectors.map(([disk, id]) => disk.readSector(id).data);
  assert.deepEqual(kept, expected);
  for (const data of kept) data.fill(0xee);
  for (const [k, [disk, id]] of sectors.entries()) {
    const again = disk.readSector(id).data;
    assert.equal(again.length, kept[k].length);
    assert.ok(kept[k].every((b) => b === 0xee), `sector ${k} changed by the reads after it`);
    assert.deepEqual(again, expected[k]);
  }
  image.close();
});
