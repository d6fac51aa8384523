// d88image: the D88 reader and the volume layer, built to WebAssembly, with
// a JavaScript API. One module instance serves every image: each image is a
// file of its in-memory file system (the one copy of the bytes) and a
// reader of its own there, named by a handle (see Binding.cpp).
//
// The WebAssembly is inside d88image-wasm.js (base64), handed to the module
// as its binary: nothing is fetched from anywhere, in Node or in a browser.
import createModule from "./d88image-module.js";
import wasmBase64 from "./d88image-wasm.js";
import { packageError } from "./errors.js";

const kTrackCount = 164;
const kMaxSizeCode = 23;
const kMaxRunLength = 1 << 28; // 256 MiB: a run is read into the module's memory
const kStepValues = 11; // the binding's table: values a run step
const kHeadSize = 16;
const kNewline = 10;
const kMaxNameLength = 4096;
// How a disk or a file of an image reaches its module and handle: not a
// property of the image that callers see.
const kCall = Symbol("call");

// The failure of a call, with a code: a D88Error, or for an argument's
// fault a TypeError or RangeError, in Node's way (see errors.js).
const failure = packageError;

function checkInteger(value, name, min, max) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw failure(TypeError, "ERR_INVALID_ARG_TYPE", `${name} must be an integer, not ${String(value)}`);
  }
  if (value < min || value > max) {
    throw failure(RangeError, "ERR_OUT_OF_RANGE", `${name} must be ${min}..${max}, not ${value}`);
  }
  return value;
}

function checkObject(value, name) {
  if (value === null || typeof value !== "object") {
    throw failure(TypeError, "ERR_INVALID_ARG_TYPE", `${name} must be an object`);
  }
  return value;
}

function hexBytes(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = parseInt(hex.substr(2 * i, 2), 16);
  return out;
}

// A plain loop: Uint8Array.from with a mapping function takes eight times
// as long on the module's 250 KB.
function fromBase64(text) {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
  return out;
}

// The module, made once, with its standard streams and the files that
// d88extract writes sent to whatever extraction runs (one at a time).
let modulePromise = null;
let streams = null;

function theModule() {
  if (!modulePromise) {
    modulePromise = createModule({
      wasmBinary: fromBase64(wasmBase64),
      onHostFile: (name, data) => (streams ? streams.file(name, data) : true),
      preRun: [
        (m) =>
          m.FS.init(
            null,
            (byte) => streams && streams.out.put(byte),
            (byte) => streams && streams.err.put(byte),
          ),
      ],
    }).then((m) => {
      m.FS.mkdir("/images");
      return m;
    });
  }
  return modulePromise;
}

// The bytes of a stream, handed on a line at a time.
function lineSink(deliver) {
  let pending = [];
  const flush = () => {
    if (pending.length === 0) return;
    const line = Uint8Array.from(pending);
    pending = [];
    if (deliver) deliver(line);
  };
  return {
    put(byte) {
      if (byte === null) return;
      pending.push(byte < 0 ? byte + 256 : byte);
      if (byte === kNewline) flush();
    },
    flush,
  };
}

// What the result area holds after a call.
const text = (m) => m.UTF8ToString(m._d88jsText());
const bytesOut = (m) => {
  const at = m._d88jsBytes();
  return m.HEAPU8.slice(at, at + m._d88jsByteCount());
};
const tableOut = (m) => {
  const at = m._d88jsTable() >> 2;
  return m.HEAP32.slice(at, at + m._d88jsTableCount());
};

// An image whose object is collected unclosed is closed then.
const collected = new FinalizationRegistry(({ m, handle, path }) => release(m, handle, path));

function release(m, handle, path) {
  m._d88jsClose(handle);
  m.FS.unlink(path);
}

let nextImage = 0;

const SharedArrayBufferType = typeof SharedArrayBuffer === "function" ? SharedArrayBuffer : class {};

// The bytes given up by the caller, kept without a copy: the buffer itself
// moved, and the caller's detached, where the runtime can move a buffer
// (ArrayBuffer.prototype.transfer) and the bytes are all of it; else the
// caller's view, which it promised to leave alone.
function handedOver(view) {
  const whole = view.byteOffset === 0 && view.byteLength === view.buffer.byteLength;
  if (whole && typeof view.buffer.transfer === "function" && !(view.buffer instanceof SharedArrayBufferType)) {
    return new Uint8Array(view.buffer.transfer());
  }
  return view;
}

/**
 * Opens the D88 file whose bytes are given (copied once; with
 * options.transfer, taken over instead), or a Blob's or File's (read once
 * into the copy the image keeps). Rejects with a D88Error of code
 * ERR_NOT_D88 when no disk of it looks like a disk of a D88 file (a known
 * media type and a record on its tracks), unless options.strict is false.
 */
export async function openImage(bytes, options = {}) {
  if (isBlobLike(bytes)) return openBlob(bytes, options);
  let view;
  if (bytes instanceof Uint8Array) view = bytes;
  else if (bytes instanceof ArrayBuffer) view = new Uint8Array(bytes);
  else if (ArrayBuffer.isView(bytes)) view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  else throw failure(TypeError, "ERR_INVALID_ARG_TYPE", "bytes must be a Uint8Array, an ArrayBuffer, a view of one or a Blob");
  checkObject(options, "options");
  const { name = "", strict = true, transfer = false } = options;
  if (typeof name !== "string") throw failure(TypeError, "ERR_INVALID_ARG_TYPE", "options.name must be a string");
  // The name goes to the module on its stack, which is not made for a book.
  if (name.length > kMaxNameLength) {
    throw failure(RangeError, "ERR_OUT_OF_RANGE", `options.name must be at most ${kMaxNameLength} characters`);
  }
  const m = await theModule();
  const path = `/images/${++nextImage}.d88`;
  m.FS.writeFile(path, transfer ? handedOver(view) : view, { canOwn: Boolean(transfer) });
  const handle = m.ccall("d88jsOpen", "number", ["string", "number"], [path, view.length]);
  if (handle === 0) {
    m.FS.unlink(path);
    throw failure(Error, "ERR_OPEN_FAILED", "the image could not be opened");
  }
  if (strict !== false && m._d88jsLooksLikeD88(handle) === 0) {
    release(m, handle, path);
    throw failure(Error, "ERR_NOT_D88", "no disk of these bytes has a D88 header that makes sense: not a D88 image");
  }
  return new Image(m, handle, path, name, view.length);
}

// The argument of a name call, put where the module reads it.
function putArgument(m, bytes) {
  const at = m._d88jsArgument(bytes.length);
  m.HEAPU8.set(bytes, at);
  return bytes.length;
}

function checkBytes(value, name) {
  if (!(value instanceof Uint8Array)) throw failure(TypeError, "ERR_INVALID_ARG_TYPE", `${name} must be a Uint8Array`);
  return value;
}

function checkString(value, name) {
  if (typeof value !== "string") throw failure(TypeError, "ERR_INVALID_ARG_TYPE", `${name} must be a string`);
  return value;
}

const utf8 = new TextEncoder();

/**
 * The name rules of a platform ("windows" or "posix"), the ones `d88 x`
 * follows there: the names listed files and image folders are saved under,
 * and when two names are one file. Resolves to an object of plain calls.
 */
export async function nameRules(platform = "windows") {
  if (platform !== "windows" && platform !== "posix") {
    throw failure(RangeError, "ERR_OUT_OF_RANGE", `platform must be "windows" or "posix", not ${String(platform)}`);
  }
  const m = await theModule();
  const windows = platform === "windows" ? 1 : 0;
  const call = (bytes, run) => {
    run(putArgument(m, bytes));
    const out = text(m);
    m._d88jsRelease();
    return out;
  };
  return Object.freeze({
    platform,
    savedName(bytes, slot) {
      checkBytes(bytes, "bytes");
      checkInteger(slot, "slot", 0, 255);
      return call(bytes, (n) => m._d88jsSavedName(n, slot, windows));
    },
    shownName(bytes) {
      return call(checkBytes(bytes, "bytes"), (n) => m._d88jsShownName(n));
    },
    folderName(fileName) {
      return call(utf8.encode(checkString(fileName, "fileName")), (n) => m._d88jsFolderName(n, windows));
    },
    key(name) {
      return call(utf8.encode(checkString(name, "name")), (n) => m._d88jsNameKey(n, windows));
    },
    folderNames(names) {
      if (!Array.isArray(names)) throw failure(TypeError, "ERR_INVALID_ARG_TYPE", "names must be an array");
      names.forEach((name, i) => checkString(name, `names[${i}]`));
      return JSON.parse(call(utf8.encode(JSON.stringify(names)), (n) => m._d88jsFolderNames(n, windows)));
    },
  });
}

class Image {
  #m;
  #handle;
  #path;
  #account = null;

  constructor(m, handle, path, name, size) {
    this.#m = m;
    this.#handle = handle;
    this.#path = path;
    this.name = name;
    this.size = size;
    m._d88jsDisks(handle);
    const disks = JSON.parse(text(m));
    this.disks = Object.freeze(disks.map((d) => new Disk(this, d)));
    collected.register(this, { m, handle, path }, this);
  }

  get closed() {
    return this.#handle === 0;
  }

  // The module and handle for a call; throws once the image is closed.
  [kCall]() {
    if (this.#handle === 0) throw failure(Error, "ERR_CLOSED", "the image is closed");
    return [this.#m, this.#handle];
  }

  account() {
    const [m, handle] = this[kCall]();
    if (this.#account === null) {
      m.ccall("d88jsAccount", "number", ["number", "string"], [handle, this.name]);
      this.#account = text(m);
      m._d88jsRelease();
    }
    return JSON.parse(this.#account);
  }

  extract(handlers = {}) {
    const [m, handle] = this[kCall]();
    checkObject(handlers, "handlers");
    if (streams !== null) throw failure(Error, "ERR_BUSY", "an extraction is running: extract cannot be called from its handlers");
    // A handler that throws must not unwind the program half-way (its
    // output would be left in its buffers for the next run): the first
    // error is kept, a file whose handler threw is not written, and the
    // error is thrown once the run is over.
    let thrown = null;
    const guarded = (handler, otherwise) =>
      handler
        ? (...args) => {
            if (thrown !== null) return otherwise;
            try {
              return handler(...args);
            } catch (error) {
              thrown = { error };
              return otherwise;
            }
          }
        : null;
    const out = lineSink(guarded(handlers.stdout));
    const err = lineSink(guarded(handlers.stderr));
    const file = guarded(handlers.file, false);
    streams = {
      out,
      err,
      // The data is a view into the module's memory: copying every file
      // written would cost as much again as writing it.
      file: (name, data) => (file ? file(name, data) !== false : true),
    };
    let status;
    try {
      status = m._d88jsExtract(handle);
    } finally {
      out.flush();
      err.flush();
      streams = null;
    }
    if (thrown !== null) throw thrown.error;
    return status;
  }

  close() {
    if (this.#handle === 0) return;
    collected.unregister(this);
    release(this.#m, this.#handle, this.#path);
    this.#handle = 0;
  }
}

if (typeof Symbol.dispose === "symbol") {
  Image.prototype[Symbol.dispose] = function dispose() {
    this.close();
  };
}

// A sector's place: a track of the table, and C, H, R bytes.
function checkPlace(place, what) {
  checkObject(place, what);
  checkInteger(place.track, "track", 0, kTrackCount - 1);
  for (const key of ["c", "h", "r"]) checkInteger(place[key], key, 0, 255);
  return place;
}

class Disk {
  #image;
  #account = null;

  constructor(image, d) {
    this.#image = image;
    const { nameBytes, ...facts } = d;
    Object.assign(this, facts, { nameBytes: Uint8Array.from(nameBytes) });
  }

  readSector(id) {
    const [m, handle] = this.#image[kCall]();
    const { track, c, h, r, n } = checkPlace(id, "the sector's ID");
    checkInteger(n, "n", 0, 255);
    const delivered = m._d88jsReadSector(handle, this.index, track, c, h, r, n);
    if (delivered < 0) return null;
    const marks = m._d88jsTable() >> 2; // found, density, deleted, status
    const heap = m.HEAP32;
    return { data: bytesOut(m), status: heap[marks + 3], deleted: heap[marks + 2], density: heap[marks + 1] };
  }

  readRun(run) {
    const [m, handle] = this.#image[kCall]();
    const { track, c, h, r, n, length, firstSector = 1, lastSector = 16 } = checkPlace(run, "the run");
    checkInteger(n, "n", 0, kMaxSizeCode);
    checkInteger(length, "length", 0, kMaxRunLength);
    checkInteger(firstSector, "firstSector", 0, 255);
    checkInteger(lastSector, "lastSector", 0, 255);
    const delivered = m._d88jsReadRun(handle, this.index, track, c, h, r, n, firstSector, lastSector, length);
    const bytes = bytesOut(m);
    const table = tableOut(m);
    m._d88jsRelease();
    const steps = [];
    for (let i = 0; i < table.length; i += kStepValues) {
      steps.push({
        offset: table[i],
        length: table[i + 1],
        delivered: table[i + 2],
        found: table[i + 3] !== 0,
        track: table[i + 4],
        c: table[i + 5],
        h: table[i + 6],
        r: table[i + 7],
        density: table[i + 8],
        deleted: table[i + 9],
        status: table[i + 10],
      });
    }
    return { bytes, delivered, steps };
  }

  #track(track, heads) {
    const [m, handle] = this.#image[kCall]();
    checkInteger(track, "track", 0, kTrackCount - 1);
    m._d88jsTrack(handle, this.index, track, heads ? 1 : 0);
    const bytes = bytesOut(m);
    m._d88jsRelease();
    return bytes;
  }

  trackIds(track) {
    const b = this.#track(track, false);
    const out = [];
    for (let i = 0; i < b.length; i += 4) out.push({ c: b[i], h: b[i + 1], r: b[i + 2], n: b[i + 3] });
    return out;
  }

  trackHeads(track) {
    const b = this.#track(track, true);
    const out = [];
    for (let i = 0; i < b.length; i += kHeadSize) {
      out.push({
        c: b[i],
        h: b[i + 1],
        r: b[i + 2],
        n: b[i + 3],
        sectorCount: b[i + 4] | (b[i + 5] << 8),
        density: b[i + 6],
        deleted: b[i + 7],
        status: b[i + 8],
        dataSize: b[i + 14] | (b[i + 15] << 8),
      });
    }
    return out;
  }

  account() {
    const [m, handle] = this.#image[kCall]();
    if (this.#account === null) {
      m._d88jsDiskAccount(handle, this.index);
      this.#account = text(m);
      m._d88jsRelease();
    }
    return JSON.parse(this.#account);
  }

  files() {
    return this.account().files.map((f) => new VolumeFile(this.#image, this.index, f));
  }
}

class VolumeFile {
  #image;
  #disk;

  constructor(image, disk, f) {
    this.#image = image;
    this.#disk = disk;
    // The account's facts of the file; whether a later file replaces it
    // and the folder check are the image's account's.
    const { nameBytes, replacedBy, check, ...facts } = f;
    Object.assign(this, facts, { nameBytes: hexBytes(nameBytes) });
  }

  bytes() {
    const [m, handle] = this.#image[kCall]();
    const length = m._d88jsFile(handle, this.#disk, this.slot);
    const out = length > 0 ? bytesOut(m) : new Uint8Array(0);
    m._d88jsRelease();
    return out;
  }
}

// A Blob or File, or an object that serves its bytes as one does.
function isBlobLike(value) {
  if (value === null || typeof value !== "object" || ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return false;
  return typeof value.arrayBuffer === "function" && typeof value.size === "number";
}

// A Blob's bytes are read once into a buffer that the image then keeps (no
// second copy); a File's name is the image's unless options name one.
async function openBlob(blob, options) {
  checkObject(options, "options");
  const named = typeof blob.name === "string" ? { name: blob.name } : {};
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes.length !== blob.size) {
    throw failure(Error, "ERR_OPEN_FAILED", `the Blob gave ${bytes.length} bytes, not the ${blob.size} of its size`);
  }
  return openImage(bytes, { ...named, ...options, transfer: true });
}

export { D88Error, isD88Error } from "./errors.js";
export { openImageInWorker } from "./remote.js";
