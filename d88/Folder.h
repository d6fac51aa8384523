// The folder that d88info --check compares with the account: the host's
// side, one per platform (FolderPosix.cpp, FolderWindows.cpp).
#ifndef D88_FOLDER_H_
#define D88_FOLDER_H_

#include <cstddef>
#include <cstdint>

#include "d88volume/Account.h"

namespace d88cmd {

// A FolderCompare (Account.h) over the folder `context` points to (a
// NUL-terminated path): opens the entry `name` there without following a
// link, as d88extract wrote it (on Windows, the name decoded as d88extract
// decodes it), and compares its bytes with the `size` bytes at `expected`,
// reading it once, at most to its first difference. Never writes.
d88volume::FileCheck compareWithFolder(void* context, const char* name, const uint8_t* expected,
                                       size_t size);

}  // namespace d88cmd

#endif  // D88_FOLDER_H_
