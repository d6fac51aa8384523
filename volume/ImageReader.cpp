#include "d88volume/ImageReader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "d88image/D88Image.h"
#include "d88image/HostImageFile.h"
#include "d88volume/AccountJson.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/Volume.h"
#include "d88volume/WatchedFile.h"

namespace d88volume {
namespace {

// What the host's code for a failed open means, as text.
std::string hostOpenReason(int code) {
#if defined(_WIN32)
  if (code == 0) return openReason(0);
  // The Windows side reports GetLastError's codes; the common ones read as
  // the C library's, the others by number.
  constexpr int kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5;
  if (code == kFileNotFound || code == kPathNotFound) return std::strerror(ENOENT);
  if (code == kAccessDenied) return std::strerror(EACCES);
  return "system error " + std::to_string(code);
#else
  return openReason(code);
#endif
}

}  // namespace

// The host file, the watch on its reads and the reader on it, in the order
// they are made and the reverse of the order they go.
struct ImageReader::Opened {
  d88::HostImageFile host;
  WatchedFile watched{host};
  std::unique_ptr<d88::D88Image> image = d88::D88Image::create();
};

ImageReader::ImageReader(std::unique_ptr<Opened> opened) : opened_(std::move(opened)) {}

ImageReader::~ImageReader() = default;

std::unique_ptr<ImageReader> ImageReader::open(const std::string& path, std::string* error,
                                               Accept accept) {
  auto opened = std::make_unique<Opened>();
  if (opened->image == nullptr) {
    if (error != nullptr) *error = "cannot open " + path + ": not enough memory for the reader";
    return nullptr;
  }
  if (!opened->host.open(path.c_str())) {
    if (error != nullptr)
      *error = "cannot open " + path + ": " + hostOpenReason(opened->host.openError());
    return nullptr;
  }
  opened->image->open(opened->watched);
  std::unique_ptr<ImageReader> reader(new ImageReader(std::move(opened)));
  Opened& o = *reader->opened_;
  reader->account_.path = path;
  accountWatched(*o.image, o.watched, o.host.size(), AccountOptions(), &reader->account_);
  const ImageAccount& account = reader->account_;
  if (accept == Accept::kD88Images && !account.looksLikeD88 && !account.readError) {
    if (error != nullptr) *error = path + ": " + kNotD88Image;
    return nullptr;
  }
  return reader;
}

std::string ImageReader::accountJson() const { return d88volume::accountJson(account_); }

const FileAccount* ImageReader::listed(int disk, int slot) const {
  if (disk < 0 || static_cast<size_t>(disk) >= account_.disks.size()) return nullptr;
  const std::vector<FileAccount>& files = account_.disks[static_cast<size_t>(disk)].files;
  const auto it = std::find_if(files.begin(), files.end(),
                               [slot](const FileAccount& f) { return f.slot == slot; });
  return it != files.end() ? &*it : nullptr;
}

int64_t ImageReader::fileLength(int disk, int slot) const {
  const FileAccount* file = listed(disk, slot);
  if (file == nullptr) return -1;
  return file->size > 0 ? std::min(file->size, kVolumeBytes) : 0;
}

int64_t ImageReader::readFile(int disk, int slot, uint8_t* buffer, size_t capacity) {
  const int64_t length = fileLength(disk, slot);
  if (length <= 0 || capacity < static_cast<size_t>(length)) return length;
  work_.resize(kVolumeBytes + kDirectoryBytes);
  uint8_t* directory = work_.data() + kVolumeBytes;
  d88::D88Image& image = *opened_->image;
  image.selectDisk(disk);
  // The file as its directory lists it: the account's listing of the same
  // bytes, read again, so that the run is the one the programs make.
  readDirectory(image, directory);
  struct Wanted {
    int slot;
    ListedFile file;
    bool found;
  } wanted{slot, {}, false};
  forEachListedFile(
      directory,
      [](void* context, const ListedFile& f) {
        auto* w = static_cast<Wanted*>(context);
        if (f.slot != w->slot) return;
        w->file = f;
        w->found = true;
      },
      &wanted);
  assert(wanted.found);
  FileHealth health;
  readFileRun(image, wanted.file, work_.data(), &health);
  assert(health.length == length);
  std::memcpy(buffer, work_.data(), static_cast<size_t>(length));
  return length;
}

bool ImageReader::readFile(int disk, int slot, std::vector<uint8_t>* bytes) {
  bytes->clear();
  const int64_t length = fileLength(disk, slot);
  if (length < 0) return false;
  bytes->resize(static_cast<size_t>(length));
  readFile(disk, slot, bytes->data(), bytes->size());
  return true;
}

}  // namespace d88volume
