// The d88image package against the command line: the sample, the browser
// tests' images and a share of the damage sweep's images read through the
// package must give d88info --json's document, d88extract's output, exit
// status and files; sectors must be the bytes a plain walk of the file
// finds; and calls that cannot be served must throw with their codes.
//
// node --test tests/js/   with D88_BUILD (the native build, default build)
// and D88_PACKAGE (the assembled package, default build-web/npm/d88image).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const build = resolve(process.env.D88_BUILD || join(root, "build"));
const packageDir = resolve(process.env.D88_PACKAGE || join(root, "build-web/npm/d88image"));
const { openImage, nameRules } = await import(pathToFileURL(join(packageDir, "index.js")).href);

// One damaged image in this many of each of the sweep's kinds.
const kSweepStride = 40;

let work;
const images = {};
before(() => {
  work = mkdtempSync(join(tmpdir(), "d88image-test-"));
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), join(work, "sample.d88")]);
  // names.d88 and hostile.d88; the others are the page's timing images.
  execFileSync(join(build, "make-web-cases"), [work]);
  for (const big of ["slow.d88", "disks64.d88"]) rmSync(join(work, big));
  const sweep = join(work, "sweep");
  execFileSync("mkdir", [sweep]);
  execFileSync(join(build, "make-package-cases"), [sweep, String(kSweepStride)]);
  for (const name of ["sample.d88", "names.d88", "hostile.d88"]) images[name] = join(work, name);
  for (const name of readdirSync(sweep).sort()) images[`sweep/${name}`] = join(sweep, name);
});
after(() => rmSync(work, { recursive: true, force: true }));

// What the command line does with an image: d88info --json's document and
// status (of any file, as the package opened with strict: false accounts
// any), and d88extract's output, status and files in an empty folder.
function commandLine(path) {
  const info = spawnSync(join(build, "d88info"), ["--json", "--force", path], { maxBuffer: 1 << 28 });
  const folder = mkdtempSync(join(work, "run-"));
  const run = spawnSync(join(build, "d88extract"), [path], { cwd: folder, maxBuffer: 1 << 28 });
  const files = new Map();
  // Names as the bytes the program wrote (Shift_JIS), not as text.
  for (const name of readdirSync(folder, { encoding: "buffer" })) {
    const file = Buffer.concat([Buffer.from(folder + "/"), name]);
    files.set(name.toString("hex"), new Uint8Array(readFileSync(file)));
  }
  rmSync(folder, { recursive: true });
  return {
    account: JSON.parse(info.stdout.toString("utf8")),
    infoStatus: info.status,
    stdout: run.stdout,
    stderr: run.stderr,
    status: run.status,
    files,
  };
}

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const joined = (lines) => Buffer.concat(lines.map((l) => Buffer.from(l)));

// The image through the package: the account, the run, every listed file.
async function throughPackage(path) {
  const image = await openImage(readFileSync(path), { name: path, strict: false });
  try {
    const out = [];
    const err = [];
    const wrote = [];
    const status = image.extract({
      stdout: (line) => out.push(line),
      stderr: (line) => err.push(line),
      file: (name, data) => wrote.push([hex(name), data.slice()]),
    });
    const disks = image.disks.map((disk) => ({
      account: disk.account(),
      files: disk.files().map((f) => ({ f, bytes: f.bytes() })),
    }));
    return { account: image.account(), stdout: joined(out), stderr: joined(err), status, wrote, disks };
  } finally {
    image.close();
  }
}

// The names of the table that the volume library's test and d88's read too
// (tests/saved-names.json): the page saves files under the package's
// Windows names, so a file saved from the page is named as `d88 x` names it
// on Windows.
describe("the package's name rules are the volume library's", () => {
  const table = JSON.parse(readFileSync(join(root, "tests/saved-names.json"), "utf8"));
  const bytesOf = (text) => Uint8Array.from(Buffer.from(text, "hex"));

  test("each name is saved as d88 x saves it", async () => {
    assert.ok(table.cases.length > 0);
    for (const platform of ["windows", "posix"]) {
      const rules = await nameRules(platform);
      for (const c of table.cases) assert.equal(rules.savedName(bytesOf(c.bytes), table.slot), c[platform], c.what);
    }
  });

  test("an image's files go under the folder name d88 x gives", async () => {
    // A file's name reaches JavaScript as text: the table's names that are
    // not UTF-8 reach only the command line.
    const utf8 = new TextDecoder("utf-8", { fatal: true });
    let checked = 0;
    for (const platform of ["windows", "posix"]) {
      const rules = await nameRules(platform);
      for (const c of table.folders) {
        let fileName;
        try {
          fileName = utf8.decode(bytesOf(c.name));
        } catch {
          continue;
        }
        assert.equal(rules.folderName(fileName), c[platform], c.what);
        ++checked;
      }
    }
    assert.ok(checked > 0);
  });

  test("names the platform takes for one are numbered in a folder", async () => {
    assert.ok(table.collisions.length > 0);
    for (const platform of ["windows", "posix"]) {
      const rules = await nameRules(platform);
      for (const c of table.collisions) {
        const saved = c.names.map((h) => rules.savedName(bytesOf(h), table.slot));
        assert.deepEqual(rules.folderNames(saved), c[platform], `${c.what} (${platform})`);
      }
      assert.ok(table.numbering.length > 0);
      for (const c of table.numbering) {
        assert.deepEqual(rules.folderNames(c.names), c[platform], `${c.what} (${platform})`);
      }
    }
    const windows = await nameRules("windows");
    assert.equal(windows.key("\u0451.txt"), windows.key("\u0401.TXT"));  // ё Ё
    assert.notEqual(windows.key("\u00df"), windows.key("\u1e9e"));  // ß has no simple uppercase
    assert.notEqual((await nameRules("posix")).key("a"), "A");
  });

  test("names that look alike are saved apart", async () => {
    const rules = await nameRules();
    assert.deepEqual(["fd58", "fe58"].map((h) => rules.shownName(bytesOf(h))), ["\ufffdX", "\ufffdX"]);
    assert.deepEqual(["fd58", "fe58"].map((h) => rules.savedName(bytesOf(h), 0)), ["%FDX", "%FEX"]);
    assert.equal(rules.shownName(bytesOf("410142")), "A?B");
  });

  test("arguments the rules do not take", async () => {
    await assert.rejects(nameRules("dos"), { code: "ERR_OUT_OF_RANGE" });
    const rules = await nameRules();
    assert.throws(() => rules.savedName("AB", 0), { code: "ERR_INVALID_ARG_TYPE" });
    assert.throws(() => rules.savedName(new Uint8Array(1), 256), { code: "ERR_OUT_OF_RANGE" });
    assert.throws(() => rules.folderNames(["A", 1]), { code: "ERR_INVALID_ARG_TYPE" });
    assert.throws(() => rules.folderName(null), { code: "ERR_INVALID_ARG_TYPE" });
  });
});

describe("the package gives what the command line gives", () => {
  test("on the sample, the browser tests' images and the damage sweep's", async () => {
    let compared = 0;
    for (const [name, path] of Object.entries(images)) {
      const cli = commandLine(path);
      const got = await throughPackage(path);
      const what = `${name}: `;
      assert.deepEqual(got.account, cli.account, what + "the account");
      assert.equal(got.account.status, cli.infoStatus, what + "d88info's status");
      assert.deepEqual(got.stdout, cli.stdout, what + "d88extract's output");
      assert.deepEqual(got.stderr, cli.stderr, what + "d88extract's messages");
      assert.equal(got.status, cli.status, what + "d88extract's status");
      // The files the run wrote, the last under each name, are the folder's.
      const last = new Map(got.wrote);
      assert.deepEqual([...last.keys()].sort(), [...cli.files.keys()].sort(), what + "the names written");
      for (const [file, data] of last) assert.deepEqual(data, cli.files.get(file), `${what}${file}`);
      for (const [i, disk] of got.disks.entries()) {
        // A disk's own account is the image's, but for what needs the others.
        const whole = cli.account.disks[i];
        const alone = { ...whole, files: whole.files.map((f) => ({ ...f, replacedBy: null })) };
        assert.deepEqual(disk.account, alone, `${what}disk ${i}'s account`);
        assert.deepEqual(disk.files.map(({ f }) => f.slot), whole.files.map((f) => f.slot));
        for (const { f, bytes } of disk.files) {
          const listed = whole.files.find((each) => each.slot === f.slot);
          assert.equal(hex(f.nameBytes), listed.nameBytes);
          assert.equal(f.outcome, listed.outcome);
          const kept = listed.written && listed.replacedBy === null;
          if (kept) assert.deepEqual(bytes, cli.files.get(listed.nameBytes), `${what}disk ${i} ${f.name}`);
          if (listed.written) assert.equal(bytes.length, Math.min(f.size, 737280));
        }
      }
      ++compared;
    }
    assert.ok(compared > 300, `only ${compared} images compared`);
  });
});

describe("a write that fails", () => {
  test("is reported as the command line reports a file it cannot write, and the run goes on", async () => {
    const path = images["sample.d88"];
    // On the command line, a directory stands where a file is written.
    const folder = mkdtempSync(join(work, "blocked-"));
    execFileSync("mkdir", [join(folder, "PROGRAM.BIN")]);
    const cli = spawnSync(join(build, "d88extract"), [path], { cwd: folder });
    const written = readdirSync(folder, { encoding: "buffer" }).map((n) => n.toString("latin1"))
      .filter((name) => name !== "PROGRAM.BIN");
    const image = await openImage(readFileSync(path));
    const out = [];
    const err = [];
    const wrote = new Map();
    const status = image.extract({
      stdout: (line) => out.push(line),
      stderr: (line) => err.push(line),
      file: (name, data) => {
        const text = Buffer.from(name).toString("latin1");
        if (text === "PROGRAM.BIN") return false;
        wrote.set(text, data.slice());
      },
    });
    assert.equal(cli.status, 1);
    assert.equal(status, cli.status);
    assert.deepEqual(joined(out), cli.stdout);
    assert.deepEqual(joined(err), cli.stderr);
    assert.ok(cli.stderr.toString("latin1").includes("PROGRAM.BIN"));
    // What was written is what the account calls written, but the refused one.
    const account = image.account();
    const named = new Set(account.disks.flatMap((d) => d.files.filter((f) => f.written)
      .map((f) => Buffer.from(f.nameBytes, "hex").toString("latin1"))));
    named.delete("PROGRAM.BIN");
    assert.deepEqual([...wrote.keys()].sort(), [...named].sort());
    assert.deepEqual(written.sort(), [...named].sort());
    for (const name of written) {
      const file = Buffer.concat([Buffer.from(folder + "/"), Buffer.from(name, "latin1")]);
      assert.deepEqual(wrote.get(name), new Uint8Array(readFileSync(file)), name);
    }
    image.close();
  });
});

// A plain walk of a D88 file in JavaScript: each disk's tracks and the
// records on them as stored, up to the count's end or the file's end (a
// record listed when its head is whole).
function plainWalk(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const disks = [];
  for (let offset = 0; offset + 688 <= bytes.length; ) {
    const size = view.getUint32(offset + 0x1c, true);
    const tracks = [];
    for (let t = 0; t < 164; ++t) {
      const start = view.getUint32(offset + 0x20 + 4 * t, true);
      const records = [];
      for (let pos = offset + start, i = 0; start !== 0 && pos + 16 <= bytes.length; ++i) {
        const count = view.getUint16(pos + 4, true);
        const dataSize = view.getUint16(pos + 14, true);
        records.push({ head: bytes.subarray(pos, pos + 16), data: bytes.subarray(pos + 16, pos + 16 + dataSize) });
        pos += 16 + dataSize;
        if (i === count - 1) break;
      }
      tracks.push(records);
    }
    disks.push(tracks);
    offset += size;
  }
  return disks;
}

describe("sectors", () => {
  test("every record of the sample, by ID, by track and in runs, is the file's bytes", async () => {
    const bytes = new Uint8Array(readFileSync(images["sample.d88"]));
    const walked = plainWalk(bytes);
    const image = await openImage(bytes);
    assert.equal(image.disks.length, walked.length);
    for (const disk of image.disks) {
      for (let t = 0; t < 164; ++t) {
        const records = walked[disk.index][t];
        const heads = disk.trackHeads(t);
        assert.deepEqual(disk.trackIds(t).map(({ c, h, r, n }) => [c, h, r, n]),
          records.map(({ head }) => [...head.subarray(0, 4)]));
        assert.equal(heads.length, records.length);
        for (const [i, { head, data }] of records.entries()) {
          const [c, h, r, n] = head;
          assert.deepEqual(heads[i], {
            c, h, r, n, sectorCount: head[4] | (head[5] << 8), density: head[6], deleted: head[7],
            status: head[8], dataSize: data.length,
          });
          const sector = disk.readSector({ track: t, c, h, r, n });
          assert.deepEqual(sector, { data: new Uint8Array(data), status: head[8], deleted: head[7], density: head[6] });
        }
        assert.equal(disk.readSector({ track: t, c: 200, h: 0, r: 1, n: 2 }), null);
      }
      // The volume's first cylinder as one run: both sides' nine sectors.
      const run = disk.readRun({ track: 0, c: 0, h: 0, r: 1, n: 2, length: 18 * 512 + 100, lastSector: 9 });
      assert.equal(run.steps.length, 19);
      assert.equal(run.delivered, 18 * 512 + 100);
      for (const [k, step] of run.steps.entries()) {
        const side = Math.floor(k / 9) % 2;
        const expected = walked[disk.index][Math.floor(k / 9)].find(({ head }) => head[2] === (k % 9) + 1);
        assert.deepEqual([step.offset, step.track, step.c, step.h, step.r, step.found],
          [k * 512, Math.floor(k / 9), Math.floor(k / 18), side, (k % 9) + 1, true]);
        assert.deepEqual(run.bytes.subarray(step.offset, step.offset + step.length),
          expected.data.subarray(0, step.length));
      }
      // Past the range's sectors a run goes on with zeros, as the reader's does.
      const gaps = disk.readRun({ track: 0, c: 0, h: 0, r: 9, n: 2, length: 1024, lastSector: 16 });
      assert.deepEqual(gaps.steps.map((s) => [s.r, s.found]), [[9, true], [10, false]]);
      assert.equal(gaps.delivered, 512);
      assert.deepEqual(gaps.bytes.subarray(512), new Uint8Array(512));
    }
    image.close();
  });

  test("a track of 200,000 records gives its first 65,536, as a plain walk lists them", async () => {
    const bytes = new Uint8Array(readFileSync(images["hostile.d88"]));
    const image = await openImage(bytes);
    const disk = image.disks[0];
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    // Track 0 of the first disk (at offset 0), walked as the reader lists it.
    const records = [];
    for (let pos = view.getUint32(0x20, true), i = 0; pos + 16 <= bytes.length; ++i) {
      records.push([...bytes.subarray(pos, pos + 4)]);
      if (i === view.getUint16(pos + 4, true) - 1) break;
      pos += 16 + view.getUint16(pos + 14, true);
    }
    assert.ok(records.length > 200000, `${records.length} records`);
    const kMaxTrackRecords = 65536;
    const ids = disk.trackIds(0);
    assert.equal(ids.length, kMaxTrackRecords);
    assert.deepEqual(ids.map(({ c, h, r, n }) => [c, h, r, n]), records.slice(0, kMaxTrackRecords));
    const heads = disk.trackHeads(0);
    assert.equal(heads.length, kMaxTrackRecords);
    const last = heads.at(-1);
    assert.deepEqual([last.c, last.h, last.r, last.n], records[kMaxTrackRecords - 1]);
    image.close();
  });

  test("results are copies: the caller's bytes and later calls change nothing", async () => {
    const bytes = new Uint8Array(readFileSync(images["sample.d88"]));
    const image = await openImage(bytes);
    const disk = image.disks[0];
    const first = disk.readSector({ track: 0, c: 0, h: 0, r: 1, n: 2 });
    const kept = first.data.slice();
    bytes.fill(0);
    first.data.fill(0xee);
    assert.deepEqual(disk.readSector({ track: 0, c: 0, h: 0, r: 1, n: 2 }).data, kept);
    disk.readSector({ track: 1, c: 0, h: 1, r: 1, n: 2 });
    assert.ok(first.data.every((b) => b === 0xee));
    image.close();
  });
});

// Sends f's error to the check; fails when nothing is thrown.
function throwsWith(f, code, Kind = Error) {
  assert.throws(f, (error) => {
    assert.ok(error instanceof Kind, `${error} is not a ${Kind.name}`);
    assert.equal(error.code, code);
    return true;
  });
}

describe("errors", () => {
  test("bytes of another kind are not a D88 image, unless asked to open anyway", async () => {
    const text = new TextEncoder().encode("This is a text file, and no disk at all.\n".repeat(100));
    const noise = new Uint8Array(4096).map((_, i) => (i * 7919) % 251);
    for (const bytes of [new Uint8Array(0), text, noise, readFileSync(join(root, "LICENSE"))]) {
      await assert.rejects(openImage(bytes), (error) => error.code === "ERR_NOT_D88");
      const image = await openImage(bytes, { strict: false });
      for (const disk of image.disks) assert.equal(disk.files().length, 0);
      assert.equal(image.account().image.looksLikeD88, false);
      image.close();
    }
  });

  // The check is the one d88 and d88info refuse such files with: a program
  // opens as 64 disks and a picture as one, but neither looks like D88.
  test("a program and a picture are not D88 images; the sample is", async () => {
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    for (const bytes of [readFileSync("/usr/bin/ls"), png]) {
      await assert.rejects(openImage(bytes), (error) => error.code === "ERR_NOT_D88");
    }
    const sample = await openImage(readFileSync(images["sample.d88"]));
    const account = sample.account();
    assert.equal(account.version, 3);
    assert.equal(account.image.looksLikeD88, true);
    assert.equal(account.image.writer, "d88extract");
    assert.ok(account.disks.every((d) => d.directoryInPart === false));
    sample.close();
  });

  test("what is no bytes, and options of the wrong kind", async () => {
    for (const wrong of [undefined, null, "sample.d88", 42, [1, 2, 3], {}]) {
      await assert.rejects(openImage(wrong), (e) => e instanceof TypeError && e.code === "ERR_INVALID_ARG_TYPE");
    }
    const bytes = readFileSync(images["sample.d88"]);
    await assert.rejects(openImage(bytes, { name: 7 }), (e) => e.code === "ERR_INVALID_ARG_TYPE");
    await assert.rejects(openImage(bytes, "strict"), (e) => e.code === "ERR_INVALID_ARG_TYPE");
    // An ArrayBuffer and a view of part of one are taken as they are.
    const padded = new Uint8Array(bytes.length + 10);
    padded.set(bytes, 5);
    const views = [bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
      new DataView(padded.buffer, 5, bytes.length)];
    for (const view of views) {
      const image = await openImage(view);
      assert.equal(image.size, bytes.length);
      assert.equal(image.disks.length, 3);
      image.close();
    }
  });

  test("arguments outside what a call takes", async () => {
    const image = await openImage(readFileSync(images["sample.d88"]));
    const disk = image.disks[0];
    const id = { track: 0, c: 0, h: 0, r: 1, n: 2 };
    const run = { ...id, length: 512 };
    for (const [key, value] of [["track", 164], ["track", -1], ["c", 256], ["h", -1], ["r", 1000], ["n", 256]]) {
      throwsWith(() => disk.readSector({ ...id, [key]: value }), "ERR_OUT_OF_RANGE", RangeError);
    }
    for (const [key, value] of [["n", 24], ["length", -1], ["length", 2 ** 28 + 1], ["lastSector", 256],
      ["firstSector", -1]]) {
      throwsWith(() => disk.readRun({ ...run, [key]: value }), "ERR_OUT_OF_RANGE", RangeError);
    }
    for (const [key, value] of [["track", 1.5], ["c", "0"], ["r", undefined], ["n", NaN]]) {
      throwsWith(() => disk.readSector({ ...id, [key]: value }), "ERR_INVALID_ARG_TYPE", TypeError);
    }
    throwsWith(() => disk.readRun({ ...id }), "ERR_INVALID_ARG_TYPE", TypeError); // no length
    throwsWith(() => disk.readSector(null), "ERR_INVALID_ARG_TYPE", TypeError);
    throwsWith(() => disk.trackIds(164), "ERR_OUT_OF_RANGE", RangeError);
    throwsWith(() => disk.trackHeads("0"), "ERR_INVALID_ARG_TYPE", TypeError);
    // Inside the ranges, a run of zero bytes and an empty track are answers.
    assert.deepEqual(disk.readRun({ ...run, length: 0 }), { bytes: new Uint8Array(0), delivered: 0, steps: [] });
    assert.deepEqual(disk.trackIds(163), []);
    image.close();
  });

  test("a closed image, its disks and its files refuse every call", async () => {
    const image = await openImage(readFileSync(images["sample.d88"]));
    const disk = image.disks[0];
    const [file] = disk.files();
    image.close();
    image.close(); // twice is nothing
    assert.equal(image.closed, true);
    for (const call of [() => image.account(), () => image.extract(), () => disk.files(), () => file.bytes(),
      () => disk.readSector({ track: 0, c: 0, h: 0, r: 1, n: 2 }), () => disk.trackIds(0), () => disk.account(),
      () => disk.readRun({ track: 0, c: 0, h: 0, r: 1, n: 2, length: 512 })]) {
      throwsWith(call, "ERR_CLOSED");
    }
    // The disks' facts stay readable.
    assert.equal(disk.name, "SAMPLE DISK 1");
  });

  test("an extraction's handlers cannot start another", async () => {
    const image = await openImage(readFileSync(images["sample.d88"]));
    let inner = null;
    const status = image.extract({
      stdout: () => {
        if (inner === null) inner = (() => { try { image.extract(); return "ran"; } catch (e) { return e.code; } })();
      },
    });
    assert.equal(inner, "ERR_BUSY");
    assert.equal(status, 0);
    assert.equal(image.extract(), 0); // and once it is over, another runs
    image.close();
  });

  test("a handler that throws ends no run half-way: the next run's output is whole", async () => {
    const image = await openImage(readFileSync(images["sample.d88"]));
    const expected = [];
    image.extract({ stdout: (line) => expected.push(line) });
    for (const handlers of [{ stdout: () => { throw new Error("stop"); } },
      { file: () => { throw new Error("stop"); } }]) {
      assert.throws(() => image.extract(handlers), /stop/);
      const again = [];
      assert.equal(image.extract({ stdout: (line) => again.push(line) }), 0);
      assert.deepEqual(again, expected);
    }
    image.close();
  });

  test("bytes handed over are kept as they are, and moved where the runtime can", async () => {
    const source = new Uint8Array(readFileSync(images["sample.d88"]));
    const copied = await openImage(source);
    const expected = copied.account();
    copied.close();
    const given = source.slice();
    const image = await openImage(given, { transfer: true });
    if (typeof ArrayBuffer.prototype.transfer === "function") assert.equal(given.byteLength, 0);
    assert.deepEqual(image.account(), expected);
    image.close();
    // A part of a buffer cannot be moved: it is kept as the caller's view.
    const padded = new Uint8Array(source.length + 8);
    padded.set(source, 8);
    const part = await openImage(padded.subarray(8), { transfer: true });
    assert.equal(padded.byteLength, source.length + 8);
    assert.deepEqual(part.account(), expected);
    part.close();
  });

  test("a name longer than the module takes", async () => {
    const bytes = readFileSync(images["sample.d88"]);
    await assert.rejects(openImage(bytes, { name: "x".repeat(4097) }), (e) => e.code === "ERR_OUT_OF_RANGE");
    const image = await openImage(bytes, { name: "ｘ".repeat(4096) });
    assert.equal(image.account().image.path, "ｘ".repeat(4096));
    image.close();
  });

  test("Symbol.dispose closes, where the runtime has it", async (t) => {
    if (typeof Symbol.dispose !== "symbol") return t.skip("no Symbol.dispose in this runtime");
    const image = await openImage(readFileSync(images["sample.d88"]));
    image[Symbol.dispose]();
    assert.equal(image.closed, true);
  });

  test("an image collected unclosed gives its bytes back", () => {
    // In a Node of its own that lets the test collect garbage; the module's
    // copy of the bytes is in arrayBuffers, the module's memory is not.
    const script = join(work, "collected.mjs");
    writeFileSync(script, `
import { openImage } from ${JSON.stringify(pathToFileURL(join(packageDir, "index.js")).href)};
const held = () => process.memoryUsage().arrayBuffers;
const settle = async () => {
  for (let i = 0; i < 5; ++i) { globalThis.gc(); await new Promise((r) => setTimeout(r, 20)); }
};
(await openImage(new Uint8Array(1), { strict: false })).close();
await settle();
const before = held();
let image = await openImage(new Uint8Array(64e6), { strict: false });
await settle();
const open = held();
image = null;
await settle();
console.log(JSON.stringify({ before, open, after: held() }));
`);
    const { before, open, after } = JSON.parse(execFileSync("node", ["--expose-gc", script], { encoding: "utf8" }));
    assert.ok(open - before > 60e6, `${open - before} bytes held while open`);
    assert.ok(after - before < 1e6, `${after - before} bytes still held after collection`);
  });

  test("many images opened and closed in turn leave the module as it was", async () => {
    const bytes = readFileSync(images["sample.d88"]);
    const kept = await openImage(bytes);
    const expected = kept.account();
    for (let i = 0; i < 40; ++i) (await openImage(bytes)).close();
    assert.deepEqual(kept.account(), expected);
    const again = await openImage(bytes);
    assert.deepEqual(again.account(), expected);
    again.close();
    kept.close();
  });
});

describe("the package", () => {
  test("has the project's version", () => {
    const cmake = readFileSync(join(root, "CMakeLists.txt"), "utf8");
    const version = /^\s*VERSION (\d+\.\d+\.\d+)$/m.exec(cmake)[1];
    const manifest = JSON.parse(readFileSync(join(packageDir, "package.json"), "utf8"));
    assert.equal(manifest.version, version);
    assert.equal(manifest.name, "d88image");
    assert.equal(manifest.type, "module");
    assert.equal(manifest.dependencies, undefined);
  });

  test("ships only what is meant to", () => {
    const listing = execFileSync("npm", ["pack", "--dry-run", "--json"], { cwd: packageDir, encoding: "utf8" });
    const [{ files }] = JSON.parse(listing);
    assert.deepEqual(files.map((f) => f.path).sort(), ["LICENSE", "README.md", "THIRD-PARTY-LICENSES", "blob.js",
      "d88image-module.js", "d88image-wasm.js", "errors.js", "index.cjs", "index.d.cts", "index.d.ts", "index.js",
      "node-worker.js", "node.js", "package.json", "remote.js", "worker.js"]);
  });
});
