// The page: owns the screen. It hands the chosen image to a worker that runs
// the program (worker.js), shows the program's output as it arrives, and
// offers the files the program wrote, one by one and as a .zip.
"use strict";

(() => {
  // The largest image the page takes: the image and the program's copy of
  // it live in the browser's memory.
  const kLimitBytes = 512 * 1024 * 1024;

  const $ = (id) => document.getElementById(id);
  const input = $("image");
  const drop = $("drop");
  const stop = $("stop");
  const progress = $("progress");
  const status = $("status");
  const statusWords = $("status-words");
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

  function reset() {
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    listing.textContent = "";
    messages.textContent = "";
    status.textContent = "";
    statusWords.textContent = "";
    fileList.replaceChildren();
    zipLink.hidden = true;
    zipLink.removeAttribute("href");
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

  function showFiles(files) {
    for (const file of files) {
      const name = shiftJis().decode(file.name);
      const li = document.createElement("li");
      const a = blobLink(file.data, name, "application/octet-stream");
      a.className = "file";
      a.textContent = name;
      const size = document.createElement("span");
      size.className = "size";
      size.textContent = ` ${file.data.length.toLocaleString("en")} bytes`;
      li.append(a, size);
      fileList.append(li);
    }
  }

  // One .zip of all files, names in UTF-8 (flagged as such by the library);
  // two files whose names decode alike stay two entries.
  function makeZip(files, imageName) {
    const chunks = [];
    const zip = new fflate.Zip((error, chunk) => {
      if (error) throw error;
      chunks.push(chunk);
    });
    for (const file of files) {
      const entry = new fflate.ZipPassThrough(shiftJis().decode(file.name));
      zip.add(entry);
      entry.push(file.data, true);
    }
    zip.end();
    const base = imageName.replace(/\.[^.]*$/, "") || "d88extract";
    const a = blobLink(new Blob(chunks), `${base}.zip`, "application/zip");
    zipLink.href = a.href;
    zipLink.download = a.download;
    zipLink.textContent = `All ${files.length} files as one .zip (${a.download})`;
    zipLink.hidden = files.length === 0;
  }

  async function start(file) {
    if (worker) finish("");
    reset();
    if (file.size > kLimitBytes) {
      progress.textContent = `${file.name} is ${file.size.toLocaleString("en")} bytes: larger than this page takes (${kLimitText}). Use the command-line program for it.`;
      return;
    }
    progress.textContent = `Reading ${file.name}…`;
    const image = await file.arrayBuffer();
    const out = shiftJis();
    const err = shiftJis();
    let files = [];
    worker = new Worker(workerUrl);
    stop.disabled = false;
    worker.onmessage = ({ data }) => {
      if (data.type === "stdout") listing.textContent += out.decode(data.bytes, { stream: true });
      if (data.type === "stderr") messages.textContent += err.decode(data.bytes, { stream: true });
      if (data.type === "files") files = data.files;
      if (data.type === "failed") finish(`The program could not run: ${data.reason}`);
      if (data.type !== "done") return;
      listing.textContent += out.decode();
      messages.textContent += err.decode();
      showFiles(files);
      makeZip(files, file.name);
      status.textContent = String(data.status);
      statusWords.textContent = describeStatus(data.status);
      finish(`Done: ${file.name}, ${files.length} files.`);
      $("result-heading").focus();
    };
    worker.onerror = (event) => finish(`The program could not run: ${event.message}`);
    progress.textContent = `Running on ${file.name}…`;
    worker.postMessage({ type: "run", image }, [image]);
  }

  input.addEventListener("change", () => {
    if (input.files.length > 0) start(input.files[0]);
  });
  stop.addEventListener("click", () => finish("Stopped: the listing above is as far as the program got."));
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer.files.length > 0) start(event.dataTransfer.files[0]);
  });
})();
