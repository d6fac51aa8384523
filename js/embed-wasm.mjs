// Makes the package's two generated scripts from emscripten's output:
//   d88image-wasm.js    the WebAssembly as an ES module that exports it in
//                       base64; index.js hands it to the module as its
//                       binary, so that the binary travels inside the
//                       package's scripts, through any bundler, and
//                       nothing is fetched to load it
//   d88image-module.js  emscripten's module, with the one expression that
//                       names the .wasm file beside it made empty: that
//                       file is not shipped, and a bundler that saw
//                       `new URL("....wasm", import.meta.url)` would look
//                       for it
//
// node embed-wasm.mjs MODULE.js MODULE.wasm OUT-MODULE.js OUT-WASM.js
import { readFileSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

const [moduleIn, wasmIn, moduleOut, wasmOut] = process.argv.slice(2);
if (!wasmOut) throw new Error("usage: embed-wasm.mjs MODULE.js MODULE.wasm OUT-MODULE.js OUT-WASM.js");

const source = readFileSync(moduleIn, "utf8");
const reference = `new URL("${basename(wasmIn)}",import.meta.url).toString()`;
const parts = source.split(reference);
if (parts.length !== 2) {
  throw new Error(`${moduleIn}: expected the .wasm file named once as ${reference}, found ${parts.length - 1}`);
}
writeFileSync(moduleOut, parts.join('""'));

const base64 = readFileSync(wasmIn).toString("base64");
writeFileSync(wasmOut, `// The d88image module's WebAssembly (generated).\nexport default "${base64}";\n`);
