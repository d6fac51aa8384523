// d88info: tells what d88extract recovers from an image, for a person or,
// with --json, for a script. Writes no file.
#include <cstdio>
#include <cstring>

#include "Account.h"

int main(int argc, char** argv) {
  bool json = false;
  const char* path = nullptr;
  int operands = 0;
  bool options = true, wrong = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--json") == 0) {
      json = true;
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      wrong = true;  // no other option
    } else {
      path = arg;
      ++operands;
    }
  }
  if (wrong || operands != 1) {
    std::fputs("usage: d88info [--json] IMAGE\n", stderr);
    return 1;
  }
  d88extract::ImageAccount account;
  if (!d88extract::accountImage(path, &account)) {
    std::fprintf(stderr, "d88info: cannot open %s (not a readable regular file or block device)\n",
                 path);
    return 1;
  }
  const std::string text =
      json ? d88extract::accountJson(account) : d88extract::accountText(account);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return 1;
  return d88extract::accountStatus(account);
}
