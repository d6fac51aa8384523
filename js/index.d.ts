// Types of d88image: the D88 reader and the volume layer in WebAssembly.
// Bytes the package returns are typed Uint8Array<ArrayBuffer> (TypeScript
// 5.7 or later): they are never views of shared memory, so they go where
// an ArrayBuffer's bytes are asked for (new Blob([...]), crypto.subtle).

declare global {
  // The symbols of `using` and `await using` (TypeScript's
  // esnext.disposable has them; declared here, as they are there, for a
  // program whose lib does not).
  interface SymbolConstructor {
    readonly dispose: unique symbol;
    readonly asyncDispose: unique symbol;
  }
}

/** Bytes the package returns: in an ArrayBuffer, never shared memory. */
export type Bytes = Uint8Array<ArrayBuffer>;

/** The codes of the errors the package throws, as `error.code`. */
export type ErrorCode =
  | "ERR_INVALID_ARG_TYPE" // a TypeError: an argument of the wrong kind
  | "ERR_OUT_OF_RANGE" // a RangeError: a number outside what the call takes
  | "ERR_NOT_D88" // openImage: no disk of the bytes looks like a D88 disk
  | "ERR_OPEN_FAILED" // openImage: the module could not open the bytes
  | "ERR_OUT_OF_MEMORY" // openImage: the module's memory holds no more images (the message says how many are open)
  | "ERR_CLOSED" // a call on an image closed, or on one of its disks or files
  | "ERR_BUSY" // a call on an image (extract included) from an extraction's handlers
  | "ERR_WORKER_FAILED"; // openImageInWorker's image: its worker stopped

/**
 * The package's failures other than a bad argument's: ERR_NOT_D88,
 * ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, ERR_CLOSED, ERR_BUSY,
 * ERR_WORKER_FAILED. `instanceof D88Error` holds for one made by any copy
 * of the package (its ES module, its CommonJS entry, a worker's).
 */
export class D88Error extends Error {
  constructor(code: ErrorCode, message: string, options?: { cause?: unknown });
  readonly code: ErrorCode;
}

/** A bad argument's error: a TypeError (ERR_INVALID_ARG_TYPE) or a RangeError (ERR_OUT_OF_RANGE), as Node's are. */
export type ArgumentError = (TypeError | RangeError) & { readonly code: ErrorCode };

/** Any error the package throws. */
export type PackageError = D88Error | ArgumentError;

/** True when `error` is one the package threw (a D88Error or a bad argument's error); never throws. */
export function isD88Error(error: unknown): error is PackageError;

/** A Blob or a File (or an object that gives its bytes as they do). */
export interface BlobLike {
  readonly size: number;
  /** A File's name: the image's name unless options give one. */
  readonly name?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** What openImage reads an image from. */
export type ImageSource = Uint8Array | ArrayBuffer | ArrayBufferView | BlobLike;

export interface OpenOptions {
  /** The image's name, the account's `image.path`; "" by default, at most 4,096 characters. */
  name?: string;
  /**
   * true (the default): reject bytes in which no disk has a known media
   * type and a record on its tracks, with ERR_NOT_D88: the check with
   * which d88 and d88info refuse "not a D88 image". false: open any bytes,
   * as d88extract and --force do (a file of another kind has no disk, or
   * disks of nonsense; the account's image.looksLikeD88 says which).
   */
  strict?: boolean;
  /**
   * true: the caller gives the bytes up, and they are kept without a copy
   * (half the memory for a large image). Where the runtime has
   * ArrayBuffer.prototype.transfer and the bytes are a whole buffer, that
   * buffer is detached once the open has succeeded (a refused open leaves
   * the caller its bytes); otherwise the caller must not change them while
   * the image is open. In openImageInWorker, a whole buffer is moved to
   * the worker when the call is made, whatever the open's outcome. false
   * by default.
   */
  transfer?: boolean;
}

/**
 * Opens the D88 file whose bytes are given: they are copied once, so the
 * caller may reuse them (unless options.transfer hands them over); a
 * Blob's or File's are read once into the copy the image keeps (a File's
 * name is the image's unless options.name is given). Resolves to the
 * image, open until `close()`. The first call loads the WebAssembly module
 * (inside the package).
 */
export function openImage(bytes: ImageSource, options?: OpenOptions): Promise<Image>;

/**
 * Node only (the package's entry for Node): opens the D88 file at `path`,
 * read once into the copy the image keeps; named by the path, as d88info
 * names it, unless options.name is given. Rejects with Node's own error
 * (code ENOENT, EISDIR, EACCES, ...) when the file cannot be read.
 */
export function openImageFile(path: string | URL | Uint8Array, options?: Omit<OpenOptions, "transfer">): Promise<Image>;

/** A Worker of the browser's, or of Node's worker_threads. */
export interface WorkerLike {
  postMessage(message: unknown, transfer: any[]): void;
  terminate(): unknown;
}

export interface WorkerOptions extends OpenOptions {
  /**
   * The worker to open the image in: one started from the package's
   * worker.js ("d88image/worker.js"), as a page that is a single file starts
   * it from its bundled text. By default the package starts its own: a
   * module worker in a browser, a worker thread in Node. The image ends it
   * on close().
   */
  worker?: WorkerLike;
}

/**
 * Opens the image in a worker of its own: the same calls as an Image's,
 * each answered by a promise, so that no read or run holds the caller's
 * thread. The bytes are copied to the worker, or moved with
 * options.transfer (a whole buffer); a Blob or File goes without a copy
 * (a File's name is the image's unless options.name is given); an object
 * that only serves its bytes as a Blob does is read on the caller's side.
 * Each image has its own worker and module, started and loaded again
 * (0.15 s in Node here); each call costs a message there and back.
 */
export function openImageInWorker(source: ImageSource, options?: WorkerOptions): Promise<RemoteImage>;

/** What `extract` hands on, as d88extract writes it. */
/** A platform whose file-name rules `d88 x` follows. */
export type Platform = "windows" | "posix";

/** The name rules of a platform, as `d88 x` follows them there. */
export interface NameRules {
  readonly platform: Platform;
  /**
   * The name (UTF-8 text) a listed name's Shift_JIS bytes are saved under
   * from directory slot `slot` (0..255): decoded, %XX for what the platform
   * cannot take, SLOT-NNN for an empty or dots-only name.
   */
  savedName(bytes: Uint8Array, slot: number): string;
  /** A listed name decoded for reading: U+FFFD for bytes of no character, "?" for a control character. */
  shownName(bytes: Uint8Array): string;
  /** The folder an image's files go under, from the image's file name. */
  folderName(fileName: string): string;
  /** Two names are one file in a folder of the platform exactly when their keys are equal. */
  key(name: string): string;
  /**
   * The names that `names`, given in turn in one folder, are given there: a
   * name keeps itself unless an earlier one was given a name of its key;
   * only such a one is numbered, "NAME (2).EXT", ".TXT (2)", with a number
   * no name of the list has as its own (A.TXT, A.TXT, A (2).TXT are given
   * A.TXT, A (3).TXT, A (2).TXT).
   */
  folderNames(names: readonly string[]): string[];
}

/** The name rules of `platform` (by default "windows"). */
export function nameRules(platform?: Platform): Promise<NameRules>;

export interface ExtractHandlers {
  /** Each line of standard output (its bytes, Shift_JIS names as they are), newline included. */
  stdout?: (line: Bytes) => void;
  /** Each line of standard error. */
  stderr?: (line: Bytes) => void;
  /**
   * Each file as it is written: its name's bytes (a copy) and its data,
   * a view into the module's memory that is valid only during the call
   * (data.slice() keeps a copy). Returning false makes the write fail, as
   * a full disk would. The handlers cannot call into any image (ERR_BUSY):
   * name rules' calls, with arguments of at most 65,536 bytes, they can.
   */
  file?: (name: Bytes, data: Bytes) => boolean | void;
}

export interface Image {
  /** The name given to openImage. */
  readonly name: string;
  /** The image's bytes. */
  readonly size: number;
  /** The disks found, in file order (at most 64). */
  readonly disks: readonly Disk[];
  /** True once closed. */
  readonly closed: boolean;
  /**
   * d88info --json's document of the image (a fresh object each call; the
   * schema is that of d88info, version 2). Made once per image.
   */
  account(): Account;
  /**
   * Runs d88extract on the image: its listing and its files, as the
   * command line prints and writes them. Returns its exit status. An
   * error thrown by a handler is thrown once the run is over (the run goes
   * on without calling the handlers again; the file whose handler threw
   * is not written).
   */
  extract(handlers?: ExtractHandlers): number;
  /**
   * Frees the image's copy and its reader; closing twice does nothing.
   * Where the runtime has Symbol.dispose, image[Symbol.dispose]() is close
   * too. An image collected unclosed is closed then.
   */
  close(): void;
  /** close(), for `using image = await openImage(...)`. */
  [Symbol.dispose](): void;
}

/** A sector's place and ID: track index 0..163; C, H, R, N 0..255. */
export interface SectorId {
  track: number;
  c: number;
  h: number;
  r: number;
  n: number;
}

/** A sector found. */
export interface Sector {
  /**
   * Its data: the record's data size, or fewer where the file ends. A copy
   * of its own, which may share its buffer (data.buffer, 64 KiB) with
   * other small results, as Node's small Buffers do: data.slice() gives it
   * a buffer of its own, to transfer or to keep apart.
   */
  data: Bytes;
  /** The status byte: 0, or an error (0xA0 ID CRC, 0xB0 data CRC, 0xE0 no address mark, 0xF0 no data mark, ...). */
  status: number;
  /** The deleted-data byte: 0x10 when written as deleted data. */
  deleted: number;
  /** The density byte: 0x00 double, 0x40 single. */
  density: number;
}

export interface RunRequest {
  /** Where the run starts: track index 0..163 and C, H, R 0..255. */
  track: number;
  c: number;
  h: number;
  r: number;
  /** The size code 0..23 of every step: 128 << n bytes. */
  n: number;
  /** The bytes to fill, 0..2^24 (16 MiB: more than any floppy disk holds). */
  length: number;
  /** The sector numbers a side steps through: firstSector..lastSector, 1..16 by default. */
  firstSector?: number;
  lastSector?: number;
}

/** One step of a run. */
export interface RunStep {
  /** Where its bytes begin in the run's bytes. */
  offset: number;
  /** Its bytes: 128 << n, or fewer for the run's last. */
  length: number;
  /** The bytes the sector gave; the rest of the step are zeros. */
  delivered: number;
  found: boolean;
  /** Its place as the run stepped it (may lie outside a byte's values or the track table). */
  track: number;
  c: number;
  h: number;
  r: number;
  density: number;
  deleted: number;
  status: number;
}

export interface Run {
  /** `length` bytes: a missing sector's step is zeros. */
  bytes: Bytes;
  /** The bytes found sectors delivered. */
  delivered: number;
  steps: RunStep[];
}

/** A record's ID. */
export interface TrackId {
  c: number;
  h: number;
  r: number;
  n: number;
}

/** A record's head. */
export interface TrackHead extends TrackId {
  sectorCount: number;
  density: number;
  deleted: number;
  status: number;
  dataSize: number;
}

/** What a disk's header says, and where it is. */
export interface DiskFacts {
  /** 0-based place in the file. */
  readonly index: number;
  /** Where the disk starts in the file. */
  readonly offset: number;
  /** The header's name, decoded from Shift_JIS. */
  readonly name: string;
  readonly nameBytes: Bytes;
  /** The header's media byte, and its name: 2D, 2DD, 2HD, 1D, 1DD, or null. */
  readonly mediaType: number;
  readonly mediaTypeName: string | null;
  readonly writeProtected: boolean;
  /** The header's disk size. */
  readonly size: number;
}

export interface Disk extends DiskFacts {
  /**
   * The first sector of the track with this ID, found as a floppy
   * controller finds it; null when there is none.
   */
  readSector(id: SectorId): Sector | null;
  /**
   * A run of sectors from an ID, stepping r, then the other side, then the
   * next cylinder, past gaps, until `length` bytes are filled.
   */
  readRun(run: RunRequest): Run;
  /**
   * The IDs of the track's records, in stored order: at most the first
   * 65,536 (as many as a 16-bit sector count names; only a crafted chain
   * of records lists more).
   */
  trackIds(track: number): TrackId[];
  /** The heads of the track's records, in stored order: at most the first 65,536, as trackIds. */
  trackHeads(track: number): TrackHead[];
  /** This disk's object of the account's `disks` ("replacedBy" is null: that needs the other disks). */
  account(): DiskAccount;
  /** The files the volume's directory lists, in slot order, with what the account says of each. */
  files(): VolumeFile[];
}

export type Outcome =
  | "complete"
  | "gaps"
  | "suspect"
  | "unreadable" // not written: the first sector is missing or short
  | "empty" // not written: the listed size is zero or below
  | "nameRefused"
  | "systemRefusesName";

/** A [from, to) range of a file's bytes. */
export type ByteRange = [number, number];

/** What a listed file is, as the account says it. */
export interface FileFacts {
  /** 0-based place among the directory's 160 slots. */
  slot: number;
  /** The name, decoded from Shift_JIS; nameBytes holds the bytes. */
  name: string;
  /** First sector: track index and sector number. */
  track: number;
  sector: number;
  /** The listed size, signed. */
  size: number;
  sectors: number;
  missingSectors: number;
  missingBytes: ByteRange[];
  errorSectors: number;
  suspectBytes: ByteRange[];
  deletedSectors: number;
  outcome: Outcome;
  /** d88extract writes it. */
  written: boolean;
  /** Outcome gaps, suspect or unreadable. */
  damaged: boolean;
  /** Its mark on the disk's map. */
  symbol: string;
}

export interface VolumeFile extends Readonly<FileFacts> {
  readonly nameBytes: Bytes;
  /**
   * The file's bytes: the same directory read and run as d88extract's, the
   * bytes it writes when it writes the file (see `written`); empty for a
   * size that is not positive.
   */
  bytes(): Bytes;
}

export interface FileCheck {
  result: "verified" | "missing" | "short" | "differs" | "notRegularFile";
  present?: number;
  differsAt?: number;
}

export interface FileAccount extends FileFacts {
  /** Hexadecimal. */
  nameBytes: string;
  replacedBy: [number, number] | null;
  check: FileCheck | null;
}

export interface DiskAccount {
  index: number;
  offset: number;
  sizeField: number;
  name: string;
  nameBytes: string;
  mediaType: number;
  mediaTypeName: string | null;
  writeProtected: boolean;
  tracks: number;
  records: number;
  longTracks: number;
  errorRecords: { idCrc: number; dataCrc: number; noAddressMark: number; noDataMark: number; other: number };
  deletedRecords: number;
  duplicateIds: number;
  directoryBytes: number;
  laterDirectorySectors: number;
  /** Some directory sectors are there whole, but their run stops before the directory's end: damage. */
  directoryInPart: boolean;
  files: FileAccount[];
  /** 18 rows: side 0 sectors 1..9, then side 1; a character a cylinder. */
  map: string[];
}

/** d88info --json's document. */
export interface Account {
  version: number;
  image: {
    path: string;
    size: number;
    /** Whose writes the outcomes tell of: d88extract's (the package runs it). */
    writer: "d88extract" | "d88";
    /** Some disk has a known media type and a record on its tracks: what openImage checks. */
    looksLikeD88: boolean;
    disks: number;
    cutShort: { disk: number; at: number } | null;
    bytesAfterLastDisk: number | null;
    bytesNeverRead: number | null;
    readError: { at: number | null; disk: number | null; reason: string } | null;
    checked: boolean;
    /**
     * Why the status is not 0, a line each ("cut short inside disk 2 at byte
     * 10992", "3 files with gaps, 1 with suspect sectors"); empty when it is 0.
     */
    reasons: string[];
  };
  disks: DiskAccount[];
  /** 0; 2 when something recovered is damaged; 1 after a read error. */
  status: number;
}

/** What extract of an image in a worker hands on, as the lines and files arrive. */
export interface RemoteExtractHandlers {
  stdout?: (line: Bytes) => void;
  stderr?: (line: Bytes) => void;
  /**
   * Each file written: its name's bytes and a copy of its data (sent only
   * when this handler is given). What it returns is not seen: the worker
   * has written the file by then.
   */
  file?: (name: Bytes, data: Bytes) => void;
}

/** An image open in a worker (openImageInWorker): an Image's calls, answered by promises. */
export interface RemoteImage {
  readonly name: string;
  readonly size: number;
  readonly disks: readonly RemoteDisk[];
  /** True once close() was called. */
  readonly closed: boolean;
  account(): Promise<Account>;
  /**
   * d88extract's run in the worker; resolves to its exit status. The
   * first error a handler throws rejects it once the run is over (the
   * handlers are not called again).
   */
  extract(handlers?: RemoteExtractHandlers): Promise<number>;
  /**
   * Closes the image and ends its worker (never rejects: a worker that
   * stopped is ended too); every call after it rejects with ERR_CLOSED.
   */
  close(): Promise<void>;
  /** close(), for `await using image = await openImageInWorker(...)`. */
  [Symbol.asyncDispose](): Promise<void>;
}

/**
 * A disk of an image in a worker: a Disk's calls, answered by promises. A
 * sector's data and a run's bytes each come in a buffer of their own.
 */
export interface RemoteDisk extends DiskFacts {
  readSector(id: SectorId): Promise<Sector | null>;
  readRun(run: RunRequest): Promise<Run>;
  trackIds(track: number): Promise<TrackId[]>;
  trackHeads(track: number): Promise<TrackHead[]>;
  account(): Promise<DiskAccount>;
  files(): Promise<RemoteFile[]>;
}

export interface RemoteFile extends Readonly<FileFacts> {
  readonly nameBytes: Bytes;
  bytes(): Promise<Bytes>;
}
