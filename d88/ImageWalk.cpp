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

// A folder's entry as the walk needs it: its name, and whether the listing
// tells it is a folder of its own (not a link to one).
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
    const bool link = it->is_symlink(typeError);
    const bool isFolder = !link && it->is_directory(typeError);
    entries->push_back({utf8(it->path().filename()), isFolder});
  }
  // What was listed before an error is walked too, in the same order.
  std::sort(entries->begin(), entries->end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  if (ec) *error = ec.message();
  return !ec;
}

// What the path of each entry of `folder` begins with: the folder joined
// with a name as fs::path joins them (a separator only where the folder
// ends without one), so that an entry's path is this and its name, made
// without a path object (and its list of parts) for every entry.
std::string entryPrefix(const fs::path& folder) {
  std::string prefix = utf8(folder / "x");
  prefix.pop_back();
  return prefix;
}

// An entry named as an image, *image with its path, handed on: with the
// reason it cannot be read when a stat that follows links fails or finds
// no regular file; not at all when it is a folder (or a link to one),
// which is no image. Every entry is stat'ed when its turn comes, not
// taken from the listing's type: an entry replaced after the listing
// (by a FIFO, a device, a folder) is told as what it is by then, as the
// programs that read it next rely on.
bool foundEntry(FoundImage* image, const std::function<bool(const FoundImage&)>& found) {
  image->error.clear();
  std::error_code ec;
  const fs::file_status st = fs::status(fs::u8path(image->path), ec);
  if (ec) {
    image->error = ec.message();
  } else if (fs::is_directory(st)) {
    return true;
  } else if (!fs::is_regular_file(st)) {
    image->error = kNotRegular;
  }
  return found(*image);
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
  const std::string prefix = entryPrefix(folder);
  // One record for the folder's images, its path's room used again.
  FoundImage image;
  image.relative = relative;
  image.inFolder = true;
  for (const Entry& e : entries) {
    if (e.folder) {
      if (!walkFolder(fs::u8path(prefix + e.name),
                      relative.empty() ? e.name : relative + "/" + e.name, found)) {
        return false;
      }
    } else if (d88volume::hasImageExtension(e.name)) {
      image.path.assign(prefix).append(e.name);
      if (!foundEntry(&image, found)) return false;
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
