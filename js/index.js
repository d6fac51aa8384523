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
import { blobBytes, isBlobLike } from "./blob.js";

const kTrackCount = 164;
const kMaxSizeCode = 23;
// The longest run read (16 MiB, far more than a floppy disk holds): a run
// is read into the module's memory, which keeps room for one that long.
const kMaxRunLength = 1 << 24;
const kStepValues = 11; // the binding's table: values a run step
const kHeadSize = 16;
const kNewline = 10;
const kMaxNameLength = 4096;
// The most bytes a name call takes as its argument inside an extraction's
// handlers: well within the room the module keeps, so that the call cannot
// make its memory grow, which would empty the handler's view of the data.
const kMaxHandlerArgument = 1 << 16;
// What the binding's open returns when its memory has no room for an image.
const kNoMemory = -1;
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
// Where the module leaves a sector read's bytes and marks (fixed places).
let sectorBytes = 0;
let sectorMarks = 0;
// The sector read's function and views of the module's memory, held apart
// from the module object: a look-up on it costs as much as copying a
// sector out. A view is detached (of length 0) once the memory grows, and
// is then made anew.
let readSectorCall = null;
let heapU8 = new Uint8Array(0);
let heap32 = new Int32Array(0);

// Views of the sector read's bytes by their length, made once each.
let sectorViews = [];

function heapBytes(m) {
  if (heapU8.length === 0) {
    heapU8 = m.HEAPU8;
    sectorViews = [];
  }
  return heapU8;
}

function sectorView(m, length) {
  const heap = heapBytes(m);
  return (sectorViews[length] ??= heap.subarray(sectorBytes, sectorBytes + length));
}

function heapInts(m) {
  if (heap32.length === 0) heap32 = m.HEAP32;
  return heap32;
}

// Refuses a call into the module while an extraction runs: its handlers
// hold views of the module's memory that a call could detach.
function notExtracting() {
  if (streams !== null) {
    throw failure(Error, "ERR_BUSY", "an extraction is running: its handlers cannot call into an image");
  }
}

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
      sectorBytes = m._d88jsSectorBytes();
      sectorMarks = m._d88jsSectorMarks() >> 2;
      // The module's function itself, which its first call puts in place
      // of the stub that finds it (handle 0 names no image).
      m._d88jsReadSector(0, 0, 0, 0, 0, 0, 0);
      readSectorCall = m._d88jsReadSector;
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

// Small results are views into shared slabs of kSlabSize bytes, as Node's
// small Buffers are: making an ArrayBuffer costs several times what
// reading a sector does, a slab's cost is shared by the results it holds.
// Results never overlap, so that each is still a copy of its own. A
// caller may hand a result's buffer on (to a worker, say), which empties
// the slab: the next result then takes a new one.
const kSlabSize = 1 << 16;
const kPooledMost = 1 << 13;
let slab = null;
let slabUsed = 0;

// A copy of `bytes`, a view of the module's memory.
function copied(bytes) {
  const length = bytes.length;
  if (length > kPooledMost) return bytes.slice();
  if (slab === null || slab.byteLength === 0 || slabUsed + length > kSlabSize) {
    slab = new ArrayBuffer(kSlabSize);
    slabUsed = 0;
  }
  const out = new Uint8Array(slab, slabUsed, length);
  out.set(bytes);
  slabUsed += (length + 7) & ~7; // each result on an 8-byte boundary
  return out;
}

// A copy of the `length` bytes at `at` of the module's memory.
const copyOut = (m, at, length) => copied(heapBytes(m).subarray(at, at + length));

// What the result area holds after a call.
const text = (m) => m.UTF8ToString(m._d88jsText());
const bytesOut = (m) => {
  const at = m._d88jsBytes();
  return m.HEAPU8.slice(at, at + m._d88jsByteCount());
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
// moved into the image's file, and the caller's detached, where the
// runtime can move a buffer (ArrayBuffer.prototype.transfer) and the bytes
// are all of it; else the caller's view stays the file's, which the caller
// promised to leave alone. Done once the open has succeeded, so that a
// refused open leaves the caller its bytes: until then the file holds the
// caller's view (the file system owns a view it is given, uncopied).
function takeOver(m, path, view) {
  const whole = view.byteOffset === 0 && view.byteLength === view.buffer.byteLength;
  if (!whole || typeof view.buffer.transfer !== "function" || view.buffer instanceof SharedArrayBufferType) return;
  const moved = new Uint8Array(view.buffer.transfer());
  const stream = m.FS.open(path, "r+");
  try {
    m.FS.write(stream, moved, 0, moved.length, 0, true);
  } finally {
    m.FS.close(stream);
  }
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
  // Taken before the bytes are handed over, which empties the view.
  const size = view.length;
  m.FS.writeFile(path, view, { canOwn: Boolean(transfer) });
  const handle = m.ccall("d88jsOpen", "number", ["string", "number"], [path, size]);
  if (handle === kNoMemory) {
    m.FS.unlink(path);
    const open = m._d88jsOpenCount();
    throw failure(
      Error,
      "ERR_OUT_OF_MEMORY",
      `the module's memory has no room for another image: ${open} image${open === 1 ? " is" : "s are"} open; close some first`,
    );
  }
  if (handle === 0) {
    m.FS.unlink(path);
    throw failure(Error, "ERR_OPEN_FAILED", "the image could not be opened");
  }
  if (strict !== false && m._d88jsLooksLikeD88(handle) === 0) {
    release(m, handle, path);
    throw failure(Error, "ERR_NOT_D88", "no disk of these bytes has a D88 header that makes sense: not a D88 image");
  }
  if (transfer) takeOver(m, path, view);
  return new Image(m, handle, path, name, size);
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
    if (streams !== null && bytes.length > kMaxHandlerArgument) {
      throw failure(Error, "ERR_BUSY", `an extraction is running: a name call from its handlers takes at most ${kMaxHandlerArgument} bytes`);
    }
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
      // Each name read once: the list sent is the one checked.
      const list = Array.from(names);
      list.forEach((name, i) => checkString(name, `names[${i}]`));
      return JSON.parse(call(utf8.encode(JSON.stringify(list)), (n) => m._d88jsFolderNames(n, windows)));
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
    this.disks = Object.freeze(disks.map((d) => new Disk(this, m, d)));
    collected.register(this, { m, handle, path }, this);
  }

  get closed() {
    return this.#handle === 0;
  }

  // The module and handle for a call; throws once the image is closed, and
  // while an extraction runs.
  [kCall]() {
    if (this.#handle === 0) throw failure(Error, "ERR_CLOSED", "the image is closed");
    notExtracting();
    return this.#handle;
  }

  account() {
    const handle = this[kCall]();
    const m = this.#m;
    if (this.#account === null) {
      m.ccall("d88jsAccount", "number", ["number", "string"], [handle, this.name]);
      this.#account = text(m);
      m._d88jsRelease();
    }
    return JSON.parse(this.#account);
  }

  extract(handlers = {}) {
    if (streams !== null) throw failure(Error, "ERR_BUSY", "an extraction is running: extract cannot be called from its handlers");
    const handle = this[kCall]();
    const m = this.#m;
    checkObject(handlers, "handlers");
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
    // Each handler read once.
    const { stdout, stderr, file: onFile } = handlers;
    const out = lineSink(guarded(stdout));
    const err = lineSink(guarded(stderr));
    const file = guarded(onFile, false);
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

// A sector's place: a track of the table, and C, H, R bytes, each read
// once by the caller and checked here.
function checkPlace(track, c, h, r) {
  checkInteger(track, "track", 0, kTrackCount - 1);
  checkInteger(c, "c", 0, 255);
  checkInteger(h, "h", 0, 255);
  checkInteger(r, "r", 0, 255);
}

// Gives `object` a property that cannot be set or removed.
function readOnly(object, key, value) {
  Object.defineProperty(object, key, { value, enumerable: true, writable: false, configurable: false });
}

class Disk {
  #image;
  #m;
  #index;
  #account = null;

  constructor(image, m, d) {
    this.#image = image;
    this.#m = m;
    this.#index = d.index;
    const { nameBytes, index, ...facts } = d;
    readOnly(this, "index", index);
    Object.assign(this, facts, { nameBytes: Uint8Array.from(nameBytes) });
  }

  readSector(id) {
    const handle = this.#image[kCall]();
    const { track, c, h, r, n } = checkObject(id, "the sector's ID");
    checkPlace(track, c, h, r);
    checkInteger(n, "n", 0, 255);
    const m = this.#m;
    const delivered = readSectorCall(handle, this.#index, track, c, h, r, n);
    if (delivered < 0) return null;
    const heap = heapInts(m); // marks: found, density, deleted, status
    return {
      data: copied(sectorView(m, delivered)),
      status: heap[sectorMarks + 3],
      deleted: heap[sectorMarks + 2],
      density: heap[sectorMarks + 1],
    };
  }

  readRun(run) {
    const handle = this.#image[kCall]();
    const m = this.#m;
    const { track, c, h, r, n, length, firstSector = 1, lastSector = 16 } = checkObject(run, "the run");
    checkPlace(track, c, h, r);
    checkInteger(n, "n", 0, kMaxSizeCode);
    checkInteger(length, "length", 0, kMaxRunLength);
    checkInteger(firstSector, "firstSector", 0, 255);
    checkInteger(lastSector, "lastSector", 0, 255);
    const delivered = m._d88jsReadRun(handle, this.#index, track, c, h, r, n, firstSector, lastSector, length);
    const bytes = copyOut(m, m._d88jsBytes(), m._d88jsByteCount());
    // The steps are read where the module left them, before its release.
    const table = heapInts(m);
    const steps = [];
    for (let i = m._d88jsTable() >> 2, end = i + m._d88jsTableCount(); i < end; i += kStepValues) {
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
    m._d88jsRelease();
    return { bytes, delivered, steps };
  }

  #track(track, heads) {
    const handle = this.#image[kCall]();
    const m = this.#m;
    checkInteger(track, "track", 0, kTrackCount - 1);
    m._d88jsTrack(handle, this.#index, track, heads ? 1 : 0);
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
    const handle = this.#image[kCall]();
    const m = this.#m;
    if (this.#account === null) {
      m._d88jsDiskAccount(handle, this.#index);
      this.#account = text(m);
      m._d88jsRelease();
    }
    return JSON.parse(this.#account);
  }

  files() {
    return this.account().files.map((f) => new VolumeFile(this.#image, this.#m, this.#index, f));
  }
}

class VolumeFile {
  #image;
  #m;
  #disk;
  #slot;

  constructor(image, m, disk, f) {
    this.#image = image;
    this.#m = m;
    this.#disk = disk;
    this.#slot = f.slot;
    // The account's facts of the file; whether a later file replaces it
    // and the folder check are the image's account's. The slot names the
    // file for bytes(): it cannot be set.
    const { nameBytes, replacedBy, check, ...facts } = f;
    for (const [key, value] of Object.entries(facts)) {
      if (key === "slot") readOnly(this, key, value);
      else this[key] = value;
    }
    this.nameBytes = hexBytes(nameBytes);
  }

  bytes() {
    const handle = this.#image[kCall]();
    const m = this.#m;
    const length = m._d88jsFile(handle, this.#disk, this.#slot);
    if (length <= 0) return new Uint8Array(0);
    // A buffer of its own, whatever the size: callers transfer it.
    const at = m._d88jsFileBytes();
    return heapBytes(m).slice(at, at + length);
  }
}

// A Blob's bytes are read once into a buffer that the image then keeps (no
// second copy); a File's name is the image's unless options name one.
async function openBlob(blob, options) {
  checkObject(options, "options");
  const named = typeof blob.name === "string" ? { name: blob.name } : {};
  return openImage(await blobBytes(blob), { ...named, ...options, transfer: true });
}

export { D88Error, isD88Error } from "./errors.js";
export { openImageInWorker } from "./remote.js";
