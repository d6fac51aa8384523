// The SHA-256 of each file d88 x writes, made on a thread of its own while
// the next files are read and written, so that a fresh extraction waits on
// its digests only at the end of an image.
//
// Design note. The digests read the bytes where the file was read, in one
// of kSlots buffers of a fixed size: buffer() hands out a buffer no digest
// is reading, queue() hands it to the thread, and buffer() waits while
// every buffer is queued. Memory is kSlots buffers and one digest per file
// of the current image, whatever the number of images; a buffer is only
// ever touched by one thread at a time (the caller's until queued, the
// digest's until done), the queue and the results under one lock.
#ifndef D88_FILEDIGESTS_H_
#define D88_FILEDIGESTS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace d88cmd {

class FileDigests {
 public:
  // Buffers of the file being read, and of those waiting for their digest:
  // enough that a run of small files rarely waits for a digest (each wait
  // is a sleep and a wake-up, longer than a small file's digest). A buffer's
  // pages are only touched as far as the files read into it.
  static constexpr int kSlots = 16;

  // Each buffer `bytes` long; starts the digests' thread. Costs kSlots
  // times `bytes` of address space, resident as far as files fill them.
  explicit FileDigests(size_t bytes);
  // Waits for the digests queued, then ends the thread.
  ~FileDigests();
  FileDigests(const FileDigests&) = delete;
  FileDigests& operator=(const FileDigests&) = delete;

  // A buffer no digest reads: the one given last when it was not queued
  // since, else the next, once its digest is done. Never allocates.
  uint8_t* buffer();
  // Queues the digest of the first `size` bytes (at most `bytes`) of the
  // buffer buffer() gave last, known by `tag`. Never waits for a digest.
  void queue(size_t tag, size_t size);
  // Waits for every digest queued and gives each (its tag, 64 lower-case
  // hexadecimal digits) to `done`, in the order queued; none is given
  // twice.
  void collect(const std::function<void(size_t tag, const std::string& hex)>& done);

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t tag = 0;
    bool busy = false;  // queued, or being digested
  };

  void digestQueued();

  [[maybe_unused]] const size_t bytes_;  // read by the assert() checks alone
  Slot slots_[kSlots];
  int current_ = 0;  // the slot buffer() gave last
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> queue_;  // slots waiting, oldest first: at most kSlots
  std::vector<std::pair<size_t, std::string>> done_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace d88cmd

#endif  // D88_FILEDIGESTS_H_
