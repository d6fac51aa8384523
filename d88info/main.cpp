// d88info: tells what d88extract recovers from an image, for a person or,
// with --json, for a script; with --check, whether a folder holds it.
// Writes no file.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Account.h"
#include "AccountJson.h"
#include "AccountText.h"
#include "Folder.h"

namespace {

constexpr char kUsage[] = "usage: d88info [--json] [--check [DIR]] IMAGE\n";

struct Options {
  bool json = false;
  bool check = false;
  std::string dir = ".";
  const char* image = nullptr;
};

// Options first or anywhere, "--" ends them; --check takes DIR as the
// first of two operands, or as --check=DIR. Returns false for a wrong line.
bool parse(int argc, char** argv, Options* o) {
  std::vector<const char*> operands;
  bool options = true, dirGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--json") == 0) {
      o->json = true;
    } else if (options && std::strcmp(arg, "--check") == 0) {
      o->check = true;
    } else if (options && std::strncmp(arg, "--check=", 8) == 0 && arg[8] != '\0') {
      o->check = dirGiven = true;
      o->dir = arg + 8;
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      return false;  // no other option
    } else {
      operands.push_back(arg);
    }
  }
  if (o->check && !dirGiven && operands.size() == 2) {
    o->dir = operands[0];
    operands.erase(operands.begin());
  }
  if (operands.size() != 1) return false;
  o->image = operands[0];
  return true;
}

// The system's reason an open failed, as an errno value; 0 when the file
// opened but is not a regular file or block device.
int openFailure(int error) {
#if defined(_WIN32)
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      break;
  }
#endif
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  d88volume::AccountOptions options;
  if (o.check) {
    options.compare = d88info::compareWithFolder;
    options.context = const_cast<char*>(o.dir.c_str());
  }
  d88volume::ImageAccount account;
  int openError = 0;
  if (!d88volume::accountPath(o.image, options, &account, &openError)) {
    openError = openFailure(openError);
    std::fprintf(stderr, "d88info: cannot open %s: %s\n", o.image,
                 openError != 0 ? std::strerror(openError) : "not a regular file or block device");
    return 1;
  }
  const std::string text = o.json ? d88volume::accountJson(account) : d88info::accountText(account);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88info: cannot write the account: %s\n", std::strerror(errno));
    return 1;
  }
  if (account.readError) {
    std::fprintf(stderr, "d88info: cannot read %s at byte %lld: %s\n", o.image,
                 static_cast<long long>(account.readErrorAt),
                 d88volume::readErrorReason(account).c_str());
  }
  return d88volume::accountStatus(account);
}
