// The account as text for a person: aligned columns, names in UTF-8; and
// the listing of d88 ls, a line a file. Front ends (d88, the Python
// module) print these as they are.
#ifndef D88VOLUME_ACCOUNTTEXT_H_
#define D88VOLUME_ACCOUNTTEXT_H_

#include <array>
#include <cstdint>
#include <string>

#include "d88volume/Account.h"

namespace d88volume {

// The account as d88info prints it. Costs a pass over its disks and files.
std::string accountText(const ImageAccount& account);

// Why the account's status is what it is: a line for each of its reasons
// (d88volume::damageReasons), "INDENTerror: " before the read error's,
// "INDENTdamaged: " before each other's, each ending in a newline; "" when
// nothing is damaged.
std::string reasonLines(const ImageAccount& account, const char* indent);

// What a listing counts: files by outcome, and the bytes of those written.
struct ListingTotals {
  int files = 0;
  int64_t bytes = 0;  // of the files written, each cut at one volume
  std::array<int, kFileOutcomes> counts = {};

  void add(const ListingTotals& t);
};

// The lines d88 ls prints for an image after its path's line: per disk a
// heading ("  disk N \"NAME\" MEDIA"), per file its listed size, outcome
// and name, then the image's totals (totalsLine, indented two spaces) and
// reasonLines indented two spaces. Adds the image's counts to *totals.
// Costs a pass over the account's files.
std::string listingLines(const ImageAccount& account, ListingTotals* totals);

// The line of totals: "INDENTF files, B bytes: C complete, G with gaps, S
// suspect, N not written", ending in a newline.
std::string totalsLine(const ListingTotals& totals, const char* indent);

}  // namespace d88volume

#endif  // D88VOLUME_ACCOUNTTEXT_H_
