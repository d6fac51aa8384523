// The package in Node: everything index.js has, with a file's path as an
// image's source and the package's worker run under worker_threads.
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { openImage } from "./index.js";
import { packageError } from "./errors.js";
import { openInWorker } from "./remote.js";

export * from "./index.js";

// The name d88info gives an image in its account: the path as given.
function nameOf(path) {
  if (typeof path === "string") return path;
  if (path instanceof URL) return fileURLToPath(path);
  if (path instanceof Uint8Array) return new TextDecoder().decode(path);
  throw packageError(TypeError, "ERR_INVALID_ARG_TYPE", "path must be a string, a URL or a Buffer");
}

/**
 * Opens the D88 file at `path`: read once, into the buffer the image keeps.
 * Rejects with Node's own error (ENOENT, EISDIR, EACCES, ...) when the file
 * cannot be read; named by the path unless options name it.
 */
export async function openImageFile(path, options = {}) {
  const name = nameOf(path);
  if (options === null || typeof options !== "object") {
    throw packageError(TypeError, "ERR_INVALID_ARG_TYPE", "options must be an object");
  }
  return openImage(await readFile(path), { name, ...options, transfer: true });
}

// A worker thread takes the process's options, but not --input-type: that
// one is for the code given with --eval, and a worker's file refuses it.
function workerOptions() {
  const execArgv = [];
  for (let i = 0; i < process.execArgv.length; ++i) {
    const arg = process.execArgv[i];
    if (arg === "--input-type") ++i;
    else if (!arg.startsWith("--input-type=")) execArgv.push(arg);
  }
  return { execArgv };
}

/** openImage in a worker thread of its own (see remote.js). */
export function openImageInWorker(input, options = {}) {
  return openInWorker(input, options, () => new Worker(new URL("./node-worker.js", import.meta.url), workerOptions()));
}
