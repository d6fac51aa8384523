// The entry points of the web page's program: the command line's own run on
// an image that the page handed to the worker, the account of that image,
// and the bytes of one of its files, made when the person asks for them.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include <string>

#include "AccountJson.h"
#include "Directory.h"
#include "FileRun.h"
#include "Run.h"
#include "Volume.h"
#include "WriteRule.h"
#include "d88image/D88Image.h"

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

namespace {

// The image that files are made from: kept open between requests, so that
// the reader's memory of earlier reads serves the next file.
d88::D88Image gImage;
char gOpenPath[4096];
uint8_t gDirectory[d88volume::kDirectoryBytes];
uint8_t gBytes[d88volume::kVolumeBytes];

struct Wanted {
  int slot;
  bool found;
  d88volume::ListedFile file;
};

void noteWanted(void* context, const d88volume::ListedFile& file) {
  auto* wanted = static_cast<Wanted*>(context);
  if (wanted->found || file.slot != wanted->slot) return;
  wanted->file = file;
  wanted->found = true;
}

bool openImage(const char* path) {
  if (std::strcmp(path, gOpenPath) == 0) return true;
  gOpenPath[0] = '\0';
  if (std::strlen(path) >= sizeof gOpenPath || !gImage.open(path)) return false;
  std::snprintf(gOpenPath, sizeof gOpenPath, "%s", path);
  return true;
}

}  // namespace

// The bytes that d88extract writes for the file of directory slot `slot`
// on disk `disk` of the image at `path`: the same directory read and the
// same run, by the same rule. Returns their length, the bytes at
// d88webFileBytes() until the next call; -1 when the image cannot be
// opened, the disk or slot lists no such file, or the file is not written.
// Cost: one directory read and one file run of the reader.
extern "C" EMSCRIPTEN_KEEPALIVE int d88webFile(const char* path, int disk, int slot) {
  if (!openImage(path) || !gImage.selectDisk(disk)) return -1;
  d88volume::readDirectory(gImage, gDirectory);
  Wanted wanted{slot, false, {}};
  d88volume::forEachListedFile(gDirectory, noteWanted, &wanted);
  const d88volume::ListedFile& f = wanted.file;
  if (!wanted.found || !d88volume::mayBeWritten(f.name, f.size)) return -1;
  d88volume::FileHealth health;
  const int run = d88volume::readFileRun(gImage, f.track, f.cylinder, f.head, f.sector,
                                         d88volume::kSectorSizeCode, 0, f.size, gBytes, &health);
  return d88volume::runIsWritten(health) ? run : -1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* d88webFileBytes() { return gBytes; }

// Forgets the image the files were made from (before its file goes away).
extern "C" EMSCRIPTEN_KEEPALIVE void d88webClose() {
  gImage.open(nullptr);
  gOpenPath[0] = '\0';
}
