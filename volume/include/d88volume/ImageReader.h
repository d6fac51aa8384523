// ImageReader: a D88 file's disks, the files their volumes list, each
// file's bytes and outcome, and the account, for a program that uses the
// library rather than the programs. It is the volume layer's own reading
// (the directory read, the files' runs, the rule of what is written, the
// account), so that it tells what d88extract and d88info tell.
//
// Ownership: open() returns the one owner of the reader; it owns the
// image file it opened (held open until it is destroyed) and the account,
// whose disks and files stay valid and unchanged while it lives. The bytes
// a read copies out are the caller's.
//
// Threads: one ImageReader is used from one thread at a time (a read moves
// the state of its reader, even through a const account). Distinct
// ImageReaders share nothing and may be used from distinct threads at once.
//
// Errors: open() says why an image cannot be opened; nothing throws but
// for std::bad_alloc. A file that is damaged is no error: its outcome says
// what the image gives of it.
#ifndef D88VOLUME_IMAGEREADER_H_
#define D88VOLUME_IMAGEREADER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d88volume/Account.h"

namespace d88 {
class D88Image;
}

namespace d88volume {

class ImageReader {
 public:
  // What open() takes for an image.
  enum class Accept {
    kD88Images,  // a file that looksLikeD88 (or whose read failed while looking)
    kAnyBytes,   // any file, read as disks back to back whatever it holds
  };

  // Opens the D88 file `path` and makes its account (as d88info does, with
  // the name rules of the platform this runs on). Returns the reader; null
  // when the file cannot be opened, with *error (when given) set to
  // "cannot open PATH: REASON" (the system's reason, or "not a regular
  // file or block device"), and, unless `accept` is kAnyBytes, when the
  // file is not a D88 image, with *error "PATH: not a D88 image". Cost:
  // about one d88extract run over the image; writes nothing.
  static std::unique_ptr<ImageReader> open(const std::string& path, std::string* error = nullptr,
                                           Accept accept = Accept::kD88Images);

  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // The image's disks in file order, each with its listed files in slot
  // order (DiskAccount::files): slot, name bytes, size, outcome and the
  // sectors' health. outcomeWord(file.outcome) is the word d88info's JSON
  // gives; isWritten(file.outcome) tells whether d88extract writes it.
  const std::vector<DiskAccount>& disks() const { return account_.disks; }

  // The whole account: disks, what lies past them, a read error met.
  const ImageAccount& account() const { return account_; }

  // The account as d88info --json prints it (doc/d88info-json.md).
  std::string accountJson() const;

  // The exit status d88info gives the image: 0, 2 (damage) or 1 (a read
  // of the image failed).
  int status() const { return accountStatus(account_); }

  // The length in bytes of the listed file in slot `slot` of disk `disk`:
  // the bytes its run gives (the listed size, cut at one whole volume); 0
  // for a size that is not positive; -1 when the disk has no listed file
  // in that slot.
  int64_t fileLength(int disk, int slot) const;

  // Reads the listed file in slot `slot` of disk `disk` into `buffer`:
  // the bytes its run gives, whatever its outcome (a file d88extract does
  // not write is read all the same). A sector that is missing or short,
  // or whose read fails, gives zeros, as the account counts it. Returns
  // the file's length (fileLength), and writes the bytes only when
  // `capacity` holds them all: a smaller buffer gets nothing. -1, with
  // nothing written, when there is no such file. Cost: one run over the
  // file's sectors; the first read allocates one volume's working buffer,
  // kept for later reads.
  int64_t readFile(int disk, int slot, uint8_t* buffer, size_t capacity);

  // As readFile, into *bytes, resized to the file's length. Returns false,
  // with *bytes empty, when there is no such file.
  bool readFile(int disk, int slot, std::vector<uint8_t>* bytes);

 private:
  struct Opened;
  explicit ImageReader(std::unique_ptr<Opened> opened);
  const FileAccount* listed(int disk, int slot) const;

  std::unique_ptr<Opened> opened_;  // the host file and the reader on it
  ImageAccount account_;
  std::vector<uint8_t> work_;  // one volume: a file's run
};

}  // namespace d88volume

#endif  // D88VOLUME_IMAGEREADER_H_
