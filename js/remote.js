// An image opened in a worker of its own: the same calls as an Image's,
// each answered by a promise, so that the caller's thread is never held
// by a read or a run.
//
// Design note. One worker holds one image (worker.js): the worker's
// module, its memory and the image end together when the image is closed.
// A call is a message {id, op, args}; the worker answers each in the order
// sent with {id, value} or {id, error}, and for extract also sends
// {id, event, ...} for each line and file before its answer. The arguments
// are copied by the message (a getter is read once, there); the bytes the
// worker returns are moved, not copied, to the caller. In Node the worker
// keeps the process alive only while a call is waiting for its answer.
import { D88Error, isD88Error, packageError } from "./errors.js";
import { blobBytes, isBlobLike } from "./blob.js";

const kKinds = { TypeError, RangeError };

// An error as a message can carry it, and back: the package's errors come
// back as the same kind with the same code.
export function errorMessage(error) {
  if (!(error instanceof Error)) return { kind: "Error", message: String(error) };
  const kind = error instanceof TypeError ? "TypeError" : error instanceof RangeError ? "RangeError" : "Error";
  return { kind, message: error.message, code: isD88Error(error) ? error.code : undefined };
}

function errorFrom({ kind, message, code }) {
  if (code !== undefined) return packageError(kKinds[kind] || D88Error, code, message);
  return new (kKinds[kind] || Error)(message);
}

// A worker of either kind, seen through one shape.
function endpoint(worker) {
  if (typeof worker.on === "function") {
    return {
      listen: (onMessage, onFailure) => {
        worker.on("message", onMessage);
        worker.on("error", onFailure);
        worker.on("exit", (code) => onFailure(new Error(`it exited with code ${code}`)));
      },
      hold: (held) => (held ? worker.ref() : worker.unref()),
    };
  }
  return {
    listen: (onMessage, onFailure) => {
      worker.addEventListener("message", (event) => onMessage(event.data));
      worker.addEventListener("error", (event) => onFailure(new Error(event.message || "it failed to run")));
      worker.addEventListener("messageerror", () => onFailure(new Error("a message could not be read")));
    },
    hold: () => {},
  };
}

class Channel {
  #worker;
  #endpoint;
  #pending = new Map();
  #nextId = 0;
  #ended = null; // the error every call gets once the worker is gone

  constructor(worker) {
    this.#worker = worker;
    this.#endpoint = endpoint(worker);
    this.#endpoint.listen(
      (message) => this.#answer(message),
      (error) => this.#fail(new D88Error("ERR_WORKER_FAILED", `the image's worker stopped: ${error.message}`)),
    );
    this.#endpoint.hold(false);
  }

  /** Resolves to the worker's answer to op; onEvent gets its events. */
  call(op, args = [], transfer = [], onEvent = null) {
    if (this.#ended !== null) return Promise.reject(this.#ended);
    const id = ++this.#nextId;
    return new Promise((resolve, reject) => {
      try {
        this.#worker.postMessage({ id, op, args }, transfer);
      } catch (error) {
        throw packageError(TypeError, "ERR_INVALID_ARG_TYPE", `the arguments cannot be sent to the worker: ${error.message}`);
      }
      this.#pending.set(id, { resolve, reject, onEvent });
      this.#endpoint.hold(true);
    });
  }

  /** Ends the worker; every call after this, or still waiting, is refused with `error` (or the error it failed with). */
  end(error) {
    this.#fail(error);
    this.#worker.terminate();
  }

  #answer(message) {
    const waiting = this.#pending.get(message.id);
    if (!waiting) return;
    if (message.event !== undefined) {
      waiting.onEvent?.(message);
      return;
    }
    this.#pending.delete(message.id);
    if (this.#pending.size === 0) this.#endpoint.hold(false);
    if (message.error) waiting.reject(errorFrom(message.error));
    else waiting.resolve(message.value);
  }

  #fail(error) {
    if (this.#ended !== null) return;
    this.#ended = error;
    for (const { reject } of this.#pending.values()) reject(error);
    this.#pending.clear();
    this.#endpoint.hold(false);
  }
}

const closedError = () => new D88Error("ERR_CLOSED", "the image is closed");

class RemoteImage {
  #channel;
  #closed = false;

  constructor(channel, { name, size, disks }) {
    this.#channel = channel;
    this.name = name;
    this.size = size;
    this.disks = Object.freeze(disks.map((facts) => new RemoteDisk(channel, facts)));
  }

  get closed() {
    return this.#closed;
  }

  account() {
    return this.#channel.call("account");
  }

  async extract(handlers = {}) {
    if (handlers === null || typeof handlers !== "object") {
      throw packageError(TypeError, "ERR_INVALID_ARG_TYPE", "handlers must be an object");
    }
    const { stdout, stderr, file } = handlers;
    const wants = { stdout: Boolean(stdout), stderr: Boolean(stderr), file: Boolean(file) };
    // As in the module: the first error a handler throws is kept, the
    // handlers are not called again, and the error is thrown at the end.
    let thrown = null;
    const onEvent = (message) => {
      if (thrown !== null) return;
      try {
        if (message.event === "file") file(message.name, message.data);
        else (message.event === "stdout" ? stdout : stderr)(message.bytes);
      } catch (error) {
        thrown = { error };
      }
    };
    const status = await this.#channel.call("extract", [wants], [], onEvent);
    if (thrown !== null) throw thrown.error;
    return status;
  }

  // The worker is ended whether or not it answers: a worker that has
  // stopped has nothing left to free.
  async close() {
    if (this.#closed) return;
    this.#closed = true;
    await this.#channel.call("close").catch(() => {});
    this.#channel.end(closedError());
  }
}

if (typeof Symbol.asyncDispose === "symbol") {
  RemoteImage.prototype[Symbol.asyncDispose] = function asyncDispose() {
    return this.close();
  };
}

class RemoteDisk {
  #channel;

  constructor(channel, facts) {
    this.#channel = channel;
    Object.assign(this, facts);
    Object.freeze(this);
  }

  readSector(id) {
    return this.#channel.call("readSector", [this.index, id]);
  }

  readRun(run) {
    return this.#channel.call("readRun", [this.index, run]);
  }

  trackIds(track) {
    return this.#channel.call("trackIds", [this.index, track]);
  }

  trackHeads(track) {
    return this.#channel.call("trackHeads", [this.index, track]);
  }

  account() {
    return this.#channel.call("diskAccount", [this.index]);
  }

  async files() {
    const listed = await this.#channel.call("files", [this.index]);
    return listed.map((facts) => new RemoteFile(this.#channel, this.index, facts));
  }
}

class RemoteFile {
  #channel;
  #disk;

  constructor(channel, disk, facts) {
    this.#channel = channel;
    this.#disk = disk;
    Object.assign(this, facts);
    Object.freeze(this);
  }

  bytes() {
    return this.#channel.call("bytes", [this.#disk, this.slot]);
  }
}

const isRealBlob = (value) => typeof Blob === "function" && value instanceof Blob;

const isWholeBuffer = (view) =>
  view.byteOffset === 0 && view.byteLength === view.buffer.byteLength && view.buffer instanceof ArrayBuffer;

/**
 * Opens `input` in the worker `worker` has made (or `options.worker`, one
 * made by the caller from the package's worker.js, as a page that is a
 * single file makes it from its own text). Resolves to the image.
 */
export async function openInWorker(input, options, makeWorker) {
  if (options === null || typeof options !== "object") {
    throw packageError(TypeError, "ERR_INVALID_ARG_TYPE", "options must be an object");
  }
  const { worker = null, transfer = false, ...opening } = options;
  let moved = [];
  if (isBlobLike(input)) {
    // A File's name is read here: a message may carry a File as a plain
    // Blob (Node's do). An object that only serves bytes as a Blob does
    // cannot be sent at all: it is read here, and its bytes moved.
    if (typeof input.name === "string" && opening.name === undefined) opening.name = input.name;
    if (!isRealBlob(input)) {
      input = await blobBytes(input);
      moved = [input.buffer];
    }
  } else if (transfer && input instanceof ArrayBuffer) moved = [input];
  else if (transfer && ArrayBuffer.isView(input) && isWholeBuffer(input)) moved = [input.buffer];
  const channel = new Channel(worker ?? (await makeWorker()));
  try {
    return new RemoteImage(channel, await channel.call("open", [input, opening], moved));
  } catch (error) {
    channel.end(closedError());
    throw error;
  }
}

/** A browser's module worker of the package's worker.js. */
export function openImageInWorker(input, options = {}) {
  return openInWorker(input, options, () => new Worker(new URL("./worker.js", import.meta.url), { type: "module" }));
}
