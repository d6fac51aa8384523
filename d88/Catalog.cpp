// d88 catalog. Each image is read once, into memory, while its digest is
// made; the account is made from those bytes by the same code as d88info's,
// and each recovered file's bytes are digested as the account hands them
// over. Workers take the images in turn, each with its own reader; the
// records are written in the order the images were found, whatever
// finishes first, and no worker runs further ahead of the writer than a
// few images, so that memory does not grow with the collection.
#include "Catalog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CatalogDb.h"
#include "Commands.h"
#include "Progress.h"
#include "RegularFile.h"
#include "Sha256.h"
#include "d88image/D88Image.h"
#include "d88volume/Account.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/SavedNames.h"
#include "d88volume/WatchedFile.h"

namespace d88cmd {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Images up to this size are read into memory whole; larger ones are
// digested in a pass of their own and read through the host's file.
constexpr int64_t kInMemoryLimit = 512 * 1024 * 1024;
constexpr size_t kChunk = 1 << 20;

// An image file's bytes in memory, for the reader.
class BytesFile final : public d88::ImageFile {
 public:
  explicit BytesFile(const std::vector<uint8_t>& bytes) : ImageFile(&BytesFile::read), b_(bytes) {}

 private:
  static int read(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool*) {
    const auto& b = static_cast<BytesFile*>(file)->b_;
    const int64_t size = static_cast<int64_t>(b.size());
    if (pos >= size) return 0;
    const int n = static_cast<int>(std::min<int64_t>(len, size - pos));
    std::copy(b.begin() + pos, b.begin() + pos + n, dst);
    return n;
  }
  const std::vector<uint8_t>& b_;
};

// Why an image is not read: the walk of a folder reads regular files only,
// and no file is read past the size it reports.
constexpr char kNotRegular[] = "not a regular file";
constexpr char kSizeUnknown[] = "its size is unknown";
constexpr char kPastItsSize[] = "it gives more bytes than its size of ";

// An image to catalogue. One found in the walk of a folder must be a
// regular file: a device, FIFO or socket named *.d88 there (or a link to
// one) is not what the folder's owner meant as an image, and reading it
// may block or never end; one named on the command line may also be a
// block device, a whole disk read as it is.
struct Found {
  std::string path;
  bool inFolder = false;
  bool notRegular = false;  // the walk saw, following a link, no regular file
};

// Paths as found: an image as given, a folder's .d88 entries (any case)
// in name order, recursively. A folder so named, or a link to one, is not
// an image; any other such entry is, so that one that cannot be read is
// told of rather than passed over. Stats each entry named *.d88, never
// opens one.
std::vector<Found> findImages(const std::vector<std::string>& paths) {
  std::vector<Found> found;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      found.push_back({p});
      continue;
    }
    std::vector<Found> here;
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      std::string ext = it->path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext != ".d88") continue;
      // An entry that cannot be stated (a dangling link) is left to its
      // open, which tells why; the walk's own error code is for the walk.
      std::error_code statError;
      const fs::file_status st = it->status(statError);
      if (fs::is_directory(st)) continue;
      here.push_back({it->path().string(), true, !statError && !fs::is_regular_file(st)});
    }
    std::sort(here.begin(), here.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    found.insert(found.end(), here.begin(), here.end());
  }
  return found;
}

std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// What the account hands over of each file: the digests of those that d88
// recovers, by disk and slot.
struct Digests {
  Sha256 sha;
  std::map<std::pair<int, int>, std::string> byFile;
};

void digestFile(void* context, int disk, const d88volume::FileAccount& f, const uint8_t* bytes,
                size_t size) {
  auto* d = static_cast<Digests*>(context);
  if (!f.written || bytes == nullptr) return;
  d->sha.update(bytes, size);
  d->byFile[{disk, f.slot}] = d->sha.hex();
}

// Reads the open image's first `size` bytes (its size at the open) into
// *digest, and into *bytes when `keep`; then once more, to see its end.
// Returns false with *error on a read error, or when the file gives bytes
// past `size`: a file of /proc or /sys reports 0 and yet gives bytes, some
// without end, and one that grows while read is not the file measured, so
// neither is read on. Reads at most `size` + 1 bytes; never allocates past
// what *bytes already holds room for.
bool readBounded(d88::HostImageFile& host, int64_t size, bool keep, std::vector<uint8_t>* bytes,
                 Sha256* digest, std::string* error) {
  std::vector<uint8_t> chunk(kChunk);
  for (int64_t pos = 0;;) {
    // Up to the size, then one byte: the read that sees the end.
    const int len = static_cast<int>(std::min<int64_t>(kChunk, std::max<int64_t>(size - pos, 1)));
    bool failed = false;
    const int n = static_cast<d88::ImageFile&>(host).readAt(pos, chunk.data(), len, &failed);
    if (failed) {
      *error = std::string("cannot read at byte ") + std::to_string(pos + n) + ": " +
               (errno != 0 ? std::strerror(errno) : "read error");
      return false;
    }
    if (n <= 0) return true;
    if (pos + n > size) {
      *error = kPastItsSize + std::to_string(size);
      return false;
    }
    digest->update(chunk.data(), static_cast<size_t>(n));
    if (keep) bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + n);
    pos += n;
  }
}

// Opens the image and reads it whole (or digests it in a pass of its own
// when large), then accounts it (d88's writes). Returns false with *error
// when it cannot be read, is not a regular file where one is required,
// reports no size, or is not a D88 image (unless `force`; out->sha256 is
// then the file's); reads nothing past the size it reports (readBounded).
bool readAndAccount(const Found& image, bool force, CatalogImage* out,
                    d88volume::ImageAccount* account, Digests* digests, std::string* error) {
  const std::string& path = image.path;
  if (image.notRegular) {
    *error = kNotRegular;
    return false;
  }
  d88::HostImageFile host;
  errno = 0;
  if (!host.open(path.c_str())) {
    *error = openReason(errno);
    return false;
  }
  // The walk's stat was of the path: what is open may have been put in
  // its place since, and the open accepts block devices.
  if (image.inFolder && !isRegularFile(host.handle())) {
    *error = kNotRegular;
    return false;
  }
  out->size = host.size();
  // Without a size the read has no bound: /proc/self/pagemap reports
  // none and gives bytes for hundreds of gigabytes.
  if (out->size < 0) {
    *error = kSizeUnknown;
    return false;
  }
  d88volume::AccountOptions options;
  options.policy = d88volume::WritePolicy::kSafeNames;
  options.sink = digestFile;
  options.sinkContext = digests;
  std::vector<uint8_t> bytes;
  Sha256 whole;
  const bool inMemory = out->size <= kInMemoryLimit;
  if (inMemory) bytes.reserve(static_cast<size_t>(out->size));
  if (!readBounded(host, out->size, inMemory, &bytes, &whole, error)) return false;
  out->sha256 = whole.hex();
  auto reader = std::make_unique<d88::D88Image>();
  if (inMemory) {
    BytesFile file(bytes);
    reader->open(file);
    d88volume::accountImage(*reader, static_cast<int64_t>(bytes.size()), options, account);
    reader->open(nullptr);
  } else {
    d88volume::WatchedFile watched(host);
    reader->open(watched);
    d88volume::accountImage(*reader, out->size, options, account);
    reader->open(nullptr);
  }
  account->path = path;
  if (!force && !account->looksLikeD88 && !account->readError) {
    *error = d88volume::kNotD88Image;
    return false;
  }
  return true;
}

// One image's records and rows.
struct Entry {
  std::string lines;
  CatalogImage image;
  int status = kAllComplete;
};

Entry catalogOne(const Found& found, bool force) {
  const std::string& path = found.path;
  Entry e;
  e.image.path = path;
  d88volume::ImageAccount account;
  Digests digests;
  std::string error;
  json record = {{"type", "image"}, {"path", path}};
  if (!readAndAccount(found, force, &e.image, &account, &digests, &error)) {
    e.image.error = error;
    record["size"] = e.image.size;
    record["sha256"] = e.image.sha256.empty() ? json(nullptr) : json(e.image.sha256);
    record["error"] = error;
    e.lines = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    e.status = kError;
    return e;
  }
  e.status = d88volume::accountStatus(account);
  const auto orNull = [](int64_t n) { return n >= 0 ? json(n) : json(nullptr); };
  const json notes = {{"cutShort", account.cutShortDisk >= 0 ? json{{"disk", account.cutShortDisk},
                                                                    {"at", account.cutShortAt}}
                                                             : json(nullptr)},
                      {"bytesAfterLastDisk", orNull(account.bytesAfterLastDisk)},
                      {"bytesNeverRead", orNull(account.bytesNeverRead)},
                      {"status", e.status}};
  e.image.disks = static_cast<int>(account.disks.size());
  e.image.notes = notes.dump();
  record["size"] = e.image.size;
  record["sha256"] = e.image.sha256;
  record["disks"] = e.image.disks;
  record["notes"] = notes;
  record["error"] = nullptr;
  e.lines = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  for (const auto& disk : account.disks) {
    const std::string diskName = d88volume::shownName(disk.name);
    e.image.diskNames.emplace_back(disk.index, diskName);
    for (const auto& f : disk.files) {
      CatalogFile c;
      c.disk = disk.index;
      c.diskName = diskName;
      c.slot = f.slot;
      c.name = d88volume::shownName(f.name);
      c.nameBytes = hexBytes(f.name);
      c.size = f.size;
      c.health = d88volume::outcomeWord(f.outcome);
      c.missingSectors = f.missing;
      c.suspectSectors = f.errors;
      c.written = f.written;
      const auto digest = digests.byFile.find({disk.index, f.slot});
      if (digest != digests.byFile.end()) c.sha256 = digest->second;
      const json line = {{"type", "file"},
                         {"image", e.image.sha256},
                         {"path", path},
                         {"disk", c.disk},
                         {"diskName", c.diskName},
                         {"slot", c.slot},
                         {"name", c.name},
                         {"nameBytes", c.nameBytes},
                         {"size", c.size},
                         {"health", c.health},
                         {"missingSectors", c.missingSectors},
                         {"suspectSectors", c.suspectSectors},
                         {"sha256", c.sha256.empty() ? json(nullptr) : json(c.sha256)},
                         {"written", c.written}};
      e.lines += line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      e.image.files.push_back(std::move(c));
    }
  }
  return e;
}

}  // namespace

int catalogPaths(const std::vector<std::string>& paths, const CatalogOptions& options) {
  std::unique_ptr<CatalogDb> db;
  std::string error;
  if (!options.db.empty()) {
    db = openCatalogDb(options.db, &error);
    if (db == nullptr) {
      std::fprintf(stderr, "d88: cannot open the database %s: %s\n", options.db.c_str(),
                   error.c_str());
      return kError;
    }
  }
  const std::vector<Found> images = findImages(paths);
  const int jobs = std::max(
      1, options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency()));
  // Results by image, held until written in order; a worker waits while
  // it is more than `ahead` images past the writer. A fixed window keeps
  // memory independent of the collection's size, and a wide one keeps the
  // workers busy while one large image holds the writer up.
  const size_t ahead = std::max<size_t>(256, static_cast<size_t>(jobs) * 16);
  std::vector<std::unique_ptr<Entry>> done(images.size());
  std::mutex m;
  std::condition_variable ready, room;
  std::atomic<size_t> next{0};
  size_t written = 0;
  std::vector<std::thread> workers;
  for (int j = 0; j < std::min<int>(jobs, static_cast<int>(images.size())); ++j) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < images.size();) {
        {
          std::unique_lock<std::mutex> lock(m);
          room.wait(lock, [&] { return i < written + ahead; });
        }
        auto entry = std::make_unique<Entry>(catalogOne(images[i], options.force));
        std::lock_guard<std::mutex> lock(m);
        done[i] = std::move(entry);
        ready.notify_all();
      }
    });
  }
  int status = kAllComplete;
  int64_t totalBytes = 0;
  for (const Found& found : images) {
    std::error_code ec;
    const auto size = fs::file_size(found.path, ec);
    if (!ec) totalBytes += static_cast<int64_t>(size);
  }
  Progress progress("images", static_cast<int64_t>(images.size()));
  int64_t bytesDone = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    std::unique_ptr<Entry> e;
    {
      std::unique_lock<std::mutex> lock(m);
      ready.wait(lock, [&] { return done[i] != nullptr; });
      e = std::move(done[i]);
      written = i + 1;
      room.notify_all();
    }
    std::fwrite(e->lines.data(), 1, e->lines.size(), stdout);
    if (!e->image.error.empty()) {
      std::fprintf(stderr, "d88: %s: %s\n", e->image.path.c_str(), e->image.error.c_str());
    }
    status = worse(status, e->status);
    bytesDone += std::max<int64_t>(e->image.size, 0);
    progress.update(static_cast<int64_t>(i + 1),
                    totalBytes > 0 ? static_cast<double>(bytesDone) / totalBytes : 1, bytesDone);
    if (db != nullptr && !db->put(e->image, &error)) {
      std::fprintf(stderr, "d88: cannot write the database %s: %s\n", options.db.c_str(),
                   error.c_str());
      status = kError;
      db.reset();
    }
  }
  for (std::thread& t : workers) t.join();
  progress.finish();
  if (db != nullptr && !db->finish(&error)) {
    std::fprintf(stderr, "d88: cannot write the database %s: %s\n", options.db.c_str(),
                 error.c_str());
    status = kError;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kError;
  return status;
}

}  // namespace d88cmd
