// The package for require(): every call that opens an image, or the name
// rules, is asynchronous, so each loads the ES module (import() works from
// CommonJS on every Node the package runs on) and makes its call there.
// The errors are made by the ES module; the class below and isD88Error
// know them by the mark it puts on each (see errors.js).
"use strict";

const loaded = () => import("./node.js");
const kMark = Symbol.for("d88image.error");

function isD88Error(error) {
  return error instanceof Error && error[kMark] === true && typeof error.code === "string";
}

class D88Error extends Error {
  constructor(code, message, options) {
    super(message, options);
    this.code = code;
    Object.defineProperty(this, kMark, { value: true });
  }

  static [Symbol.hasInstance](value) {
    return isD88Error(value) && !(value instanceof TypeError) && !(value instanceof RangeError);
  }
}
Object.defineProperty(D88Error.prototype, "name", { value: "D88Error", writable: true, configurable: true });

module.exports = {
  D88Error,
  isD88Error,
  openImage: async (input, options) => (await loaded()).openImage(input, options),
  openImageFile: async (path, options) => (await loaded()).openImageFile(path, options),
  openImageInWorker: async (input, options) => (await loaded()).openImageInWorker(input, options),
  nameRules: async (platform) => (await loaded()).nameRules(platform),
};
