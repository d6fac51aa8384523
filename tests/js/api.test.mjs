// The package's ways in and its errors: a Blob or File and a file's path
// as an image's source, the image opened in the package's own worker, and
// the error class and guard, each against what the same image gives when
// its bytes are opened on the caller's thread.
//
// node --test tests/js/   with D88_BUILD (the native build, default build)
// and D88_PACKAGE (the assembled package, default build-web/npm/d88image).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Worker } from "node:worker_threads";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const build = resolve(process.env.D88_BUILD || join(root, "build"));
const packageDir = resolve(process.env.D88_PACKAGE || join(root, "build-web/npm/d88image"));
const entry = pathToFileURL(join(packageDir, "node.js")).href;
const { openImage, openImageFile, openImageInWorker, nameRules, D88Error, isD88Error } = await import(entry);

let work;
const paths = {};
before(() => {
  work = mkdtempSync(join(tmpdir(), "d88image-api-"));
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), join(work, "sample.d88")]);
  // names.d88: names of every kind; hostile.d88: thousands of files on a
  // crafted chain, whose run takes a while.
  execFileSync(join(build, "make-web-cases"), [work]);
  for (const name of ["sample.d88", "names.d88", "hostile.d88"]) paths[name] = join(work, name);
});
after(() => rmSync(work, { recursive: true, force: true }));

const hex = (bytes) => Buffer.from(bytes).toString("hex");

// Everything an image gives, read through calls that may answer by
// promise: the account, each disk's facts, sectors, a run, track lists
// and each file's bytes, and d88extract's run.
async function everything(image) {
  const disks = [];
  for (const disk of image.disks) {
    const { readSector, readRun, trackIds, trackHeads, account, files, ...facts } = disk;
    const ids = await disk.trackIds(0);
    const sectors = [];
    for (const id of ids.slice(0, 4)) sectors.push(await disk.readSector({ track: 0, ...id }));
    const run = await disk.readRun({ track: 0, c: 0, h: 0, r: 1, n: 1, length: 4096 });
    const listed = [];
    for (const file of await disk.files()) {
      const { bytes, ...fileFacts } = file;
      listed.push({ ...fileFacts, slot: file.slot, nameBytes: hex(file.nameBytes), bytes: hex(await file.bytes()) });
    }
    disks.push({
      ...facts,
      index: disk.index,
      nameBytes: hex(disk.nameBytes),
      ids,
      heads: await disk.trackHeads(1),
      sectors: sectors.map((s) => s && { ...s, data: hex(s.data) }),
      run: { ...run, bytes: hex(run.bytes) },
      account: await disk.account(),
      files: listed,
    });
  }
  const out = [];
  const wrote = [];
  const status = await image.extract({
    stdout: (line) => out.push(hex(line)),
    file: (name, data) => void wrote.push([hex(name), hex(data)]),
  });
  return { name: image.name, size: image.size, account: await image.account(), disks, out, wrote, status };
}

describe("an image's sources", () => {
  test("a Blob and a File give what their bytes give; a File names the image", async () => {
    const bytes = readFileSync(paths["sample.d88"]);
    const direct = await openImage(bytes, { name: "sample.d88" });
    const expected = await everything(direct);
    direct.close();
    const sources = [
      ["a Blob, named by the options", new Blob([bytes]), { name: "sample.d88" }],
      ["a File, named by itself", new File([bytes], "sample.d88"), {}],
      ["a File, named by the options", new File([bytes], "other.d88"), { name: "sample.d88" }],
    ];
    for (const [what, source, options] of sources) {
      const image = await openImage(source, options);
      assert.deepEqual(await everything(image), expected, what);
      image.close();
    }
  });

  test("a Blob is checked as bytes are: not D88, strict or not, and a Blob that gives fewer bytes than its size", async () => {
    const text = new Blob(["no disk here\n".repeat(40)]);
    await assert.rejects(openImage(text), { code: "ERR_NOT_D88", name: "D88Error" });
    const anyway = await openImage(text, { strict: false });
    assert.equal(anyway.account().image.looksLikeD88, false);
    anyway.close();
    const lying = { size: 10, arrayBuffer: async () => new ArrayBuffer(4) };
    await assert.rejects(openImage(lying), { code: "ERR_OPEN_FAILED" });
    await assert.rejects(openImage(new Blob([readFileSync(paths["sample.d88"])]), "strict"),
      { code: "ERR_INVALID_ARG_TYPE", name: "TypeError" });
  });

  test("a path gives d88info's account of the file as named, and the files d88extract writes", async () => {
    const image = await openImageFile(paths["sample.d88"]);
    const info = spawnSync(join(build, "d88info"), ["--json", paths["sample.d88"]], { encoding: "utf8" });
    assert.deepEqual(image.account(), JSON.parse(info.stdout));
    const folder = mkdtempSync(join(work, "x-"));
    execFileSync(join(build, "d88extract"), [paths["sample.d88"]], { cwd: folder });
    // Written in order: a later file of a name replaces an earlier one.
    const files = new Map();
    for (const file of image.disks.flatMap((d) => d.files()).filter((f) => f.written)) files.set(hex(file.nameBytes), file);
    assert.ok(files.size > 0);
    for (const [name, file] of files) {
      const path = Buffer.concat([Buffer.from(folder + "/"), Buffer.from(name, "hex")]);
      assert.ok(Buffer.from(file.bytes()).equals(readFileSync(path)), file.name);
    }
    image.close();
    const byUrl = await openImageFile(pathToFileURL(paths["sample.d88"]), { name: "given" });
    assert.equal(byUrl.account().image.path, "given");
    byUrl.close();
  });

  test("a path that cannot be read fails with Node's error of the file system", async () => {
    const dir = join(work, "a-folder");
    mkdirSync(dir);
    // Node names the path in the error where its call has one.
    const cases = [
      ["no such file", join(work, "missing.d88"), "ENOENT", join(work, "missing.d88")],
      ["a folder", dir, "EISDIR", undefined],
    ];
    for (const [what, path, code, named] of cases) {
      await assert.rejects(openImageFile(path), (error) => {
        assert.equal(error.code, code, what);
        assert.equal(error.path, named, what);
        assert.equal(isD88Error(error), false, what);
        return true;
      });
    }
    await assert.rejects(openImageFile(42), { code: "ERR_INVALID_ARG_TYPE", name: "TypeError" });
    await assert.rejects(openImageFile(paths["sample.d88"], null), { code: "ERR_INVALID_ARG_TYPE" });
  });
});

describe("the errors", () => {
  test("each failure has its code and kind, and the guard knows every one of them", async () => {
    const image = await openImage(readFileSync(paths["sample.d88"]));
    const disk = image.disks[0];
    const busy = () => {
      let inner = null;
      image.extract({ stdout: () => { if (inner === null) { try { image.extract(); } catch (e) { inner = e; } } } });
      throw inner;
    };
    const failures = [
      ["a sector ID of the wrong kind", () => disk.readSector(null), "ERR_INVALID_ARG_TYPE", TypeError],
      ["a track outside the table", () => disk.trackIds(164), "ERR_OUT_OF_RANGE", RangeError],
      ["an unknown platform", () => nameRules("dos"), "ERR_OUT_OF_RANGE", RangeError],
      ["bytes that are no D88 image", () => openImage(new Uint8Array(64)), "ERR_NOT_D88", D88Error],
      ["extract from its own handlers", busy, "ERR_BUSY", D88Error],
    ];
    for (const [what, call, code, Kind] of failures) {
      let error = null;
      try {
        await call();
      } catch (e) {
        error = e;
      }
      assert.ok(error instanceof Kind, `${what}: ${error}`);
      assert.equal(error.code, code, what);
      assert.equal(isD88Error(error), true, what);
      // An argument's error is Node's kind, not the class of the others.
      assert.equal(error instanceof D88Error, Kind === D88Error, what);
    }
    image.close();
    let closed = null;
    try {
      disk.files();
    } catch (e) {
      closed = e;
    }
    assert.ok(closed instanceof D88Error && closed.code === "ERR_CLOSED" && closed.name === "D88Error");
    assert.match(String(closed), /^D88Error: /);
  });

  test("the guard holds for no other error or value", () => {
    const lookalike = Object.assign(new Error("not ours"), { code: "ERR_NOT_D88" });
    for (const value of [lookalike, new TypeError("x"), { code: "ERR_NOT_D88", message: "" }, null, undefined, "ERR_CLOSED"]) {
      assert.equal(isD88Error(value), false, String(value));
      assert.equal(value instanceof D88Error, false, String(value));
    }
    const made = new D88Error("ERR_CLOSED", "made by a caller");
    assert.ok(isD88Error(made) && made instanceof Error && made.code === "ERR_CLOSED");
  });
});

describe("an image in the package's worker", () => {
  test("gives, by promises, what the image gives on the caller's thread", async () => {
    for (const name of ["sample.d88", "names.d88"]) {
      const bytes = readFileSync(paths[name]);
      const direct = await openImage(bytes, { name, strict: false });
      const expected = await everything(direct);
      direct.close();
      for (const source of [bytes, new Blob([bytes])]) {
        const remote = await openImageInWorker(source, { name, strict: false });
        assert.deepEqual(await everything(remote), expected, name);
        await remote.close();
      }
    }
  });

  test("errors come back with their kinds and codes, and a closed image refuses every call", async () => {
    await assert.rejects(openImageInWorker(new Uint8Array(64)), (e) => e instanceof D88Error && e.code === "ERR_NOT_D88");
    const remote = await openImageInWorker(readFileSync(paths["sample.d88"]));
    const disk = remote.disks[0];
    await assert.rejects(disk.trackIds(164), (e) => e instanceof RangeError && e.code === "ERR_OUT_OF_RANGE" && isD88Error(e));
    await assert.rejects(disk.readSector({ track: 0, c: 0, h: 0, r: 1 }), (e) => e instanceof TypeError && isD88Error(e));
    // An argument that no message can carry.
    await assert.rejects(disk.readSector({ track: 0, c: 0, h: 0, r: 1, n: () => 1 }), { code: "ERR_INVALID_ARG_TYPE" });
    const [file] = await disk.files();
    assert.equal(remote.closed, false);
    await remote.close();
    await remote.close();
    assert.equal(remote.closed, true);
    for (const call of [() => remote.account(), () => disk.files(), () => file.bytes(), () => remote.extract()]) {
      await assert.rejects(call(), (e) => e instanceof D88Error && e.code === "ERR_CLOSED");
    }
  });

  test("a long run leaves the caller's thread free, where on the caller's thread it holds it", async () => {
    const bytes = readFileSync(paths["hostile.d88"]);
    const ticksDuring = async (run) => {
      let ticks = 0;
      const timer = setInterval(() => ++ticks, 1);
      const status = await run();
      clearInterval(timer);
      return [ticks, status];
    };
    const local = await openImage(bytes, { strict: false });
    const [held, localStatus] = await ticksDuring(async () => local.extract());
    local.close();
    assert.equal(held, 0);
    const remote = await openImageInWorker(bytes, { strict: false });
    const [free, remoteStatus] = await ticksDuring(() => remote.extract());
    await remote.close();
    assert.equal(remoteStatus, localStatus);
    assert.ok(free > 0, `${free} ticks of the caller's timer while the worker ran`);
  });

  test("a handler's error rejects the run once it is over, and the handlers are not called again", async () => {
    const remote = await openImageInWorker(readFileSync(paths["sample.d88"]));
    let lines = 0;
    await assert.rejects(remote.extract({ stdout: () => { ++lines; throw new Error("stop"); } }), /stop/);
    assert.equal(lines, 1);
    // The image serves the next call as before.
    assert.equal(await remote.extract(), 0);
    await remote.close();
  });

  test("the bytes handed over with transfer are moved, not copied; without it they are the caller's", async () => {
    const kept = new Uint8Array(readFileSync(paths["sample.d88"]));
    const remote = await openImageInWorker(kept);
    assert.equal(kept.byteLength > 0, true);
    await remote.close();
    const given = new Uint8Array(readFileSync(paths["sample.d88"]));
    const moved = await openImageInWorker(given, { transfer: true });
    assert.equal(given.byteLength, 0);
    assert.equal((await moved.account()).image.looksLikeD88, true);
    await moved.close();
  });

  test("a worker that stops fails the calls waiting and every call after", async () => {
    const script = `
      const { parentPort } = require("node:worker_threads");
      parentPort.on("message", ({ id }) => (id === 1 ? parentPort.postMessage({ id, value: { name: "", size: 0, disks: [] } }) : process.exit(3)));`;
    const remote = await openImageInWorker(new Uint8Array(1), { worker: new Worker(script, { eval: true }) });
    await assert.rejects(remote.account(), (e) => e instanceof D88Error && e.code === "ERR_WORKER_FAILED");
    await assert.rejects(remote.account(), { code: "ERR_WORKER_FAILED" });
    await remote.close();
    await assert.rejects(remote.account(), { code: "ERR_WORKER_FAILED" });
  });

  test("an image left open does not keep Node from exiting", () => {
    const script = `
      const { openImageInWorker } = await import(${JSON.stringify(entry)});
      const remote = await openImageInWorker(new Uint8Array(await (await import("node:fs/promises")).readFile(process.argv[1])));
      console.log((await remote.account()).image.disks);`;
    const run = spawnSync("node", ["--input-type=module", "-e", script, paths["sample.d88"]], { encoding: "utf8", timeout: 20000 });
    assert.equal(run.signal, null, "ended by the timeout");
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout.trim(), "3");
  });
});
