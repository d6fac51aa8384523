// The host file calls in the web page. The program runs in a Web Worker;
// each file it writes goes to the page as its name's raw bytes and its data,
// so that Shift_JIS names reach the page unchanged (a file system in memory
// would turn them into text first, and two names could become one). The
// page keeps, like a directory, the last file written under each name.
#include <emscripten.h>

#include <cstring>

#include "HostFile.h"

namespace d88extract {
namespace {

// Hands the file to the worker's script (web/worker.js), which copies the
// bytes out of the program's memory at once.
EM_JS(int, d88webWriteFile, (const char* name, int nameLength, const uint8_t* data, size_t size), {
  return Module.onHostFile(HEAPU8.slice(name, name + nameLength), HEAPU8.slice(data, data + size))
             ? 1
             : 0;
});

}  // namespace

// The image lives in the worker's own memory file system, where nothing
// else is written: no file written can be it.
HostFileIdentity openFileIdentity(intptr_t) { return HostFileIdentity(); }

bool writeHostFile(const char* name, const uint8_t* data, size_t size, const HostFileIdentity&) {
  return d88webWriteFile(name, static_cast<int>(std::strlen(name)), data, size) != 0;
}

}  // namespace d88extract
