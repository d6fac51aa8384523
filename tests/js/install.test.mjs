// The packed tarball as a user gets it: installed with npm into an empty
// folder without network, then used from a plain Node script, and the
// READMEs' examples run as written against it, the TypeScript ones compiled
// against the types it installed.
//
// node --test tests/js/   with D88_TARBALL (the packed d88image-VERSION.tgz)
// and D88_BUILD (the native build, default build).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const build = resolve(process.env.D88_BUILD || join(root, "build"));
const tarball = process.env.D88_TARBALL;

let folder;
before(() => {
  assert.ok(tarball, "D88_TARBALL names the packed package (make npm-test sets it)");
  folder = mkdtempSync(join(tmpdir(), "d88image-install-"));
  writeFileSync(join(folder, "package.json"), JSON.stringify({ name: "consumer", private: true, type: "module" }));
  // An empty cache and --offline: whatever the install needs must come
  // from the tarball itself.
  execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", "--loglevel=error",
    "--cache", join(folder, ".npm-cache"), resolve(tarball)], { cwd: folder, stdio: "pipe" });
  execFileSync(join(build, "make-sample"), [join(root, "sample/sample.txt"), join(folder, "sample.d88")]);
});
after(() => rmSync(folder, { recursive: true, force: true }));

describe("the tarball installed offline into an empty folder", () => {
  test("installs the package alone, with no dependency", () => {
    assert.deepEqual(readdirSync(join(folder, "node_modules")).filter((n) => !n.startsWith(".")), ["d88image"]);
  });

  test("serves a plain Node script: the account is d88info's, the files d88extract's", () => {
    writeFileSync(join(folder, "list.mjs"), `
import { readFileSync } from "node:fs";
import { openImage } from "d88image";
const image = await openImage(readFileSync(process.argv[2]), { name: process.argv[2] });
// Written in order, a later file of a name replaces the earlier, as in a folder.
const files = new Map();
for (const disk of image.disks) {
  for (const f of disk.files()) {
    if (f.written) files.set(Buffer.from(f.nameBytes).toString("hex"), Buffer.from(f.bytes()).toString("base64"));
  }
}
console.log(JSON.stringify({ account: image.account(), files: [...files] }));
image.close();
`);
    const out = execFileSync("node", ["list.mjs", "sample.d88"], { cwd: folder, encoding: "utf8" });
    const { account, files } = JSON.parse(out);
    const info = spawnSync(join(build, "d88info"), ["--json", "sample.d88"], { cwd: folder, encoding: "utf8" });
    assert.deepEqual(account, JSON.parse(info.stdout));
    const extracted = join(folder, "extracted");
    mkdirSync(extracted);
    execFileSync(join(build, "d88extract"), ["../sample.d88"], { cwd: extracted });
    // The names are Shift_JIS bytes, as d88extract writes them.
    const written = readdirSync(extracted, { encoding: "buffer" }).map((n) => n.toString("hex"));
    assert.deepEqual(files.map(([name]) => name).sort(), written.sort());
    for (const [name, data] of files) {
      const path = Buffer.concat([Buffer.from(extracted + "/"), Buffer.from(name, "hex")]);
      assert.equal(data, readFileSync(path).toString("base64"), name);
    }
  });

  // Each code block of the package's README, and of the JavaScript section
  // of the project's README, run as written in the folder, where the image
  // is games.d88: TypeScript compiled with tsc --strict first, a block with
  // no import statement run as CommonJS (on a Node that could load the ES
  // module with require, and as one that cannot).
  test("runs the READMEs' examples as written, TypeScript through tsc --strict", () => {
    const tsc = join(here, "node_modules/typescript/bin/tsc");
    const types = join(here, "node_modules/@types");
    const readme = readFileSync(join(folder, "node_modules/d88image/README.md"), "utf8");
    const top = readFileSync(join(root, "README.md"), "utf8");
    const section = /^## The reader in JavaScript[\s\S]*?(?=^## )/m.exec(top)[0];
    const blocks = (text, language) => [...text.matchAll(new RegExp("```" + language + "\n([\\s\\S]*?)```", "g"))].map((m) => m[1]);
    const typescript = blocks(readme, "ts");
    const javascript = [...blocks(readme, "js"), ...blocks(section, "js")];
    assert.ok(typescript.some((code) => /^using /m.test(code)), "a TypeScript example with using");
    assert.ok(typescript.some((code) => /new Blob\(\[file\.bytes\(\)\]/.test(code)), "a TypeScript example with a Blob");
    assert.ok(javascript.some((code) => /require\("d88image"\)/.test(code)), "a CommonJS example");
    copyFileSync(join(folder, "sample.d88"), join(folder, "games.d88"));
    const names = typescript.map((code, i) => {
      writeFileSync(join(folder, `example${i}.ts`), code);
      return `example${i}.ts`;
    });
    writeFileSync(join(folder, "tsconfig.json"), JSON.stringify({
      compilerOptions: {
        strict: true, target: "es2022", module: "nodenext", moduleResolution: "nodenext", outDir: "out",
        lib: ["es2022", "esnext.disposable", "dom"], types: ["node"], typeRoots: [types], skipLibCheck: false,
      },
      files: names,
    }));
    const checked = spawnSync("node", [tsc, "-p", "tsconfig.json"], { cwd: folder, encoding: "utf8" });
    assert.equal(checked.status, 0, checked.stdout + checked.stderr);
    writeFileSync(join(folder, "out/package.json"), JSON.stringify({ type: "module" }));
    const scripts = names.map((name) => join("out", name.replace(/\.ts$/, ".js")));
    javascript.forEach((code, i) => {
      const script = `example-js${i}.${/^import /m.test(code) ? "mjs" : "cjs"}`;
      writeFileSync(join(folder, script), code);
      scripts.push(script);
    });
    const requireEsm = spawnSync("node", ["--no-experimental-require-module", "-e", ""]).status === 0;
    for (const script of scripts) {
      const flags = script.endsWith(".cjs") && requireEsm ? [["--no-experimental-require-module"], []] : [[]];
      for (const flag of flags) {
        const run = spawnSync("node", [...flag, script], { cwd: folder, encoding: "utf8" });
        assert.equal(run.status, 0, `${script} ${flag}: ${run.stderr}`);
        assert.notEqual(run.stdout, "", script);
      }
    }
  });

  test("types a misuse of the package as an error, and a CommonJS program as an ES module's", () => {
    const tsc = join(here, "node_modules/typescript/bin/tsc");
    const types = join(here, "node_modules/@types");
    // The checker does catch a misuse of the package's types.
    writeFileSync(join(folder, "wrong.ts"), `import { openImage } from "d88image";
const image = await openImage(new Uint8Array(0));
const name: number = image.disks[0].name;
image.disks[0].readSector({ track: 0, c: 0, h: 0, r: 1 });
`);
    const wrong = spawnSync("node", [tsc, "--noEmit", "--strict", "--target", "es2022", "--module", "nodenext",
      "--typeRoots", types, "--types", "node", "wrong.ts"], { cwd: folder, encoding: "utf8" });
    assert.notEqual(wrong.status, 0);
    assert.match(wrong.stdout, /TS2322/); // a string is not a number
    assert.match(wrong.stdout, /TS2345/); // an ID without n
    // A CommonJS program (.cts) is given the same declarations, as its own.
    writeFileSync(join(folder, "typed.cts"), `import { openImageFile, isD88Error, type Image } from "d88image";
openImageFile("games.d88").then((image: Image) => image.close(), (e: unknown) => console.log(isD88Error(e) && e.code));
`);
    const typed = spawnSync("node", [tsc, "--noEmit", "--strict", "--target", "es2022", "--module", "nodenext",
      "--typeRoots", types, "--types", "node", "typed.cts"], { cwd: folder, encoding: "utf8" });
    assert.equal(typed.status, 0, typed.stdout);
  });
});
