// The page: owns the screen. The workers own the program (worker.js): one
// runs it on each chosen image in turn, the other, the package's own worker
// (openImageInWorker), makes a file's bytes when the person asks for them. For each image the page shows, in this order:
// the verdict (the account's status in one sentence), the exit status and
// the counts, an index of the disks, then a section per disk with its map
// and a table of its files, and last, closed, the listing and the messages
// as the program prints them.
//
// Memory: no file's bytes are kept from the run. A download, a preview or a
// .zip asks the files worker, which makes the bytes from the image with the
// same code the run writes them with; a .zip is put together in parts, a
// Blob per few files, so that the page holds what it is handing out and
// the image as far as the reader's windows hold it, whatever the image says.
"use strict";

import { openImageInWorker } from "d88image";

(() => {
  // The largest image the page takes.
  const kLimitBytes = 512 * 1024 * 1024;
  const kCylinders = 80;
  const kSectorsPerSide = 9;
  const kSectorBytes = 512;
  // The directory's size, shown beside what was read of it; whether that is
  // damage is the account's (directoryInPart).
  const kDirectoryBytes = 5 * kSectorBytes;
  const kVolumeSectors = kCylinders * 2 * kSectorsPerSide;
  // Disk sections start open up to this many disks; beyond, the index
  // leads to them.
  const kOpenDisks = 4;
  // Files asked of the worker at a time while a .zip is made.
  const kZipBatch = 16;
  const kPreviewTextBytes = 64 * 1024;
  const kPreviewHexBytes = 4096;

  const $ = (id) => document.getElementById(id);
  const input = $("image");
  const drop = $("drop");
  const stopButton = $("stop");
  const progress = $("progress");
  const results = $("results");
  const announce = $("announce");
  $("limit").textContent = `${kLimitBytes / 1024 / 1024} MiB`;
  const workerUrl = URL.createObjectURL(
    new Blob([$("worker-source").textContent], { type: "text/javascript" }),
  );

  // Thousands grouped with commas, as "en" would, without starting the
  // browser's locale machinery in the middle of a run.
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  const plural = (n, one, many) => `${grouped(n)} ${n === 1 ? one : many}`;
  const now = () => performance.timeOrigin + performance.now();
  const say = (text) => {
    announce.textContent = "";
    setTimeout(() => (announce.textContent = text), 50);
  };

  // An element with attributes and children; "text" sets textContent.
  function el(tag, attrs = {}, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (v === null || v === undefined || v === false) continue;
      if (k === "text") e.textContent = v;
      else if (k === "class") e.className = v;
      else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? "" : String(v));
    }
    e.append(...children);
    return e;
  }
  // A text marked as Japanese when it is not plain ASCII.
  const langOf = (text) => (/^[\x20-\x7e]*$/.test(text) ? null : "ja");
  const textOf = (text, tag = "span") => el(tag, { lang: langOf(text), text });

  // Work after a run is done in slices of a few milliseconds, so that the
  // page stays responsive (no task of 50 ms). A new choice stops them.
  const kSliceMs = 8;
  let generation = 0;
  const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));
  async function inSlices(items, work) {
    const id = generation;
    let started = performance.now();
    for (const item of items) {
      if (id !== generation) return false;
      work(item);
      if (performance.now() - started > kSliceMs) {
        await yieldToPage();
        started = performance.now();
      }
    }
    return id === generation;
  }

  // ---- The files worker: bytes on request ----

  // The image last asked about, open in the package's worker (started from
  // the page's worker script, which serves it too); another image's request
  // closes it, and so ends its worker. The File chosen is the image's key.
  let held = null;
  function heldImage(file) {
    if (held !== null && held.file === file) return held;
    dropHeld();
    const worker = new Worker(workerUrl);
    held = { file, image: openImageInWorker(file, { name: file.name, strict: false, worker }), listed: new Map() };
    return held;
  }
  // Requests still waiting are refused with the image's ERR_CLOSED.
  function dropHeld() {
    if (held !== null) held.image.then((image) => image.close(), () => {});
    held = null;
  }
  // The bytes d88extract writes for each [disk, slot], null for a file it
  // does not write; asked all at once, answered in turn by the worker.
  async function askFiles(file, items) {
    const { image: opening, listed } = heldImage(file);
    const image = await opening;
    return Promise.all(items.map(async ([disk, slot]) => {
      if (!listed.has(disk)) listed.set(disk, image.disks[disk] ? image.disks[disk].files() : Promise.resolve([]));
      const f = (await listed.get(disk)).find((each) => each.slot === slot);
      return { disk, slot, data: f && f.written ? await f.bytes() : null };
    }));
  }
  async function fileBytes(entry, disk, slot) {
    const [got] = await askFiles(entry.file, [[disk, slot]]);
    if (!got || !got.data) throw new Error("the file could not be made from the image");
    return got.data;
  }

  // ---- Health and words ----

  function health(f) {
    if (f.outcome === "complete" || f.outcome === "gaps" || f.outcome === "suspect") return f.outcome;
    return "unwritten";
  }
  const kNotWritten = {
    unreadable: "not written: its first sector is missing or short",
    empty: "not written: its size is zero or below",
    nameRefused: "not written: its name cannot be a file name",
    systemRefusesName: "not written: the system refuses its name",
  };
  const kMark = { complete: "✓", gaps: "⚠", suspect: "⚠", unwritten: "✕" };
  // The outcome's mark and word, the word every program gives it.
  const badge = (f) => `${kMark[health(f)]} ${f.outcome}`;
  const ranges = (list) => list.map(([a, b]) => `${grouped(a)}–${grouped(b - 1)}`).join(", ");

  function healthWords(f) {
    if (f.outcome === "complete") return "complete";
    if (f.outcome === "gaps") {
      return `${f.missingSectors} of ${plural(f.sectors, "sector", "sectors")} missing: zeros in the file`;
    }
    if (f.outcome === "suspect") {
      return `${plural(f.errorSectors, "sector", "sectors")} with an error status: may hold wrong bytes`;
    }
    return kNotWritten[f.outcome] || f.outcome;
  }

  // Whether a disk holds a directory of this layout at all.
  const hasDirectory = (d) => d.directoryBytes > 0 || d.laterDirectorySectors > 0;
  // Damage and whether the file is a D88 image at all are the account's
  // (the volume library's rules): the page only shows them.
  const isDamagedDisk = (d) => d.directoryInPart || d.files.some((f) => f.damaged);

  // ---- The verdict ----

  // The account's status in one sentence, by kind: whole, damaged, cut,
  // other (not of this layout), notd88, failed, stopped.
  function verdictOf(entry) {
    const a = entry.account;
    if (!a) {
      return { kind: "failed", icon: "✕", title: "Not read",
        text: "The image could not be opened: see the program's messages." };
    }
    const files = a.disks.flatMap((d) => d.files);
    const written = files.filter((f) => f.written);
    const damaged = files.filter((f) => f.damaged);
    const counts = describeDamage(files);
    if (entry.stopped) {
      return { kind: "stopped", icon: "■", title: "Stopped",
        text: `The run was stopped after ${plural(entry.writes.length, "file", "files")} of ` +
          `${grouped(written.length)} had been written; those are below, the rest were not reached.` };
    }
    if (a.image.readError) {
      return { kind: "failed", icon: "✕", title: "A read failed",
        text: `The image could not be read at byte ${grouped(a.image.readError.at)}: ` +
          `${a.image.readError.reason}. What was read before is below.` };
    }
    if (!a.image.looksLikeD88) {
      return { kind: "notd88", icon: "✕", title: "Not a D88 image",
        text: "No disk of this file has a D88 header that makes sense: it is not a D88 image, " +
          "or not one that begins at its first byte." };
    }
    if (!a.disks.some(hasDirectory)) {
      return { kind: "other", icon: "ⓘ", title: "Not of this layout",
        text: `A D88 image of ${plural(a.disks.length, "disk", "disks")}, but none holds a directory ` +
          "of the layout this page reads: its disks are of another machine." };
    }
    if (a.image.cutShort) {
      const c = a.image.cutShort;
      return { kind: "cut", icon: "⚠", title: "Cut short",
        text: `The file ends inside disk ${c.disk + 1}, ${plural(c.at, "byte", "bytes")} into it. ` +
          `${grouped(written.length - damaged.filter((f) => f.written).length)} of ` +
          `${plural(files.length, "file", "files")} recovered whole${counts ? `; ${counts}` : ""}.` };
    }
    const brokenDirectories = a.disks.filter((d) => d.directoryInPart);
    if (damaged.length > 0 || brokenDirectories.length > 0) {
      const parts = [];
      if (counts) parts.push(counts);
      if (brokenDirectories.length > 0) {
        parts.push(`the directory of ${brokenDirectories.length === 1 ? "disk" : "disks"} ` +
          `${brokenDirectories.map((d) => d.index + 1).join(", ")} has missing sectors`);
      }
      return { kind: "damaged", icon: "⚠", title: "Damaged",
        text: `${grouped(files.length - damaged.length)} of ${plural(files.length, "file", "files")} ` +
          `recovered whole; ${parts.join("; ")}.` };
    }
    return { kind: "whole", icon: "✓", title: "Everything recovered whole",
      text: `${plural(written.length, "file", "files")} from ${plural(a.disks.length, "disk", "disks")}, ` +
        "every sector read without an error." +
        (written.length < files.length ? ` ${plural(files.length - written.length, "listed file is", "listed files are")} not a file to write (empty, or a name no system takes).` : "") };
  }

  function describeDamage(files) {
    const gaps = files.filter((f) => f.outcome === "gaps");
    const suspect = files.filter((f) => f.outcome === "suspect");
    const first = files.filter((f) => f.outcome === "unreadable");
    const sum = (list, key) => list.reduce((n, f) => n + f[key], 0);
    const parts = [];
    if (gaps.length) {
      parts.push(`${plural(gaps.length, "file", "files")} with gaps (${plural(sum(gaps, "missingSectors"), "sector", "sectors")} of zeros)`);
    }
    if (suspect.length) {
      parts.push(`${plural(suspect.length, "file", "files")} that may hold wrong bytes (${plural(sum(suspect, "errorSectors"), "sector", "sectors")} with an error status)`);
    }
    if (first.length) parts.push(`${plural(first.length, "file", "files")} unreadable, not written (first sector missing or short)`);
    return parts.join(", ");
  }

  function describeExit(code) {
    if (code === 0) return "the program finished; whether all came back whole is the verdict above";
    return "the program met an error: see its messages below";
  }

  // ---- The account as text, for a report to keep ----

  function accountText(entry) {
    const a = entry.account;
    const lines = [`${entry.file.name}: ${grouped(a.image.size)} bytes, ${plural(a.disks.length, "disk", "disks")}`];
    const v = verdictOf(entry);
    lines.push(`verdict: ${v.title}. ${v.text}`);
    if (a.image.cutShort) lines.push(`cut short: the file ends inside disk ${a.image.cutShort.disk + 1}, ${a.image.cutShort.at} bytes into it`);
    if (a.image.bytesAfterLastDisk) lines.push(`bytes after the last disk: ${a.image.bytesAfterLastDisk}`);
    if (a.image.bytesNeverRead) lines.push(`bytes never read (after the 64th disk): ${a.image.bytesNeverRead}`);
    for (const d of a.disks) {
      lines.push("", `disk ${d.index + 1} at byte ${d.offset}: "${d.name}" ${d.mediaTypeName || "media 0x" + d.mediaType.toString(16)}` +
        `${d.writeProtected ? ", write-protected" : ""}; ${d.tracks} tracks, ${d.records} records; directory ${d.directoryBytes} of ${kDirectoryBytes} bytes`);
      const e = d.errorRecords;
      const errors = Object.entries(e).filter(([, n]) => n > 0).map(([k, n]) => `${n} ${k}`);
      if (errors.length) lines.push(`  records with an error status: ${errors.join(", ")}`);
      if (d.deletedRecords) lines.push(`  deleted-data records: ${d.deletedRecords}`);
      if (d.duplicateIds) lines.push(`  records with a duplicate ID: ${d.duplicateIds}`);
      for (const f of d.files) {
        let line = `  ${String(f.slot).padStart(3)} ${f.name.padEnd(12)} ${String(f.size).padStart(7)}  ${healthWords(f)}`;
        if (f.missingBytes.length) line += `; zeros at bytes ${ranges(f.missingBytes)}`;
        if (f.suspectBytes.length) line += `; may be wrong at bytes ${ranges(f.suspectBytes)}`;
        if (f.replacedBy) line += `; replaced on the command line by disk ${f.replacedBy[0] + 1} slot ${f.replacedBy[1]}`;
        lines.push(line);
      }
    }
    lines.push("", `status: ${a.status}`);
    return lines.join("\n") + "\n";
  }

  // ---- Links whose bytes are made when followed ----

  // A link that, when followed the first time, makes its Blob with
  // make() and then follows itself; later it is a plain link to it.
  function madeOnDemand(entry, a, make, busyText) {
    a.href = "#";
    a.addEventListener("click", (event) => follow(entry, a, event, make, busyText));
  }
  async function follow(entry, a, event, make, busyText) {
    if (a.dataset.made !== undefined) return;
    event.preventDefault();
    if (a.dataset.making !== undefined) return;
    a.dataset.making = "";
    const label = a.textContent;
    const shows = (text) => {
      if (busyText) a.textContent = text;
    };
    shows(busyText);
    try {
      const blob = await make(shows);
      const url = URL.createObjectURL(blob);
      entry.urls.push(url);
      a.href = url;
      a.dataset.made = "";
      shows(label);
      a.click();
    } catch (error) {
      shows(label);
      say(`Could not make ${a.download}: ${error.message}`);
    } finally {
      delete a.dataset.making;
    }
  }

  // ---- The .zip: entries made in batches, a Blob per batch ----

  async function zipOf(entry, items, withAccount, onProgress) {
    const parts = [];
    let chunks = [];
    const zip = new fflate.Zip((error, chunk) => {
      if (error) throw error;
      chunks.push(chunk);
    });
    const add = (path, data) => {
      const file = new fflate.ZipPassThrough(path);
      zip.add(file);
      file.push(data, true);
    };
    if (withAccount) {
      add(`${entry.base}.account.json`, new TextEncoder().encode(JSON.stringify(entry.report, null, 1) + "\n"));
      add(`${entry.base}.account.txt`, new TextEncoder().encode(accountText(entry)));
    }
    for (let i = 0; i < items.length; i += kZipBatch) {
      const batch = items.slice(i, i + kZipBatch);
      const got = await askFiles(entry.file, batch.map((row) => [row.disk.index, row.file.slot]));
      got.forEach(({ data }, k) => {
        if (data) add(batch[k].zipPath, data);
      });
      // Each batch's bytes go into a Blob at once, so that no one step
      // copies the archive; folded as they grow.
      parts.push(new Blob(chunks));
      chunks = [];
      if (parts.length >= 32) parts.splice(0, parts.length, new Blob(parts));
      onProgress(`Making the .zip: ${grouped(Math.min(i + kZipBatch, items.length))} of ${grouped(items.length)} files…`);
      await yieldToPage();
    }
    zip.end();
    parts.push(new Blob(chunks));
    return new Blob(parts, { type: "application/zip" });
  }

  // ---- The map ----

  const kPitch = 10;
  const kCell = 8;
  const kLeft = 46;
  const kTop = 16;
  const kSideGap = 12;
  const kMapWidth = kLeft + kCylinders * kPitch + 4;
  const kMapHeight = kTop + 2 * kSectorsPerSide * kPitch + kSideGap + 4;
  const kPalette = 10;
  // The map's characters and what they are.
  const kKinds = {
    "=": ["directory", "the directory"],
    "*": ["double", "claimed by two files"],
    "!": ["error", "error status"],
    _: ["gap", "a file's sector, missing"],
    "-": ["missing", "no such sector"],
    ".": ["free", "not claimed"],
  };
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = (tag, attrs = {}) => {
    const e = document.createElementNS(svgNs, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    return e;
  };
  const cellX = (cylinder) => kLeft + cylinder * kPitch;
  const cellY = (side, r) => kTop + side * (kSectorsPerSide * kPitch + kSideGap) + r * kPitch;
  const square = (x, y, size = kCell) => `M${x} ${y}h${size}v${size}h${-size}z`;
  // The marks drawn over a cell, in the background's colour or the kind's.
  const kMarks = {
    double: (x, y) => `M${x + 1.5} ${y + 1.5}l5 5m0 -5l-5 5`,
    error: (x, y) => `M${x + 4} ${y + 1.5}v3.2m0 1.3v1`,
    gap: (x, y) => `M${x + 1.5} ${y + 1.5}l5 5m0 -5l-5 5`,
    missing: (x, y) => `M${x + 2} ${y + 4}h4`,
    stripeDown: (x, y) => `M${x} ${y}l${kCell} ${kCell}`,
    stripeUp: (x, y) => `M${x} ${y + kCell}l${kCell} ${-kCell}`,
  };

  // The sector a logical number names, and back.
  const placeOf = (s) => {
    const track = Math.floor(s / kSectorsPerSide);
    return { cylinder: Math.floor(track / 2), side: track % 2, sector: (s % kSectorsPerSide) + 1 };
  };
  const firstSectorOf = (f) => f.track * kSectorsPerSide + f.sector - 1;
  const sectorsClaimed = (f) => (f.size > 0 ? Math.ceil(Math.min(f.size, kVolumeSectors * kSectorBytes) / kSectorBytes) : 0);

  // The files that claim each sector of the volume.
  function ownersOf(disk) {
    const owners = Array.from({ length: kVolumeSectors }, () => []);
    disk.files.forEach((f, k) => {
      const first = firstSectorOf(f);
      for (let i = 0; i < sectorsClaimed(f) && first + i < kVolumeSectors; ++i) owners[first + i].push(k);
    });
    return owners;
  }

  function legendOf() {
    const ul = el("ul", { class: "legend", "aria-label": "What the map's cells are" });
    const item = (draw, text) => {
      const box = svg("svg", { viewBox: `-1 -1 ${kCell + 2} ${kCell + 2}`, class: "swatch", "aria-hidden": "true" });
      draw(box);
      ul.append(el("li", {}, box, ` ${text}`));
    };
    item((box) => {
      box.append(svg("path", { class: "cell f0", d: square(0, 0, kCell / 2) + square(kCell / 2, kCell / 2, kCell / 2) }));
      box.append(svg("path", { class: "cell f3", d: square(kCell / 2, 0, kCell / 2) + square(0, kCell / 2, kCell / 2) }));
    }, "a file's sectors: a colour each, stripes from the eleventh");
    for (const [kind, text] of Object.values(kKinds)) {
      item((box) => {
        box.append(svg("path", { class: `cell ${kind}`, d: square(0, 0) }));
        if (kMarks[kind]) box.append(svg("path", { class: `mark ${kind}`, d: kMarks[kind](0, 0) }));
      }, text);
    }
    item((box) => box.append(svg("path", { class: "lit", d: square(-0.5, -0.5, kCell + 1) })), "the file you point at");
    return ul;
  }

  // The map of a disk: a column per cylinder, a row per side and sector
  // number. One path per kind and per file colour, so that a map is a few
  // dozen elements, not 1,440; the cell under the pointer or the keyboard's
  // cursor is found by arithmetic.
  // The cells' paths of a disk's map, by class.
  function mapPaths(disk, owners) {
    const paths = new Map();
    const add = (cls, d) => {
      if (!paths.has(cls)) paths.set(cls, []);
      paths.get(cls).push(d);
    };
    const bySymbol = (s, c) => owners[s].find((k) => disk.files[k].symbol === c);
    const counts = {};
    disk.map.forEach((row, r) => {
      const side = Math.floor(r / kSectorsPerSide);
      const sector = r % kSectorsPerSide;
      for (let cylinder = 0; cylinder < row.length && cylinder < kCylinders; ++cylinder) {
        const c = row[cylinder];
        const x = cellX(cylinder), y = cellY(side, sector);
        const s = (2 * cylinder + side) * kSectorsPerSide + sector;
        const kind = kKinds[c] ? kKinds[c][0] : "file";
        counts[kind] = (counts[kind] || 0) + 1;
        if (kind !== "file") {
          add(`cell ${kind}`, square(x, y));
          if (kMarks[kind]) add(`mark ${kind}`, kMarks[kind](x, y));
          continue;
        }
        const k = bySymbol(s, c) ?? owners[s][0] ?? 0;
        add(`cell f${k % kPalette}`, square(x, y));
        const band = Math.floor(k / kPalette) % 4;
        if (band === 1 || band === 3) add("mark stripe", kMarks.stripeDown(x, y));
        if (band === 2 || band === 3) add("mark stripe", kMarks.stripeUp(x, y));
      }
    });
    return { paths, counts };
  }

  function mapOf(entry, state) {
    const disk = state.disk;
    const owners = ownersOf(disk);
    const picture = svg("svg", { class: "map", width: kMapWidth, height: kMapHeight,
      viewBox: `0 0 ${kMapWidth} ${kMapHeight}`, "aria-hidden": "true", "data-disk": disk.index });
    const { paths, counts } = mapPaths(disk, owners);
    // Axes: cylinders every ten, sectors 1..9 on each side.
    const axis = (x, y, text, anchor = "middle") => {
      const t = svg("text", { x, y, class: "axis", "text-anchor": anchor });
      t.textContent = text;
      picture.append(t);
    };
    for (let cylinder = 0; cylinder < kCylinders; cylinder += 10) axis(cellX(cylinder) + kCell / 2, 10, String(cylinder));
    axis(cellX(kCylinders - 1) + kCell / 2, 10, String(kCylinders - 1));
    for (let side = 0; side < 2; ++side) {
      for (let r = 0; r < kSectorsPerSide; ++r) axis(kLeft - 4, cellY(side, r) + kCell - 0.5, String(r + 1), "end");
      axis(0, cellY(side, 4) + kCell - 0.5, `side ${side}`, "start");
    }
    for (const [cls, d] of paths) picture.append(svg("path", { class: cls, d: d.join("") }));
    const lit = svg("path", { class: "lit", d: "" });
    const cursor = svg("path", { class: "cursor", d: "" });
    picture.append(lit, cursor);

    const what = Object.entries(counts).map(([k, n]) => `${grouped(n)} ${k === "file" ? "in files" : kKinds[Object.keys(kKinds).find((c) => kKinds[c][0] === k)][1]}`).join(", ");
    const tip = el("div", { class: "tip", role: "status", hidden: true });
    const box = el("div", { class: "map-scroll", tabindex: 0, role: "group",
      "aria-label": `Map of disk ${disk.index + 1}: ${what}. Arrow keys move between sectors; Enter chooses the file of a sector.` }, picture);
    const describe = (s) => {
      const p = placeOf(s);
      const row = Math.floor(s / kSectorsPerSide) % 2 * kSectorsPerSide + (s % kSectorsPerSide);
      const c = (disk.map[row] || "")[p.cylinder] || ".";
      const where = `Cylinder ${p.cylinder}, side ${p.side}, sector ${p.sector}`;
      const claims = owners[s].map((k) => {
        const f = disk.files[k];
        const at = (s - firstSectorOf(f)) * kSectorBytes;
        return `${f.name} (${healthWords(f)}), its bytes ${grouped(at)}–${grouped(Math.min(at + kSectorBytes, f.size) - 1)}`;
      });
      if (c === "=") return `${where}: the directory`;
      const kind = kKinds[c] ? kKinds[c][1] : "";
      if (claims.length === 0) return `${where}: ${kind || "not claimed"}`;
      return `${where}: ${claims.join("; ")}${kind && c !== "*" ? ` (${kind})` : ""}`;
    };
    let at = null;
    const show = (s, fromKey) => {
      at = s;
      const p = placeOf(s);
      const x = cellX(p.cylinder), y = cellY(p.side, p.sector - 1);
      cursor.setAttribute("d", square(x - 1.5, y - 1.5, kCell + 3));
      tip.textContent = describe(s);
      tip.hidden = false;
      const left = Math.min(x + 14, kMapWidth - 220);
      tip.style.left = `${Math.max(0, left - box.scrollLeft)}px`;
      tip.style.top = `${y + 14}px`;
      if (fromKey) {
        const margin = 40;
        if (x < box.scrollLeft + margin) box.scrollLeft = x - margin;
        if (x > box.scrollLeft + box.clientWidth - margin) box.scrollLeft = x - box.clientWidth + margin;
      }
    };
    const hide = () => {
      tip.hidden = true;
      cursor.setAttribute("d", "");
    };
    const sectorAt = (event) => {
      const r = picture.getBoundingClientRect();
      const x = event.clientX - r.left, y = event.clientY - r.top;
      const cylinder = Math.floor((x - kLeft) / kPitch);
      const blockY = y - kTop;
      const block = kSectorsPerSide * kPitch + kSideGap;
      const side = blockY >= block ? 1 : 0;
      const sector = Math.floor((blockY - side * block) / kPitch);
      if (cylinder < 0 || cylinder >= kCylinders || sector < 0 || sector >= kSectorsPerSide) return null;
      return (2 * cylinder + side) * kSectorsPerSide + sector;
    };
    const choose = (s) => {
      const k = owners[s][0];
      if (k !== undefined) pickRow(entry, state, disk.files[k].slot);
    };
    picture.addEventListener("pointermove", (event) => {
      const s = sectorAt(event);
      if (s === null) hide();
      else show(s, false);
    });
    picture.addEventListener("pointerleave", () => {
      if (document.activeElement !== box) hide();
    });
    picture.addEventListener("click", (event) => {
      const s = sectorAt(event);
      if (s !== null) choose(s);
    });
    box.addEventListener("focus", () => show(at ?? 0, true));
    box.addEventListener("blur", hide);
    box.addEventListener("keydown", (event) => {
      if (at === null) at = 0;
      const p = placeOf(at);
      let { cylinder, side } = p;
      let r = p.sector - 1 + side * kSectorsPerSide;
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (moves[event.key]) {
        cylinder = Math.max(0, Math.min(kCylinders - 1, cylinder + moves[event.key][0]));
        r = Math.max(0, Math.min(2 * kSectorsPerSide - 1, r + moves[event.key][1]));
      } else if (event.key === "Home") {
        cylinder = 0;
      } else if (event.key === "End") {
        cylinder = kCylinders - 1;
      } else if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        choose(at);
        return;
      } else if (event.key === "Escape") {
        hide();
        return;
      } else {
        return;
      }
      event.preventDefault();
      side = Math.floor(r / kSectorsPerSide);
      show((2 * cylinder + side) * kSectorsPerSide + (r % kSectorsPerSide), true);
    });
    const light = (f) => {
      if (!f) {
        lit.setAttribute("d", "");
        return;
      }
      let d = "";
      const first = firstSectorOf(f);
      for (let i = 0; i < sectorsClaimed(f) && first + i < kVolumeSectors; ++i) {
        const p = placeOf(first + i);
        d += square(cellX(p.cylinder) - 1.5, cellY(p.side, p.sector - 1) - 1.5, kCell + 3);
      }
      lit.setAttribute("d", d);
    };
    const figure = el("figure", { class: "map-box" },
      el("div", { class: "map-frame" }, box, tip),
      legendOf());
    return { figure, light };
  }

  // ---- Preview, in place under the file's row ----

  function previewOf(f, data) {
    let end = data.length;
    while (end > 0 && (data[end - 1] === 0 || data[end - 1] === 0x1a)) --end;
    const body = data.subarray(0, end);
    let text = null;
    const head = body.subarray(0, kPreviewTextBytes);
    let controls = 0;
    for (const b of head) if (b < 0x20 && b !== 9 && b !== 10 && b !== 12 && b !== 13) ++controls;
    if (controls === 0 && head.length > 0) {
      try {
        text = new TextDecoder("shift_jis", { fatal: true }).decode(head);
      } catch {
        text = null;
      }
    }
    const notes = [];
    if (f.missingBytes.length) notes.push(`zeros where sectors are missing: bytes ${ranges(f.missingBytes)}`);
    if (f.suspectBytes.length) notes.push(`may be wrong (sectors with an error status): bytes ${ranges(f.suspectBytes)}`);
    const marks = [...f.missingBytes.map((r) => [...r, "zero"]), ...f.suspectBytes.map((r) => [...r, "suspect"])];
    const markOf = (i) => (marks.find(([a, b]) => i >= a && i < b) || [])[2];
    let shown;
    let about;
    if (text !== null) {
      about = `Text, decoded from Shift_JIS: ${plural(head.length, "byte", "bytes")} of ${grouped(data.length)}` +
        (end < data.length ? `; ${plural(data.length - end, "byte", "bytes")} of padding (zeros or 0x1A) at the end set aside` : "");
      shown = textOf(text, "pre");
    } else {
      const n = Math.min(data.length, kPreviewHexBytes);
      about = `Hexadecimal, with offsets and characters: the first ${grouped(n)} of ${plural(data.length, "byte", "bytes")}`;
      shown = el("pre", { class: "hex" });
      for (let i = 0; i < n; i += 16) {
        const line = data.subarray(i, Math.min(i + 16, n));
        const hexText = Array.from(line, (b) => b.toString(16).padStart(2, "0")).join(" ").padEnd(47);
        const chars = Array.from(line, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : ".")).join("");
        const kind = markOf(i);
        const text = `${i.toString(16).padStart(6, "0")}  ${hexText}  ${chars}\n`;
        shown.append(kind ? el("mark", { class: kind, title: kind === "zero" ? "zeros: a missing sector" : "from a sector with an error status", text }) : text);
      }
    }
    return { about, notes, shown };
  }

  // ---- A disk's section ----

  function diskSection(entry, disk, tools) {
    const damaged = isDamagedDisk(disk);
    const written = disk.files.filter((f) => f.written).length;
    const section = el("section", { class: "disk", "data-disk": disk.index, id: `${entry.id}-disk-${disk.index}`,
      "data-damaged": damaged ? "" : null });
    const details = el("details", { open: entry.account.disks.length <= kOpenDisks });
    const badge = !hasDirectory(disk) ? "ⓘ no directory of this layout" :
      damaged ? "⚠ damaged" : "✓ whole";
    const heading = el("h3", {}, `Disk ${disk.index + 1}: `, textOf(disk.name || "(no name)"),
      el("span", { class: `badge ${!hasDirectory(disk) ? "other" : damaged ? "damaged" : "whole"}`, text: ` ${badge}` }),
      el("span", { class: "muted", text: ` · ${plural(disk.files.length, "file", "files")}` }));
    details.append(el("summary", {}, heading));
    const e = disk.errorRecords;
    const errors = [["idCrc", "ID CRC"], ["dataCrc", "data CRC"], ["noAddressMark", "no address mark"],
      ["noDataMark", "no data mark"], ["other", "other error"]].filter(([k]) => e[k] > 0).map(([k, t]) => `${grouped(e[k])} ${t}`);
    const facts = [
      `Media ${disk.mediaTypeName || "0x" + disk.mediaType.toString(16)}`,
      disk.writeProtected ? "write-protected" : "not write-protected",
      `${plural(disk.tracks, "track", "tracks")}, ${plural(disk.records, "record", "records")}`,
      `directory ${grouped(disk.directoryBytes)} of ${grouped(kDirectoryBytes)} bytes` +
        (disk.laterDirectorySectors ? ` (and ${plural(disk.laterDirectorySectors, "sector", "sectors")} after a gap)` : ""),
      errors.length ? `records with an error status: ${errors.join(", ")}` : "no record with an error status",
    ];
    if (disk.deletedRecords) facts.push(`${plural(disk.deletedRecords, "record", "records")} marked deleted`);
    if (disk.duplicateIds) facts.push(`${plural(disk.duplicateIds, "record", "records")} with a duplicate ID`);
    if (disk.longTracks) facts.push(`${plural(disk.longTracks, "track", "tracks")} counted to their first 1,024 records`);
    details.append(el("p", { class: "facts", text: `${facts.join(" · ")}.` }));
    section.append(details);
    if (!hasDirectory(disk)) {
      details.append(el("p", { class: "note", text: "This disk holds no directory of the layout this page reads " +
        "(track 0 sector 9 on): it is of another machine, so no files are listed and no map is drawn." }));
      return { section, rows: [] };
    }
    // The map is drawn when the disk is first shown: a closed disk costs
    // its rows only.
    const state = { disk, rows: new Map(), map: null, tbody: null };
    entry.diskStates[disk.index] = state;
    const mapSlot = el("div", { class: "map-slot" });
    const draw = () => {
      if (state.map || !details.open) return;
      state.map = mapOf(entry, state);
      mapSlot.append(state.map.figure);
    };
    details.addEventListener("toggle", draw);
    draw();
    details.append(mapSlot);
    const table = el("table", { class: "files" },
      el("caption", { class: "visually-hidden", text: `Files of disk ${disk.index + 1}` }),
      el("thead", {}, el("tr", {},
        el("th", { scope: "col" }, el("span", { class: "visually-hidden", text: "Chosen" })),
        el("th", { scope: "col", text: "Name" }), el("th", { scope: "col", text: "Size" }),
        el("th", { scope: "col", text: "Health" }), el("th", { scope: "col", text: "Where" }),
        el("th", { scope: "col" }, el("span", { class: "visually-hidden", text: "Preview" })))));
    const tbody = el("tbody");
    state.tbody = tbody;
    table.append(tbody);
    details.append(el("div", { class: "table-scroll" }, table));
    const made = [];
    for (const f of disk.files) made.push(fileRow(entry, state, f));
    return { section, rows: made };
  }

  // A file's row. Its links and buttons act through the listeners of the
  // image's section (actOn), so that a row holds no closures of its own.
  function fileRow(entry, state, f) {
    const disk = state.disk;
    const h = health(f);
    const key = `${disk.index},${f.slot}`;
    const tr = el("tr", { class: "entry", "data-slot": f.slot, "data-health": h });
    const written = f.written && (!entry.stopped || entry.writtenKeys.has(key));
    if (entry.stopped && f.written && !written) tr.dataset.notReached = "";
    const shown = entry.names.files[key].shown;
    const saved = entry.savedNames.get(key);
    const row = { tr, disk, file: f, written, shown, box: null,
      zipPath: `${entry.folders[disk.index]}/${entry.zipNames.get(key)}` };
    const lang = langOf(shown);
    const nameCell = el("td", { class: "name" });
    if (written) {
      row.box = el("input", { type: "checkbox", class: "choose", "aria-label": `Choose ${shown}` });
      nameCell.append(el("a", { class: "file", href: "#", "data-disk": disk.index, download: saved, lang, text: shown }));
    } else {
      nameCell.append(el("span", { lang, text: shown }));
    }
    if (written && saved !== shown) nameCell.append(el("span", { class: "saved muted", text: ` saved as ${saved}` }));
    const words = f.outcome === "complete" ? [] : [healthWords(f)];
    if (tr.dataset.notReached !== undefined) words.push("not written yet when the run was stopped");
    if (f.replacedBy) {
      const [d, s] = f.replacedBy;
      const later = entry.account.disks[d].files.find((x) => x.slot === s);
      words.push(`the command line replaces it with ${later ? later.name : "a later file"} of disk ${d + 1}`);
    }
    if (f.deletedSectors) words.push(`${plural(f.deletedSectors, "sector", "sectors")} marked deleted`);
    const where = [`track ${f.track} sector ${f.sector}`];
    if (f.missingBytes.length) where.push(`zeros: ${ranges(f.missingBytes)}`);
    if (f.suspectBytes.length) where.push(`may be wrong: ${ranges(f.suspectBytes)}`);
    const healthCell = el("td", { class: "health" }, el("span", { class: `badge ${h}`, text: badge(f) }));
    if (words.length) healthCell.append(` ${words.join("; ")}`);
    tr.append(el("td", {}, row.box || ""), nameCell,
      el("td", { class: "size", text: grouped(f.size) }), healthCell,
      el("td", { class: "where", text: where.join("; ") }),
      el("td", {}, written ? el("button", { type: "button", class: "preview", "aria-expanded": "false",
        "aria-label": `Preview ${shown}`, text: "Preview" }) : ""));
    state.tbody.append(tr);
    state.rows.set(f.slot, row);
    return row;
  }

  const rowOf = (entry, element) => {
    const tr = element && element.closest("tr.entry");
    const section = tr && tr.closest("section.disk");
    if (!section) return null;
    const state = entry.diskStates[Number(section.dataset.disk)];
    return state ? { state, row: state.rows.get(Number(tr.dataset.slot)) } : null;
  };

  // Chooses a file's row, as a click on its sector in the map does.
  function pickRow(entry, state, slot) {
    const row = state.rows.get(slot);
    if (!row) return;
    const details = row.tr.closest("details");
    if (details) details.open = true;
    if (row.box) {
      row.box.checked = true;
      entry.tools.changed();
    }
    for (const other of state.tbody.querySelectorAll("tr.picked")) other.classList.remove("picked");
    row.tr.classList.add("picked");
    row.tr.scrollIntoView({ block: "nearest" });
    if (state.map) state.map.light(row.file);
    say(`${row.shown} ${row.box ? "chosen" : "picked"}: ${healthWords(row.file)}`);
  }

  // The listeners of an image's files, for every row.
  function actOn(entry) {
    const box = entry.filesBox;
    box.addEventListener("click", (event) => {
      const a = event.target.closest("a.file");
      const button = event.target.closest("button.preview");
      const found = rowOf(entry, a || button);
      if (!found) return;
      const { state, row } = found;
      if (a) {
        follow(entry, a, event, async () =>
          new Blob([await fileBytes(entry, state.disk.index, row.file.slot)], { type: "application/octet-stream" }));
      } else {
        togglePreview(entry, state.disk, row.file, row.tr, button, row.shown);
      }
    });
    box.addEventListener("change", (event) => {
      if (event.target.matches("input.choose")) entry.tools.changed();
    });
    let lit = null;
    const light = (element) => {
      const found = rowOf(entry, element);
      if ((found && found.row) === (lit && lit.row)) return;
      if (lit && lit.state.map) lit.state.map.light(null);
      lit = found && found.row ? found : null;
      if (lit && lit.state.map) lit.state.map.light(lit.row.file);
    };
    box.addEventListener("mouseover", (event) => light(event.target));
    box.addEventListener("focusin", (event) => light(event.target));
    box.addEventListener("mouseleave", () => light(null));
  }

  async function togglePreview(entry, disk, f, tr, button, shown) {
    const open = tr.nextElementSibling && tr.nextElementSibling.classList.contains("preview-row") ? tr.nextElementSibling : null;
    if (open) {
      open.remove();
      button.setAttribute("aria-expanded", "false");
      button.focus();
      return;
    }
    button.setAttribute("aria-expanded", "true");
    let data;
    try {
      data = await fileBytes(entry, disk.index, f.slot);
    } catch (error) {
      button.setAttribute("aria-expanded", "false");
      say(`Could not preview ${shown}: ${error.message}`);
      return;
    }
    const p = previewOf(f, data);
    const region = el("div", { class: "preview-box", role: "region", tabindex: -1, "aria-label": `Preview of ${shown}` },
      el("p", {}, el("strong", { text: `Preview of ${shown}. ` }), p.about, ". ",
        el("button", { type: "button", class: "close", text: "Close", onclick: () => togglePreview(entry, disk, f, tr, button, shown) })),
      ...p.notes.map((n) => el("p", { class: "note", text: n })),
      p.shown);
    region.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        togglePreview(entry, disk, f, tr, button, shown);
      }
    });
    const row = el("tr", { class: "preview-row" }, el("td", { colspan: 6 }, region));
    tr.after(row);
    region.focus();
    say(`Preview of ${shown} opened below its row; Escape closes it.`);
  }

  // ---- The tools of an image: selection, filter, search ----

  function toolsOf(entry) {
    const chosenLink = el("a", { class: "zip-chosen", download: `${entry.base} (chosen).zip`, hidden: true });
    const count = el("span", { class: "muted", "aria-live": "polite" });
    const search = el("input", { type: "search", class: "search", id: `${entry.id}-search` });
    const damagedOnly = el("input", { type: "checkbox", class: "damaged-only", id: `${entry.id}-damaged-only` });
    const tools = {
      rows: [],
      chosen: () => tools.rows.filter((r) => r.box && r.box.checked),
      changed() {
        const n = tools.chosen().length;
        if (chosenLink.dataset.made !== undefined) {
          URL.revokeObjectURL(chosenLink.href);
          delete chosenLink.dataset.made;
          chosenLink.href = "#";
        }
        chosenLink.hidden = n === 0;
        chosenLink.textContent = `Download the ${plural(n, "chosen file", "chosen files")} as one .zip`;
        count.textContent = n ? "" : "No file chosen.";
      },
      filter() {
        const term = search.value.trim().toLowerCase();
        const only = damagedOnly.checked;
        const shownDisks = new Set();
        for (const r of tools.rows) {
          const name = `${r.file.name} ${entry.savedNames.get(`${r.disk.index},${r.file.slot}`)}`.toLowerCase();
          const visible = (!term || name.includes(term)) && (!only || r.file.damaged);
          r.tr.hidden = !visible;
          if (visible) shownDisks.add(r.disk.index);
        }
        for (const s of entry.filesBox.querySelectorAll("section.disk")) {
          const k = Number(s.dataset.disk);
          const d = entry.account.disks[k];
          s.hidden = (term || only) && !shownDisks.has(k) && !(only && isDamagedDisk(d) && !term);
          const details = s.querySelector("details");
          if ((term || only) && shownDisks.has(k) && details) details.open = true;
        }
      },
    };
    madeOnDemand(entry, chosenLink, (progressText) => zipOf(entry, tools.chosen(), false, progressText), "Making the .zip…");
    const select = (test) => {
      for (const r of tools.rows) if (r.box) r.box.checked = test(r);
      tools.changed();
    };
    search.addEventListener("input", () => tools.filter());
    damagedOnly.addEventListener("change", () => tools.filter());
    tools.element = el("div", { class: "tools" },
      el("p", { class: "finders" },
        el("label", { for: search.id, text: "Find by name " }), search, " ",
        damagedOnly, el("label", { for: damagedOnly.id, text: " damaged only" })),
      el("p", { class: "choosers" }, "Choose: ",
        el("button", { type: "button", onclick: () => select(() => true), text: "all" }), " ",
        el("button", { type: "button", onclick: () => select((r) => r.file.outcome === "complete"), text: "only complete" }), " ",
        el("button", { type: "button", onclick: () => select((r) => r.file.damaged), text: "only damaged" }), " ",
        el("button", { type: "button", onclick: () => select(() => false), text: "none" }), " ",
        count, chosenLink));
    tools.changed();
    return tools;
  }

  // ---- An image's section ----

  let imageCount = 0;
  function imageSection(file, k) {
    const first = k === 0;
    const id = `img${imageCount++}`;
    const ids = (name) => (first ? name : null);
    // The .zips and the account files are named after the image, as `d88 x`
    // names its folder on Windows: a chosen file's name may hold "\" or
    // "..", and one a script made even "/", none of which may reach an entry
    // of a .zip.
    const entry = { id, file, base: "image", writes: [], urls: [],
      account: null, stopped: false, status: null };
    entry.heading = el("h2", { class: "image-heading", tabindex: -1, id: ids("result-heading") }, textOf(file.name));
    entry.verdict = el("div", { class: "verdict", id: ids("verdict"), "data-kind": "waiting" },
      el("span", { class: "icon", "aria-hidden": "true", text: "…" }), el("strong", { text: "Waiting" }), " its turn.");
    entry.statusOut = el("output", { class: "status", id: ids("status") });
    entry.statusWords = el("span", { class: "status-words" });
    entry.exitLine = el("p", { class: "exit", hidden: true }, "Exit status: ", entry.statusOut, " ", entry.statusWords);
    entry.summary = el("div", { class: "summary", id: ids("summary") });
    entry.reports = el("p", { class: "reports", hidden: true });
    entry.index = el("nav", { class: "disk-index", hidden: true, "aria-label": `Disks of ${file.name}` });
    entry.toolsBox = el("div");
    entry.filesBox = el("div", { class: "files", id: ids("files") });
    entry.listing = el("pre", { class: "listing", id: ids("listing"), tabindex: 0 });
    entry.messages = el("pre", { class: "messages", id: ids("messages"), tabindex: 0 });
    const raw = el("details", { class: "raw" },
      el("summary", { text: "Listing and messages, as the program prints them" }),
      el("h3", { text: "Listing" }), entry.listing, el("h3", { text: "Messages" }), entry.messages);
    entry.section = el("section", { class: "image", "data-image": k, "aria-labelledby": id + "-h" },
      entry.heading, entry.verdict, entry.exitLine, entry.summary, entry.reports, entry.index,
      entry.toolsBox, entry.filesBox, raw);
    entry.heading.id = entry.heading.id || `${id}-h`;
    entry.section.setAttribute("aria-labelledby", entry.heading.id);
    return entry;
  }

  function showVerdict(entry) {
    const v = verdictOf(entry);
    entry.verdict.dataset.kind = v.kind;
    entry.verdict.replaceChildren(el("span", { class: "icon", "aria-hidden": "true", text: v.icon }),
      el("strong", { text: `${v.title}.` }), ` ${v.text}`);
  }

  function showSummary(entry) {
    const a = entry.account;
    const files = a.disks.flatMap((d) => d.files);
    const rows = entry.stopped ? files.filter((f) => f.written) : files;
    const count = (h) => files.filter((f) => health(f) === h).length;
    let text;
    if (entry.stopped) {
      text = `${plural(a.disks.length, "disk", "disks")}, ${plural(files.length, "file", "files")} listed: ` +
        `${grouped(entry.writes.length)} written before the stop, ${grouped(rows.length - entry.writes.length)} not reached, ` +
        `${grouped(files.length - rows.length)} not to be written.`;
    } else {
      text = `${plural(a.disks.length, "disk", "disks")}, ${plural(files.length, "file", "files")}: ` +
        `${grouped(count("complete"))} complete, ${grouped(count("gaps"))} with gaps, ` +
        (count("suspect") > 0 ? `${grouped(count("suspect"))} that may hold wrong bytes, ` : "") +
        `${grouped(count("unwritten"))} not written.`;
    }
    entry.summary.replaceChildren(el("p", { class: "counts", text }));
    const notes = [];
    const image = a.image;
    if (image.cutShort) notes.push(`The file ends inside disk ${image.cutShort.disk + 1}: it is cut short.`);
    if (image.bytesAfterLastDisk > 0) notes.push(`${plural(image.bytesAfterLastDisk, "byte", "bytes")} after the last disk belong to no disk.`);
    if (image.bytesNeverRead > 0) notes.push(`${plural(image.bytesNeverRead, "byte", "bytes")} after the 64th disk are never read.`);
    if (a.disks.length > 0 && !a.disks.some(hasDirectory)) {
      notes.push("No disk holds a directory of the layout this page reads: this image is of another kind.");
    }
    for (const n of notes) entry.summary.append(el("p", { class: "note", text: n }));
  }

  function showReports(entry) {
    const json = el("a", { class: "account-json", download: `${entry.base}.account.json` }, "The account as JSON");
    const text = el("a", { class: "account-text", download: `${entry.base}.account.txt` }, "as text");
    madeOnDemand(entry, json, async () => new Blob([JSON.stringify(entry.report, null, 1) + "\n"], { type: "application/json" }));
    madeOnDemand(entry, text, async () => new Blob([accountText(entry)], { type: "text/plain" }));
    const zip = el("a", { class: "zip", id: entry.section.dataset.image === "0" ? "zip" : null,
      download: `${entry.base}.zip`, hidden: true });
    entry.zipLink = zip;
    // The .zip and its separator show once the rows tell what it holds.
    entry.zipGap = el("span", { hidden: true, text: " · " });
    entry.reports.replaceChildren(zip, entry.zipGap, json, ", ", text);
    entry.reports.hidden = false;
  }

  // The names of an image's files, as the worker gives them (namesOf in
  // worker.js): shown, saved (distinct in the image, for single downloads)
  // and in the .zip (distinct in their disk's folder).
  function nameFiles(entry) {
    entry.savedNames = new Map();
    entry.zipNames = new Map();
    entry.folders = entry.names.folders;
    for (const [key, f] of Object.entries(entry.names.files)) {
      entry.savedNames.set(key, f.saved);
      if (f.zip !== null) entry.zipNames.set(key, f.zip);
    }
  }

  // Everything below the verdict, once the run has ended (or stopped).
  async function showResult(entry) {
    const a = entry.account;
    entry.report = { ...a, image: { ...a.image, path: entry.file.name } };
    nameFiles(entry);
    // The files written: the program writes the account's written files in
    // its order, so the k-th write is the k-th of them.
    const owners = a.disks.flatMap((d) => d.files.filter((f) => f.written).map((f) => `${d.index},${f.slot}`));
    entry.writtenKeys = new Set(owners.slice(0, entry.writes.length));
    showReports(entry);
    if (a.disks.length > 1) {
      // In one line what the disks are, the list of them on demand when
      // there are many.
      const damagedDisks = a.disks.filter((d) => hasDirectory(d) && isDamagedDisk(d)).map((d) => d.index + 1);
      const other = a.disks.filter((d) => !hasDirectory(d)).length;
      const line = [damagedDisks.length
        ? `${grouped(damagedDisks.length)} damaged (${damagedDisks.length === 1 ? "disk" : "disks"} ${damagedDisks.join(", ")})`
        : "none damaged"];
      if (other) line.push(`${grouped(other)} of another layout`);
      const list = el("details", { open: a.disks.length <= 2 * kOpenDisks },
        el("summary", {}, el("h3", { text: `Disks (${grouped(a.disks.length)}): ${line.join("; ")}` })));
      entry.index.replaceChildren(list);
      list.append(el("ol", {}, ...a.disks.map((d) => {
        const state = !hasDirectory(d) ? "no directory of this layout" : isDamagedDisk(d) ? "damaged" : "whole";
        const link = el("a", { href: `#${entry.id}-disk-${d.index}`, onclick: () => {
          const target = document.getElementById(`${entry.id}-disk-${d.index}`);
          const details = target && target.querySelector("details");
          if (details) details.open = true;
        } }, `${d.index + 1} `, textOf(d.name || "(no name)"));
        const icon = { damaged: "⚠", whole: "✓" }[state] || "ⓘ";
        return el("li", { "data-state": state }, link,
          el("span", { class: "muted", text: ` ${icon} ${plural(d.files.length, "file", "files")}` }),
          el("span", { class: "visually-hidden", text: `, ${state}` }));
      })));
      entry.index.hidden = false;
    }
    const tools = toolsOf(entry);
    entry.tools = tools;
    entry.diskStates = [];
    actOn(entry);
    if (a.disks.some((d) => d.files.some((f) => f.written))) entry.toolsBox.append(tools.element);
    await yieldToPage();
    const done = await inSlices(a.disks, (disk) => {
      const { section, rows } = diskSection(entry, disk, tools);
      tools.rows.push(...rows);
      entry.filesBox.append(section);
    });
    if (!done) return;
    const all = tools.rows.filter((r) => r.written);
    const zip = entry.zipLink;
    zip.hidden = entry.zipGap.hidden = all.length === 0;
    zip.textContent = `All ${plural(all.length, "file", "files")} as one .zip, with the account`;
    madeOnDemand(entry, zip, (progressText) => zipOf(entry, all, true, progressText), "Making the .zip…");
    entry.filesBox.dataset.ready = "";
  }

  // The flat list of what was written, when no account tells the disks.
  function showWritesOnly(entry) {
    const ul = el("ul");
    for (const w of entry.writes) {
      ul.append(el("li", {}, textOf(w.shown), el("span", { class: "muted", text: ` ${plural(w.size, "byte", "bytes")}` })));
    }
    entry.filesBox.append(ul);
    entry.filesBox.dataset.ready = "";
  }

  // ---- Runs: one image after another ----

  let runWorker = null;
  let queue = [];
  let current = null;

  // The program's output into a <pre>, decoded from Shift_JIS as it
  // comes, a text node per tenth of a second: appending to one string would
  // copy the whole listing for every line.
  function outputTo(pre) {
    const decoder = new TextDecoder("shift_jis");
    let waiting = [];
    let timer = null;
    const flush = () => {
      timer = null;
      if (waiting.length) pre.append(waiting.join(""));
      waiting = [];
    };
    return {
      put(bytes) {
        waiting.push(decoder.decode(bytes, { stream: true }));
        if (timer === null) timer = setTimeout(flush, 100);
      },
      end() {
        waiting.push(decoder.decode());
        if (timer !== null) clearTimeout(timer);
        flush();
      },
      flush,
    };
  }

  function runOne(entry) {
    return new Promise((resolve) => {
      const out = outputTo(entry.listing);
      const err = outputTo(entry.messages);
      entry.output = [out, err];
      const times = { chosen: entry.chosen };
      window.d88Times = times;
      // A worker per run: when it ends, so does its copy of the image.
      if (runWorker) runWorker.terminate();
      runWorker = new Worker(workerUrl);
      entry.verdict.replaceChildren(el("span", { class: "icon", "aria-hidden": "true", text: "…" }),
        el("strong", { text: "Reading" }), ` ${entry.file.name}…`);
      entry.verdict.dataset.kind = "running";
      entry.finish = resolve;
      runWorker.onmessage = ({ data }) => {
        if (data.type === "stdout") out.put(data.bytes);
        if (data.type === "stderr") err.put(data.bytes);
        if (data.type === "wrote") entry.writes.push({ name: data.name, shown: data.shown, size: data.size });
        if (data.type === "account") {
          entry.account = data.account;
          entry.names = data.names;
          entry.base = data.names.base;
        }
        if (data.type === "times") times.worker = data;
        if (data.type === "failed") {
          entry.verdict.dataset.kind = "failed";
          entry.verdict.replaceChildren(el("strong", { text: "The program could not run: " }), data.reason);
          progress.textContent = `The program could not run: ${data.reason}`;
          resolve();
        }
        if (data.type !== "done") return;
        runWorker.terminate();
        runWorker = null;
        out.end();
        err.end();
        entry.status = data.status;
        entry.statusOut.textContent = String(data.status);
        entry.statusWords.textContent = `(${describeExit(data.status)})` +
          (entry.account ? `; the account's status: ${entry.account.status}` : "");
        entry.exitLine.hidden = false;
        showVerdict(entry);
        if (entry.account) {
          showSummary(entry);
          times.summaryShown = now();
          showResult(entry).then(resolve);
        } else {
          showWritesOnly(entry);
          resolve();
        }
        if (entry.section.dataset.image === "0") setTimeout(() => bringIntoView(entry), 0);
      };
      runWorker.onerror = (event) => {
        progress.textContent = `The program could not run: ${event.message}`;
        resolve();
      };
      runWorker.postMessage({ type: "run", file: entry.file });
    });
  }

  function stopRun() {
    if (runWorker) runWorker.terminate();
    runWorker = null;
    stopButton.disabled = true;
    const entry = current;
    const left = queue.length;
    queue = [];
    for (const e of pendingEntries) {
      e.verdict.dataset.kind = "notrun";
      e.verdict.replaceChildren(el("span", { class: "icon", "aria-hidden": "true", text: "■" }),
        el("strong", { text: "Not run." }), " The queue was stopped before this image's turn.");
    }
    pendingEntries = [];
    if (!entry) return;
    current = null;
    entry.stopped = true;
    for (const o of entry.output || []) o.flush();
    progress.textContent = `Stopped: the listing below is as far as the program got; ` +
      `${plural(entry.writes.length, "file", "files")} written so far` +
      (left ? `; ${plural(left, "image", "images")} not run.` : ".");
    showVerdict(entry);
    if (entry.account) {
      showSummary(entry);
      showResult(entry).then(() => done());
    } else {
      showWritesOnly(entry);
      done();
    }
    bringIntoView(entry);
    const resolve = entry.finish;
    if (resolve) resolve("stopped");
  }

  // The verdict at the top of the screen, focus on its image's heading.
  function bringIntoView(entry) {
    entry.heading.scrollIntoView({ block: "start" });
    entry.heading.focus({ preventScroll: true });
  }

  let pendingEntries = [];
  function done() {
    results.dataset.done = "";
  }

  async function start(files) {
    if (runWorker) runWorker.terminate();
    runWorker = null;
    ++generation;
    for (const e of allEntries) for (const url of e.urls) URL.revokeObjectURL(url);
    allEntries = [];
    dropHeld();
    results.replaceChildren();
    delete results.dataset.done;
    input.value = "";
    const chosen = now();
    const entries = [];
    const refusals = [];
    allEntries = [];
    files.forEach((file, k) => {
      const entry = imageSection(file, k);
      allEntries.push(entry);
      results.append(entry.section);
      if (file.size <= kLimitBytes) {
        entries.push(entry);
        return;
      }
      // An image too large for the page still has its section, which says so.
      const why = `${file.name} is ${grouped(file.size)} bytes: larger than this page takes ` +
        `(${$("limit").textContent}). Use the command-line program for it.`;
      refusals.push(why);
      entry.verdict.dataset.kind = "refused";
      entry.verdict.replaceChildren(el("span", { class: "icon", "aria-hidden": "true", text: "✕" }),
        el("strong", { text: "Too large for this page." }), ` ${why}`);
      entry.filesBox.dataset.ready = "";
    });
    if (entries.length === 0) {
      progress.textContent = refusals.join(" ");
      done();
      return;
    }
    queue = entries.slice();
    pendingEntries = entries.slice();
    stopButton.disabled = false;
    const id = generation;
    for (let k = 0; k < entries.length && id === generation && queue.length > 0; ++k) {
      const entry = queue.shift();
      pendingEntries = pendingEntries.filter((e) => e !== entry);
      current = entry;
      entry.chosen = k === 0 ? chosen : now();
      progress.textContent = (entries.length > 1 ? `Image ${k + 1} of ${entries.length}: ` : "") +
        `running on ${entry.file.name}…` + (refusals.length ? ` ${refusals.join(" ")}` : "");
      const how = await runOne(entry);
      if (how === "stopped" || id !== generation) return;
      current = null;
    }
    stopButton.disabled = true;
    if (runWorker) runWorker.terminate();
    runWorker = null;
    const written = entries.reduce((n, e) => n + e.writes.length, 0);
    progress.textContent = (entries.length > 1 ? `Done: ${plural(entries.length, "image", "images")}, ` :
      `Done: ${entries[0].file.name}, `) + `${plural(written, "file", "files")} written.` +
      (refusals.length ? ` ${refusals.join(" ")}` : "");
    done();
  }
  let allEntries = [];

  stopButton.addEventListener("click", stopRun);
  input.addEventListener("change", () => {
    if (input.files.length > 0) start(Array.from(input.files));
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
    if (event.dataTransfer.files.length > 0) start(Array.from(event.dataTransfer.files));
  });
})();
