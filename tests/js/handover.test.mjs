// Bytes handed from one owner to another: an image's bytes given to the
// package (moved, where the runtime can move a buffer), a result's buffer
// given on by the caller, a worker's results moved to the caller, and a
// Blob or File sent to a worker. Each owner must keep what is its own.
//
// This file runs as the runtimes that have ArrayBuffer.prototype.transfer
// (browsers, Node 21 and later) do: where Node has none, it is given one
// that moves the buffer as they do. The worker threads it starts are
// given the same.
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
import { Worker } from "node:worker_threads";

const moving = `if (typeof ArrayBuffer.prototype.transfer !== "function") {
  ArrayBuffer.prototype.transfer = function transfer() { return structuredClone(this, { transfer: [this] }); };
}`;
new Function(moving)();

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const build = resolve(process.env.D88_BUILD || join(root, "build"));
const packageDir = resolve(process.env.D88_PACKAGE || join(root, "build-web/npm/d88image"));
const { openImage, openImageFile, openImageInWorker, nameRules } = await import(
  pathToFileURL(join(packageDir, "node.js")).href
);
const workerEntry = pathToFileURL(join(packageDir, "node-worker.js")).href;

// The package's worker in a thread that moves buffers as this one does.
const movingWorker = () => new Worker(`${moving}\nimport(${JSON.stringify(workerEntry)});`, { eval: true });

let work;
let samplePath;
let sample;
before(() => {
  work = mkdtempSync(join(tmpdir(), "d88image-handover-"));
  samplePath = join(work, "sample.d88");
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), samplePath]);
  sample = readFileSync(samplePath);
});
after(() => rmSync(work, { recursive: true, force: true }));

const fresh = () => new Uint8Array(sample);

// What an image says of its bytes' size and its tracks.
async function shape(image) {
  const disks = [];
  for (const disk of image.disks) {
    disks.push({ ids: await disk.trackIds(0), heads: await disk.trackHeads(1) });
  }
  return { size: image.size, account: (await image.account()).image, disks };
}

test("an image opened by handing its bytes over has the size and tracks of one opened on a copy", async () => {
  const copy = await openImage(fresh(), { name: "sample.d88" });
  const expected = await shape(copy);
  copy.close();
  assert.equal(expected.size, sample.length);
  assert.ok(expected.disks.every((d) => d.ids.length > 1 && d.heads.length > 1));
  const ways = [
    ["bytes with transfer", () => openImage(fresh(), { name: "sample.d88", transfer: true })],
    ["a Blob", () => openImage(new Blob([sample]), { name: "sample.d88" })],
    ["a File", () => openImage(new File([sample], "sample.d88"))],
    ["a path", () => openImageFile(samplePath, { name: "sample.d88" })],
    ["bytes in a worker", () => openImageInWorker(fresh(), { name: "sample.d88", worker: movingWorker() })],
    ["a Blob in a worker", () => openImageInWorker(new Blob([sample]), { name: "sample.d88", worker: movingWorker() })],
  ];
  for (const [what, open] of ways) {
    const image = await open();
    assert.deepEqual(await shape(image), expected, what);
    await image.close();
  }
});

test("a refused open leaves the caller its bytes, handed over or not", async () => {
  for (const transfer of [false, true]) {
    const junk = new Uint8Array(5000).fill(7);
    await assert.rejects(openImage(junk, { transfer }), { code: "ERR_NOT_D88" });
    assert.equal(junk.length, 5000, `transfer: ${transfer}`);
    assert.ok(junk.every((b) => b === 7));
  }
  // The bytes of an open that succeeds are moved.
  const given = fresh();
  const image = await openImage(given, { transfer: true });
  assert.equal(given.byteLength, 0);
  assert.equal(image.disks[0].files().length > 0, true);
  image.close();
});

test("a result's buffer handed on leaves every later read whole", async () => {
  const image = await openImage(sample);
  const disk = image.disks[0];
  const ids = disk.trackIds(0);
  const expected = ids.map((id) => disk.readSector({ track: 0, ...id }).data.slice());
  const expectedRun = disk.readRun({ track: 0, ...ids[0], length: 1024 }).bytes.slice();
  const given = disk.readSector({ track: 0, ...ids[0] });
  structuredClone(given.data, { transfer: [given.data.buffer] });
  assert.equal(given.data.length, 0);
  for (const [k, id] of ids.entries()) {
    assert.deepEqual(disk.readSector({ track: 0, ...id }).data, expected[k], `sector ${k}`);
  }
  const run = disk.readRun({ track: 0, ...ids[0], length: 1024 });
  structuredClone(run.bytes, { transfer: [run.bytes.buffer] });
  assert.deepEqual(disk.readRun({ track: 0, ...ids[0], length: 1024 }).bytes, expectedRun);
  image.close();
});

test("a worker's sector and run results each carry their own bytes only", async () => {
  const local = await openImage(sample);
  const remote = await openImageInWorker(sample);
  const id = { track: 0, ...local.disks[0].trackIds(0)[0] };
  const run = { ...id, length: 256 };
  const results = [
    ["readSector", (await remote.disks[0].readSector(id)).data, local.disks[0].readSector(id).data],
    ["readRun", (await remote.disks[0].readRun(run)).bytes, local.disks[0].readRun(run).bytes],
  ];
  for (const [what, got, expected] of results) {
    assert.deepEqual(got, expected, what);
    assert.equal(got.buffer.byteLength, got.length, what);
  }
  local.close();
  await remote.close();
});

test("a File sent to a worker names the image; a Blob-like object is read on the caller's side", async () => {
  const named = await openImageInWorker(new File([sample], "named.d88"));
  assert.equal(named.name, "named.d88");
  assert.equal((await named.account()).image.path, "named.d88");
  await named.close();
  const overridden = await openImageInWorker(new File([sample], "named.d88"), { name: "given" });
  assert.equal(overridden.name, "given");
  await overridden.close();
  // What openImage takes as a Blob, the worker's image takes too.
  const local = await openImage(sample);
  const expected = local.account();
  local.close();
  const blobLike = { size: sample.length, name: "sample.d88", arrayBuffer: async () => fresh().buffer };
  const remote = await openImageInWorker(blobLike, { strict: true });
  assert.equal(remote.name, "sample.d88");
  assert.deepEqual((await remote.account()).disks, expected.disks);
  await remote.close();
  const lying = { size: 10, arrayBuffer: async () => new ArrayBuffer(4) };
  await assert.rejects(openImageInWorker(lying), { code: "ERR_OPEN_FAILED" });
});

test("a list of names is read once: the names checked are the names sent", async () => {
  const rules = await nameRules("posix");
  let reads = 0;
  const names = ["A.TXT"];
  Object.defineProperty(names, 1, { enumerable: true, get: () => (++reads === 1 ? "B.TXT" : 7) });
  assert.deepEqual(rules.folderNames(names), rules.folderNames(["A.TXT", "B.TXT"]));
  assert.equal(reads, 1);
});
