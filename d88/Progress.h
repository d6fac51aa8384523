// A progress line on standard error, for runs a person waits for: shown
// only when standard error is a terminal and the run has lasted half a
// second, redrawn at most ten times a second, and cleared at the end.
//
// The share done is told by the bytes of the images the run has come
// through, and within a disk by its files done of those listed, so that an
// image of one disk moves as its files do rather than standing at its
// first byte until its end; the time left is the time so far at the rate
// so far, told once there is a rate to tell.
#ifndef D88_PROGRESS_H_
#define D88_PROGRESS_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "HostFs.h"

namespace d88cmd {

// The point `done` parts of `of` of the way from byte `from` to byte `to`:
// `from` when `of` is not positive, `to` once `done` reaches `of`, never
// outside [from, to]. Requires from <= to.
inline int64_t partWay(int64_t from, int64_t to, int64_t done, int64_t of) {
  if (of <= 0 || done <= 0) return from;
  if (done >= of) return to;
  return from + static_cast<int64_t>(static_cast<double>(to - from) * static_cast<double>(done) /
                                     static_cast<double>(of));
}

// The share (0..1) that `done` bytes are of `total`: 0 when `total` is not
// positive, 1 at most.
inline double shareOf(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

// The least share and time that the time left is told from: before them
// the rate so far says little.
constexpr double kLeastShareForTimeLeft = 0.01;
constexpr double kLeastSecondsForTimeLeft = 1.0;

// The seconds left when `share` of the run is done after `seconds`, at
// the rate so far; -1 while it cannot be told (kLeast... not reached).
inline double secondsLeft(double seconds, double share) {
  if (share < kLeastShareForTimeLeft || seconds < kLeastSecondsForTimeLeft) return -1;
  return seconds * (1 - share) / share;
}

// The line's figures after its count: ", R MB/s" for `bytes` handled in
// `seconds`, then ", P%" of `share` when it is known (positive) and
// ", S s left" when secondsLeft tells it. Requires seconds > 0.
inline std::string progressFigures(double seconds, double share, int64_t bytes) {
  char text[128];
  std::snprintf(text, sizeof text, ", %.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
  std::string out = text;
  if (share <= 0) return out;
  std::snprintf(text, sizeof text, ", %.0f%%", 100 * share);
  out += text;
  const double left = secondsLeft(seconds, share);
  if (left < 0) return out;
  std::snprintf(text, sizeof text, ", %.0f s left", left);
  return out + text;
}

class Progress {
 public:
  // `unit` names what is counted ("images", "files") and `total` how many
  // there are (-1: not known ahead).
  Progress(const char* unit, int64_t total)
      : unit_(unit), total_(total), shown_(errorIsTerminal()) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total; `share` of the whole run done (0..1, shareOf),
  // for the share and the time left; `bytes` handled so far, for the rate.
  void update(int64_t done, double share, int64_t bytes) {
    if (!shown_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds < 0.5 || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line = "\r" + std::to_string(done) +
                       (total_ >= 0 ? " of " + std::to_string(total_) : std::string()) + " " +
                       unit_ + progressFigures(seconds, share, bytes);
    line += "\x1b[K";  // erase what a longer line left
    std::fputs(line.c_str(), stderr);
    drawn_ = true;
  }

  // Clears the line, if one was drawn.
  void finish() {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const char* unit_;
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};

}  // namespace d88cmd

#endif  // D88_PROGRESS_H_
