#include "ImageWalk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "d88volume/LooksLikeD88.h"

namespace d88cmd {
namespace {

namespace fs = std::filesystem;

constexpr char kNotRegular[] = "not a regular file";

std::string utf8(const fs::path& p) { return p.u8string(); }

// A folder's entry as the walk needs it: its name, and whether it is a
// folder of its own (not a link to one).
struct Entry {
  std::string name;
  bool folder = false;
};

// Lists `folder`'s entries, sorted by name. Returns false with *error
// when the folder cannot be listed to its end (*entries then holds those
// listed before the error, sorted).
bool listFolder(const fs::path& folder, std::vector<Entry>* entries, std::string* error) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
    entries->push_back({utf8(it->path().filename()), isFolder});
  }
  // What was listed before an error is walked too, in the same order.
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  if (ec) *error = ec.message();
  return !ec;
}

// An entry named as an image, handed on: with the reason it cannot be
// read when a stat that follows links fails or finds no regular file; not
// at all when it is a folder (or a link to one), which is no image.
bool foundEntry(const fs::path& path, const std::string& relative,
                const std::function<bool(const FoundImage&)>& found) {
  FoundImage image;
  image.path = utf8(path);
  image.relative = relative;
  image.inFolder = true;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) {
    image.error = ec.message();
  } else if (fs::is_directory(st)) {
    return true;
  } else if (!fs::is_regular_file(st)) {
    image.error = kNotRegular;
  }
  return found(image);
}

bool walkFolder(const fs::path& folder, const std::string& relative,
                const std::function<bool(const FoundImage&)>& found) {
  std::vector<Entry> entries;
  std::string error;
  if (!listFolder(folder, &entries, &error)) {
    FoundImage unreadable;
    unreadable.path = utf8(folder);
    unreadable.relative = relative;
    unreadable.inFolder = true;
    unreadable.error = error;
    unreadable.isFolder = true;
    if (!found(unreadable)) return false;
  }
  for (const Entry& e : entries) {
    const fs::path path = folder / fs::u8path(e.name);
    if (e.folder) {
      if (!walkFolder(path, relative.empty() ? e.name : relative + "/" + e.name, found)) {
        return false;
      }
    } else if (d88volume::hasImageExtension(e.name) && !foundEntry(path, relative, found)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool walkImages(const std::vector<std::string>& paths,
                const std::function<bool(const FoundImage&)>& found) {
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::path path = fs::u8path(p);
    if (!fs::is_directory(path, ec)) {
      FoundImage named;
      named.path = p;
      if (!found(named)) return false;
      continue;
    }
    if (!walkFolder(path, "", found)) return false;
  }
  return true;
}

}  // namespace d88cmd
