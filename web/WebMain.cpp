// The entry point of the web page's program: the command line's own run on
// the image that the page put into the worker's memory file system.
#include <emscripten.h>

#include <cstdio>

#include <string>

#include "AccountJson.h"
#include "Run.h"

// Runs the program on `path`; returns its exit status. Standard output is
// line-buffered, so that the page shows each line as it is printed.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webRun(const char* path) {
  static char program[] = "d88extract";
  static char image[4096];
  std::snprintf(image, sizeof image, "%s", path);
  char* argv[] = {program, image, nullptr};
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const int status = d88extract::run(2, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

// The account of the image at `path` (d88info --json's document); valid
// until the next call. Returns "" when the image cannot
// be opened.
extern "C" EMSCRIPTEN_KEEPALIVE const char* d88webAccount(const char* path) {
  static std::string json;
  d88volume::ImageAccount account;
  json = d88volume::accountPath(path, d88volume::AccountOptions(), &account)
             ? d88volume::accountJson(account)
             : "";
  return json.c_str();
}
