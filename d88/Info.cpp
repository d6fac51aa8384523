#include "Info.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "Folder.h"
#include "Terminal.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/AccountText.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/Manifest.h"

namespace d88cmd {
namespace {

constexpr char kUsage[] =
    "usage: d88info [--json] [--check [DIR]] [--force] IMAGE\n"
    "  --check DIR: the files d88extract writes into one folder; for a folder d88 x made, use "
    "d88 check DIR\n";

struct Options {
  bool json = false;
  bool check = false;
  bool force = false;  // account a file that is not a D88 image too
  std::string dir = ".";
  std::string image;
};

// --check takes DIR as its value (--check DIR, --check=DIR) when an image
// follows; --check IMAGE alone checks the current directory. Returns false
// for a wrong line; throws CLI::CallForHelp for --help.
bool parse(int argc, char** argv, Options* o) {
  CLI::App app{"Tells what d88extract recovers from a D88 image file.", "d88info"};
  app.allow_windows_style_options(false);  // a path such as /tmp/a.d88 is an operand
  std::string dir;
  std::vector<std::string> operands;
  app.add_flag("--json", o->json, "write one JSON document instead of text");
  app.add_flag("--force", o->force, "account a file that is not a D88 image too");
  CLI::Option* check =
      app.add_option("--check", dir,
                     "compare the files d88extract writes into one folder (its flat layout) in "
                     "DIR (default .) with the image; for a folder d88 x made, use d88 check")
          ->expected(0, 1);
  app.add_option("image", operands, "the D88 file")->expected(0, 2);
  std::vector<std::string> args(argv, argv + argc);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  app.parse(args);
  o->check = check->count() > 0;
  if (o->check && !dir.empty() && operands.empty()) {
    operands.push_back(dir);  // --check IMAGE: the current directory
  } else if (o->check && !dir.empty()) {
    o->dir = dir;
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

// Why `path` is no folder to check ("no such folder", "not a folder"),
// "" when it is one or a link to one.
const char* notAFolder(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(std::filesystem::u8path(path), ec);
  if (!std::filesystem::exists(st)) return "no such folder";
  return std::filesystem::is_directory(st) ? "" : "not a folder";
}

}  // namespace

int runInfo(int argc, char** argv) {
  Options o;
  try {
    if (!parse(argc, argv, &o)) {
      std::fputs(kUsage, stderr);
      return 1;
    }
  } catch (const CLI::CallForHelp&) {
    std::fputs(kUsage, stdout);
    return 0;
  } catch (const CLI::ParseError&) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  d88volume::AccountOptions options;
  d88volume::AccountWork work;  // the account's working storage
  options.work = &work;
  if (o.check && *notAFolder(o.dir) != '\0') {
    std::fprintf(stderr, "d88info: cannot check %s: %s\n", shownText(o.dir).c_str(),
                 notAFolder(o.dir));
    return 1;
  }
  // A folder d88 x made holds its manifest and its files in the image's
  // own layout, which this check does not know: it says so, and where to
  // turn, before its counts.
  std::error_code manifest;
  if (o.check && std::filesystem::exists(std::filesystem::u8path(o.dir) / d88volume::kManifestName,
                                         manifest)) {
    std::fprintf(stderr,
                 "d88info: %s is a folder d88 x made; --check compares the folder d88extract "
                 "writes: use d88 check %s\n",
                 shownText(o.dir).c_str(), shownText(o.dir).c_str());
  }
  if (o.check) {
    options.compare = compareWithFolder;
    options.context = const_cast<char*>(o.dir.c_str());
  }
  d88volume::ImageAccount account;
  int openError = 0;
  if (!d88volume::accountPath(o.image.c_str(), options, &account, &openError)) {
    openError = openFailure(openError);
    std::fprintf(stderr, "d88info: cannot open %s: %s\n", shownText(o.image).c_str(),
                 openReason(openError));
    return 1;
  }
  // A read error is told below, with what was read before it.
  if (!o.force && !account.looksLikeD88 && !account.readError) {
    std::fprintf(stderr, "d88info: %s: %s\n", shownText(o.image).c_str(), d88volume::kNotD88Image);
    return 1;
  }
  std::string text = o.json ? d88volume::accountJson(account) : d88volume::accountText(account);
  // On a terminal the account's lines are shown safe: its path is whatever
  // the file was called.
  if (isTerminal(stdout)) text = o.json ? shownJson(text) : shownLines(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88info: cannot write the account: %s\n", std::strerror(errno));
    return 1;
  }
  if (account.readError) {
    std::fprintf(stderr, "d88info: cannot read %s at byte %lld: %s\n", shownText(o.image).c_str(),
                 static_cast<long long>(account.readErrorAt),
                 d88volume::readErrorReason(account).c_str());
  }
  return d88volume::accountStatus(account);
}

}  // namespace d88cmd
