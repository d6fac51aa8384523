// measure: runs a command with its standard output sent to /dev/null and
// prints "WALL_SECONDS CPU_SECONDS PEAK_KIB READ_BYTES" of it, READ_BYTES
// being the bytes its read calls delivered (the kernel's rchar, which
// counts reads from the page cache too; -1 where the kernel does not
// tell). A small launcher of its
// own, so that the peak memory of the command is not hidden under the
// memory of a large parent that forked it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

// The "rchar" of /proc/PID/io; -1 when it cannot be read.
long long bytesRead(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  std::FILE* io = std::fopen(path, "r");
  if (io == nullptr) return -1;
  long long bytes = -1;
  if (std::fscanf(io, "rchar: %lld", &bytes) != 1) bytes = -1;
  std::fclose(io);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  // Its counters are read once it has ended and before it is reaped.
  siginfo_t ended{};
  if (pid < 0 || waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0) return 1;
  const long long read = bytesRead(pid);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  std::printf("%.6f %.6f %ld %lld\n", wall, cpu, usage.ru_maxrss, read);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
