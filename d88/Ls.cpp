// d88 ls: what each image holds, a line a file.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Terminal.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/AccountText.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/SavedNames.h"

namespace d88cmd {
namespace {

using d88volume::ListingTotals;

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
  // With `force` a file that does not look like a D88 image is still listed; one that cannot be
  // opened has already failed above.
  if (!force && !account->looksLikeD88) {
    *error = d88volume::kNotD88Image;
    std::fprintf(stderr, "d88: %s: %s\n", shownText(path).c_str(), d88volume::kNotD88Image);
    return false;
  }
  return true;
}

// An image that accountOf refuses prints nothing on standard output and leaves *all as it was.
int listOne(const std::string& path, bool force, ListingTotals* all) {
  d88volume::ImageAccount account;
  std::string error;
  if (!accountOf(path, force, &account, &error)) return kError;
  // On standard output the path is escaped only for a terminal; redirected, its own bytes go out.
  // Messages on standard error are escaped either way.
  std::printf("%s\n", printedText(stdout, path).c_str());
  std::fputs(d88volume::listingLines(account, all).c_str(), stdout);
  const int status = d88volume::accountStatus(account);
  // Told after the listing, so that what could be accounted for is printed even when a read
  // failed.
  if (account.readError) {
    std::fprintf(stderr, "d88: cannot read %s at byte %lld: %s\n", shownText(path).c_str(),
                 static_cast<long long>(account.readErrorAt),
                 d88volume::readErrorReason(account).c_str());
  }
  return status;
}

// Builds the whole document in one string before writing it. A path that fails still gets an
// entry, with its error, so the array holds one entry for each path, in the order given.
int listJson(const std::vector<std::string>& images, bool force) {
  int status = kAllComplete;
  std::string out = "{\"images\": [";
  bool first = true;
  for (const std::string& path : images) {
    d88volume::ImageAccount account;
    std::string error;
    const bool accounted = accountOf(path, force, &account, &error);
    // The comma goes before each entry but the first, so none trails the last.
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
    ListingTotals all;
    for (const std::string& path : images) status = worse(status, listOne(path, force, &all));
    // The count is of the paths given, including those that failed and added nothing to the
    // totals.
    if (images.size() > 1) {
      std::printf("%zu images: ", images.size());
      std::fputs(d88volume::totalsLine(all, "").c_str(), stdout);
    }
  }
  // Buffered output may fail only at the flush, and ferror remembers an earlier failure; either
  // one overrides the images' status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88: cannot write the listing: %s\n", std::strerror(errno));
    return kError;
  }
  return status;
}

}  // namespace d88cmd
