// The errors the package throws. Each carries a `code`, in Node's way:
// arguments of the wrong kind or outside what a call takes are a TypeError
// or a RangeError, as Node's own are, so that code written against those
// keeps working; every other failure is a D88Error. All of them carry a
// mark under a registered symbol, which isD88Error reads: it holds for an
// error made by any copy of the package (the ES module, the CommonJS
// entry, an error rebuilt from a worker's message), where instanceof on
// one copy's class would not.
const kMark = Symbol.for("d88image.error");

function mark(error, code) {
  error.code = code;
  Object.defineProperty(error, kMark, { value: true });
  return error;
}

/**
 * True when `error` is one the package threw: a D88Error, or a TypeError
 * or RangeError of a bad argument. Reads two properties; never throws.
 */
export function isD88Error(error) {
  return error instanceof Error && error[kMark] === true && typeof error.code === "string";
}

export class D88Error extends Error {
  constructor(code, message, options) {
    super(message, options);
    mark(this, code);
  }

  // Any copy's D88Error is one: the mark, and not an argument's error.
  static [Symbol.hasInstance](value) {
    return isD88Error(value) && !(value instanceof TypeError) && !(value instanceof RangeError);
  }
}
Object.defineProperty(D88Error.prototype, "name", { value: "D88Error", writable: true, configurable: true });

/** The package's error of `code`: a D88Error, or Kind (TypeError, RangeError) for an argument's. */
export function packageError(Kind, code, message) {
  if (Kind === Error || Kind === D88Error) return new D88Error(code, message);
  return mark(new Kind(message), code);
}
