// A Blob or File as an image's source, on the caller's side of any worker.
import { packageError } from "./errors.js";

/** Whether `value` is a Blob or File, or an object that serves its bytes as one does. Never reads it. */
export function isBlobLike(value) {
  if (value === null || typeof value !== "object" || ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return false;
  return typeof value.arrayBuffer === "function" && typeof value.size === "number";
}

/**
 * Resolves to the Blob's bytes, in a buffer of their own (read once, as
 * many as its size says). Rejects with a D88Error of code ERR_OPEN_FAILED
 * when it gives another number of bytes than its size.
 */
export async function blobBytes(blob) {
  const size = blob.size;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes.length !== size) {
    throw packageError(Error, "ERR_OPEN_FAILED", `the Blob gave ${bytes.length} bytes, not the ${size} of its size`);
  }
  return bytes;
}
