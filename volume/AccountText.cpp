/*
 * Turns an image's account into plain text in two forms, the full report of accountText and the
 * short listing of listingLines. The report has head lines for the image, then diskText for each
 * disk, where each file gets a row ending in the words of fileResult and the map follows. A
 * summary of the folder check, if there was one, and the damage reasons close it. The listing has
 * a line per file and adds its counts to a total the caller keeps, so that totalsLine can sum up
 * several images.
 */
#include "d88volume/AccountText.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "d88volume/DamageReasons.h"
#include "d88volume/SavedNames.h"
#include "d88volume/ShiftJis.h"
#include "d88volume/WriteRule.h"

namespace d88volume {
namespace {

// A name as a terminal shows it: decoded, control characters as '?'.
std::string shown(const std::string& bytes) {
  std::string text = shiftJisToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Going byte by byte cannot split a character: the bytes of a multi-byte UTF-8 sequence are 0x80
  // or above, so just single-byte control characters match. This keeps a name from sending line
  // breaks or escape codes to the terminal.
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

// Columns the UTF-8 text takes on a terminal: two for wide characters.
int columns(const std::string& text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    // The lead byte gives the length and the top bits of the code point; each following byte adds
    // six bits. For E3 82 A2 the length is 3 and cp goes 0x3, 0xC2, 0x30A2, which counts as two
    // columns.
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = b;
    int length = 1;
    if (b >= 0xF0) {
      length = 4;
      cp = b & 0x07;
    } else if (b >= 0xE0) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xC0) {
      length = 2;
      cp = b & 0x1F;
    }
    // The second condition stops at the end of the text when a sequence is cut off there.
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Half-width katakana lie far above 0x1100, where everything else is taken as wide, so they
    // need this exception to count as one column.
    const bool halfWidth = cp >= 0xFF61 && cp <= 0xFF9F;
    width += cp >= 0x1100 && !halfWidth ? 2 : 1;
    i += static_cast<size_t>(length);
  }
  return width;
}

// Pads by columns and not by bytes, or rows with Japanese names would not line up: four wide
// characters take 8 columns and get 4 blanks for a width of 12. Longer text is returned uncut and
// pushes the rest of its row to the right.
std::string padded(const std::string& text, int width) {
  const int fill = width - columns(text);
  return fill > 0 ? text + std::string(static_cast<size_t>(fill), ' ') : text;
}

// The attribute lets the compiler check the arguments against the format string, which a variadic
// function does not do by itself.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts the result to 511 characters and a terminator. Text without a known limit, such
  // as the image's path or a list of ranges, is therefore joined on by the callers and not passed
  // through here.
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  return line;
}

// Byte ranges as "a..b, c..d" (inclusive ends).
std::string rangesText(const ByteRanges& ranges) {
  std::string out;
  for (const auto& [from, to] : ranges) {
    out += (out.empty() ? "" : ", ") + format("%d..%d", from, to - 1);
  }
  return out;
}

std::string checkText(const FileCheck& c) {
  // No default case, so a compiler can warn when a result is added but not handled. The return
  // after the switch covers values outside the enumerators.
  switch (c.result) {
    case CheckResult::kNotChecked:
      return "";
    case CheckResult::kVerified:
      return "; in the folder: verified";
    case CheckResult::kMissing:
      return "; in the folder: missing";
    case CheckResult::kShort:
      return format("; in the folder: short, %lld bytes present",
                    static_cast<long long>(c.present));
    case CheckResult::kDiffers:
      return format("; in the folder: differs from byte %lld", static_cast<long long>(c.differsAt));
    case CheckResult::kNotRegular:
      return "; in the folder: not a regular file";
  }
  return "";
}

// Builds the last column in steps: the outcome, then sectors with errors, deleted marks, a later
// file that replaced this one, and the folder check. Each later part starts with its own
// separator, so any of them can be left out.
std::string fileResult(const FileAccount& f) {
  std::string what;
  switch (f.outcome) {
    case FileOutcome::kComplete:
      what = "written, complete";
      break;
    case FileOutcome::kGaps:
      what = format("written with gaps: %d of %d sectors are zeros", f.missing, f.sectors);
      break;
    case FileOutcome::kSuspect:
      // Left bare because the suspect ranges are added below: with one error sector and the range
      // {256, 512} the text becomes "written, 1 sectors may hold wrong bytes: bytes 256..511".
      what = "written";
      break;
    case FileOutcome::kUnreadable:
      what = "not written: first sector missing or short";
      break;
    case FileOutcome::kEmpty:
      what = "not written: size zero or below";
      break;
    case FileOutcome::kNameRefused:
      what = "not written: not a file name";
      break;
    case FileOutcome::kSystemRefusesName:
      what = "not written: the system refuses this name";
      break;
  }
  // Byte ranges are named for a file that was written; otherwise there is no output they could
  // point into, and the error count alone is given.
  if (f.written && !f.suspectBytes.empty()) {
    what +=
        format(", %d sectors may hold wrong bytes: bytes ", f.errors) + rangesText(f.suspectBytes);
  } else if (f.errors > 0) {
    what += format("; %d with an error status", f.errors);
  }
  if (f.deleted > 0) what += format("; %d marked deleted", f.deleted);
  if (f.replacedByDisk >= 0) {
    what += format("; replaced by disk %d slot %d", f.replacedByDisk, f.replacedBySlot);
  }
  return what + checkText(f.check);
}

// Appends `value` in `base` (10 or 16, lower-case digits), at least
// `width` characters wide, filled on the left with `fill`: what printf's
// %Nd, %Nx and %0Nx write for an int and an unsigned.
void appendNumber(int64_t value, int base, int width, char fill, std::string* out) {
  // 24 characters hold any int64_t: at most 20 in base 10 with the sign, 17 in base 16. The
  // conversion therefore cannot run out of room, which the assert states.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, base);
  assert(error == std::errc());
  // With NDEBUG the assert vanishes, and this keeps `error` from being reported as unused.
  static_cast<void>(error);
  const auto length = static_cast<int>(end - digits);
  if (length < width) out->append(static_cast<size_t>(width - length), fill);
  out->append(digits, end);
}

// The map's rows, each "    H/R  " and a character per cylinder: a row
// per side and sector number.
void appendMap(const VolumeMap& map, std::string* out) {
  for (int h = 0; h < kSides; ++h) {
    // r counts from 0, as map.at expects; kFirstSectorNumber is added for the label alone.
    for (int r = 0; r < kSectorsPerSide; ++r) {
      *out += "    ";
      *out += std::to_string(h);
      *out += '/';
      *out += std::to_string(r + kFirstSectorNumber);
      *out += "  ";
      char row[kCylinders + 1];
      for (int c = 0; c < kCylinders; ++c) row[c] = map.at(c, h, r);
      // The newline takes the place of a terminator, so the row must be appended with its size and
      // never as a C string.
      row[kCylinders] = '\n';
      out->append(row, sizeof row);
    }
  }
}

std::string diskText(const DiskAccount& d) {
  std::string out;
  // An empty name means the media type has none, and its value is shown in hex instead.
  const char* media = mediaTypeName(d.mediaType);
  out += format("disk %d: \"", d.index) + shown(d.name) + "\", media " +
         (*media != '\0' ? std::string(media) : format("0x%02x", d.mediaType)) +
         (d.writeProtect != 0 ? ", write-protected" : "") + "\n";
  out += format("  %d tracks, %lld records", d.tracks, static_cast<long long>(d.records));
  if (d.longTracks > 0) out += format(" (%d tracks counted to %d)", d.longTracks, kRecordsCounted);
  out += format("; errors: %lld ID CRC, %lld data CRC, %lld no address mark, %lld no data mark",
                static_cast<long long>(d.idCrcErrors), static_cast<long long>(d.dataCrcErrors),
                static_cast<long long>(d.noAddressMarks), static_cast<long long>(d.noDataMarks));
  if (d.otherErrors > 0) out += format(", %lld other", static_cast<long long>(d.otherErrors));
  out += format("; %lld deleted; %lld duplicated IDs\n", static_cast<long long>(d.deletedRecords),
                static_cast<long long>(d.duplicateIds));
  out += format("  directory: %d of %d bytes read", d.directoryBytes, kDirectoryBytes);
  if (d.directoryBytes < kDirectoryBytes) {
    out += format(" in one run (%d later directory sectors are there, their slots listed)",
                  d.laterDirectorySectors);
  }
  out += format("; %d files\n", static_cast<int>(d.files.size()));
  if (!d.files.empty()) {
    out += "  slot  map  " + padded("name", 12) +
           "  track sector      size   (hex)  sectors missing  result\n";
  }
  // Rows are put together with appendNumber in place of format; widths changed here must be
  // changed in the heading above too.
  for (const FileAccount& f : d.files) {
    // As "  %4d   %c   ", the name, then "     %02x     %02x %9d (%6x)  %7d %7d  ".
    out += "  ";
    appendNumber(f.slot, 10, 4, ' ', &out);
    out += "   ";
    out += f.symbol;
    out += "   ";
    out += padded(shown(f.name), 12);
    out += "     ";
    // The casts to unsigned make a negative value print as its two's complement, as %x would.
    // Without them to_chars would write a minus sign: a size of -1 has to come out as ffffffff.
    appendNumber(static_cast<unsigned>(f.track), 16, 2, '0', &out);
    out += "     ";
    appendNumber(static_cast<unsigned>(f.sector), 16, 2, '0', &out);
    out += ' ';
    appendNumber(f.size, 10, 9, ' ', &out);
    out += " (";
    appendNumber(static_cast<unsigned>(f.size), 16, 6, ' ', &out);
    out += ")  ";
    appendNumber(f.sectors, 10, 7, ' ', &out);
    out += ' ';
    appendNumber(f.missing, 10, 7, ' ', &out);
    out += "  ";
    out += fileResult(f);
    out += '\n';
    if (!f.written) continue;  // no file, so no zeros in it
    for (const auto& [from, to] : f.missingBytes) {
      out += format("%42s zeros at bytes %d..%d\n", "", from, to - 1);
    }
  }
  out +=
      "  map (a column per cylinder, a row per side and sector; = directory, a letter a"
      " file,\n  * two claims, ! error status, _ a file's sector missing, - missing, . free):\n";
  out += "          0         1         2         3         4         5         6         7\n";
  appendMap(d.map, &out);
  return out;
}

// About the bytes of the text of `a`, a little more for plain files: each
// disk's map and head lines, and a line a file. Only a size to reserve.
size_t textBytes(const ImageAccount& a) {
  // The 10 allows for a map row's label and newline. If the estimate is too low the string just
  // grows again, so it needs no exactness.
  constexpr size_t kDiskBytes = 400 + kSides * kSectorsPerSide * (kCylinders + 10);
  constexpr size_t kFileBytes = 160;
  size_t bytes = 1024;
  for (const DiskAccount& d : a.disks) bytes += kDiskBytes + d.files.size() * kFileBytes;
  return bytes;
}

// One line: how the folder's files compare, by result.
std::string checkSummary(const ImageAccount& a) {
  // Indexed by the value of CheckResult, so the enumerators must stay within 0 to 5; adding one
  // means enlarging the array. Files that were not checked are counted too, but not printed.
  int counts[6] = {};
  for (const DiskAccount& d : a.disks) {
    for (const FileAccount& f : d.files) ++counts[static_cast<int>(f.check.result)];
  }
  return format("check: %d verified, %d missing, %d short, %d differ, %d not a regular file\n",
                counts[static_cast<int>(CheckResult::kVerified)],
                counts[static_cast<int>(CheckResult::kMissing)],
                counts[static_cast<int>(CheckResult::kShort)],
                counts[static_cast<int>(CheckResult::kDiffers)],
                counts[static_cast<int>(CheckResult::kNotRegular)]);
}

}  // namespace

std::string accountText(const ImageAccount& a) {
  std::string out = "image: " + a.path +
                    format(", %lld bytes, %d disks\n", static_cast<long long>(a.size),
                           static_cast<int>(a.disks.size()));
  if (a.cutShortDisk >= 0) {
    out += format("  cut short: the file ends inside disk %d, %lld bytes into it\n", a.cutShortDisk,
                  static_cast<long long>(a.cutShortAt));
  }
  // Testing for more than zero skips both nothing to tell and the negative value that stands for
  // unknown.
  if (a.bytesNeverRead > 0) {
    out += format("  %lld bytes after the 64th disk are never read\n",
                  static_cast<long long>(a.bytesNeverRead));
  }
  if (a.readError) {
    out += format("  read error at byte %lld", static_cast<long long>(a.readErrorAt));
    if (a.readErrorDisk >= 0) out += format(" (in disk %d)", a.readErrorDisk);
    out += ": " + readErrorReason(a) + "; what lies past it is not accounted for\n";
  }
  if (a.bytesAfterLastDisk > 0) {
    out +=
        format("  %lld bytes after the last disk\n", static_cast<long long>(a.bytesAfterLastDisk));
  }
  out.reserve(textBytes(a));
  for (const DiskAccount& d : a.disks) out += diskText(d);
  if (a.checked) out += checkSummary(a);
  return out + reasonLines(a, "");
}

std::string reasonLines(const ImageAccount& a, const char* indent) {
  std::string out;
  bool first = true;
  // damageReasons puts the read error before all other reasons, so the first line alone can be the
  // error; those after it are damage even when reading failed.
  for (const std::string& reason : damageReasons(findingsOf(a))) {
    out += indent + std::string(first && a.readError ? "error: " : "damaged: ") + reason + "\n";
    first = false;
  }
  return out;
}

void ListingTotals::add(const ListingTotals& t) {
  files += t.files;
  bytes += t.bytes;
  for (size_t k = 0; k < counts.size(); ++k) counts[k] += t.counts[k];
}

// What was not written is the remainder: of 10 files with 6 complete, 2 with gaps and 1 suspect, 1
// is left. A new outcome that does write a file must join the sum, or its files would be counted
// here as not written.
std::string totalsLine(const ListingTotals& t, const char* indent) {
  const auto count = [&t](FileOutcome outcome) { return t.counts[static_cast<size_t>(outcome)]; };
  const int written =
      count(FileOutcome::kComplete) + count(FileOutcome::kGaps) + count(FileOutcome::kSuspect);
  return format("%s%d files, %lld bytes: %d complete, %d with gaps, %d suspect, %d not written\n",
                indent, t.files, static_cast<long long>(t.bytes), count(FileOutcome::kComplete),
                count(FileOutcome::kGaps), count(FileOutcome::kSuspect), t.files - written);
}

// Collects this image's totals apart from `all`, prints them, and adds them to it at the end.
// `all` must not be null, and it keeps what earlier calls added.
std::string listingLines(const ImageAccount& account, ListingTotals* all) {
  std::string out;
  ListingTotals totals;
  for (const DiskAccount& disk : account.disks) {
    const char* media = mediaTypeName(disk.mediaType);
    // Disks count from 1 here, as in the damage reasons; diskText prints the index itself.
    out += format("  disk %d \"%s\" %s\n", disk.index + 1, shownName(disk.name).c_str(),
                  *media != '\0' ? media : "");
    for (const FileAccount& f : disk.files) {
      ++totals.files;
      ++totals.counts[static_cast<size_t>(f.outcome)];
      // The size comes from the directory and may claim more than a disk holds, so each file adds
      // at most kVolumeBytes to the sum.
      if (f.written) totals.bytes += std::min<int64_t>(f.size, kVolumeBytes);
      out +=
          format("    %9d  %-10s  %s\n", f.size, outcomeWord(f.outcome), shownName(f.name).c_str());
    }
  }
  out += totalsLine(totals, "  ");
  out += reasonLines(account, "  ");
  all->add(totals);
  return out;
}

}  // namespace d88volume
