#pragma once
// Window tests run in a child of the test executable under xvfb-run: the outer test starts this
// executable again on a virtual display to run its DISABLED_ tests that match a filter.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace zdtest {

// True when xvfb-run is installed (scripts/install-deps installs it).
inline bool hasXvfb() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// Runs this executable's disabled tests matching `filter` under Xvfb on a 1280x1280 screen;
// returns the exit status with everything it printed in `output`. `lsanOptions` goes into
// LSAN_OPTIONS (windowed runs load libraries whose own state LeakSanitizer would report).
inline int runSelfUnderXvfb(const std::string& filter, const std::string& lsanOptions, std::string& output) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  std::string command = "LSAN_OPTIONS='" + lsanOptions + "' " +
                        "flock /tmp/zephyrdash-xvfb.lock xvfb-run -a -s '-screen 0 1280x1280x24' '" + self +
                        "' --gtest_also_run_disabled_tests --gtest_filter='" + filter + "' 2>&1";
  int status = -1;
  // Two xvfb-run started at the same moment may pick the same display: tests take turns
  // through a lock file, and a run that still lost its display retries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    output.clear();
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, p)) output.append(buf, got);
    status = pclose(p);
    if (status == 0 || output.find("xvfb-run: error") == std::string::npos) break;
  }
  return status;
}

// What is wrong with a run of runSelfUnderXvfb, or "" when its tests ran and passed: it ended
// well, the filter matched tests, and none was skipped (a missing package skips a window test).
inline std::string whyNotAllPassed(int status, const std::string& output) {
  if (status != 0) return "the run under Xvfb failed (status " + std::to_string(status) + ")";
  if (output.find("[  PASSED  ]") == std::string::npos) return "the run under Xvfb reported no result";
  if (output.find("[  PASSED  ] 0 tests") != std::string::npos) return "the filter matched no test";
  if (output.find("[  SKIPPED ]") != std::string::npos) return "a window test was skipped";
  return "";
}

}  // namespace zdtest
