// d88 catalog. Each image is read once, into memory, while its digest is
// made, when it fits in what the budget of held bytes has left (256 MiB
// across the workers, kHeldImageBudget); the account is then made from
// those bytes by the same code as d88info's, and each recovered file's
// bytes are digested as the account hands them over. An image that does
// not fit is streamed: digested in a pass of its own, then accounted
// through the host's file, which gives the same records. An image whose
// read fails is accounted again through the host's file, as d88 x reads
// it, so that the files around the error are still recorded.
//
// Design note: the walk (walkImages) runs on the calling thread and feeds
// a window of at most `ahead` images, a ring of slots; workers take runs
// of consecutive images, each worker with its own reader and buffers kept
// from image to image, catalogue them into their slots and hand each run
// over at once; a writer thread writes the results in the order found,
// whatever finishes first, with the database's rows. A thread is woken
// only when another waits for what it gives: a worker when an image comes
// while it is idle, the writer when the image it waits for is done, the
// walk when a batch of room is free. Nothing is kept of an image once
// written, so memory is the window's, not the collection's. A signal only
// sets a flag: the walk, the workers and the writer look at it between
// images, so that every record written is whole.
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
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CatalogBudget.h"
#include "CatalogDb.h"
#include "CatalogRecords.h"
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

// A streamed image is read in chunks of this size; a worker keeps a
// buffer of this size or less between images and gives back to the
// budget any larger one it held.
constexpr size_t kChunk = 1 << 20;
constexpr int64_t kKeptBetweenImages = int64_t{1} << 20;

// An image file's bytes in memory, for the reader.
class BytesFile final : public d88::ImageFile {
 public:
  BytesFile(const uint8_t* bytes, int64_t size)
      : ImageFile(&BytesFile::read), bytes_(bytes), size_(size) {}

 private:
  static int read(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool*) {
    const auto* self = static_cast<BytesFile*>(file);
    if (pos >= self->size_) return 0;
    const int n = static_cast<int>(std::min<int64_t>(len, self->size_ - pos));
    std::memcpy(dst, self->bytes_ + pos, static_cast<size_t>(n));
    return n;
  }
  const uint8_t* bytes_;
  int64_t size_;
};

// Why an image is not read: the walk of a folder reads regular files only,
// and no file is read past the size it reports.
constexpr char kNotRegular[] = "not a regular file";
constexpr char kSizeUnknown[] = "its size is unknown";
constexpr char kPastItsSize[] = "it gives more bytes than its size of ";

// A digest of a file d88 recovers, by disk and slot.
struct FileDigest {
  int disk = 0, slot = 0;
  std::string hex;
};

// What the account hands over of each file: the digests of those that d88
// recovers, in the order handed over.
struct Digests {
  Sha256 sha;
  std::vector<FileDigest> byFile;
};

void digestFile(void* context, int disk, const d88volume::FileAccount& f, const uint8_t* bytes,
                size_t size) {
  auto* d = static_cast<Digests*>(context);
  if (!f.written || bytes == nullptr) return;
  d->sha.update(bytes, size);
  d->byFile.push_back({disk, f.slot, d->sha.hex()});
}

// What one worker keeps from one image to the next, so that an image
// costs no reader, digest or buffer of its own: each is made once and
// reused. The bytes held count against the catalogue's budget for as long
// as they are kept.
struct Worker {
  explicit Worker(HeldBytes& budget) : held(budget) {}
  ~Worker() { held.give(reserved); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  HeldBytes& held;
  std::unique_ptr<d88::D88Image> reader = std::make_unique<d88::D88Image>();
  std::unique_ptr<uint8_t[]> bytes;  // the image held, `reserved` bytes of room
  int64_t reserved = 0;              // taken from the budget
  std::unique_ptr<uint8_t[]> chunk;  // a streamed image's reads: kChunk, made at the first
  Sha256 whole;
  Digests digests;
  d88volume::AccountWork accountWork;  // the account's work area, reused image after image
  std::string fileHead;                // the image's file records' head (appendFileRecordHead)
};

// Room in w.bytes for an image of `size` bytes, taking from the budget
// what it lacks. Null when that much is not left: the image is streamed.
uint8_t* roomToHold(Worker& w, int64_t size) {
  const int64_t need = std::max<int64_t>(size, 1);
  if (need <= w.reserved) return w.bytes.get();
  if (!w.held.take(need - w.reserved)) return nullptr;
  w.bytes.reset();
  w.bytes.reset(new uint8_t[static_cast<size_t>(need)]);
  w.reserved = need;
  return w.bytes.get();
}

// After an image: a large room goes back to the budget, a small one stays.
void keepSmallRoom(Worker& w) {
  if (w.reserved <= kKeptBetweenImages) return;
  w.bytes.reset();
  w.held.give(w.reserved);
  w.reserved = 0;
}

uint8_t* chunkOf(Worker& w) {
  if (!w.chunk) w.chunk.reset(new uint8_t[kChunk]);
  return w.chunk.get();
}

// How a bounded read of an image ended.
enum class Read {
  kWhole,     // every byte up to the size, and then the end
  kFailed,    // a read failed: the bytes past it are not known
  kPastSize,  // the file gave bytes past its size
};

// Reads the open image's first `size` bytes (its size at the open) into
// *digest, and into `held` when given (room for `size` bytes), else a
// chunk at a time through `chunk`; then once more, to see its end. Sets
// *got to the bytes read: fewer than `size` when the file is shorter now.
// Stops with *error on a read error, or when the file gives bytes past
// `size`: a file of /proc or /sys reports 0 and yet gives bytes, some
// without end, and one that grows while read is not the file measured, so
// neither is read on. Reads at most `size` + 1 bytes.
Read readBounded(d88::HostImageFile& host, int64_t size, uint8_t* held, uint8_t* chunk,
                 Sha256* digest, int64_t* got, std::string* error) {
  uint8_t end[1];
  for (int64_t pos = 0;;) {
    *got = pos;
    // Up to the size, then one byte: the read that sees the end.
    const int len = static_cast<int>(std::min<int64_t>(kChunk, std::max<int64_t>(size - pos, 1)));
    uint8_t* dst = pos >= size ? end : held != nullptr ? held + pos : chunk;
    bool failed = false;
    errno = 0;
    const int n = static_cast<d88::ImageFile&>(host).readAt(pos, dst, len, &failed);
    if (failed) {
      *error = std::string("cannot read at byte ") + std::to_string(pos + n) + ": " +
               (errno != 0 ? std::strerror(errno) : "read error");
      return Read::kFailed;
    }
    // Shorter than its size at the open: what is there is the image.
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
// a read fails (d88 x's reading): for an image not held, and for one whose
// read failed, so that the files around the failure are found.
void accountThroughHost(Worker& w, d88::HostImageFile& host, int64_t size,
                        const d88volume::AccountOptions& options,
                        d88volume::ImageAccount* account) {
  d88volume::WatchedFile watched(host);
  w.reader->open(watched);
  d88volume::accountWatched(*w.reader, watched, size, options, account);
  w.reader->open(nullptr);
}

void accountInMemory(Worker& w, int64_t size, const d88volume::AccountOptions& options,
                     d88volume::ImageAccount* account) {
  BytesFile file(w.bytes.get(), size);
  w.reader->open(file);
  d88volume::accountImage(*w.reader, size, options, account);
  w.reader->open(nullptr);
}

// Opens the image, reads it whole into memory when the budget has room
// for it (else digests it in a pass of its own), then accounts it (d88's
// writes). Returns false with *error when it cannot be opened, is not a
// regular file where one is required, reports no size, gives more than its
// size, or is not a D88 image (unless `force`; out->sha256 is then the
// file's). Returns true when accounted: after a read error too, with
// *error saying where, no image digest, and the account of what could be
// read. Reads nothing past the size it reports (readBounded).
bool readAndAccount(const FoundImage& image, bool force, Worker& w, CatalogImage* out,
                    d88volume::ImageAccount* account, std::string* error) {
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
  options.sinkContext = &w.digests;
  options.work = &w.accountWork;
  uint8_t* held = roomToHold(w, out->size);
  int64_t got = 0;
  const Read read =
      readBounded(host, out->size, held, held ? nullptr : chunkOf(w), &w.whole, &got, error);
  // Taken in any case: it starts the digest afresh for the next image.
  const std::string whole = w.whole.hex();
  if (read == Read::kPastSize) return false;
  if (read == Read::kWhole) out->sha256 = whole;
  // A file shorter now than at the open is accounted at the size read,
  // held or streamed alike: which of the two an image gets depends on what
  // the other workers hold at the time.
  if (read == Read::kWhole && held != nullptr) {
    accountInMemory(w, got, options, account);
  } else {
    accountThroughHost(w, host, read == Read::kWhole ? got : out->size, options, account);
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

// Gives *to the room of *from, emptied.
void keepRoom(std::string* to, std::string* from) {
  from->clear();
  *to = std::move(*from);
}

// Makes *e as a new Entry, keeping the room its strings had, and its lists
// with their members: a slot's entry is filled by whichever worker takes
// the slot, so room kept is neither made nor given back by another thread
// image after image. The lists keep their members until setLists sizes
// them for the entry made.
void clearEntry(Entry* e) {
  Entry old = std::move(*e);
  *e = Entry{};
  keepRoom(&e->lines, &old.lines);
  keepRoom(&e->image.path, &old.image.path);
  keepRoom(&e->image.sha256, &old.image.sha256);
  keepRoom(&e->image.reasons, &old.image.reasons);
  keepRoom(&e->image.notes, &old.image.notes);
  e->image.files = std::move(old.image.files);
  e->image.diskNames = std::move(old.image.diskNames);
}

// Sizes the entry's lists, kept by clearEntry, to the disks and files it
// was filled with.
void setLists(Entry* e, size_t disks, size_t files) {
  e->image.diskNames.resize(disks);
  e->image.files.resize(files);
}

std::string line(const json& record) {
  return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The record's path, and its bytes beside it when they are not UTF-8 (the
// path shown then has U+FFFD where they are not, so two such paths may
// show alike).
void putPath(JsonObjectText* record, const std::string& path) {
  record->text("path", path);
  if (!isUtf8(path)) record->text("pathBytes", hexOf(path));
}

// An entry the walk or the read could not catalogue: its record, in *e
// as catalogOne left it (its size and digest, when known, and nothing
// else).
void failedEntry(const FoundImage& found, const std::string& error, Entry* e) {
  setLists(e, 0, 0);
  e->image.path = found.path;
  e->image.error = error;
  e->image.status = kError;
  e->status = kError;
  e->inDatabase = !found.isFolder;
  JsonObjectText record(&e->lines);
  record.text("type", found.isFolder ? "folder" : "image");
  putPath(&record, found.path);
  if (!found.isFolder) {
    record.number("size", e->image.size);
    record.textOrNull("sha256", e->image.sha256);
  }
  record.text("error", error);
  record.close();
  e->lines += '\n';
}

// The reasons as a JSON array of strings, appended to *out.
void appendReasons(std::string* out, const std::vector<std::string>& reasons) {
  *out += '[';
  for (size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) *out += ',';
    appendJsonString(out, reasons[i]);
  }
  *out += ']';
}

// The image's notes as a JSON object, appended to *out.
void appendNotes(std::string* out, const d88volume::ImageAccount& account, int status,
                 const std::string& reasons) {
  JsonObjectText notes(out);
  if (account.cutShortDisk >= 0) {
    std::string at;
    JsonObjectText cut(&at);
    cut.number("disk", account.cutShortDisk);
    cut.number("at", account.cutShortAt);
    cut.close();
    notes.raw("cutShort", at);
  } else {
    notes.null("cutShort");
  }
  notes.numberOrNull("bytesAfterLastDisk", account.bytesAfterLastDisk);
  notes.numberOrNull("bytesNeverRead", account.bytesNeverRead);
  notes.number("status", status);
  notes.raw("reasons", reasons);
  notes.close();
}

// Fills *out (a member of a kept list: its strings' room is used again)
// with file `f` of disk `disk`.
void fillCatalogFile(CatalogFile* out, int disk, const std::string& diskName,
                     const d88volume::FileAccount& f, const std::vector<FileDigest>& digests) {
  CatalogFile& c = *out;
  c.disk = disk;
  c.diskName = diskName;
  c.slot = f.slot;
  c.name = d88volume::shownName(f.name);
  c.nameBytes.clear();
  appendHex(&c.nameBytes, f.name);
  c.size = f.size;
  c.health = d88volume::outcomeWord(f.outcome);
  c.missingSectors = f.missing;
  c.suspectSectors = f.errors;
  c.written = f.written;
  c.sha256.clear();
  // Sorted by disk and slot; a file handed over twice has its last digest.
  const auto after = std::upper_bound(digests.begin(), digests.end(), std::make_pair(disk, f.slot),
                                      [](const std::pair<int, int>& key, const FileDigest& d) {
                                        return key < std::make_pair(d.disk, d.slot);
                                      });
  if (after != digests.begin() && (after - 1)->disk == disk && (after - 1)->slot == f.slot) {
    c.sha256 = (after - 1)->hex;
  }
}

// The members a file record of the image at `path` begins with, the same
// for each of its files: appended to *out, the object left open.
void appendFileRecordHead(std::string* out, const std::string& path,
                          const std::string& imageSha256) {
  JsonObjectText record(out);
  record.text("type", "file");
  record.textOrNull("image", imageSha256);
  putPath(&record, path);
}

// The file record (with its newline) of `c`, after `head` (as
// appendFileRecordHead gives it for the image's path and digest).
void appendFileRecord(std::string* out, const std::string& head, const CatalogFile& c) {
  JsonObjectText record(out, head);
  record.number("disk", c.disk);
  record.text("diskName", c.diskName);
  record.number("slot", c.slot);
  record.text("name", c.name);
  record.text("nameBytes", c.nameBytes);
  record.number("size", c.size);
  record.text("health", c.health);
  record.number("missingSectors", c.missingSectors);
  record.number("suspectSectors", c.suspectSectors);
  record.textOrNull("sha256", c.sha256);
  record.boolean("written", c.written);
  record.close();
  *out += '\n';
}

// Catalogues `found` into *e (made anew) with the worker's reader and
// buffers.
void catalogOne(const FoundImage& found, bool force, Worker& w, Entry* e) {
  clearEntry(e);
  if (!found.error.empty()) {
    return failedEntry(found,
                       found.isFolder ? "cannot list the folder: " + found.error : found.error, e);
  }
  e->image.path = found.path;
  d88volume::ImageAccount account;
  w.digests.byFile.clear();
  std::string error;
  const bool accounted = readAndAccount(found, force, w, &e->image, &account, &error);
  keepSmallRoom(w);
  if (!accounted) return failedEntry(found, error, e);
  std::stable_sort(w.digests.byFile.begin(), w.digests.byFile.end(),
                   [](const FileDigest& a, const FileDigest& b) {
                     return std::make_pair(a.disk, a.slot) < std::make_pair(b.disk, b.slot);
                   });
  e->status = d88volume::accountStatus(account);
  e->image.error = error;  // a read error's, when one was met
  e->image.status = e->status;
  e->image.disks = static_cast<int>(account.disks.size());
  appendReasons(&e->image.reasons, d88volume::damageReasons(d88volume::findingsOf(account)));
  appendNotes(&e->image.notes, account, e->status, e->image.reasons);
  JsonObjectText record(&e->lines);
  record.text("type", "image");
  putPath(&record, found.path);
  record.number("size", e->image.size);
  record.textOrNull("sha256", e->image.sha256);
  record.number("disks", e->image.disks);
  record.raw("notes", e->image.notes);
  record.textOrNull("error", error);
  record.close();
  e->lines += '\n';
  w.fileHead.clear();
  appendFileRecordHead(&w.fileHead, found.path, e->image.sha256);
  size_t files = 0;
  for (const auto& disk : account.disks) files += disk.files.size();
  setLists(e, account.disks.size(), files);
  auto diskName = e->image.diskNames.begin();
  auto file = e->image.files.begin();
  for (const auto& disk : account.disks) {
    diskName->first = disk.index;
    diskName->second = d88volume::shownName(disk.name);
    for (const auto& f : disk.files) {
      fillCatalogFile(&*file, disk.index, diskName->second, f, w.digests.byFile);
      appendFileRecord(&e->lines, w.fileHead, *file);
      ++file;
    }
    ++diskName;
  }
  assert(file == e->image.files.end() && diskName == e->image.diskNames.end());
  e->files = static_cast<int>(files);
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
        jobs_(static_cast<size_t>(jobs(options))),
        ahead_(std::max<size_t>(256, jobs_ * 16)),
        window_(ahead_),
        held_(std::max<int64_t>(options.heldBytes, 0)),
        progress_("images", -1) {
    for (size_t j = 0; j < jobs_; ++j) workers_.emplace_back([this] { work(); });
    writer_ = std::thread([this] { writeInOrder(); });
  }
  ~CatalogRun() { stopAll(); }

  // Takes the next image of the walk, waiting for room in the window.
  // Returns false once a signal came.
  bool add(const FoundImage& found) {
    std::unique_lock<std::mutex> lock(m_);
    while (added_ - written_ >= ahead_) {
      if (signalled != 0) return false;
      walkWaits_ = true;
      room_.wait_for(lock, kSignalLook);
      walkWaits_ = false;
    }
    if (signalled != 0) return false;
    Slot& slot = window_[added_ % ahead_];
    slot.found = found;
    slot.done = false;
    ++added_;
    if (idle_ > woken_) {
      ++woken_;
      work_.notify_one();
    }
    return true;
  }

  // Writes every image left, unless a signal comes; then stops the
  // workers. Returns false when a signal left some unwritten.
  bool drain() {
    {
      std::lock_guard<std::mutex> lock(m_);
      walked_ = true;
      work_.notify_all();
      ready_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    bool all = false;
    {
      std::lock_guard<std::mutex> lock(m_);
      all = written_ == added_;
    }
    stopAll();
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
  // The most images a worker takes at once, and hands over at once.
  static constexpr size_t kBatch = 16;

  struct Slot {
    FoundImage found;
    Entry entry;        // the worker's that took the image, until done
    bool done = false;  // catalogued: the entry is the writer's
  };

  static int jobs(const CatalogOptions& o) {
    return std::max(1, o.jobs > 0 ? o.jobs : static_cast<int>(std::thread::hardware_concurrency()));
  }

  // A worker: takes a run of the images not yet taken, catalogues them
  // with the lock let go, and hands them over together. A run is the
  // images waiting shared among the workers, kBatch at most, so that
  // the last images of a collection still go to every worker.
  void work() {
    Worker worker(held_);
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      while (!stop_ && signalled == 0 && taken_ == added_ && !walked_) {
        ++idle_;
        work_.wait_for(lock, kSignalLook);
        --idle_;
        if (woken_ > 0) --woken_;
      }
      if (stop_ || signalled != 0 || taken_ == added_) return;
      const size_t first = taken_;
      const size_t n = std::clamp<size_t>((added_ - taken_) / jobs_, 1, kBatch);
      taken_ += n;
      lock.unlock();
      // Slots first..first+n-1 are this worker's until done: the walk
      // reuses a slot only once written, the writer waits for done.
      // A signal stops the run between images: the rest of the run is
      // never written.
      for (size_t i = first; i < first + n && signalled == 0; ++i) {
        Slot& slot = window_[i % ahead_];
        catalogOne(slot.found, options_.force, worker, &slot.entry);
      }
      lock.lock();
      if (signalled != 0) return;
      for (size_t i = first; i < first + n; ++i) window_[i % ahead_].done = true;
      if (writerWaits_ && written_ >= first && written_ < first + n) ready_.notify_one();
    }
  }

  // The writer: writes the images in the order found as each is done,
  // with the lock let go meanwhile, until all are written or a signal
  // comes; wakes the walk when a batch of room is free.
  void writeInOrder() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      while (signalled == 0 && !stop_ && written_ < added_ && window_[written_ % ahead_].done) {
        Slot& slot = window_[written_ % ahead_];
        lock.unlock();
        write(slot.entry);
        lock.lock();
        ++written_;
        if (walkWaits_ && ahead_ - (added_ - written_) >= kBatch) room_.notify_one();
      }
      if (signalled != 0 || stop_ || (walked_ && written_ == added_)) return;
      writerWaits_ = true;
      ready_.wait_for(lock, kSignalLook);
      writerWaits_ = false;
    }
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

  void stopAll() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      work_.notify_all();
      ready_.notify_all();
    }
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
    if (writer_.joinable()) writer_.join();
  }

  const CatalogOptions& options_;
  CatalogDb* db_;
  const size_t jobs_;
  const size_t ahead_;
  // Image i of the walk is in slot i % ahead_ from its add until written.
  std::vector<Slot> window_;
  HeldBytes held_;
  Progress progress_;
  std::mutex m_;
  std::condition_variable work_, ready_, room_;
  size_t added_ = 0;    // images the walk has added
  size_t taken_ = 0;    // of them, taken by a worker
  size_t written_ = 0;  // of them, written
  size_t idle_ = 0;     // workers waiting for an image
  size_t woken_ = 0;    // of them, woken and not yet running
  bool walkWaits_ = false, writerWaits_ = false;
  bool walked_ = false, stop_ = false;
  std::vector<std::thread> workers_;
  std::thread writer_;
  int64_t images_ = 0, folders_ = 0, files_ = 0, errors_ = 0, bytes_ = 0;
  const bool terminal_ = isTerminal(stdout);  // standard output, where the records go
  int status_ = kAllComplete;
};

}  // namespace

std::string fileRecordLine(const std::string& path, const std::string& imageSha256,
                           const CatalogFile& c) {
  std::string head, out;
  appendFileRecordHead(&head, path, imageSha256);
  appendFileRecord(&out, head, c);
  return out;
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
