// The worker: owns the WebAssembly program. It follows the script that
// emscripten made (createD88Extract) in the same worker source.
//
// The image is read from the chosen File once into the worker's memory
// file system, which takes the buffer as the file's contents (no copy);
// the reader reads it from there in windows. A worker holds one image at a
// time: the page starts a worker for each run (ended by Stop, or when the
// run is over), and one more that makes files on request, which keeps the
// image it was last asked about and drops it for the next.
//
// In:  {type: "run", file: File}
// Out: {type: "stdout" | "stderr", bytes: Uint8Array}   as the program writes
//      {type: "wrote", name: Uint8Array, size: number}  each file as the
//          program writes it, in the order written; its bytes stay behind
//      {type: "account", account: object | null}   d88info's account of the
//          image, made by the same C++ code before the run, so that a run
//          that is stopped still has it
//      {type: "times", received, accounted, exited}   when the worker got the
//          image, the account was made and the program exited, in ms since
//          the epoch (performance.timeOrigin-based), for the page's figures
//      {type: "done", status: number}
//      {type: "failed", reason: string}
// In:  {type: "files", request: number, file: File, items: [[disk, slot], ...]}
// Out: {type: "bytes", request, items: [{disk, slot, data: Uint8Array | null}]}
//          the bytes d88extract writes for each, null for one it does not
"use strict";

const kNewline = 10;
const now = () => performance.timeOrigin + performance.now();

// Collects a stream's bytes and posts each completed line at once.
function lineStream(type) {
  let pending = [];
  const post = () => {
    if (pending.length === 0) return;
    self.postMessage({ type, bytes: Uint8Array.from(pending) });
    pending = [];
  };
  return {
    put(byte) {
      if (byte === null) return;
      pending.push(byte < 0 ? byte + 256 : byte);
      if (byte === kNewline) post();
    },
    flush: post,
  };
}

const stdout = lineStream("stdout");
const stderr = lineStream("stderr");
let program = null;

// The program, made once per worker (requests that come while it is being
// made wait for the same one); its standard streams go to the page.
function theProgram() {
  if (!program) program = makeProgram();
  return program;
}

async function makeProgram() {
  const p = await createD88Extract({
    // A written file is noted, not kept: the page makes it again from the
    // image when it is wanted.
    onHostFile: (name, data) => {
      self.postMessage({ type: "wrote", name, size: data.length });
      return true;
    },
    preRun: [(module) => module.FS.init(null, stdout.put, stderr.put)],
  });
  p.FS.mkdir("/images");
  return p;
}

// The image in the memory file system, for the File given: a File sent
// again in a later message is a new object, so files are told apart by
// what they are, not by identity. The one held before is dropped.
const kImagePath = "/images/image.d88";
let held = null;
async function pathOf(p, file) {
  const key = `${file.name}\u0000${file.size}\u0000${file.lastModified}`;
  if (held === key) return kImagePath;
  if (held !== null) {
    p.ccall("d88webClose", null, [], []);
    p.FS.unlink(kImagePath);
    held = null;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  p.FS.writeFile(kImagePath, bytes, { canOwn: true });
  held = key;
  return kImagePath;
}

// Requests are served one after another: each may replace the image held.
let queue = Promise.resolve();
const inTurn = (work) => (queue = queue.then(work, work));

async function run(file, received) {
  const p = await theProgram();
  const path = await pathOf(p, file);
  const json = p.ccall("d88webAccount", "string", ["string"], [path]);
  self.postMessage({ type: "account", account: json === "" ? null : JSON.parse(json) });
  const accounted = now();
  const status = p.ccall("d88webRun", "number", ["string"], [path]);
  stdout.flush();
  stderr.flush();
  self.postMessage({ type: "times", received, accounted, exited: now() });
  self.postMessage({ type: "done", status });
}

async function files(request, file, items) {
  const p = await theProgram();
  const path = await pathOf(p, file);
  const out = [];
  const transfer = [];
  for (const [disk, slot] of items) {
    const length = p.ccall("d88webFile", "number", ["string", "number", "number"], [path, disk, slot]);
    let data = null;
    if (length >= 0) {
      const at = p.ccall("d88webFileBytes", "number", [], []);
      data = p.HEAPU8.slice(at, at + length);
      transfer.push(data.buffer);
    }
    out.push({ disk, slot, data });
  }
  self.postMessage({ type: "bytes", request, items: out }, transfer);
}

self.onmessage = (event) => {
  const fail = (error) => {
    self.postMessage({ type: "failed", reason: String(error && error.message ? error.message : error) });
  };
  const { data } = event;
  const received = now();
  if (data.type === "run") inTurn(() => run(data.file, received).catch(fail));
  if (data.type === "files") inTurn(() => files(data.request, data.file, data.items).catch(fail));
};
