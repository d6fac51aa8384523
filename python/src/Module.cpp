// The native side of the d88image Python package: an open image with its
// account, its files' names and bytes, and its sectors, for d88image's
// Python side (d88image/__init__.py), which is its only caller.
//
// Design note. Every rule comes from the volume layer: the account is
// accountWatched's (what d88info --json tells), a file's bytes are
// readFileRun's over the directory as readDirectory reads it (what
// d88extract writes), and a file's saved name is given as d88 x gives it
// (reserveListedNames, then FolderNames::give in slot order). This file
// only holds them for Python.
//
// An image holds its source (the host file, or a copy of bytes it was
// given), the watch on its reads, one reader and the account. The reader
// keeps state between calls, so every call on an image takes the image's
// lock; the lock is taken with the interpreter's lock released, and the
// reads run without it, so that threads reading other images (or doing
// anything else) go on meanwhile. A closed image refuses every call.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "d88image/D88Image.h"
#include "d88image/HostImageFile.h"
#include "d88image/ImageFile.h"
#include "d88volume/Account.h"
#include "d88volume/AccountJson.h"
#include "d88volume/AccountText.h"
#include "d88volume/Directory.h"
#include "d88volume/FileRun.h"
#include "d88volume/LooksLikeD88.h"
#include "d88volume/NameKey.h"
#include "d88volume/SavedNames.h"
#include "d88volume/ShiftJis.h"
#include "d88volume/Volume.h"
#include "d88volume/WatchedFile.h"
#include "d88volume/WriteRule.h"

namespace py = pybind11;

namespace {

// The largest data a record can give: its data size field is 16 bits.
constexpr int kLargestSector = 0xFFFF;

// An image held in memory: a copy of the bytes it was given.
class MemoryFile final : public d88::ImageFile {
 public:
  explicit MemoryFile(std::string bytes) : ImageFile(&MemoryFile::read), bytes_(std::move(bytes)) {}
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }

 private:
  static int read(ImageFile* file, int64_t pos, uint8_t* dst, int len, bool*) {
    const auto* self = static_cast<MemoryFile*>(file);
    const int64_t size = self->size();
    if (pos >= size || len <= 0) return 0;
    const int n = static_cast<int>(std::min<int64_t>(len, size - pos));
    std::memcpy(dst, self->bytes_.data() + pos, static_cast<size_t>(n));
    return n;
  }
  std::string bytes_;
};

// Raised for bytes that are not a D88 image (a ValueError on the Python side).
struct NotD88 {
  std::string message;
};

// The source of an image's bytes, the watch on its reads and its reader, in
// the order they are made and the reverse of the order they go.
struct Source {
  d88::HostImageFile host;
  std::unique_ptr<MemoryFile> memory;
  std::unique_ptr<d88volume::WatchedFile> watched;
  std::unique_ptr<d88::D88Image> reader = d88::D88Image::create();
};

// One listed file of a disk, as d88 x names it.
struct Listed {
  d88volume::ListedFile file;  // its bytes point into the disk's directory
  std::string savedName;
};

// A disk's directory, read once, with its listed files.
struct DiskListing {
  std::unique_ptr<uint8_t[]> directory;
  std::vector<Listed> files;
};

void noteListed(void* context, const d88volume::ListedFile& file) {
  static_cast<DiskListing*>(context)->files.push_back({file, std::string()});
}

py::tuple rangesOf(const d88volume::ByteRanges& ranges) {
  py::tuple out(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    out[i] = py::make_tuple(ranges[i].first, ranges[i].second);
  }
  return out;
}

py::bytes bytesOf(const std::string& s) { return py::bytes(s.data(), s.size()); }

const std::string& savedNameOf(const std::vector<std::pair<int, std::string>>& saved, int slot) {
  static const std::string kNone;
  const auto it =
      std::find_if(saved.begin(), saved.end(), [slot](const auto& s) { return s.first == slot; });
  return it != saved.end() ? it->second : kNone;
}

class Image {
 public:
  // Opens the host file `path`; `label` is the path the account gives.
  // Raises OSError (with errno and the path) when it cannot be opened, and
  // NotD88 when `strict` and the file is not a D88 image.
  static std::unique_ptr<Image> fromPath(const std::string& path, const std::string& label,
                                         bool strict) {
    auto image = std::make_unique<Image>();
    int error = 0;
    {
      py::gil_scoped_release free;
      Source& s = *image->source_;
      if (!s.host.open(path.c_str())) {
        error = s.host.openError();
      } else {
        s.watched = std::make_unique<d88volume::WatchedFile>(s.host);
        image->account(label, s.host.size());
      }
    }
    if (image->source_->watched == nullptr) raiseOpenError(path, error);
    image->refuseUnlessD88(strict);
    return image;
  }

  // Holds a copy of `bytes` as the image, `label` the path the account
  // gives. Raises NotD88 when `strict` and they are not a D88 image.
  static std::unique_ptr<Image> fromBytes(std::string bytes, const std::string& label,
                                          bool strict) {
    auto image = std::make_unique<Image>();
    {
      py::gil_scoped_release free;
      Source& s = *image->source_;
      s.memory = std::make_unique<MemoryFile>(std::move(bytes));
      s.watched = std::make_unique<d88volume::WatchedFile>(*s.memory);
      image->account(label, s.memory->size());
    }
    image->refuseUnlessD88(strict);
    return image;
  }

  Image() : source_(std::make_unique<Source>()) {
    if (source_->reader == nullptr) throw std::bad_alloc();
  }

  // Frees the reader and closes the file; every later call raises
  // ValueError. Closing twice does nothing.
  void close() {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(lock_);
    source_.reset();
    listings_.clear();
  }

  bool closed() {
    std::lock_guard<std::mutex> hold(lock_);
    return source_ == nullptr;
  }

  std::string accountJson() {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(lock_);
    return d88volume::accountJson(account_);
  }

  int status() const { return d88volume::accountStatus(account_); }

  // The disks: (index, offset, name bytes, name, media type, write-protect byte).
  py::list disks() const {
    py::list out;
    for (const d88volume::DiskAccount& d : account_.disks) {
      const auto* name = reinterpret_cast<const uint8_t*>(d.name.data());
      out.append(py::make_tuple(d.index, d.offset, bytesOf(d.name),
                                d88volume::shiftJisToUtf8(name, d.name.size()), d.mediaType,
                                d.writeProtect));
    }
    return out;
  }

  // The listed files of the account's disk at `position`: (slot, name
  // bytes, name, saved name, size, outcome word, written, missing ranges,
  // suspect ranges, length).
  py::list files(size_t position) {
    const d88volume::DiskAccount& disk = diskAt(position);
    std::vector<std::pair<int, std::string>> saved;  // by slot
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(lock_);
      requireOpen();
      for (const Listed& l : listing(disk.index).files)
        saved.emplace_back(l.file.slot, l.savedName);
    }
    py::list out;
    for (const d88volume::FileAccount& f : disk.files) {
      const auto* name = reinterpret_cast<const uint8_t*>(f.name.data());
      out.append(py::make_tuple(
          f.slot, bytesOf(f.name), d88volume::shiftJisToUtf8(name, f.name.size()),
          savedNameOf(saved, f.slot), f.size, d88volume::outcomeWord(f.outcome), f.written,
          rangesOf(f.missingBytes), rangesOf(f.suspectBytes), lengthOf(f)));
    }
    return out;
  }

  // The bytes of the file of slot `slot` on the account's disk at
  // `position`: its run, what d88extract writes for it.
  py::bytes readFile(size_t position, int slot) {
    const d88volume::DiskAccount& disk = diskAt(position);
    const auto it =
        std::find_if(disk.files.begin(), disk.files.end(),
                     [slot](const d88volume::FileAccount& f) { return f.slot == slot; });
    if (it == disk.files.end()) throw py::value_error("no file is listed in that slot");
    const int length = lengthOf(*it);
    // The bytes object is made first and filled without the interpreter's lock.
    PyObject* raw = PyBytes_FromStringAndSize(nullptr, length);
    if (raw == nullptr) throw py::error_already_set();
    py::bytes out = py::reinterpret_steal<py::bytes>(raw);
    auto* into = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(raw));
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(lock_);
      requireOpen();
      const DiskListing& l = listing(disk.index);
      const auto listed = std::find_if(l.files.begin(), l.files.end(),
                                       [slot](const Listed& f) { return f.file.slot == slot; });
      if (length > 0 && listed != l.files.end()) {
        work_.resize(d88volume::kVolumeBytes);
        d88volume::FileHealth health;
        select(disk.index);
        const int got =
            d88volume::readFileRun(*source_->reader, listed->file, work_.data(), &health);
        std::memcpy(into, work_.data(), static_cast<size_t>(std::min(got, length)));
        if (got < length) std::memset(into + got, 0, static_cast<size_t>(length - got));
      } else if (length > 0) {
        std::memset(into, 0, static_cast<size_t>(length));
      }
    }
    return out;
  }

  // Sector (c, h, r, n) of track `track` of the account's disk at
  // `position`: (data, density, deleted, status), or None when not found.
  py::object readSector(size_t position, int track, int c, int h, int r, int n) {
    const d88volume::DiskAccount& disk = diskAt(position);
    std::string data;
    d88::D88Image::SectorRead got{};
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(lock_);
      requireOpen();
      sector_.resize(kLargestSector);
      d88::D88Image& reader = *source_->reader;
      if (select(disk.index)) {
        got = reader.readSector(track, {c, h, r, n}, sector_.data(), kLargestSector);
      }
      if (got.found) data.assign(reinterpret_cast<const char*>(sector_.data()), got.delivered);
    }
    if (!got.found) return py::none();
    return py::make_tuple(bytesOf(data), got.density, got.deleted, got.status);
  }

 private:
  // The account, made once at open: d88info's, over the watched source.
  void account(const std::string& label, int64_t size) {
    account_.path = label;
    source_->reader->open(*source_->watched);
    d88volume::accountWatched(*source_->reader, *source_->watched, size,
                              d88volume::AccountOptions(), &account_);
  }

  void refuseUnlessD88(bool strict) const {
    if (strict && !account_.looksLikeD88 && !account_.readError) {
      const std::string& path = account_.path;
      throw NotD88{path.empty() ? d88volume::kNotD88Image : path + ": " + d88volume::kNotD88Image};
    }
  }

  [[noreturn]] static void raiseOpenError(const std::string& path, int error) {
    const py::object name = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!name) throw py::error_already_set();
    if (error == 0) {
      // Opened, but not a regular file or block device: a directory is
      // told as open() tells it, anything else with the host's words.
      const int code = isDirectory(path) ? EISDIR : EINVAL;
      const char* why =
          code == EISDIR ? std::strerror(EISDIR) : "not a regular file or block device";
      PyErr_SetObject(PyExc_OSError, py::make_tuple(code, why, name).ptr());
    } else {
      errno = error;
      PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    }
    throw py::error_already_set();
  }

  static bool isDirectory(const std::string& path) {
    py::module_ os = py::module_::import("os.path");
    return os.attr("isdir")(py::bytes(path)).cast<bool>();
  }

  void requireOpen() const {
    if (source_ == nullptr) throw py::value_error("I/O operation on a closed image");
  }

  const d88volume::DiskAccount& diskAt(size_t position) const {
    if (position >= account_.disks.size()) throw py::index_error("no such disk");
    return account_.disks[position];
  }

  // The bytes a file's run gives: its listed size, cut at one volume.
  static int lengthOf(const d88volume::FileAccount& f) {
    return f.size > 0 ? std::min(f.size, d88volume::kVolumeBytes) : 0;
  }

  // Makes disk `index` current, reading its header only when another disk
  // was: the reader keeps what it read of a disk while it stays current, so
  // that reading a disk's files one after another costs what d88 x's
  // reading of them costs. Requires the lock.
  bool select(int index) {
    if (index != current_) current_ = source_->reader->selectDisk(index) ? index : -1;
    return current_ == index;
  }

  // Disk `index`'s directory and its listed files with their saved names,
  // read on the first call and kept. Requires the lock.
  const DiskListing& listing(int index) {
    auto it = std::find_if(listings_.begin(), listings_.end(),
                           [index](const auto& l) { return l.first == index; });
    if (it != listings_.end()) return it->second;
    DiskListing l;
    l.directory = std::make_unique<uint8_t[]>(d88volume::kDirectoryBytes);
    d88::D88Image& reader = *source_->reader;
    if (select(index)) {
      d88volume::readDirectory(reader, l.directory.get());
      d88volume::forEachListedFile(l.directory.get(), noteListed, &l);
    }
    const d88volume::NameRules rules = d88volume::kHostNameRules;
    d88volume::FolderNames folder(rules);
    d88volume::reserveListedNames(l.directory.get(), rules, false, &folder);
    for (Listed& f : l.files) {
      f.savedName = folder.give(d88volume::recoveredName(f.file.name, f.file.slot, rules));
    }
    listings_.emplace_back(index, std::move(l));
    return listings_.back().second;
  }

  std::mutex lock_;
  std::unique_ptr<Source> source_;
  d88volume::ImageAccount account_;  // made at open, never changed
  std::vector<std::pair<int, DiskListing>> listings_;
  int current_ = -1;             // the reader's current disk, when known
  std::vector<uint8_t> work_;    // one volume: a file's run
  std::vector<uint8_t> sector_;  // the largest sector
};

// Whether the host file `path` is a D88 image as the programs tell it;
// false when it cannot be opened.
bool isD88Path(const std::string& path) {
  py::gil_scoped_release free;
  d88::HostImageFile host;
  if (!host.open(path.c_str())) return false;
  std::unique_ptr<d88::D88Image> reader = d88::D88Image::create();
  if (reader == nullptr || !reader->open(host)) return false;
  return d88volume::looksLikeD88(*reader);
}

bool isD88Bytes(std::string bytes) {
  py::gil_scoped_release free;
  MemoryFile memory(std::move(bytes));
  std::unique_ptr<d88::D88Image> reader = d88::D88Image::create();
  if (reader == nullptr || !reader->open(memory)) return false;
  return d88volume::looksLikeD88(*reader);
}

// What a command of the programs makes of one image: its text for
// standard output, its status and its messages for standard error, each
// a line without the program's name.
struct Told {
  std::string out;
  int status = d88volume::kStatusWhole;
  std::vector<std::string> messages;
};

py::tuple toldOf(const Told& t) {
  py::list messages;
  for (const std::string& m : t.messages) messages.append(bytesOf(m));
  return py::make_tuple(bytesOf(t.out), t.status, messages);
}

// Accounts `path` as d88 ls and d88 info do (`policy`: whose writes), or
// tells why not: false with the message in *told. Requires no lock.
bool accountFor(const std::string& path, bool force, d88volume::WritePolicy policy,
                bool refuseEvenAfterReadError, d88volume::ImageAccount* account, Told* told) {
  d88volume::AccountOptions options;
  options.policy = policy;
  int openError = 0;
  if (!d88volume::accountPath(path.c_str(), options, account, &openError)) {
    told->messages.push_back("cannot open " + path + ": " + d88volume::openReason(openError));
    told->status = d88volume::kStatusError;
    return false;
  }
  if (!force && !account->looksLikeD88 && (refuseEvenAfterReadError || !account->readError)) {
    told->messages.push_back(path + ": " + d88volume::kNotD88Image);
    told->status = d88volume::kStatusError;
    return false;
  }
  return true;
}

void tellReadError(const std::string& path, const d88volume::ImageAccount& account, Told* told) {
  if (!account.readError) return;
  told->messages.push_back("cannot read " + path + " at byte " +
                           std::to_string(account.readErrorAt) + ": " +
                           d88volume::readErrorReason(account));
}

// d88 ls over several images: each image's lines (or its JSON document)
// in turn, with the totals of them all.
class ImageListing {
 public:
  // The image's lines after its path line (or, with `json`, its JSON
  // document: its account, or why it was not read), its status and
  // messages. Adds its counts to the totals.
  py::tuple image(const std::string& path, bool force, bool json) {
    Told told;
    {
      py::gil_scoped_release free;
      d88volume::ImageAccount account;
      const bool accounted =
          accountFor(path, force, d88volume::WritePolicy::kSafeNames, true, &account, &told);
      if (json) {
        told.out = accounted ? d88volume::accountJson(account)
                             : d88volume::unreadImageJson(path, unreadReason(told, path));
      } else if (accounted) {
        told.out = d88volume::listingLines(account, &totals_);
      }
      if (accounted) {
        told.status = d88volume::accountStatus(account);
        if (!json) tellReadError(path, account, &told);
      }
    }
    status_ = d88volume::worseStatus(status_, told.status);
    return toldOf(told);
  }

  // The status of the images listed so far together.
  int status() const { return status_; }

  // The line of totals of the images listed so far.
  std::string totals(const std::string& indent) const {
    return d88volume::totalsLine(totals_, indent.c_str());
  }

 private:
  // The reason the JSON document gives for an image not read: what d88
  // ls gives ("cannot open the image: REASON", or "not a D88 image").
  static std::string unreadReason(const Told& told, const std::string& path) {
    const std::string& message = told.messages.front();
    const std::string opening = "cannot open " + path + ": ";
    if (message.compare(0, opening.size(), opening) == 0) {
      return "cannot open the image: " + message.substr(opening.size());
    }
    return d88volume::kNotD88Image;
  }

  d88volume::ListingTotals totals_;
  int status_ = d88volume::kStatusWhole;
};

// d88 info of one image (without --check): the account as text or JSON,
// its status and messages.
py::tuple infoImage(const std::string& path, bool force, bool json) {
  Told told;
  {
    py::gil_scoped_release free;
    d88volume::ImageAccount account;
    if (accountFor(path, force, d88volume::WritePolicy::kFormedNames, false, &account, &told)) {
      told.out = json ? d88volume::accountJson(account) : d88volume::accountText(account);
      told.status = d88volume::accountStatus(account);
      tellReadError(path, account, &told);
    }
  }
  return toldOf(told);
}

}  // namespace

PYBIND11_MODULE(_native, m) {
  m.doc() = "The native side of d88image: use the d88image package instead.";
  static py::exception<NotD88> notD88(m, "NotD88Error", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const NotD88& e) {
      // The message holds the path's bytes, decoded as the file system's.
      PyObject* text = PyUnicode_DecodeFSDefaultAndSize(e.message.data(),
                                                        static_cast<Py_ssize_t>(e.message.size()));
      if (text == nullptr) return;
      PyErr_SetObject(notD88.ptr(), text);
      Py_DECREF(text);
    }
  });
  py::class_<Image>(m, "Image")
      .def_static("from_path", &Image::fromPath, py::arg("path"), py::arg("label"),
                  py::arg("strict"))
      .def_static("from_bytes", &Image::fromBytes, py::arg("data"), py::arg("label"),
                  py::arg("strict"))
      .def("close", &Image::close)
      .def_property_readonly("closed", &Image::closed)
      .def("account_json", &Image::accountJson)
      .def("status", &Image::status)
      .def("disks", &Image::disks)
      .def("files", &Image::files, py::arg("position"))
      .def("read_file", &Image::readFile, py::arg("position"), py::arg("slot"))
      .def("read_sector", &Image::readSector, py::arg("position"), py::arg("track"), py::arg("c"),
           py::arg("h"), py::arg("r"), py::arg("n"));
  py::class_<ImageListing>(m, "Listing")
      .def(py::init<>())
      .def("image", &ImageListing::image, py::arg("path"), py::arg("force"), py::arg("json"))
      .def("totals", &ImageListing::totals, py::arg("indent"))
      .def("status", &ImageListing::status);
  m.def("info_image", &infoImage, py::arg("path"), py::arg("force"), py::arg("json"));
  m.def("is_d88_path", &isD88Path, py::arg("path"));
  m.def("is_d88_bytes", &isD88Bytes, py::arg("data"));
}
