// The worker: owns the WebAssembly run. It follows the script that
// emscripten made (createD88Extract) in the same worker source.
//
// In:  {type: "run", image: ArrayBuffer}
// Out: {type: "stdout" | "stderr", bytes: Uint8Array}   as the program writes
//      {type: "files", files: [{name: Uint8Array, data: Uint8Array}]}
//      {type: "done", status: number}
//      {type: "failed", reason: string}
"use strict";

const kImagePath = "/image.d88";
const kNewline = 10;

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

// The files written, by their raw names: a later file of the same name
// replaces the earlier one, as in a directory. Names are compared as bytes.
function fileSet() {
  const byName = new Map();
  return {
    put(name, data) {
      byName.set(Array.from(name).join(","), { name, data });
      return true;
    },
    list: () => Array.from(byName.values()),
  };
}

async function run(image) {
  const stdout = lineStream("stdout");
  const stderr = lineStream("stderr");
  const files = fileSet();
  const program = await createD88Extract({
    onHostFile: files.put,
    preRun: [(module) => module.FS.init(null, stdout.put, stderr.put)],
  });
  program.FS.writeFile(kImagePath, new Uint8Array(image));
  const status = program.ccall("d88webRun", "number", ["string"], [kImagePath]);
  stdout.flush();
  stderr.flush();
  const list = files.list();
  self.postMessage(
    { type: "files", files: list },
    list.map((f) => f.data.buffer),
  );
  self.postMessage({ type: "done", status });
}

self.onmessage = (event) => {
  if (event.data.type !== "run") return;
  run(event.data.image).catch((error) => {
    self.postMessage({ type: "failed", reason: String(error && error.message ? error.message : error) });
  });
};
