// libswapfolder: a library for LD_PRELOAD that, once the program has named
// its first file with linkat, renames the folder D88_SWAP_FOLDER to
// D88_SWAP_FOLDER.moved and puts a symbolic link to D88_SWAP_TARGET in its
// place, as someone else able to write beside the folder could while the
// program runs. A program that makes its later files by the folder's path
// then writes them into the link's target; one that holds the folder open
// writes them into the moved folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using LinkatFunction = int (*)(int, const char*, int, const char*, int);

std::atomic<bool> gSwapped{false};

void swapFolder() {
  const char* folder = std::getenv("D88_SWAP_FOLDER");
  const char* target = std::getenv("D88_SWAP_TARGET");
  if (folder == nullptr || target == nullptr) return;
  const std::string moved = std::string(folder) + ".moved";
  if (std::rename(folder, moved.c_str()) != 0 || ::symlink(target, folder) != 0) {
    std::perror("libswapfolder");
  }
}

}  // namespace

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
  static const auto real = reinterpret_cast<LinkatFunction>(::dlsym(RTLD_NEXT, "linkat"));
  const int result = real(olddirfd, oldpath, newdirfd, newpath, flags);
  if (result == 0 && !gSwapped.exchange(true)) swapFolder();
  return result;
}
