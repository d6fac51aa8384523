// d88 ls: what each image holds, a line a file.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "AccountText.h"
#include "Commands.h"
#include "Terminal.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/SavedNames.h"

namespace d88cmd {
namespace {

using d88volume::FileOutcome;

struct Totals {
  int files = 0;
  int64_t bytes = 0;
  std::array<int, d88volume::kFileOutcomes> counts = {};

  void add(const Totals& t) {
    files += t.files;
    bytes += t.bytes;
    for (size_t k = 0; k < counts.size(); ++k) counts[k] += t.counts[k];
  }
  int count(FileOutcome outcome) const { return counts[static_cast<size_t>(outcome)]; }
  void print(const char* indent) const {
    const int written =
        count(FileOutcome::kComplete) + count(FileOutcome::kGaps) + count(FileOutcome::kSuspect);
    std::printf("%s%d files, %lld bytes: %d complete, %d with gaps, %d suspect, %d not written\n",
                indent, files, static_cast<long long>(bytes), count(FileOutcome::kComplete),
                count(FileOutcome::kGaps), count(FileOutcome::kSuspect), files - written);
  }
};

// The account of d88's writes of the image at `path`. Returns false, the
// message written and *error saying why, when it cannot be opened or,
// unless `force`, is not a D88 image.
bool accountOf(const std::string& path, bool force, d88volume::ImageAccount* account,
               std::string* error) {
  d88volume::AccountOptions options;
  options.policy = d88volume::WritePolicy::kSafeNames;
  int openError = 0;
  if (!d88volume::accountPath(path.c_str(), options, account, &openError)) {
    *error = std::string("cannot open the image: ") + openReason(openError);
    std::fprintf(stderr, "d88: cannot open %s: %s\n", shownText(path).c_str(),
                 openReason(openError));
    return false;
  }
  if (!force && !account->looksLikeD88) {
    *error = d88volume::kNotD88Image;
    std::fprintf(stderr, "d88: %s: %s\n", shownText(path).c_str(), d88volume::kNotD88Image);
    return false;
  }
  return true;
}

int listOne(const std::string& path, bool force, Totals* all) {
  d88volume::ImageAccount account;
  std::string error;
  if (!accountOf(path, force, &account, &error)) return kError;
  std::printf("%s\n", printedText(stdout, path).c_str());
  Totals totals;
  for (const auto& disk : account.disks) {
    const char* media = d88volume::mediaTypeName(disk.mediaType);
    std::printf("  disk %d \"%s\" %s\n", disk.index + 1, d88volume::shownName(disk.name).c_str(),
                *media != '\0' ? media : "");
    for (const auto& f : disk.files) {
      ++totals.files;
      ++totals.counts[static_cast<size_t>(f.outcome)];
      if (f.written) totals.bytes += std::min<int64_t>(f.size, d88volume::kVolumeBytes);
      std::printf("    %9d  %-10s  %s\n", f.size, d88volume::outcomeWord(f.outcome),
                  d88volume::shownName(f.name).c_str());
    }
  }
  totals.print("  ");
  std::fputs(reasonLines(account, "  ").c_str(), stdout);
  all->add(totals);
  const int status = d88volume::accountStatus(account);
  if (account.readError) {
    std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", shownText(path).c_str(),
                 static_cast<long long>(account.readErrorAt),
                 d88volume::readErrorReason(account).c_str());
  }
  return status;
}

int listJson(const std::vector<std::string>& images, bool force) {
  int status = kAllComplete;
  std::string out = "{\"images\": [";
  bool first = true;
  for (const std::string& path : images) {
    d88volume::ImageAccount account;
    std::string error;
    const bool accounted = accountOf(path, force, &account, &error);
    out += (first ? "\n" : ",\n") +
           (accounted ? d88volume::accountJson(account) : d88volume::unreadImageJson(path, error));
    first = false;
    status = worse(status, accounted ? d88volume::accountStatus(account) : kError);
  }
  out += "]}\n";
  if (isTerminal(stdout)) out = shownJson(out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}

}  // namespace

int listImages(const std::vector<std::string>& images, bool json, bool force) {
  int status = kAllComplete;
  if (json) {
    status = listJson(images, force);
  } else {
    Totals all;
    for (const std::string& path : images) status = worse(status, listOne(path, force, &all));
    if (images.size() > 1) {
      std::printf("%zu images: ", images.size());
      all.print("");
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88: cannot write the listing: %s\n", std::strerror(errno));
    return kError;
  }
  return status;
}

}  // namespace d88cmd
