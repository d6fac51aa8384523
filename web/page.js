// The page: owns the screen. It hands the chosen image to a worker that runs
// the program (worker.js), shows the program's output as it arrives, and
// then the account of the image (the same as d88info --json gives): a
// summary, a section per disk with each listed file's health, and every file
// the program wrote, from its own disk, one by one and as a .zip with a
// folder per disk.
"use strict";

(() => {
  // The largest image the page takes: the image and the program's copy of
  // it live in the browser's memory.
  const kLimitBytes = 512 * 1024 * 1024;
  const kDirectoryBytes = 2560;

  const $ = (id) => document.getElementById(id);
  const input = $("image");
  const drop = $("drop");
  const stop = $("stop");
  const progress = $("progress");
  const status = $("status");
  const statusWords = $("status-words");
  const summary = $("summary");
  const listing = $("listing");
  const messages = $("messages");
  const fileList = $("files");
  const zipLink = $("zip");
  const workerUrl = URL.createObjectURL(
    new Blob([$("worker-source").textContent], { type: "text/javascript" }),
  );
  const kLimitText = `${kLimitBytes / 1024 / 1024} MiB`;
  $("limit").textContent = kLimitText;

  // The program's bytes are Shift_JIS, as on the command line.
  const shiftJis = () => new TextDecoder("shift_jis");
  let worker = null;
  let links = [];
  let writes = [];

  // Thousands grouped with commas, as "en" would, without starting the
  // browser's locale machinery in the middle of a run (tens of ms at first
  // use).
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  const plural = (n, one, many) => `${grouped(n)} ${n === 1 ? one : many}`;
  const isAscii = (text) => /^[\x20-\x7e]*$/.test(text);

  // Work after a run is done in slices of a few milliseconds, so that the
  // page stays responsive (no task of 50 ms) while hundreds of links and
  // the .zip are made. A new run makes the slices of the old one stop.
  const kSliceMs = 8;
  let runId = 0;
  async function inSlices(items, work) {
    const id = runId;
    let started = performance.now();
    for (const item of items) {
      if (id !== runId) return false;
      work(item);
      if (performance.now() - started > kSliceMs) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        started = performance.now();
      }
    }
    return id === runId;
  }

  function reset() {
    ++runId;
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    writes = [];
    listing.textContent = "";
    messages.textContent = "";
    status.textContent = "";
    statusWords.textContent = "";
    summary.replaceChildren();
    fileList.replaceChildren();
    fileList.removeAttribute("data-ready");
    zipLink.hidden = true;
    zipLink.removeAttribute("href");
    $("preview-section").hidden = true;
    $("preview").textContent = "";
  }

  function finish(note) {
    if (worker) worker.terminate();
    worker = null;
    stop.disabled = true;
    progress.textContent = note;
  }

  function describeStatus(code) {
    if (code === 0) return "(success: every disk was read, and every file that could be read was written)";
    return "(failure: see the messages)";
  }

  function blobLink(data, name, type) {
    const url = URL.createObjectURL(new Blob([data], { type }));
    links.push(url);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    return a;
  }

  // A name to save under: decoded, control characters shown as "?", and
  // made distinct from every name given out before with a visible suffix.
  function namer() {
    const used = new Set();
    return (decoded) => {
      const base = decoded.replace(/[\x00-\x1f\x7f]/g, "?") || "_";
      let name = base;
      for (let k = 2; used.has(name.toLowerCase()); ++k) {
        const dot = base.lastIndexOf(".");
        name = dot > 0 ? `${base.slice(0, dot)} (${k})${base.slice(dot)}` : `${base} (${k})`;
      }
      used.add(name.toLowerCase());
      return name;
    };
  }

  // A text, in a span marked as Japanese when it is not plain ASCII.
  function textOf(text) {
    const span = document.createElement("span");
    span.textContent = text;
    if (!isAscii(text)) span.lang = "ja";
    return span;
  }

  function health(file) {
    if (file.outcome === "complete") return "complete";
    if (file.outcome === "gaps") return "gaps";
    if (file.outcome === "suspect") return "suspect";
    return "unwritten";
  }

  function healthText(file, account) {
    const parts = [];
    switch (file.outcome) {
      case "complete": parts.push("complete"); break;
      case "gaps":
        parts.push(`${file.missingSectors} of ${plural(file.sectors, "sector", "sectors")} missing (zeros in the file)`);
        break;
      case "firstSectorMissing": parts.push("not written: its first sector is missing"); break;
      case "sizeNotPositive": parts.push("not written: its size is zero or below"); break;
      case "suspect": parts.push("written whole"); break;
      case "nameRefused": parts.push("not written: its name cannot be a file name"); break;
      case "systemRefusesName": parts.push("not written: the system refuses its name"); break;
    }
    if (file.errorSectors > 0 && file.written) {
      parts.push(`${plural(file.errorSectors, "sector", "sectors")} with an error status may hold wrong bytes`);
    } else if (file.errorSectors > 0) {
      parts.push(`${plural(file.errorSectors, "sector", "sectors")} with an error status`);
    }
    if (file.replacedBy) {
      const [disk, slot] = file.replacedBy;
      const later = account.disks[disk].files.find((f) => f.slot === slot);
      parts.push(`replaced on the command line by ${later ? later.name : "a later file"} of disk ${disk + 1}`);
    }
    return parts.join("; ");
  }

  function showSummary(account) {
    const files = account.disks.flatMap((d) => d.files);
    const count = (h) => files.filter((f) => health(f) === h).length;
    const p = document.createElement("p");
    p.textContent = `${plural(account.disks.length, "disk", "disks")}, ${plural(files.length, "file", "files")}: ` +
      `${grouped(count("complete"))} complete, ${grouped(count("gaps"))} with gaps, ` +
      (count("suspect") > 0 ? `${grouped(count("suspect"))} that may hold wrong bytes, ` : "") +
      `${grouped(count("unwritten"))} not written.`;
    summary.append(p);
    const notes = [];
    const image = account.image;
    if (image.cutShort) notes.push(`The file ends inside disk ${image.cutShort.disk + 1}: it is cut short.`);
    if (image.bytesNeverRead > 0) {
      notes.push(`${plural(image.bytesNeverRead, "byte", "bytes")} after the 64th disk are never read.`);
    }
    if (account.disks.every((d) => d.directoryBytes === 0 && d.laterDirectorySectors === 0)) {
      notes.push("No disk holds a directory of the layout this page reads: this image is of another kind.");
    }
    for (const note of notes) {
      const n = document.createElement("p");
      n.className = "note";
      n.textContent = note;
      summary.append(n);
    }
  }

  // The files written, by disk: the program writes the account's written
  // files in its order, so the k-th write is the k-th of them (a stopped
  // run wrote the first of them only).
  function writesByDisk(account, stopped) {
    const owners = [];
    for (const disk of account.disks) {
      for (const file of disk.files) if (file.written) owners.push([disk.index, file.slot]);
    }
    if (stopped ? writes.length > owners.length : owners.length !== writes.length) return null;
    const byDisk = new Map();
    writes.forEach((w, k) => byDisk.set(owners[k].join(","), w));
    return byDisk;
  }

  // The map of a disk's volume as a picture: a column per cylinder, a row
  // per side and sector number, a cell per sector, from the account's map.
  // Kinds differ by pattern or mark as well as by colour.
  const kCylinders = 80;
  const kSectorsPerSide = 9;
  const kCell = 7;
  const kMapKinds = {
    "=": ["directory", "the directory"],
    "*": ["double", "claimed by two"],
    "!": ["error", "error status"],
    _: ["gap", "a file's sector, missing"],
    "-": ["missing", "missing"],
    ".": ["free", "not claimed"],
  };
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = (tag, attrs = {}) => {
    const e = document.createElementNS(svgNs, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    return e;
  };
  const kindOf = (c) => (kMapKinds[c] ? kMapKinds[c][0] : "file");

  // A cell's square as path data, for logical sector `sector`.
  function cellPath(sector) {
    const track = Math.floor(sector / kSectorsPerSide);
    const cylinder = Math.floor(track / 2), side = track % 2;
    const x = 24 + cylinder * kCell;
    const y = 2 + (side * (kSectorsPerSide + 1) + (sector % kSectorsPerSide)) * kCell;
    return `M${x} ${y}h${kCell - 1}v${kCell - 1}h${1 - kCell}z`;
  }

  // One path per kind of cell: a map is a handful of elements, not 1,440.
  function mapOf(disk) {
    const figure = document.createElement("figure");
    const id = `map-${disk.index}`;
    const width = 24 + kCylinders * kCell;
    const height = 4 + (2 * kSectorsPerSide + 1) * kCell;
    const picture = svg("svg", { class: "map", viewBox: `0 0 ${width} ${height}`, role: "img",
      "aria-labelledby": `${id}-text`, "data-disk": disk.index });
    const paths = {};
    disk.map.forEach((row, r) => {
      const side = Math.floor(r / kSectorsPerSide);
      for (let c = 0; c < row.length; ++c) {
        const kind = kindOf(row[c]);
        const sector = (2 * c + side) * kSectorsPerSide + (r % kSectorsPerSide);
        (paths[kind] = paths[kind] || []).push(cellPath(sector));
      }
    });
    for (const [kind, d] of Object.entries(paths)) {
      picture.append(svg("path", { class: `cell ${kind}`, d: d.join("") }));
    }
    const label = (text, y) => {
      const t = svg("text", { x: 0, y, class: "axis" });
      t.textContent = text;
      picture.append(t);
    };
    label("side 0", 2 + kCell);
    label("side 1", 2 + (kSectorsPerSide + 2) * kCell);
    const caption = document.createElement("figcaption");
    caption.id = `${id}-text`;
    const names = { file: "in files", ...Object.fromEntries(Object.values(kMapKinds)) };
    caption.textContent = `Map of disk ${disk.index + 1}, a column per cylinder, a row per side and sector: ` +
      Object.entries(paths).map(([k, d]) => `${grouped(d.length)} ${names[k]}`).join(", ") + ".";
    figure.append(picture, caption);
    return figure;
  }

  function legend() {
    const ul = document.createElement("ul");
    ul.className = "legend";
    for (const [kind, text] of [["file", "a file's sector"], ...Object.values(kMapKinds)]) {
      const li = document.createElement("li");
      const box = svg("svg", { viewBox: `0 0 ${kCell} ${kCell}`, class: "swatch", "aria-hidden": "true" });
      box.append(svg("rect", { class: `cell ${kind}`, x: 0, y: 0, width: kCell - 1, height: kCell - 1 }));
      li.append(box, ` ${text}`);
      ul.append(li);
    }
    return ul;
  }

  // Lights a file's sectors on its disk's map while it is hovered or focused.
  function lightOnHover(li, picture, file) {
    const first = file.track * kSectorsPerSide + file.sector - 1;
    const kSectors = kCylinders * 2 * kSectorsPerSide;
    let lit = null;
    const light = (on) => {
      if (lit) lit.remove();
      lit = null;
      if (!on) return;
      const d = [];
      for (let k = 0; k < file.sectors && first + k < kSectors; ++k) d.push(cellPath(first + k));
      lit = svg("path", { class: "cell lit", d: d.join("") });
      picture.append(lit);
    };
    li.addEventListener("mouseenter", () => light(true));
    li.addEventListener("mouseleave", () => light(false));
    li.addEventListener("focusin", () => light(true));
    li.addEventListener("focusout", () => light(false));
  }

  // The first bytes of a file, as text decoded from Shift_JIS when they look
  // like text, else as hexadecimal.
  const kPreviewBytes = 4096;
  function showPreview(name, data) {
    const head = data.subarray(0, kPreviewBytes);
    let binary = 0;
    for (const b of head) if (b === 0 || (b < 0x20 && b !== 9 && b !== 10 && b !== 13 && b !== 0x1a)) ++binary;
    let text;
    if (binary * 20 <= head.length) {
      text = shiftJis().decode(head).replace(/\x1a[\s\S]*$/, "");
    } else {
      const lines = [];
      for (let i = 0; i < head.length; i += 16) {
        const row = Array.from(head.subarray(i, i + 16), (b) => b.toString(16).padStart(2, "0"));
        lines.push(`${i.toString(16).padStart(4, "0")}  ${row.join(" ")}`);
      }
      text = lines.join("\n");
    }
    $("preview-heading").textContent = `Preview of ${name}: the first ${grouped(head.length)} of ${plural(data.length, "byte", "bytes")}`;
    $("preview").textContent = text;
    $("preview-section").hidden = false;
  }

  async function showDisks(account, imageName, stopped = false) {
    const byDisk = writesByDisk(account, stopped);
    if (account.disks.length > 0) fileList.append(legend());
    const save = namer();
    const zipEntries = [];
    const rows = [];
    // The status and summary are on the screen before any of this.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const made = await inSlices(account.disks, (disk) => {
      const section = document.createElement("section");
      section.className = "disk";
      section.dataset.disk = String(disk.index);
      const h = document.createElement("h3");
      h.append(`Disk ${disk.index + 1}: `, textOf(disk.name || "(no name)"));
      const about = document.createElement("p");
      about.textContent = `Media ${disk.mediaTypeName || "0x" + disk.mediaType.toString(16)}; ` +
        `directory ${grouped(disk.directoryBytes)} of ${grouped(kDirectoryBytes)} bytes; ` +
        `${plural(disk.files.length, "file", "files")}.`;
      const ul = document.createElement("ul");
      const map = mapOf(disk);
      section.append(h, about, map, ul);
      fileList.append(section);
      const folder = `${String(disk.index + 1).padStart(2, "0")} ${disk.name}`.trim()
        .replace(/[\x00-\x1f\x7f/\\:]/g, "_");
      const inFolder = namer();
      for (const file of disk.files) rows.push({ disk, file, ul, folder, inFolder, picture: map.querySelector("svg") });
    });
    if (!made) return;
    const done = await inSlices(rows, ({ disk, file, ul, folder, inFolder, picture }) => {
      const li = document.createElement("li");
      li.className = "entry";
      li.dataset.slot = String(file.slot);
      li.dataset.health = health(file);
      const write = byDisk && byDisk.get(`${disk.index},${file.slot}`);
      if (write) {
        const a = blobLink(write.data, save(file.name), "application/octet-stream");
        a.className = "file";
        a.dataset.disk = String(disk.index);
        a.append(textOf(file.name));
        li.append(a);
        zipEntries.push({ path: `${folder}/${inFolder(file.name)}`, data: write.data });
      } else {
        li.append(textOf(file.name));
        if (stopped && file.written) li.dataset.notReached = "";
      }
      const size = document.createElement("span");
      size.className = "size";
      size.textContent = ` ${grouped(file.size)} bytes (0x${(file.size >>> 0).toString(16)})`;
      const state = document.createElement("span");
      state.className = `health ${li.dataset.health}`;
      state.textContent = ` ${healthText(file, account)}` +
        (li.hasAttribute("data-not-reached") ? "; not written yet when the run was stopped" : "");
      li.append(size, state);
      if (write) {
        const preview = document.createElement("button");
        preview.type = "button";
        preview.className = "preview";
        preview.textContent = "Preview";
        preview.setAttribute("aria-label", `Preview ${file.name}`);
        preview.addEventListener("click", () => showPreview(file.name, write.data));
        li.append(" ", preview);
      }
      lightOnHover(li, picture, file);
      ul.append(li);
    });
    if (!done) return;
    if (!byDisk) await showFlat();
    else await makeZip(zipEntries, imageName);
  }

  // The files written, in the order written, when no account tells their
  // disks (the run was stopped, or the account could not be made).
  async function showFlat() {
    const save = namer();
    const ul = document.createElement("ul");
    const entries = [];
    for (const w of writes) {
      const name = save(shiftJis().decode(w.name));
      const li = document.createElement("li");
      const a = blobLink(w.data, name, "application/octet-stream");
      a.className = "file";
      a.textContent = name;
      const size = document.createElement("span");
      size.className = "size";
      size.textContent = ` ${grouped(w.data.length)} bytes`;
      li.append(a, size);
      ul.append(li);
      entries.push({ path: name, data: w.data });
    }
    fileList.append(ul);
    await makeZip(entries, "");
  }

  // One .zip, names in UTF-8 (flagged as such by the library), an entry a
  // slice.
  async function makeZip(entries, imageName) {
    // The chunks of each entry go into a Blob of their own at once, so that
    // no one step copies the whole archive.
    const parts = [];
    let chunks = [];
    const zip = new fflate.Zip((error, chunk) => {
      if (error) throw error;
      chunks.push(chunk);
    });
    const done = await inSlices(entries, ({ path, data }) => {
      const entry = new fflate.ZipPassThrough(path);
      zip.add(entry);
      entry.push(data, true);
      parts.push(new Blob(chunks));
      chunks = [];
      // Folded as it grows: one Blob of hundreds of parts takes a long task.
      if (parts.length >= 32) parts.splice(0, parts.length, new Blob(parts));
    });
    if (!done) return;
    zip.end();
    parts.push(new Blob(chunks));
    const base = imageName.replace(/\.[^.]*$/, "") || "d88extract";
    const a = blobLink(new Blob(parts), `${base}.zip`, "application/zip");
    zipLink.href = a.href;
    zipLink.download = a.download;
    zipLink.textContent = `All ${plural(entries.length, "file", "files")} as one .zip (${a.download})`;
    zipLink.hidden = entries.length === 0;
    fileList.dataset.ready = "";
  }

  async function start(file) {
    if (worker) finish("");
    reset();
    // Choosing the same file again must run again.
    input.value = "";
    if (file.size > kLimitBytes) {
      progress.textContent = `${file.name} is ${grouped(file.size)} bytes: larger than this page takes (${kLimitText}). Use the command-line program for it.`;
      return;
    }
    // The run's figures, for those who measure the page (window.d88Times):
    // when the file was chosen and the summary shown, and the worker's own.
    const times = { chosen: performance.timeOrigin + performance.now() };
    window.d88Times = times;
    progress.textContent = `Reading ${file.name}…`;
    const image = await file.arrayBuffer();
    const out = shiftJis();
    const err = shiftJis();
    let account = null;
    worker = new Worker(workerUrl);
    stop.disabled = false;
    stop.onclick = () => {
      finish(`Stopped: the listing below is as far as the program got; ${plural(writes.length, "file", "files")} written so far.`);
      if (account) {
        showSummary(account);
        showDisks(account, file.name, true);
      } else {
        showFlat();
      }
      $("result-heading").focus();
    };
    worker.onmessage = ({ data }) => {
      if (data.type === "stdout") listing.textContent += out.decode(data.bytes, { stream: true });
      if (data.type === "stderr") messages.textContent += err.decode(data.bytes, { stream: true });
      if (data.type === "file") writes.push({ name: data.name, data: data.data });
      if (data.type === "account") account = data.account;
      if (data.type === "times") times.worker = data;
      if (data.type === "failed") finish(`The program could not run: ${data.reason}`);
      if (data.type !== "done") return;
      listing.textContent += out.decode();
      messages.textContent += err.decode();
      status.textContent = String(data.status);
      statusWords.textContent = describeStatus(data.status);
      if (account) {
        showSummary(account);
        times.summaryShown = performance.timeOrigin + performance.now();
        showDisks(account, file.name);
      } else {
        showFlat();
      }
      finish(`Done: ${file.name}, ${plural(writes.length, "file", "files")} written.`);
      // Focus lays the page out: a task of its own.
      setTimeout(() => $("result-heading").focus(), 0);
    };
    worker.onerror = (event) => finish(`The program could not run: ${event.message}`);
    progress.textContent = `Running on ${file.name}…`;
    worker.postMessage({ type: "run", image }, [image]);
  }

  input.addEventListener("change", () => {
    if (input.files.length > 0) start(input.files[0]);
  });
  // A drop anywhere on the page counts.
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) drop.classList.remove("over");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer.files.length > 0) start(event.dataTransfer.files[0]);
  });
})();
