// Fuzz target for the account and its folder check: the input becomes an
// image, the program runs on it in a fresh directory, and the account must
// name exactly the files written, at their lengths, with zeros where it
// says. Then the folder is changed as a failed or stopped run leaves it,
// chosen by the input's last byte, and the account's check must tell each
// file as it now is.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "D88Writer.h"
#include "Folder.h"
#include "InProcess.h"
#include "TestFiles.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/AccountText.h"

namespace {

namespace fs = std::filesystem;
using d88volume::CheckResult;
using d88volume::FileAccount;

const d88test::TempDir& root() {
  static const d88test::TempDir dir(d88test::memoryBase());
  return dir;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "account and folder differ: %s\n", what.c_str());
  std::abort();
}

int64_t writtenLength(const FileAccount& f) {
  return std::min<int64_t>(f.size, d88volume::kVolumeBytes);
}

void checkFile(const FileAccount& f, const std::string& work) {
  const int64_t length = writtenLength(f);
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

// What was done to a file of the folder, and the check it must get.
struct Expected {
  CheckResult result = CheckResult::kVerified;
  int64_t present = -1;  // -1: the file's whole length
  int64_t differsAt = -1;
};

// The ways a folder differs from what the account says was written.
enum Change { kNone, kWriteLimit, kStopped, kFlipped, kChanges };
constexpr int64_t kLimit = 4096;  // a file-size limit (dash's `ulimit -f 8`)

// Changes the folder's final files (in the order written) as `change`
// says, `pick` choosing which; returns what each must check as.
std::vector<Expected> changeFolder(const std::vector<const FileAccount*>& finals,
                                   const std::string& work, Change change, uint8_t pick) {
  std::vector<Expected> expected(finals.size());
  if (finals.empty() || change == kNone) return expected;
  const size_t k = pick % finals.size();
  for (size_t i = 0; i < finals.size(); ++i) {
    const std::string path = work + "/" + finals[i]->name;
    const int64_t length = writtenLength(*finals[i]);
    if (change == kWriteLimit && length > kLimit) {
      if (::truncate(path.c_str(), kLimit) != 0) std::abort();
      expected[i] = {CheckResult::kShort, kLimit};
    } else if (change == kStopped && i == k) {
      // The file being written when the run stopped.
      if (::truncate(path.c_str(), length / 2) != 0) std::abort();
      expected[i] = {CheckResult::kShort, length / 2};
    } else if (change == kStopped && i > k) {
      fs::remove(path);
      expected[i] = {CheckResult::kMissing, 0};
    } else if (change == kFlipped && i == k) {
      d88test::Bytes bytes = d88test::readFile(path);
      const size_t at = pick % bytes.size();
      bytes[at] ^= 0xFF;
      if (!d88test::writeFile(path, bytes)) std::abort();
      expected[i] = {CheckResult::kDiffers, length, static_cast<int64_t>(at)};
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = root().file("image.d88"), work = root().file("work");
  if (!d88test::writeFile(image, d88test::Bytes(data, data + size))) std::abort();
  fs::create_directory(work);
  d88test::runInProcess(image, work);
  d88volume::ImageAccount account;
  if (!d88volume::accountPath(image.c_str(), {}, &account)) std::abort();
  if (d88volume::accountText(account).empty() || d88volume::accountJson(account).empty()) {
    std::abort();
  }
  std::set<std::string> names;
  std::vector<const FileAccount*> finals;
  for (const auto& disk : account.disks) {
    for (const auto& f : disk.files) {
      if (f.written != d88volume::isWritten(f.outcome)) fail("written and outcome of " + f.name);
      if (f.missing > f.sectors || f.errors > f.sectors) fail("counts of " + f.name);
      if (!f.written || f.replacedByDisk >= 0) continue;
      names.insert(f.name);
      finals.push_back(&f);
      checkFile(f, work);
    }
  }
  std::set<std::string> there;
  for (const auto& e : fs::directory_iterator(work)) there.insert(e.path().filename().string());
  if (there != names) fail("the files written are not the files the account names");

  const uint8_t last = size > 0 ? data[size - 1] : 0;
  const auto change = static_cast<Change>(last % kChanges);
  const std::vector<Expected> expected = changeFolder(finals, work, change, last / kChanges);
  d88volume::AccountOptions options;
  options.compare = d88cmd::compareWithFolder;
  options.context = const_cast<char*>(work.c_str());
  d88volume::ImageAccount checked;
  if (!d88volume::accountPath(image.c_str(), options, &checked)) std::abort();
  size_t i = 0;
  for (const auto& disk : checked.disks) {
    for (const auto& f : disk.files) {
      const bool final = f.written && f.replacedByDisk < 0;
      if (!final) {
        if (f.check.result != CheckResult::kNotChecked) fail("a check of " + f.name);
        continue;
      }
      if (i >= expected.size()) fail("more final files the second time");
      const Expected& e = expected[i++];
      const int64_t present = e.present >= 0 ? e.present : writtenLength(f);
      if (f.check.result != e.result ||
          (e.result != CheckResult::kMissing && f.check.present != present) ||
          f.check.differsAt != e.differsAt) {
        fail("the check of " + f.name + ": " + d88volume::checkWord(f.check.result));
      }
    }
  }
  // A folder that is not as written never checks clean.
  for (const Expected& e : expected) {
    if (e.result != CheckResult::kVerified && d88volume::accountStatus(checked) != 2) {
      fail("a changed folder gives status " + std::to_string(d88volume::accountStatus(checked)));
    }
  }
  fs::remove_all(work);
  return 0;
}
