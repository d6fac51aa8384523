// The worker: owns the WebAssembly run. It follows the script that
// emscripten made (createD88Extract) in the same worker source.
//
// In:  {type: "run", image: ArrayBuffer}
// Out: {type: "stdout" | "stderr", bytes: Uint8Array}   as the program writes
//      {type: "file", name: Uint8Array, data: Uint8Array} each file as it is
//          written, in the order written (a later one may have the same name)
//      {type: "account", account: object | null}   d88info's account of the
//          image, made by the same C++ code before the run, so that a run
//          that is stopped still has it
//      {type: "times", received, accounted, exited}   when the worker got the
//          image, the account was made and the program exited, in ms since
//          the epoch (performance.timeOrigin-based), for the page's figures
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

// Each file goes to the page as it is written, so that a run stopped
// halfway leaves the files written so far.
function postFile(name, data) {
  self.postMessage({ type: "file", name, data }, [data.buffer]);
  return true;
}

const now = () => performance.timeOrigin + performance.now();

async function run(image, received) {
  const stdout = lineStream("stdout");
  const stderr = lineStream("stderr");
  const program = await createD88Extract({
    onHostFile: postFile,
    preRun: [(module) => module.FS.init(null, stdout.put, stderr.put)],
  });
  program.FS.writeFile(kImagePath, new Uint8Array(image));
  const json = program.ccall("d88webAccount", "string", ["string"], [kImagePath]);
  self.postMessage({ type: "account", account: json === "" ? null : JSON.parse(json) });
  const accounted = now();
  const status = program.ccall("d88webRun", "number", ["string"], [kImagePath]);
  stdout.flush();
  stderr.flush();
  self.postMessage({ type: "times", received, accounted, exited: now() });
  self.postMessage({ type: "done", status });
}

self.onmessage = (event) => {
  if (event.data.type !== "run") return;
  run(event.data.image, now()).catch((error) => {
    self.postMessage({ type: "failed", reason: String(error && error.message ? error.message : error) });
  });
};
