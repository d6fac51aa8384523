/*
 * Digests files on a second thread, in the order the caller hands them over. The caller repeats
 * buffer(), fill, queue(), then calls collect() for the results. One condition variable serves
 * both sides, so every change of state wakes all waiters and each tests its own condition.
 */
#include "FileDigests.h"

#include <cassert>

#include "Sha256.h"

namespace d88cmd {

FileDigests::FileDigests(size_t bytes) : bytes_(bytes) {
  for (Slot& s : slots_) s.bytes.reset(new uint8_t[bytes]);
  queue_.reserve(kSlots);
  thread_ = std::thread([this] { digestQueued(); });
}

FileDigests::~FileDigests() {
  {
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

uint8_t* FileDigests::buffer() {
  std::unique_lock<std::mutex> hold(lock_);
  if (slots_[current_].busy) {
    // Slots are filled and digested in ring order, so the next one is the oldest queued: after
    // slot 15 comes slot 0.
    current_ = (current_ + 1) % kSlots;
    changed_.wait(hold, [this] { return !slots_[current_].busy; });
  }
  return slots_[current_].bytes.get();
}

void FileDigests::queue(size_t tag, size_t size) {
  assert(size <= bytes_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    Slot& s = slots_[current_];
    assert(!s.busy);
    s.size = size;
    s.tag = tag;
    s.busy = true;
    queue_.push_back(current_);
    assert(queue_.size() <= static_cast<size_t>(kSlots));
  }
  changed_.notify_all();
}

void FileDigests::collect(const std::function<void(size_t, const std::string&)>& done) {
  std::vector<std::pair<size_t, std::string>> results;
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] {
      for (const Slot& s : slots_) {
        if (s.busy) return false;
      }
      return true;
    });
    // Emptying done_ keeps a later collect() from giving these again, and `done` runs without the
    // lock.
    results.swap(done_);
  }
  for (const auto& [tag, hex] : results) done(tag, hex);
}

void FileDigests::digestQueued() {
  Sha256 digest;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, and nothing left
    const int i = queue_.front();
    // The slot leaves the queue but stays busy, so buffer() still holds it back.
    queue_.erase(queue_.begin());
    Slot& s = slots_[i];
    hold.unlock();
    // The slot is this thread's until it is marked done.
    digest.update(s.bytes.get(), s.size);
    std::string hex = digest.hex();
    hold.lock();
    done_.emplace_back(s.tag, std::move(hex));
    s.busy = false;
    changed_.notify_all();
  }
}

}  // namespace d88cmd
