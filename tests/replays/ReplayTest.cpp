// Plays each level's replay (tests/replays/levelN.input) through the real zephyrdash executable
// on the headless backend with a fresh store: the level must end with "COMPLETE LEVEL", the store
// must hold the coins the replay's header records and the level's best of 100 percent, and a
// second run must print the same log. The
// autoplayer then measures every event's timing window: no replay may ask for a frame-perfect tap.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs a command; its standard output, and its exit status.
Result run(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::string replayPath(int level) {
  return env("ZD_SOURCE_DIR", ".") + "/tests/replays/level" + std::to_string(level) + ".input";
}

// The coins a replay's first line records ("...: COMPLETE LEVEL at frame F, coins C.").
int recordedCoins(int level) {
  std::ifstream f(replayPath(level));
  std::string first;
  std::getline(f, first);
  std::smatch m;
  if (!std::regex_search(first, m, std::regex(R"(COMPLETE LEVEL at frame \d+, coins (\d+)\.)")))
    return -1;
  return std::stoi(m[1]);
}

// One headless run of the level's replay with a store of its own.
Result playReplay(int level, const std::string& storeDir) {
  std::string cmd = std::string(ZD_EXE) + " --headless --assets '" + env("ZD_ASSETS", "build/assets") +
                    "' --level " + std::to_string(level) + " --input '" + replayPath(level) +
                    "' --store '" + storeDir + "/save.db' --dump-store";
  return run(cmd);
}

// Levels 1 to 3, and 4, the coin level, with the smallest timing window each must keep.
struct Case {
  int level;
  int minWindow;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << "level " << c.level << ", windows of at least " << c.minWindow << " frames";
}

class Replay : public ::testing::TestWithParam<Case> {};

TEST_P(Replay, CompletesTheLevelWithTheRecordedCoinsTheSameEachTime) {
  const int level = GetParam().level;
  const int coins = recordedCoins(level);
  ASSERT_GT(coins, 0) << replayPath(level) << " does not record its result in its first line";
  TempDir a, b;
  ASSERT_FALSE(a.path().empty());
  Result first = playReplay(level, a.path());
  Result second = playReplay(level, b.path());
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("\ncomplete game\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("result=COMPLETE LEVEL\n"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("TRY HARDER"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nstore: ncoin=" + std::to_string(coins) + "\n"), std::string::npos)
      << "expected " << coins << " coins:\n" << first.out;
  // A completed level is its best: 100 percent, saved under its own key.
  EXPECT_NE(first.out.find("\nstore: best" + std::to_string(level) + "=100\n"), std::string::npos)
      << first.out;
  EXPECT_EQ(first.out, second.out) << "two runs of the same replay differ";
}

TEST_P(Replay, EveryEventHasATimingWindowOfAFewFrames) {
  const Case c = GetParam();
  Result r = run(std::string(ZD_AUTOPLAY_EXE) + " --level " + std::to_string(c.level) +
              " --assets '" + env("ZD_ASSETS", "build/assets") + "' --verify '" + replayPath(c.level) +
              "' --out /dev/null --quiet 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(COMPLETE LEVEL at frame \d+, coins (\d+), smallest window (\d+))")))
      << r.out;
  EXPECT_EQ(std::stoi(m[1]), recordedCoins(c.level)) << "the autoplayer and the game disagree";
  EXPECT_GE(std::stoi(m[2]), c.minWindow) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Levels, Replay,
                         ::testing::Values(Case{1, 4}, Case{2, 2}, Case{3, 2}, Case{4, 4}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return i.param.level == 4 ? std::string("CoinLevel")
                                                     : "Level" + std::to_string(i.param.level);
                         });

// A replay that dies must not pass as a completion: the first half of level 1's script alone.
TEST(Replay, AHalfScriptFailsTheLevel) {
  std::ifstream f(replayPath(1));
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  ASSERT_GT(lines.size(), 4u);
  TempDir dir;
  std::string half = dir.path() + "/half.input";
  std::ofstream out(half);
  for (size_t i = 0; i < lines.size() / 2; ++i) out << lines[i] << "\n";
  out.close();
  Result r = run(std::string(ZD_EXE) + " --headless --assets '" + env("ZD_ASSETS", "build/assets") +
              "' --level 1 --input '" + half + "' --store '" + dir.path() + "/save.db'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("result=TRY HARDER\n"), std::string::npos) << r.out;
}

}  // namespace
