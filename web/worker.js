// The worker: owns the WebAssembly program, through the d88image package
// (bundled into the worker's script when the page is built). The same
// script serves the package's own worker's calls (d88image/worker.js),
// with which the page has a file's bytes made: its messages carry an id.
//
// The image is read from the chosen File and handed over to the package,
// which keeps those bytes; the reader reads it from there in windows.
// A worker holds one image at a time: the page starts a worker for each run
// (ended by Stop, or when the run is over), and one more for the package's
// calls on the image whose files are asked for, ended when another image's
// are.
//
// In:  {type: "run", file: File}
// Out: {type: "stdout" | "stderr", bytes: Uint8Array}   as the program writes
//      {type: "wrote", name: Uint8Array, shown: string, size: number}  each
//          file as the program writes it, in the order written, with its
//          name decoded for reading; its bytes stay behind
//      {type: "account", account: object | null, names}   d88info's account
//          of the image, made by the same C++ code before the run, so that
//          a run that is stopped still has it, and the names the page gives
//          (namesOf)
//      {type: "times", received, accounted, exited}   when the worker got the
//          image, the account was made and the program exited, in ms since
//          the epoch (performance.timeOrigin-based), for the page's figures
//      {type: "done", status: number}
//      {type: "failed", reason: string}
import { nameRules, openImage } from "d88image";
import "d88image/worker.js";

const now = () => performance.timeOrigin + performance.now();

// The image open for the File given: a File sent again in a later message
// is a new object, so files are told apart by what they are, not by
// identity. The one held before is closed. Any bytes are opened, as the
// program opens any file: the page itself tells a file that is no D88
// image from the account.
let held = null;
async function imageOf(file) {
  const key = `${file.name}\u0000${file.size}\u0000${file.lastModified}`;
  if (held !== null && held.key === key) return held.image;
  if (held !== null) {
    held.image.close();
    held = null;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The worker has no other use for the bytes: the package keeps them
  // without a copy.
  held = { key, image: await openImage(bytes, { name: file.name, strict: false, transfer: true }) };
  return held.image;
}

// Requests are served one after another: each may replace the image held.
let queue = Promise.resolve();
const inTurn = (work) => (queue = queue.then(work, work));

const bytesOf = (hex) => Uint8Array.from(hex.match(/../g) || [], (h) => parseInt(h, 16));

// The names the page gives an image's files, by the rules `d88 x` follows
// on Windows, the strictest of the systems a download may land on:
//   base: the image's folder name, which its .zips and account files are
//     named after;
//   folders[disk]: the folder of a disk in the .zip, "NN DISKNAME",
//     distinct in the image;
//   files["disk,slot"]: {shown, saved, zip}: the name decoded for reading,
//     the name a single download is saved under (distinct among the
//     image's written files) and its name in its disk's folder of the .zip
//     (distinct there; none for a file not written).
function namesOf(rules, fileName, account) {
  const names = { base: rules.folderName(fileName), folders: [], files: {} };
  if (!account) return names;
  const disks = account.disks;
  const folders = rules.folderNames(disks.map((d) => {
    const diskName = rules.savedName(bytesOf(d.nameBytes), 0).replace(/^SLOT-000$/, "");
    return `${String(d.index + 1).padStart(2, "0")}${diskName ? " " + diskName : ""}`;
  }));
  disks.forEach((d, k) => (names.folders[d.index] = folders[k]));
  const written = [];
  for (const d of disks) {
    // Numbered as `d88 x` numbers a disk's files: every listed file in
    // turn, written or not, each keeping its own name unless an earlier
    // one took it.
    const listed = d.files.map((f) => {
      const bytes = bytesOf(f.nameBytes);
      const entry = { shown: rules.shownName(bytes), saved: rules.savedName(bytes, f.slot), zip: null };
      names.files[`${d.index},${f.slot}`] = entry;
      return entry;
    });
    const inFolder = rules.folderNames(listed.map((e) => e.saved));
    d.files.forEach((f, k) => {
      if (!f.written) return;
      listed[k].zip = inFolder[k];
      written.push(listed[k]);
    });
  }
  rules.folderNames(written.map((e) => e.saved)).forEach((name, k) => (written[k].saved = name));
  return names;
}

async function run(file, received) {
  const image = await imageOf(file);
  const rules = await nameRules("windows");
  const account = image.account();
  self.postMessage({ type: "account", account, names: namesOf(rules, file.name, account) });
  const accounted = now();
  const status = image.extract({
    stdout: (bytes) => self.postMessage({ type: "stdout", bytes }),
    stderr: (bytes) => self.postMessage({ type: "stderr", bytes }),
    // A written file is noted, not kept: the page makes it again from the
    // image when it is wanted.
    // The size is taken first: a call into the module may grow its memory,
    // which leaves the view of the data empty.
    file: (name, data) => {
      const size = data.length;
      self.postMessage({ type: "wrote", name, shown: rules.shownName(name), size });
    },
  });
  self.postMessage({ type: "times", received, accounted, exited: now() });
  self.postMessage({ type: "done", status });
}

self.onmessage = (event) => {
  const fail = (error) => {
    self.postMessage({ type: "failed", reason: String(error && error.message ? error.message : error) });
  };
  const { data } = event;
  const received = now();
  if (data.type === "run") inTurn(() => run(data.file, received).catch(fail));
};
