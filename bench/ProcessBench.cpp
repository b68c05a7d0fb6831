// Whole-process figures of a command, for bench/run: wall time from its start to its exit and
// the peak resident memory the kernel accounts to it, as medians over several runs.
//
//   process_bench [--no-warm-up] RUNS COMMAND [ARG ...]
//
// One warm-up run is not counted (unless --no-warm-up: for long commands). The command's input is empty and its output is thrown away.
// Prints "wall_ms MEDIAN MIN MAX" and "peak_mib MEDIAN MIN MAX"; exit status 1 when a run could
// not be started or did not exit normally with status 0 (its figures would not be the command's).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Run {
  double wallMs = 0;
  double peakMiB = 0;
};

bool runOnce(char** argv, Run& out) {
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  clock_gettime(CLOCK_MONOTONIC, &end);
  out.wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  out.peakMiB = usage.ru_maxrss / 1024.0;  // KiB on Linux
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_bench: %s exited with %s %d\n", argv[0],
                 WIFEXITED(status) ? "status" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
  }
  return true;
}

void print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  std::printf("%s %.1f %.1f %.1f\n", name, median, v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool warmUp = true;
  if (argc > 1 && std::string(argv[1]) == "--no-warm-up") {
    warmUp = false;
    ++first;
  }
  int runs = argc > first + 1 ? std::atoi(argv[first]) : 0;
  if (runs < 1) {
    std::fprintf(stderr, "usage: process_bench [--no-warm-up] RUNS COMMAND [ARG ...]\n");
    return 2;
  }
  std::vector<double> wall, peak;
  for (int i = warmUp ? 0 : 1; i <= runs; ++i) {
    Run r;
    if (!runOnce(argv + first + 1, r)) return 1;
    if (i == 0) continue;  // the warm-up: files and libraries come into the page cache
    wall.push_back(r.wallMs);
    peak.push_back(r.peakMiB);
  }
  print("wall_ms", wall);
  print("peak_mib", peak);
  return 0;
}
