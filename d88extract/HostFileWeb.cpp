// The host file calls in the web page. The program runs in a Web Worker;
// each file it writes is handed to the worker's script as its name's raw
// bytes and a view of its data, so that Shift_JIS names reach the page
// unchanged (a file system in memory would turn them into text first, and
// two names could become one). The page keeps no file's bytes from the run:
// it makes a file again from the image when the person asks for it.
#include <emscripten.h>

#include <cstring>

#include "HostFile.h"

namespace d88extract {
namespace {

// Hands the file to the worker's script (web/worker.js): the name copied,
// the data as a view into the program's memory, valid only during the call.
EM_JS(int, d88webWriteFile, (const char* name, int nameLength, const uint8_t* data, size_t size), {
  return Module.onHostFile(HEAPU8.slice(name, name + nameLength),
                           HEAPU8.subarray(data, data + size))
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
