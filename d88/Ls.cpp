// d88 ls: what each image holds, a line a file.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Health.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/SavedNames.h"

namespace d88cmd {
namespace {

struct Totals {
  int files = 0;
  int64_t bytes = 0;
  int counts[kHealthKinds] = {};

  void add(const Totals& t) {
    files += t.files;
    bytes += t.bytes;
    for (int k = 0; k < kHealthKinds; ++k) counts[k] += t.counts[k];
  }
  void print(const char* indent) const {
    std::printf("%s%d files, %lld bytes: %d complete, %d with gaps, %d suspect, %d not written\n",
                indent, files, static_cast<long long>(bytes), counts[kComplete], counts[kGaps],
                counts[kSuspect], counts[kUnreadable] + counts[kEmpty]);
  }
};

int listOne(const std::string& path, Totals* all) {
  d88volume::ImageAccount account;
  int openError = 0;
  if (!d88volume::accountPath(path.c_str(), {}, &account, &openError)) {
    std::fprintf(stderr, "d88: cannot open %s: %s\n", path.c_str(), openReason(openError));
    return kError;
  }
  std::printf("%s\n", path.c_str());
  Totals totals;
  for (const auto& disk : account.disks) {
    const char* media = d88volume::mediaTypeName(disk.mediaType);
    std::printf("  disk %d \"%s\" %s\n", disk.index + 1, d88volume::shownName(disk.name).c_str(),
                *media != '\0' ? media : "");
    for (const auto& f : disk.files) {
      const Health h = healthOf(f);
      ++totals.files;
      ++totals.counts[h];
      if (isRecovered(h)) totals.bytes += std::min<int64_t>(f.size, d88volume::kVolumeBytes);
      std::printf("    %9d  %-10s  %s\n", f.size, healthWord(h),
                  d88volume::shownName(f.name).c_str());
    }
  }
  totals.print("  ");
  all->add(totals);
  const int status = statusOf(account);
  if (account.readError) {
    std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", path.c_str(),
                 static_cast<long long>(account.readErrorAt),
                 d88volume::readErrorReason(account).c_str());
  }
  return status;
}

int listJson(const std::vector<std::string>& images) {
  int status = kAllComplete;
  std::string out = "{\"images\": [";
  bool first = true;
  for (const std::string& path : images) {
    d88volume::ImageAccount account;
    int openError = 0;
    if (!d88volume::accountPath(path.c_str(), {}, &account, &openError)) {
      std::fprintf(stderr, "d88: cannot open %s: %s\n", path.c_str(), openReason(openError));
      status = kError;
      continue;
    }
    out += (first ? "\n" : ",\n") + d88volume::accountJson(account);
    first = false;
    status = worse(status, statusOf(account));
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}

}  // namespace

int listImages(const std::vector<std::string>& images, bool json) {
  int status = kAllComplete;
  if (json) {
    status = listJson(images);
  } else {
    Totals all;
    for (const std::string& path : images) status = worse(status, listOne(path, &all));
    if (images.size() > 1) {
      std::printf("%zu images: ", images.size());
      all.print("");
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("d88: cannot write the listing\n", stderr);
    return kError;
  }
  return status;
}

}  // namespace d88cmd
