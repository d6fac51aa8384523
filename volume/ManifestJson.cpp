/*
 * Writes a manifest as JSON text and reads it back. manifestJson builds the outer object by hand
 * and lets the library dump each inner object, so that each file takes one line. parseManifest
 * takes the members in turn, straight into the caller's Manifest, and turns a missing or mistyped
 * member, which the library throws on, into an error text. Names that may not be UTF-8 travel as
 * hexadecimal, so their bytes survive the trip.
 */
#include <nlohmann/json.hpp>

#include "d88image/D88Format.h"
#include "d88volume/Manifest.h"
#include "d88volume/Volume.h"

namespace d88volume {
namespace {

using json = nlohmann::ordered_json;

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast matters where char is signed: without it a byte of 0x80 or more would give a
    // negative index. 0x8A becomes "8a".
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool bytesOf(const std::string& hex, std::string* out) {
  // An odd length would leave the last digit without a partner, and the loop would read past it.
  // Empty text is valid and gives no bytes.
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
    // On a bad digit the output keeps the bytes decoded so far, so callers must not use it after
    // false.
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high << 4 | low);
  }
  return true;
}

bool outcomeOfWord(const std::string& word, FileOutcome* out) {
  // Searches the same words that manifestJson writes through outcomeWord, so changing a word makes
  // manifests already written unreadable here.
  for (int i = 0; i < kFileOutcomes; ++i) {
    if (word == outcomeWord(static_cast<FileOutcome>(i))) {
      *out = static_cast<FileOutcome>(i);
      return true;
    }
  }
  return false;
}

// Whether a file of `size` bytes at `disk` and `slot` is one an image can
// hold: the bound every sum of sizes a reader makes rests on.
bool isPlace(int disk, int slot, int64_t size) {
  // The slot must lie within the directory, and a size may equal the whole volume but not exceed
  // it.
  return disk >= 0 && disk < d88::kMaxDisks && slot >= 0 && slot < kDirectoryBytes / kSlotSize &&
         size >= 0 && size <= kVolumeBytes;
}

bool isUtf8(const std::string& text) {
  // Dumping with the default error handler throws type_error on invalid UTF-8, so the dump serves
  // as the test and its text is dropped.
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// A path's members: "path" as UTF-8 (U+FFFD for what is not), and, when
// it is not UTF-8 (a name saved with its bytes as they are), "pathBytes"
// in hexadecimal, which a reader takes in its place.
void putPath(json* line, const std::string& path) {
  (*line)["path"] = path;
  if (!isUtf8(path)) (*line)["pathBytes"] = hexOf(path);
}

bool getPath(const json& line, std::string* path) {
  // The hexadecimal form goes first because "path" has then lost the bytes that were replaced.
  if (line.contains("pathBytes")) return bytesOf(line.at("pathBytes").get<std::string>(), path);
  *path = line.at("path").get<std::string>();
  return true;
}

// The indent of -1 keeps the object on one line, and the replace handler writes U+FFFD where the
// default would throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string manifestJson(const Manifest& m) {
  json image;
  putPath(&image, m.imagePath);
  image["size"] = m.imageSize;
  image["mtime"] = m.imageMtime;
  image["sha256"] = m.imageSha256;
  image["ctime"] = m.imageChanged;
  image["fileId"] = m.imageFileId;
  image["device"] = m.imageDevice;
  image["digestedAt"] = m.digestedAt;
  // The version comes first and stands outside the dumped objects; the members after it are joined
  // by hand, so a new one needs its own comma and line end.
  std::string out = "{\n\"version\": " + std::to_string(kManifestVersion) + ",\n";
  out += "\"image\": " + dump(image) + ",\n";
  out += std::string("\"finished\": ") + (m.finished ? "true" : "false") + ",\n";
  out += "\"status\": " + std::to_string(m.status) + ",\n";
  out += "\"reasons\": " + dump(json(m.reasons)) + ",\n";
  out += "\"files\": [";
  for (size_t i = 0; i < m.files.size(); ++i) {
    const ManifestFile& f = m.files[i];
    json line;
    putPath(&line, f.path);
    line["disk"] = f.disk;
    line["slot"] = f.slot;
    line["nameBytes"] = hexOf(f.nameBytes);
    line["health"] = outcomeWord(f.health);
    line["size"] = f.size;
    line["sha256"] = f.sha256;
    // The comma goes before each entry but the first, so the list has no trailing comma, and an
    // empty one comes out as "[]".
    out += (i == 0 ? "\n" : ",\n") + dump(line);
  }
  out += "],\n\"notWritten\": [";
  for (size_t i = 0; i < m.notWritten.size(); ++i) {
    const ManifestSkip& f = m.notWritten[i];
    json line;
    putPath(&line, f.path);
    line["disk"] = f.disk;
    line["slot"] = f.slot;
    line["nameBytes"] = hexOf(f.nameBytes);
    line["reason"] = f.reason;
    out += (i == 0 ? "\n" : ",\n") + dump(line);
  }
  out += "]\n}\n";
  return out;
}

// On false, out may already hold some of the members, so it is usable only after true.
bool parseManifest(const std::string& text, Manifest* out, std::string* error) {
  // With exceptions turned off here, malformed text gives a discarded value instead of a throw,
  // and the object check also turns away valid JSON such as a bare number.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "not a manifest";
    return false;
  }
  try {
    const int version = doc.at("version").get<int>();
    // Checked before the other members are read, so that a later layout is reported as such and
    // not as a broken manifest. Lower versions pass.
    if (version > kManifestVersion) {
      *error = "a later version (" + std::to_string(version) + ")";
      return false;
    }
    const json& image = doc.at("image");
    if (!getPath(image, &out->imagePath)) {
      *error = "not a manifest: the image's pathBytes";
      return false;
    }
    out->imageSize = image.at("size").get<int64_t>();
    out->imageMtime = image.at("mtime").get<int64_t>();
    out->imageSha256 = image.at("sha256").get<std::string>();
    // A size of -1 is let through; anything below it is refused.
    if (out->imageSize < -1) {
      *error = "not a manifest: the image's size";
      return false;
    }
    // Written by later versions of the first; 0 (unknown) when not there.
    out->imageChanged = image.value("ctime", int64_t{0});
    // The default stands in for an absent member only; one of the wrong type still throws and ends
    // in the catch below.
    out->imageFileId = image.value("fileId", uint64_t{0});
    out->imageDevice = image.value("device", uint64_t{0});
    out->digestedAt = image.value("digestedAt", int64_t{0});
    out->finished = doc.at("finished").get<bool>();
    out->status = doc.at("status").get<int>();
    out->reasons = doc.at("reasons").get<std::vector<std::string>>();
    // The caller's Manifest may hold entries from earlier use, and the loop only appends.
    out->files.clear();
    for (const json& f : doc.at("files")) {
      ManifestFile file;
      if (!getPath(f, &file.path)) {
        *error = "not a manifest: a file's pathBytes";
        return false;
      }
      file.disk = f.at("disk").get<int>();
      file.slot = f.at("slot").get<int>();
      file.size = f.at("size").get<int64_t>();
      file.sha256 = f.at("sha256").get<std::string>();
      if (!bytesOf(f.at("nameBytes").get<std::string>(), &file.nameBytes) ||
          !outcomeOfWord(f.at("health").get<std::string>(), &file.health)) {
        *error = "not a manifest: a file's nameBytes or health";
        return false;
      }
      // Disk, slot and size come from text that anyone may have edited, so they are bounded before
      // the entry joins the list.
      if (!isPlace(file.disk, file.slot, file.size)) {
        *error = "not a manifest: a file's disk, slot or size";
        return false;
      }
      out->files.push_back(std::move(file));
    }
    out->notWritten.clear();
    for (const json& f : doc.at("notWritten")) {
      ManifestSkip skip;
      if (!getPath(f, &skip.path)) {
        *error = "not a manifest: a file's pathBytes";
        return false;
      }
      skip.disk = f.at("disk").get<int>();
      skip.slot = f.at("slot").get<int>();
      skip.reason = f.at("reason").get<std::string>();
      if (!bytesOf(f.at("nameBytes").get<std::string>(), &skip.nameBytes)) {
        *error = "not a manifest: a file's nameBytes";
        return false;
      }
      // A skipped file has no size in the manifest, so 0 is passed to satisfy that part of the
      // test.
      if (!isPlace(skip.disk, skip.slot, 0)) {
        *error = "not a manifest: a file's disk or slot";
        return false;
      }
      out->notWritten.push_back(std::move(skip));
    }
  } catch (const json::exception& e) {
    *error = std::string("not a manifest: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace d88volume
