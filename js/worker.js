// The package's worker: holds one image and answers the calls that
// openImageInWorker's image makes of it (see remote.js for the messages).
// In a browser's worker it serves at once; in Node, node-worker.js serves
// worker_threads' port with it. It imports nothing but the package, so
// that a page can bundle it into one classic script and start it from that
// text (nothing is fetched).
import { openImage } from "./index.js";
import { errorMessage } from "./remote.js";

// A disk's or a file's facts, without its calls: what a message carries.
// Its place is named on its own, as it may be read-only, not a field.
const diskFacts = (disk) => ({ ...disk, index: disk.index });
const fileFacts = (file) => ({ ...file, slot: file.slot });

// A result as its message carries it, and the buffer moved with it rather
// than copied: its bytes in a buffer that holds them alone. A result that
// shares its buffer (sector data and short runs are views of a shared
// buffer) is sliced first, so that the caller gets its own bytes only.
function answerOf(value) {
  const key = value instanceof Uint8Array ? null : ["data", "bytes"].find((k) => value?.[k] instanceof Uint8Array);
  if (key === undefined) return [value, []];
  const bytes = key === null ? value : value[key];
  if (!(bytes.buffer instanceof ArrayBuffer)) return [value, []];
  const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
  return [key === null ? own : { ...value, [key]: own }, [own.buffer]];
}

/** Serves `port` (a worker's global scope, or worker_threads' parentPort) until the worker ends. */
export function serve(port) {
  let image = null;
  const listed = new Map(); // disk index -> its files, by slot

  const diskOf = (index) => {
    const disk = image.disks[index];
    if (!disk) throw new RangeError(`no disk ${index}`);
    return disk;
  };
  const filesOf = (index) => {
    if (!listed.has(index)) listed.set(index, new Map(diskOf(index).files().map((f) => [f.slot, f])));
    return listed.get(index);
  };

  const calls = {
    async open(input, options) {
      if (image !== null) throw new Error("this worker holds an image already");
      image = await openImage(input, { ...options, transfer: true });
      return { name: image.name, size: image.size, disks: image.disks.map(diskFacts) };
    },
    account: () => image.account(),
    extract(id, wants) {
      const send = (message, moved = []) => port.postMessage({ id, ...message }, moved);
      return image.extract({
        stdout: wants.stdout ? (bytes) => send({ event: "stdout", bytes }, [bytes.buffer]) : undefined,
        stderr: wants.stderr ? (bytes) => send({ event: "stderr", bytes }, [bytes.buffer]) : undefined,
        file: wants.file
          ? (name, data) => {
              const copy = data.slice(); // the view is the module's memory
              send({ event: "file", name, data: copy }, [copy.buffer]);
            }
          : undefined,
      });
    },
    readSector: (disk, id) => diskOf(disk).readSector(id),
    readRun: (disk, run) => diskOf(disk).readRun(run),
    trackIds: (disk, track) => diskOf(disk).trackIds(track),
    trackHeads: (disk, track) => diskOf(disk).trackHeads(track),
    diskAccount: (disk) => diskOf(disk).account(),
    files: (disk) => [...filesOf(disk).values()].map(fileFacts),
    bytes(disk, slot) {
      const file = filesOf(disk).get(slot);
      if (!file) throw new RangeError(`no file in slot ${slot} of disk ${disk}`);
      return file.bytes();
    },
    close() {
      image?.close();
      image = null;
    },
  };

  // Calls are served in the order sent: open is the only one that waits,
  // and the caller makes no other before it is answered. A message without
  // a call's id is not this worker's (a page's own script may share it).
  const onMessage = async ({ id, op, args }) => {
    if (typeof id !== "number") return;
    try {
      if (!Object.hasOwn(calls, op)) throw new Error(`no call ${String(op)}`);
      if (op !== "open" && op !== "close" && image === null) throw new Error("no image is open");
      const value = op === "extract" ? calls.extract(id, ...args) : await calls[op](...args);
      const [answer, moved] = answerOf(value);
      port.postMessage({ id, value: answer }, moved);
    } catch (error) {
      port.postMessage({ id, error: errorMessage(error) });
    }
  };
  if (typeof port.on === "function") port.on("message", onMessage);
  else port.addEventListener("message", (event) => onMessage(event.data));
}

// A browser's dedicated worker serves its own scope.
if (typeof WorkerGlobalScope === "function" && globalThis instanceof WorkerGlobalScope) serve(globalThis);
