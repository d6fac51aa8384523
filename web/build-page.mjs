// Assembles the web page into one file: the HTML with its style, the zip
// library, the page's script bundled with what it imports of the d88image
// package (its worker's client) and, as text for the workers, the worker's
// script bundled with the d88image package it imports (WebAssembly
// inlined, and the package's own worker) into one classic script. Nothing in the result refers to
// another file or to the network.
//
// node build-page.mjs --packages DIR --zip fflate.js --zip-license LICENSE
//                     --license LICENSE --version V --out page.html
// where DIR holds the built package as DIR/d88image.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
}
for (const name of ["packages", "zip", "zip-license", "license", "version", "out"]) {
  if (!args[name]) throw new Error(`missing --${name}`);
}

const read = (path) => readFileSync(path, "utf8");
// Text inlined into a script element must not close it early.
const inline = (text, what) => {
  if (/<\/script|<!--/i.test(text)) {
    throw new Error(`${what} holds "</script" or "<!--", which cannot be inlined`);
  }
  return text;
};
const escapeHtml = (text) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// The package's module reads import.meta.url only to find files beside it,
// of which it has none, and its openImageInWorker only to start its worker
// from beside it, which the page does not ask of it (it hands over a worker
// of its own): in a classic script, where esbuild makes import.meta an empty
// object, there is no such URL, and that is all right.
async function bundle(entry, minifyWhitespace) {
  const bundled = await build({
    entryPoints: [join(here, entry)],
    nodePaths: [args.packages],
    bundle: true,
    format: "iife",
    target: "es2020",
    minifyWhitespace,
    logOverride: { "empty-import-meta": "silent" },
    write: false,
    logLevel: "warning",
  });
  return bundled.outputFiles[0].text;
}
// The worker's script with the package it imports (WebAssembly inlined);
// emscripten's script comes minified, and printed again with whitespace it
// would be a tenth larger. The page's script with the part of the package
// it imports (openImageInWorker: no WebAssembly), kept as written.
const worker = await bundle("worker.js", true);
const pageScript = await bundle("page.js", false);

const parts = {
  STYLE: read(join(here, "page.css")),
  VERSION: escapeHtml(args.version),
  LICENSE: escapeHtml(read(args.license)),
  ZIP_LICENSE: escapeHtml(read(args["zip-license"])),
  ZIP_LIBRARY: inline(read(args.zip), "the zip library"),
  PAGE_SCRIPT: inline(pageScript, "page.js"),
  WORKER_SCRIPT: inline(worker, "the worker"),
};
let page = read(join(here, "index.html"));
for (const [key, value] of Object.entries(parts)) {
  page = page.split(`@${key}@`).join(value);
}
writeFileSync(args.out, page);
console.log(`${args.out}: ${page.length} bytes`);
