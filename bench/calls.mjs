// Times the d88image package's calls one by one on an image, as call-cost
// (bench/CallCost.cpp) times the native reader's and volume layer's same
// work on it, for bench/compare.py to set side by side:
//   readSector  every sector that the tracks of every disk list, by its ID;
//   readRun     every track of every disk read as one run of its sectors;
//   filesBytes  every disk's files() and every listed file's bytes(), on
//               the image just opened (what a script that lists and reads
//               the files of an image does; the open is not timed).
// The module is loaded, and every call made once, before the timing.
//
// node calls.mjs PACKAGE_DIR IMAGE ROUNDS
// Prints {"readSector": [ns a call, ...], "readRun": [us a call, ...],
// "filesBytes": [ms an image, ...]} on one line, a value a round.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const kTrackCount = 164;
const [packageDir, path, rounds = "10"] = process.argv.slice(2);
const { openImage } = await import(pathToFileURL(join(resolve(packageDir), "index.js")).href);
const bytes = readFileSync(path);

// The sectors and runs to read: what every track lists, found first.
const image = await openImage(bytes);
const sectors = [];
const runs = [];
for (const disk of image.disks) {
  for (let track = 0; track < kTrackCount; ++track) {
    const ids = disk.trackIds(track);
    if (ids.length === 0) continue;
    for (const id of ids) sectors.push([disk, { track, ...id }]);
    const numbers = ids.map((id) => id.r);
    const length = ids.reduce((sum, id) => sum + (128 << Math.min(id.n, 7)), 0);
    runs.push([disk, { track, ...ids[0], length, firstSector: Math.min(...numbers), lastSector: Math.max(...numbers) }]);
  }
}

let kept = 0; // what the calls give, so that none is left out
function readSectors() {
  for (const [disk, id] of sectors) kept += disk.readSector(id).data.length;
}
function readRuns() {
  for (const [disk, run] of runs) kept += disk.readRun(run).delivered;
}
function filesBytes(opened) {
  for (const disk of opened.disks) for (const file of disk.files()) kept += file.bytes().length;
}

const perCall = (ms, calls, unit) => (ms * unit) / calls;
const out = { readSector: [], readRun: [], filesBytes: [] };
readSectors();
readRuns();
for (let i = 0; i <= Number(rounds); ++i) {
  let t = performance.now();
  readSectors();
  const sectorMs = performance.now() - t;
  t = performance.now();
  readRuns();
  const runMs = performance.now() - t;
  const opened = await openImage(bytes);
  t = performance.now();
  filesBytes(opened);
  const filesMs = performance.now() - t;
  opened.close();
  if (i === 0) continue; // the first round warms the JIT's code for each call
  out.readSector.push(perCall(sectorMs, sectors.length, 1e6));
  out.readRun.push(perCall(runMs, runs.length, 1e3));
  out.filesBytes.push(filesMs);
}
image.close();
if (kept === 0) throw new Error(`${path}: nothing read`);
console.log(JSON.stringify(out));
