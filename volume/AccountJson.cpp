/*
 * Builds the JSON form of an image's account by turning its structures into nested ordered objects
 * and arrays. accountJson is the full path: diskJson runs for each disk, which calls fileJson for
 * each file, which calls checkJson, and the image's own fields and status are wrapped round the
 * result. unreadImageJson gives an image that has no account the same outer keys, so a reader can
 * handle both alike. Names appear twice, as decoded text and as hex of their bytes, and a value
 * that is unknown or does not apply becomes null.
 */
#include "d88volume/AccountJson.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "d88volume/DamageReasons.h"
#include "d88volume/ShiftJis.h"

namespace d88volume {
namespace {

// Keys in the order written, so that the document reads top down.
using json = nlohmann::ordered_json;

// 2: suspect sectors, the folder check, read errors, the directory past gaps.
// 3: the outcomes "unreadable" and "empty" (were "firstSectorMissing" and
//    "sizeNotPositive"), the writer, looksLikeD88, directoryInPart.
constexpr int kVersion = 3;

// Two lower-case digits a byte, so the bytes 0x8A 0x41 give "8a41". The cast to unsigned char
// matters: where char is signed, a byte from 0x80 up would be negative and index before the table.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string decoded(const std::string& bytes) {
  return shiftJisToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The end stays exclusive: a range {0, 256} becomes [0, 256], where the text report prints 0..255.
// Without ranges the result is [], not null.
json rangesJson(const ByteRanges& ranges) {
  json out = json::array();
  for (const auto& [from, to] : ranges) out.push_back({from, to});
  return out;
}

json checkJson(const FileCheck& c) {
  // A null here keeps "check" in every file's object, so a reader tells "not checked" by the value
  // and not by a missing key.
  if (c.result == CheckResult::kNotChecked) return nullptr;
  json out = {{"result", checkWord(c.result)}};
  // These two keys exist for the results they belong to: "present" for a short or differing file,
  // "differsAt" for a differing one alone.
  if (c.result == CheckResult::kShort || c.result == CheckResult::kDiffers) {
    out["present"] = c.present;
  }
  if (c.result == CheckResult::kDiffers) out["differsAt"] = c.differsAt;
  return out;
}

// Both arms of the conditional must be json for it to compile, hence json(nullptr). A negative
// replacedByDisk means nothing replaced the file; otherwise the pair is disk, then slot. The
// symbol is wrapped in a string because the library would store a bare char as a number.
json fileJson(const FileAccount& f) {
  return {{"slot", f.slot},
          {"name", decoded(f.name)},
          {"nameBytes", hex(f.name)},
          {"track", f.track},
          {"sector", f.sector},
          {"size", f.size},
          {"sectors", f.sectors},
          {"missingSectors", f.missing},
          {"missingBytes", rangesJson(f.missingBytes)},
          {"errorSectors", f.errors},
          {"suspectBytes", rangesJson(f.suspectBytes)},
          {"deletedSectors", f.deleted},
          {"outcome", outcomeWord(f.outcome)},
          {"written", f.written},
          {"damaged", isDamage(f.outcome)},
          {"replacedBy", f.replacedByDisk >= 0 ? json::array({f.replacedByDisk, f.replacedBySlot})
                                               : json(nullptr)},
          {"symbol", std::string(1, f.symbol)},
          {"check", checkJson(f.check)}};
}

json diskJson(const DiskAccount& d) {
  json files = json::array();
  for (const FileAccount& f : d.files) files.push_back(fileJson(f));
  // One string per side and sector, all sectors of side 0 first, then those of side 1 and so on:
  // the row order of the text report's map.
  json rows = json::array();
  for (int h = 0; h < kSides; ++h) {
    for (int r = 0; r < kSectorsPerSide; ++r) rows.push_back(d.map.row(h, r));
  }
  const char* media = mediaTypeName(d.mediaType);
  return {{"index", d.index},
          {"offset", d.offset},
          {"sizeField", d.sizeField},
          {"name", decoded(d.name)},
          {"nameBytes", hex(d.name)},
          {"mediaType", d.mediaType},
          {"mediaTypeName", *media != '\0' ? json(media) : json(nullptr)},
          {"writeProtected", d.writeProtect != 0},
          {"tracks", d.tracks},
          {"records", d.records},
          {"longTracks", d.longTracks},
          {"errorRecords",
           {{"idCrc", d.idCrcErrors},
            {"dataCrc", d.dataCrcErrors},
            {"noAddressMark", d.noAddressMarks},
            {"noDataMark", d.noDataMarks},
            {"other", d.otherErrors}}},
          {"deletedRecords", d.deletedRecords},
          {"duplicateIds", d.duplicateIds},
          {"directoryBytes", d.directoryBytes},
          {"laterDirectorySectors", d.laterDirectorySectors},
          {"directoryInPart", d.directoryInPart},
          {"files", std::move(files)},
          {"map", std::move(rows)}};
}

}  // namespace

std::string accountJson(const ImageAccount& a) {
  json disks = json::array();
  for (const DiskAccount& d : a.disks) disks.push_back(diskJson(d));
  // Negative counts mean unknown and become null, while 0 stays a real answer.
  const auto unlessUnknown = [](int64_t n) { return n >= 0 ? json(n) : json(nullptr); };
  const json readError =
      a.readError ? json{{"at", a.readErrorAt >= 0 ? json(a.readErrorAt) : json(nullptr)},
                         {"disk", a.readErrorDisk >= 0 ? json(a.readErrorDisk) : json(nullptr)},
                         {"reason", readErrorReason(a)}}
                  : json(nullptr);
  // cutShortDisk decides whether the object exists; when it is negative, cutShortAt is not looked
  // at.
  const json cutShort =
      a.cutShortDisk >= 0 ? json{{"disk", a.cutShortDisk}, {"at", a.cutShortAt}} : json(nullptr);
  const json doc = {{"version", kVersion},
                    {"image",
                     {{"path", a.path},
                      {"size", a.size},
                      {"writer", policyWord(a.policy)},
                      {"looksLikeD88", a.looksLikeD88},
                      {"disks", a.disks.size()},
                      {"cutShort", cutShort},
                      {"bytesAfterLastDisk", unlessUnknown(a.bytesAfterLastDisk)},
                      {"bytesNeverRead", unlessUnknown(a.bytesNeverRead)},
                      {"readError", readError},
                      {"checked", a.checked},
                      {"reasons", damageReasons(findingsOf(a))}}},
                    {"disks", std::move(disks)},
                    {"status", accountStatus(a)}};
  // Invalid UTF-8 (a path's bytes) is replaced rather than refused.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The error stands both under its own key and as the single reason, so a script that reads
// "reasons" alone still finds it. The status is fixed, as there are no findings to derive it from.
std::string unreadImageJson(const std::string& path, const std::string& error) {
  const json doc = {{"version", kVersion},
                    {"image", {{"path", path}, {"error", error}, {"reasons", {error}}}},
                    {"disks", json::array()},
                    {"status", kStatusError}};
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// An indent of -1 puts the disk on one line, and no newline is added, unlike the two documents
// above.
std::string diskAccountJson(const DiskAccount& disk) {
  return diskJson(disk).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace d88volume
