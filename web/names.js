// The names the page shows and saves files under, from a listed name's
// Shift_JIS bytes: the same forms as `d88 x` gives on Windows, the strictest
// of the systems a download may land on, so that a name saved from the page
// survives there and can be turned back into its bytes.
//
// decodedName: decoded as the account gives it (U+FFFD for a byte that does
//   not decode, control characters kept).
// shownName: decoded for reading; a byte that does not decode is U+FFFD and
//   a control character "?", so two names may look alike.
// savedName: decoded, with "%XX" (upper-case hexadecimal) for "%" itself, a
//   byte that does not decode, a control character, / \ : * ? " < > |, the
//   first letter of a device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9) and
//   trailing dots and spaces; an empty or dots-only name is SLOT-NNN.
// folderName: the name an image's files go under, from the image's file
//   name as the browser gives it (the page names its .zips and the account
//   files in them after it): cut at its last "." (even a first one), as
//   UTF-8, with "%XX" for "%", a control character and / \ : * ? " < > |,
//   and the same first letter of a device name and trailing dots and spaces
//   as savedName; an empty stem is "image" and one of only dots has each dot
//   as %2E, so that the name is never a path, "." or "..".
// numberedName: "NAME (n).EXT" for the n-th file of one name in a folder.
"use strict";

globalThis.d88Names = (() => {
  // The browser's Shift_JIS decoder is Windows code page 932's (the NEC and
  // IBM extensions included), as the command line's. One character at a
  // time, so that a byte that does not decode is known as such.
  const strict = new TextDecoder("shift_jis", { fatal: true });
  const isLead = (b) => (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
  const isTrail = (b) => (b >= 0x40 && b <= 0x7e) || (b >= 0x80 && b <= 0xfc);
  const hex = (b) => `%${b.toString(16).toUpperCase().padStart(2, "0")}`;
  const kRefused = new Set(Array.from('/%\\:*?"<>|', (c) => c.charCodeAt(0)));
  const isControl = (b) => b < 0x20 || b === 0x7f;
  const isRefused = (b) => b < 0x80 && (isControl(b) || kRefused.has(b));

  // Calls each(text, bytes): text is the character, or null for bytes that
  // are no character.
  function characters(bytes, each) {
    for (let i = 0; i < bytes.length;) {
      const b = bytes[i];
      const n = b >= 0x80 && isLead(b) && i + 1 < bytes.length && isTrail(bytes[i + 1]) ? 2 : 1;
      const chunk = bytes.subarray(i, i + n);
      let text = null;
      if (b < 0x80) {
        // ASCII as it is: 0x5C stays the backslash, 0x7E the tilde.
        text = String.fromCharCode(b);
      } else if (n === 1 && (b === 0x80 || b === 0xa0 || b >= 0xfd)) {
        // No character in code page 932, whatever a decoder makes of it.
        text = null;
      } else {
        try {
          text = strict.decode(chunk);
        } catch {
          text = null;
        }
      }
      each(text, chunk);
      i += n;
    }
  }

  // The text of a name as d88info's account gives it: U+FFFD for bytes
  // that are no character, control characters kept.
  function decodedName(bytes) {
    let out = "";
    characters(bytes, (text) => (out += text === null ? "\ufffd" : text));
    return out;
  }

  function shownName(bytes) {
    let out = "";
    characters(bytes, (text, chunk) => {
      if (text === null) out += "\ufffd";
      else if (chunk.length === 1 && isControl(chunk[0])) out += "?";
      else out += text;
    });
    return out;
  }

  // CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT with a digit 1..9
  // or a superscript one, two or three, in any case, with or without an
  // extension. Only ASCII letters are compared without case, as the
  // command line compares them.
  const isDevice = (name) => {
    const base = name.split(".")[0].replace(/[a-z]+/g, (s) => s.toUpperCase());
    return ["CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"].includes(base) ||
      /^(COM|LPT)[1-9\u00b9\u00b2\u00b3]$/.test(base);
  };

  // Windows drops trailing dots and spaces and takes device names for the
  // devices: those are escaped too.
  function windowsSafe(name) {
    const kept = name.replace(/[. ]+$/, "");
    let out = kept + Array.from(name.slice(kept.length), (c) => hex(c.charCodeAt(0))).join("");
    if (isDevice(out)) out = hex(out.charCodeAt(0)) + out.slice(1);
    return out;
  }

  function savedName(bytes, slot) {
    if (bytes.length === 0 || bytes.every((b) => b === 0x2e)) {
      return `SLOT-${String(slot).padStart(3, "0")}`;
    }
    let out = "";
    characters(bytes, (text, chunk) => {
      if (text === null || isRefused(chunk[0])) {
        out += Array.from(chunk, hex).join("");
      } else {
        out += text;
      }
    });
    return windowsSafe(out);
  }

  const utf8 = new TextDecoder("utf-8");
  const encoder = new TextEncoder();

  // The longest folder name, in bytes of UTF-8, as the command line's.
  const kMaxFolderNameBytes = 240;
  const utf8Bytes = (text) => encoder.encode(text).length;

  function folderName(fileName) {
    const dot = fileName.lastIndexOf(".");
    const stem = dot < 0 ? fileName : fileName.slice(0, dot);
    if (stem === "") return "image";
    // The UTF-8 the name is saved in (a lone surrogate as U+FFFD), a unit at
    // a time, a character kept or a byte as %XX, so that a long name is cut
    // between two. Every byte refused is ASCII, which in UTF-8 is never
    // part of a longer character.
    const text = utf8.decode(encoder.encode(stem));
    const units = Array.from(text, (c) => (isRefused(c.codePointAt(0)) ? hex(c.codePointAt(0)) : c));
    // A stem of only dots, "." or ".." (the folder itself, the one above
    // it), is all trailing dots: each becomes %2E in windowsSafe.
    let bytes = 0;
    const ends = units.map((u) => (bytes += utf8Bytes(u)));
    for (let n = units.length; n > 0; --n) {
      if (ends[n - 1] > kMaxFolderNameBytes) continue;
      const safe = windowsSafe(units.slice(0, n).join(""));
      if (utf8Bytes(safe) <= kMaxFolderNameBytes) return safe;
    }
    return "image";  // not reached: one unit is at most 12 bytes
  }

  function numberedName(name, n) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
  }

  // A namer for one folder: each name it gives differs from every earlier
  // one, compared without case, as Windows compares.
  function folder() {
    const used = new Set();
    return (name) => {
      let given = name;
      for (let n = 2; used.has(given.toLowerCase()); ++n) given = numberedName(name, n);
      used.add(given.toLowerCase());
      return given;
    };
  }

  const fromHex = (text) => Uint8Array.from(text.match(/../g) || [], (h) => parseInt(h, 16));

  return { decodedName, shownName, savedName, folderName, numberedName, folder, fromHex };
})();
