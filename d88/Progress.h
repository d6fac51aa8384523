// A progress line on standard error, for runs a person waits for: shown
// only when standard error is a terminal and the run has lasted half a
// second, redrawn at most ten times a second, and cleared at the end.
#ifndef D88_PROGRESS_H_
#define D88_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "HostFs.h"

namespace d88cmd {

class Progress {
 public:
  // `unit` names what is counted ("images", "files") and `total` how many
  // there are (-1: not known ahead).
  Progress(const char* unit, int64_t total)
      : unit_(unit), total_(total), shown_(errorIsTerminal()) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total; `share` of the whole run done (0..1), for the
  // share and the time left; `bytes` handled so far, for the rate.
  void update(int64_t done, double share, int64_t bytes) {
    if (!shown_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds < 0.5 || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line = "\r" + std::to_string(done) +
                       (total_ >= 0 ? " of " + std::to_string(total_) : std::string()) + " " +
                       unit_;
    char tail[128];
    std::snprintf(tail, sizeof tail, ", %.1f MB/s", bytes / seconds / 1e6);
    line += tail;
    if (share > 0) {
      std::snprintf(tail, sizeof tail, ", %.0f%%, %.0f s left", 100 * share,
                    seconds * (1 - share) / share);
      line += tail;
    }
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
