/*
 * Answers one query on a catalogue database and prints the matches to stdout. The health word and
 * the digest are checked before the database is read, so a mistyped condition is an error and not
 * an empty result. Each match then goes through a callback that formats and writes it at once, as
 * text or JSON. Messages go to stderr, apart from the records.
 */
#include "Find.h"

#include <cstdio>

#include "Catalog.h"
#include "Commands.h"
#include "Terminal.h"
#include "d88volume/WriteRule.h"

namespace d88cmd {
namespace {

// Accepts "damaged" beside the words of the single outcomes; the comparison is exact, so case
// matters.
bool knownHealth(const std::string& word) {
  if (word == "damaged") return true;
  for (int i = 0; i < d88volume::kFileOutcomes; ++i) {
    if (word == d88volume::outcomeWord(static_cast<d88volume::FileOutcome>(i))) return true;
  }
  return false;
}

std::string healthWords() {
  std::string words;
  for (int i = 0; i < d88volume::kFileOutcomes; ++i) {
    // Each outcome word brings its own separator, so "damaged" can close the list without a
    // trailing comma.
    words += d88volume::outcomeWord(static_cast<d88volume::FileOutcome>(i));
    words += ", ";
  }
  return words + "damaged";
}

std::string textLine(const FoundFile& found, bool terminal) {
  const auto shown = [terminal](const std::string& s) { return terminal ? shownText(s) : s; };
  const CatalogFile& f = found.file;
  // Disks count from 0 in the record and from 1 here: disk 0 prints as "1/NAME".
  return shown(found.path) + "\t" + std::to_string(f.disk + 1) + "/" + shown(f.name) + "\t" +
         f.health + "\t" + (f.sha256.empty() ? "-" : f.sha256) + "\n";
}

// A SHA-256 as the catalogue gives it: 64 hexadecimal digits (either case).
bool isDigest(const std::string& hex) {
  std::string bytes;
  // The length is tested first, as a shorter hex string could decode too; the decoded bytes are
  // dropped.
  return hex.size() == 64 && bytesOfHex(hex, &bytes);
}

}  // namespace

int findFiles(const FindOptions& options) {
  if (!options.query.health.empty() && !knownHealth(options.query.health)) {
    std::fprintf(stderr, "d88: --health %s: not a health word (%s)\n",
                 shownText(options.query.health).c_str(), healthWords().c_str());
    return kError;
  }
  if (!options.query.sha256.empty() && !isDigest(options.query.sha256)) {
    std::fprintf(stderr, "d88: --sha256 %s: not a SHA-256 (64 hexadecimal digits)\n",
                 shownText(options.query.sha256).c_str());
    return kError;
  }
  const bool terminal = isTerminal(stdout);
  std::string error;
  const bool read = findInCatalog(
      options.db, options.query,
      [&](const FoundFile& found) {
        // On a terminal, a DEL or C1 control in a JSON string is written as
        // its escape: the same record to a reader, no control to the screen.
        const std::string text =
            options.json
                ? (terminal ? shownJson(fileRecordLine(found.path, found.imageSha256, found.file))
                            : fileRecordLine(found.path, found.imageSha256, found.file))
                : textLine(found, terminal);
        std::fwrite(text.data(), 1, text.size(), stdout);
      },
      &error);
  if (!read) {
    std::fprintf(stderr, "d88: cannot read the database %s: %s\n", shownText(options.db).c_str(),
                 shownText(error).c_str());
    return kError;
  }
  // The fwrite results are not looked at above: the stream's error flag keeps an earlier failure,
  // and the flush brings out one still buffered, such as a full disk.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kAllComplete : kError;
}

}  // namespace d88cmd
