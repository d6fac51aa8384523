// Times the d88image package's account of an image: the image opened from
// its bytes in memory (copied into the module), the account made and
// parsed, the image closed; and apart, the same with the file read first
// (Node's readFileSync), as a script that starts from a path does it. The
// module is loaded once first, as a program that reads several images
// loads it once; that first load and account are timed apart too.
//
// node account.mjs PACKAGE_DIR IMAGE RUNS
// Prints {"first": ms, "runs": [ms, ...], "withRead": [ms, ...]} on one line.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [packageDir, image, runs = "10"] = process.argv.slice(2);
const started = performance.now();
const { openImage } = await import(pathToFileURL(join(resolve(packageDir), "index.js")).href);

async function account(bytes) {
  const opened = await openImage(bytes, { name: image });
  const document = opened.account();
  opened.close();
  return document;
}

const bytes = readFileSync(image);
const first = await account(bytes);
const firstMs = performance.now() - started;
if (first.disks.length === 0) throw new Error(`${image}: no disk`);
const times = [];
const withRead = [];
for (let i = 0; i < Number(runs); ++i) {
  let t = performance.now();
  await account(bytes);
  times.push(performance.now() - t);
  t = performance.now();
  await account(readFileSync(image));
  withRead.push(performance.now() - t);
}
console.log(JSON.stringify({ first: firstMs, runs: times, withRead }));
