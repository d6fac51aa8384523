// The page's names against the table that d88's own test reads: a file
// saved from the page is named as `d88 x` names it on Windows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const here = new URL(".", import.meta.url);
const context = vm.createContext({ TextDecoder, TextEncoder });
vm.runInContext(readFileSync(new URL("../../web/names.js", here), "utf8"), context);
const names = vm.runInContext("d88Names", context);
const table = JSON.parse(readFileSync(new URL("../saved-names.json", here), "utf8"));

test("each name is saved as d88 x saves it on Windows", () => {
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    assert.equal(names.savedName(names.fromHex(c.bytes), table.slot), c.windows, c.what);
  }
});

test("an image's files go under the folder name d88 x gives on Windows", () => {
  // The browser gives a file's name as text: the table's names that are not
  // UTF-8 reach only the command line.
  const utf8 = new TextDecoder("utf-8", { fatal: true });
  let checked = 0;
  for (const c of table.folders) {
    let fileName;
    try {
      fileName = utf8.decode(names.fromHex(c.name));
    } catch {
      continue;
    }
    assert.equal(names.folderName(fileName), c.windows, c.what);
    ++checked;
  }
  assert.ok(checked > 0);
});

test("names that look alike on the page are saved apart", () => {
  const shown = ["fd58", "fe58"].map((h) => names.shownName(names.fromHex(h)));
  assert.deepEqual(shown, ["\ufffdX", "\ufffdX"]);
  const saved = ["fd58", "fe58"].map((h) => names.savedName(names.fromHex(h), 0));
  assert.deepEqual(saved, ["%FDX", "%FEX"]);
  assert.equal(names.shownName(names.fromHex("410142")), "A?B");
});

test("names decode as the account decodes them", () => {
  assert.equal(names.decodedName(names.fromHex("87408790")), "\u2460\u2252");  // ①≒
  assert.equal(names.decodedName(names.fromHex("41015a")), "A\u0001Z");
  assert.equal(names.decodedName(names.fromHex("8540fd")), "\ufffd\ufffd");  // a pair, a byte
});

test("a folder numbers a second name, blind to case", () => {
  const inFolder = names.folder();
  assert.deepEqual(["README.TXT", "readme.txt", "README.TXT", "NOTES", "notes"].map(inFolder),
    ["README.TXT", "readme (2).txt", "README (3).TXT", "NOTES", "notes (2)"]);
});
