// Fuzz target for d88info's account: the input becomes an image; the
// account is made and written as text and JSON, then the program runs on
// the same image in a fresh directory. Every file the account says is
// written, and not replaced later, must be there at its length with zeros
// in the byte ranges it calls missing; no other file may be there.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Account.h"
#include "D88Writer.h"
#include "InProcess.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

const d88test::TempDir& root() {
  static const d88test::TempDir dir(d88test::memoryBase());
  return dir;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "account and run differ: %s\n", what.c_str());
  std::abort();
}

void checkFile(const d88extract::FileAccount& f, const std::string& work) {
  const int64_t length = std::min<int64_t>(f.size, d88extract::kExtractBufferSize);
  const d88test::Bytes bytes = d88test::readFile(work + "/" + f.name);
  if (static_cast<int64_t>(bytes.size()) != length) fail("length of " + f.name);
  int zeros = 0;
  for (const auto& [from, to] : f.missingBytes) {
    if (from < 0 || to > length || from >= to) fail("range of " + f.name);
    for (int i = from; i < to; ++i) {
      if (bytes[static_cast<size_t>(i)] != 0) fail("a missing byte that is not zero in " + f.name);
    }
    zeros += to - from;
  }
  if ((f.missing == 0) != (zeros == 0)) fail("missing count of " + f.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = root().file("image.d88"), work = root().file("work");
  if (!d88test::writeFile(image, d88test::Bytes(data, data + size))) std::abort();
  d88extract::ImageAccount account;
  if (!d88extract::accountImage(image.c_str(), &account)) std::abort();
  if (d88extract::accountText(account).empty() || d88extract::accountJson(account).empty()) {
    std::abort();
  }
  fs::create_directory(work);
  d88test::runInProcess(image, work);
  std::set<std::string> expected;
  for (const auto& disk : account.disks) {
    for (const auto& f : disk.files) {
      if (f.written != (f.outcome == d88extract::FileOutcome::kComplete ||
                        f.outcome == d88extract::FileOutcome::kGaps)) {
        fail("written and outcome of " + f.name);
      }
      if (f.missing > f.sectors || f.errors > f.sectors) fail("counts of " + f.name);
      if (!f.written || f.replacedByDisk >= 0) continue;
      expected.insert(f.name);
      checkFile(f, work);
    }
  }
  std::set<std::string> there;
  for (const auto& e : fs::directory_iterator(work)) there.insert(e.path().filename().string());
  if (there != expected) fail("the files written are not the files the account names");
  fs::remove_all(work);
  return 0;
}
