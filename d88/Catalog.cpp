// d88 catalog. Each image is read once, into memory, while its digest is
// made; the account is made from those bytes by the same code as d88info's,
// and each recovered file's bytes are digested as the account hands them
// over. An image whose read fails is accounted again through the host's
// file, as d88 x reads it, so that the files around the error are still
// recorded.
//
// Design note: the walk (walkImages) runs on the calling thread and feeds
// a window of at most `ahead` images; workers take the images in turn,
// each with its own reader, and leave each result in its place; the
// calling thread writes the results in the order found, whatever finishes
// first, and waits for room when the window is full. Nothing is kept of
// an image once written, so memory is the window's, not the collection's.
// A signal only sets a flag: the walk, the workers and the writer look at
// it between images, so that every record written is whole.
#include "Catalog.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CatalogDb.h"
#include "Commands.h"
#include "ImageWalk.h"
#include "Progress.h"
#include "RegularFile.h"
#include "Sha256.h"
#include "Terminal.h"
#include "d88image/D88Image.h"
#include "d88volume/Account.h"
#include "d88volume/DamageReasons.h"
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

// How a bounded read of an image ended.
enum class Read {
  kWhole,     // every byte up to the size, and then the end
  kFailed,    // a read failed: the bytes past it are not known
  kPastSize,  // the file gave bytes past its size
};

// Reads the open image's first `size` bytes (its size at the open) into
// *digest, and into *bytes when `keep` (straight into its room, resized to
// `size`); then once more, to see its end. Stops with *error on a read
// error, or when the file gives bytes past `size`: a file of /proc or /sys
// reports 0 and yet gives bytes, some without end, and one that grows
// while read is not the file measured, so neither is read on. Reads at
// most `size` + 1 bytes; holds a chunk of its own only when not `keep`.
Read readBounded(d88::HostImageFile& host, int64_t size, bool keep, std::vector<uint8_t>* bytes,
                 Sha256* digest, std::string* error) {
  std::vector<uint8_t> chunk(keep ? 0 : kChunk);
  if (keep) bytes->resize(static_cast<size_t>(size));
  uint8_t end[1];
  for (int64_t pos = 0;;) {
    // Up to the size, then one byte: the read that sees the end.
    const int len = static_cast<int>(std::min<int64_t>(kChunk, std::max<int64_t>(size - pos, 1)));
    uint8_t* dst = pos >= size ? end : keep ? bytes->data() + pos : chunk.data();
    bool failed = false;
    errno = 0;
    const int n = static_cast<d88::ImageFile&>(host).readAt(pos, dst, len, &failed);
    if (failed) {
      *error = std::string("cannot read at byte ") + std::to_string(pos + n) + ": " +
               (errno != 0 ? std::strerror(errno) : "read error");
      return Read::kFailed;
    }
    if (n <= 0 && pos < size) {
      // Shorter than its size at the open: what is there is the image.
      if (keep) bytes->resize(static_cast<size_t>(pos));
      return Read::kWhole;
    }
    if (n <= 0) return Read::kWhole;
    if (pos + n > size) {
      *error = kPastItsSize + std::to_string(size);
      return Read::kPastSize;
    }
    digest->update(dst, static_cast<size_t>(n));
    pos += n;
  }
}

// Accounts the image open at `host` through the host's file, noting where
// a read fails (d88 x's reading): for an image too large to hold, and for
// one whose read failed, so that the files around the failure are found.
void accountThroughHost(d88::HostImageFile& host, int64_t size,
                        const d88volume::AccountOptions& options,
                        d88volume::ImageAccount* account) {
  auto reader = std::make_unique<d88::D88Image>();
  d88volume::WatchedFile watched(host);
  reader->open(watched);
  d88volume::accountWatched(*reader, watched, size, options, account);
  reader->open(nullptr);
}

void accountInMemory(const std::vector<uint8_t>& bytes, const d88volume::AccountOptions& options,
                     d88volume::ImageAccount* account) {
  auto reader = std::make_unique<d88::D88Image>();
  BytesFile file(bytes);
  reader->open(file);
  d88volume::accountImage(*reader, static_cast<int64_t>(bytes.size()), options, account);
  reader->open(nullptr);
}

// Opens the image, reads it whole (or digests it in a pass of its own
// when large), then accounts it (d88's writes). Returns false with *error
// when it cannot be opened, is not a regular file where one is required,
// reports no size, gives more than its size, or is not a D88 image (unless
// `force`; out->sha256 is then the file's). Returns true when accounted:
// after a read error too, with *error saying where, no image digest, and
// the account of what could be read. Reads nothing past the size it
// reports (readBounded). The account uses `work` (the worker's).
bool readAndAccount(const FoundImage& image, bool force, d88volume::AccountWork* work,
                    CatalogImage* out, d88volume::ImageAccount* account, Digests* digests,
                    std::string* error) {
  const std::string& path = image.path;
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
  options.work = work;
  std::vector<uint8_t> bytes;
  Sha256 whole;
  const bool inMemory = out->size <= kInMemoryLimit;
  const Read read = readBounded(host, out->size, inMemory, &bytes, &whole, error);
  if (read == Read::kPastSize) return false;
  if (read == Read::kWhole) out->sha256 = whole.hex();
  if (read == Read::kWhole && inMemory) {
    accountInMemory(bytes, options, account);
  } else {
    std::vector<uint8_t>().swap(bytes);
    accountThroughHost(host, out->size, options, account);
  }
  account->path = path;
  if (!force && !account->looksLikeD88 && !account->readError) {
    *error = d88volume::kNotD88Image;
    return false;
  }
  return true;
}

// One entry's records and rows, and its message for standard error.
struct Entry {
  std::string lines;
  CatalogImage image;
  bool inDatabase = true;  // an image's rows; a folder that cannot be listed has none
  int status = kAllComplete;
  int files = 0;
};

std::string line(const json& record) {
  return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The record's path, and its bytes beside it when they are not UTF-8 (the
// path shown then has U+FFFD where they are not, so two such paths may
// show alike).
void putPath(json* record, const std::string& path) {
  (*record)["path"] = path;
  if (!isUtf8(path)) (*record)["pathBytes"] = hexOf(path);
}

// An entry the walk or the read could not catalogue: its record.
Entry failedEntry(const FoundImage& found, const std::string& error, const CatalogImage& image) {
  Entry e;
  e.image = image;
  e.image.path = found.path;
  e.image.error = error;
  e.image.status = kError;
  e.status = kError;
  json record = {{"type", found.isFolder ? "folder" : "image"}};
  putPath(&record, found.path);
  if (found.isFolder) {
    e.inDatabase = false;
  } else {
    record["size"] = e.image.size;
    record["sha256"] = e.image.sha256.empty() ? json(nullptr) : json(e.image.sha256);
  }
  record["error"] = error;
  e.lines = line(record);
  return e;
}

json notesOf(const d88volume::ImageAccount& account, int status, const json& reasons) {
  const auto orNull = [](int64_t n) { return n >= 0 ? json(n) : json(nullptr); };
  return {{"cutShort", account.cutShortDisk >= 0
                           ? json{{"disk", account.cutShortDisk}, {"at", account.cutShortAt}}
                           : json(nullptr)},
          {"bytesAfterLastDisk", orNull(account.bytesAfterLastDisk)},
          {"bytesNeverRead", orNull(account.bytesNeverRead)},
          {"status", status},
          {"reasons", reasons}};
}

CatalogFile catalogFile(int disk, const std::string& diskName, const d88volume::FileAccount& f,
                        const Digests& digests) {
  CatalogFile c;
  c.disk = disk;
  c.diskName = diskName;
  c.slot = f.slot;
  c.name = d88volume::shownName(f.name);
  c.nameBytes = hexOf(f.name);
  c.size = f.size;
  c.health = d88volume::outcomeWord(f.outcome);
  c.missingSectors = f.missing;
  c.suspectSectors = f.errors;
  c.written = f.written;
  const auto digest = digests.byFile.find({disk, f.slot});
  if (digest != digests.byFile.end()) c.sha256 = digest->second;
  return c;
}

Entry catalogOne(const FoundImage& found, bool force, d88volume::AccountWork* work) {
  if (!found.error.empty()) {
    return failedEntry(found,
                       found.isFolder ? "cannot list the folder: " + found.error : found.error,
                       CatalogImage{});
  }
  Entry e;
  e.image.path = found.path;
  d88volume::ImageAccount account;
  Digests digests;
  std::string error;
  if (!readAndAccount(found, force, work, &e.image, &account, &digests, &error)) {
    return failedEntry(found, error, e.image);
  }
  e.status = d88volume::accountStatus(account);
  const json reasons = d88volume::damageReasons(d88volume::findingsOf(account));
  const json notes = notesOf(account, e.status, reasons);
  e.image.error = error;  // a read error's, when one was met
  e.image.status = e.status;
  e.image.disks = static_cast<int>(account.disks.size());
  e.image.reasons = reasons.dump(-1, ' ', false, json::error_handler_t::replace);
  e.image.notes = notes.dump(-1, ' ', false, json::error_handler_t::replace);
  json record = {{"type", "image"}};
  putPath(&record, found.path);
  record.update({{"size", e.image.size},
                 {"sha256", e.image.sha256.empty() ? json(nullptr) : json(e.image.sha256)},
                 {"disks", e.image.disks},
                 {"notes", notes},
                 {"error", error.empty() ? json(nullptr) : json(error)}});
  e.lines = line(record);
  for (const auto& disk : account.disks) {
    const std::string diskName = d88volume::shownName(disk.name);
    e.image.diskNames.emplace_back(disk.index, diskName);
    for (const auto& f : disk.files) {
      e.image.files.push_back(catalogFile(disk.index, diskName, f, digests));
      e.lines += fileRecordLine(found.path, e.image.sha256, e.image.files.back());
    }
  }
  e.files = static_cast<int>(e.image.files.size());
  return e;
}

// SIGINT and SIGTERM, while a catalogue runs: the first sets `signalled`
// and nothing else. A signal the caller ignores (nohup, trap '' INT) stays
// ignored. An atomic, not a sig_atomic_t: the workers read it too, and a
// lock-free atomic may be written in a handler.
std::atomic<int> signalled{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may write only a lock-free atomic");

extern "C" void onSignal(int sig) { signalled = sig; }

const int kStopSignals[] = {SIGINT, SIGTERM};

class SignalsCaught {
 public:
  SignalsCaught() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      previous_[i] = std::signal(kStopSignals[i], onSignal);
      if (previous_[i] == SIG_IGN) std::signal(kStopSignals[i], SIG_IGN);
    }
  }
  ~SignalsCaught() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (previous_[i] != SIG_ERR) std::signal(kStopSignals[i], previous_[i]);
    }
  }

 private:
  using Handler = void (*)(int);
  Handler previous_[std::size(kStopSignals)] = {};
};

const char* signalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

// The catalogue's run: the window of images between the walk and the
// writer, the workers, and what is written.
class CatalogRun {
 public:
  CatalogRun(const CatalogOptions& options, CatalogDb* db)
      : options_(options),
        db_(db),
        ahead_(std::max<size_t>(256, static_cast<size_t>(jobs(options)) * 16)),
        progress_("images", -1) {
    for (int j = 0; j < jobs(options); ++j) workers_.emplace_back([this] { work(); });
  }
  ~CatalogRun() { stopWorkers(); }

  // Takes the next image of the walk, after writing what is ready, and
  // waiting for room. Returns false once a signal came.
  bool add(const FoundImage& found) {
    std::unique_lock<std::mutex> lock(m_);
    while (window_.size() >= ahead_ || (!window_.empty() && window_.front().entry)) {
      if (signalled != 0) return false;
      if (!writeFront(lock)) ready_.wait_for(lock, kSignalLook);
    }
    if (signalled != 0) return false;
    window_.push_back({found, nullptr});
    work_.notify_one();
    return true;
  }

  // Writes every image left, unless a signal comes; then stops the
  // workers. Returns false when a signal left some unwritten.
  bool drain() {
    bool all = false;
    {
      std::unique_lock<std::mutex> lock(m_);
      walked_ = true;
      work_.notify_all();
      while (!window_.empty() && signalled == 0) {
        if (!writeFront(lock)) ready_.wait_for(lock, kSignalLook);
      }
      all = window_.empty();
    }
    stopWorkers();
    progress_.finish();
    return all;
  }

  // The last record: whether the catalogue is complete, and its counts.
  // A catalogue cut short is not one of whole images: its status is an
  // error's, whatever the images it holds.
  void end(bool complete) {
    json record = {{"type", "end"},
                   {"complete", complete},
                   {"images", images_},
                   {"folders", folders_},
                   {"files", files_},
                   {"errors", errors_},
                   {"status", complete ? status_ : worse(status_, kError)}};
    if (signalled != 0) record["signal"] = signalName(signalled);
    const std::string text = line(record);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  int status() const { return status_; }
  void worsen(int status) { status_ = worse(status_, status); }

 private:
  // How often a thread that waits looks whether a signal came: the
  // handler cannot wake it.
  static constexpr std::chrono::milliseconds kSignalLook{50};

  struct Slot {
    FoundImage found;
    std::unique_ptr<Entry> entry;  // set by the worker that catalogued it
  };

  static int jobs(const CatalogOptions& o) {
    return std::max(1, o.jobs > 0 ? o.jobs : static_cast<int>(std::thread::hardware_concurrency()));
  }

  void work() {
    d88volume::AccountWork accountWork;  // this worker's, for every image it takes
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      work_.wait_for(lock, kSignalLook,
                     [this] { return stop_ || taken_ < base_ + window_.size() || walked_; });
      if (stop_ || signalled != 0) return;
      if (taken_ == base_ + window_.size()) {
        if (walked_) return;
        continue;
      }
      const size_t i = taken_++;
      const FoundImage found = window_[i - base_].found;
      lock.unlock();
      auto entry = std::make_unique<Entry>(catalogOne(found, options_.force, &accountWork));
      lock.lock();
      // The writer takes an image only once its entry is there: slot i is
      // still in the window.
      assert(i >= base_ && i - base_ < window_.size());
      window_[i - base_].entry = std::move(entry);
      ready_.notify_all();
    }
  }

  // Writes the window's first image when it is catalogued, with the lock
  // let go meanwhile. Returns false when it is not yet.
  bool writeFront(std::unique_lock<std::mutex>& lock) {
    if (window_.empty() || !window_.front().entry) return false;
    std::unique_ptr<Entry> e = std::move(window_.front().entry);
    window_.pop_front();
    ++base_;
    lock.unlock();
    write(*e);
    lock.lock();
    return true;
  }

  void write(const Entry& e) {
    // On a terminal, a DEL or C1 control in a record's strings is written
    // as its escape: the same record to a reader, no control to the screen.
    if (terminal_) {
      const std::string shown = shownJson(e.lines);
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    } else {
      std::fwrite(e.lines.data(), 1, e.lines.size(), stdout);
    }
    if (!e.image.error.empty()) {
      std::fprintf(stderr, "d88: %s: %s\n", shownText(e.image.path).c_str(),
                   shownText(e.image.error).c_str());
      ++errors_;
    }
    (e.inDatabase ? images_ : folders_) += 1;
    files_ += e.files;
    status_ = worse(status_, e.status);
    bytes_ += std::max<int64_t>(e.image.size, 0);
    progress_.update(images_, 0, bytes_);
    if (db_ == nullptr || !e.inDatabase) return;
    std::string error;
    if (!db_->put(e.image, &error)) {
      std::fprintf(stderr, "d88: cannot write the database %s: %s\n",
                   shownText(options_.db).c_str(), shownText(error).c_str());
      status_ = kError;
      db_ = nullptr;
    }
  }

  void stopWorkers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      work_.notify_all();
    }
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  const CatalogOptions& options_;
  CatalogDb* db_;
  const size_t ahead_;
  Progress progress_;
  std::mutex m_;
  std::condition_variable work_, ready_;
  std::deque<Slot> window_;
  size_t base_ = 0;   // the number of the window's first image, in the order found
  size_t taken_ = 0;  // the number of the next image a worker takes
  bool walked_ = false, stop_ = false;
  std::vector<std::thread> workers_;
  int64_t images_ = 0, folders_ = 0, files_ = 0, errors_ = 0, bytes_ = 0;
  const bool terminal_ = isTerminal(stdout);  // standard output, where the records go
  int status_ = kAllComplete;
};

}  // namespace

std::string fileRecordLine(const std::string& path, const std::string& imageSha256,
                           const CatalogFile& c) {
  json record = {{"type", "file"},
                 {"image", imageSha256.empty() ? json(nullptr) : json(imageSha256)}};
  putPath(&record, path);
  record.update({{"disk", c.disk},
                 {"diskName", c.diskName},
                 {"slot", c.slot},
                 {"name", c.name},
                 {"nameBytes", c.nameBytes},
                 {"size", c.size},
                 {"health", c.health},
                 {"missingSectors", c.missingSectors},
                 {"suspectSectors", c.suspectSectors},
                 {"sha256", c.sha256.empty() ? json(nullptr) : json(c.sha256)},
                 {"written", c.written}});
  return line(record);
}

int catalogPaths(const std::vector<std::string>& paths, const CatalogOptions& options) {
  std::unique_ptr<CatalogDb> db;
  std::string error;
  if (!options.db.empty()) {
    db = openCatalogDb(options.db, &error);
    if (db == nullptr) {
      std::fprintf(stderr, "d88: cannot open the database %s: %s\n", shownText(options.db).c_str(),
                   shownText(error).c_str());
      return kError;
    }
  }
  signalled = 0;
  const SignalsCaught caught;
  CatalogRun run(options, db.get());
  const bool walked = walkImages(paths, [&](const FoundImage& f) { return run.add(f); });
  const bool complete = run.drain() && walked;
  if (complete && db != nullptr && options.prune) {
    for (const std::string& root : paths) {
      if (db->prune(root, &error) < 0) {
        std::fprintf(stderr, "d88: cannot prune the database %s: %s\n",
                     shownText(options.db).c_str(), shownText(error).c_str());
        run.worsen(kError);
        break;
      }
    }
  }
  // Whether complete or not, every image written is committed.
  if (db != nullptr && !db->finish(&error)) {
    std::fprintf(stderr, "d88: cannot write the database %s: %s\n", shownText(options.db).c_str(),
                 shownText(error).c_str());
    run.worsen(kError);
  }
  run.end(complete);
  const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (signalled != 0) {
    if (!complete) {
      std::fprintf(stderr, "d88: catalogue stopped by %s: incomplete\n", signalName(signalled));
    }
    const int sig = signalled;
    db.reset();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return flushed ? run.status() : kError;
}

}  // namespace d88cmd
