// The level tools' files, tried as an attacker would: what zd_autoplay and zd_levelcheck read
// is a regular file of limited size, what they write goes through the one writer, and an output
// that cannot be made or a process that cannot start its workers is a clear exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ShellRun.h"

namespace fs = std::filesystem;

namespace {

using Result = zd::test::ShellResult;

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zdtool-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    fs::permissions(dir_, fs::perms::all);  // a run as another user may write here
    replay_ = env("ZD_SOURCE_DIR", ".") + "/tests/replays/level1.input";
    assets_ = env("ZD_ASSETS", "build/assets");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs a tool in a shell with a time limit (a run that blocks fails instead of hanging);
  // `limit` goes before it (a ulimit).
  Result run(const std::string& tool, const std::string& args, const std::string& limit = "") {
    return zd::test::runInShell(limit + " timeout 120 " + tool + " " + args, dir_);
  }
  static std::string read(const std::string& path) { return zd::test::readWholeFile(path); }
  Result autoplay(const std::string& args, const std::string& limit = "") {
    return run(ZD_AUTOPLAY_EXE, "--level 1 --assets '" + assets_ + "' --quiet " + args, limit);
  }
  std::string dir_, replay_, assets_;
};

TEST_F(ToolFiles, AutoplayReadsOnlyARegularFileOfLimitedSize) {
  const std::string fifo = dir_ + "/in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::ofstream(dir_ + "/big.input") << std::string((4u << 20) + 1, '#');
  struct Case {
    std::string file, why;
  };
  const Case cases[] = {
      {fifo, "unreadable (not a regular file)"},
      {"/dev/zero", "unreadable (not a regular file)"},
      {dir_, "unreadable (a folder, not a file)"},
      {dir_ + "/big.input", "too large (4194305 bytes, limit 4194304)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result r = autoplay("--verify " + c.file);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "autoplay: cannot read input script " + c.file + ": " + c.why + "\n");
  }
}

TEST_F(ToolFiles, AutoplayRefusesOutputsThatCannotBeMadeBeforeAnyTrial) {
  const std::string fifo = dir_ + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::copy_file(replay_, dir_ + "/level1.input");
  const std::string script = dir_ + "/level1.input";
  struct Case {
    std::string args, line;
  };
  const Case cases[] = {
      {"--out " + dir_, "--out " + dir_ + ": is a folder"},
      {"--out " + dir_ + "/none/x.input", "--out " + dir_ + "/none/x.input: its folder does not exist"},
      {"--path " + fifo, "--path " + fifo + ": is a FIFO, not a file"},
      {"--verify " + script + " --out " + script, "--out " + script + ": is the input script"},
      {"--out " + assets_ + "/x.input", "--out " + assets_ + "/x.input: lies in the asset tree"},
      {"--out " + dir_ + "/a --path " + dir_ + "/a", "--out " + dir_ + "/a: is also the file of --path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = autoplay(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "autoplay: " + c.line + "\n");
  }
}

// A full disk (a file size limit fails writes the same way): one line naming the output, exit
// status 1, no empty files and no report claiming the script was written (1 KB a file: room
// for the error line, not for the path).
TEST_F(ToolFiles, AutoplayOutputsTheDiskCannotTakeAreOneLineAndStatusOne) {
  const std::string out = dir_ + "/o.input", path = dir_ + "/p.txt";
  Result r = autoplay("--verify " + replay_ + " --out " + out + " --path " + path,
                      "trap '' XFSZ; ulimit -f 1;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("autoplay: --path " + path + ": cannot be written (", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("input script"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(path));
}

// Under a process limit the trials cannot start: that is said, exit 2, never "completable: no".
TEST_F(ToolFiles, AutoplayWithoutWorkersSaysSo) {
  // The limit counts a user's processes, and binds the superuser not at all: run as nobody then.
  std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  // LeakSanitizer (the sanitizer build) needs a process of its own at exit, which the limit
  // does not leave it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string keep = asan ? asan : "";
  setenv("ASAN_OPTIONS", (keep + (keep.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  Result r = run(as + " bash -c \\\"ulimit -u 1; exec " + ZD_AUTOPLAY_EXE + " --level 1 --assets '" +
                     assets_ + "' --quiet --verify " + replay_ + "\\\"",
                 "");
  if (asan) setenv("ASAN_OPTIONS", keep.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.rfind("autoplay: cannot start its worker processes (", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("completable"), std::string::npos) << r.err;
}

// A chunk named on a command line that is not a file is named for what it is, not "no such file".
TEST_F(ToolFiles, AChunkThatIsNotAFileIsNamedForWhatItIs) {
  const std::string fifo = dir_ + "/chunk.tmx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Result game = run(ZD_EXE, "--headless --assets '" + assets_ + "' --store " + dir_ + "/s.db --maps " + fifo);
  EXPECT_EQ(game.status, 2);
  EXPECT_EQ(game.err, "zephyrdash: --maps: " + fifo + ": a FIFO, not a file\n");
  Result tool = run(ZD_AUTOPLAY_EXE, "--assets '" + assets_ + "' --maps " + dir_);
  EXPECT_EQ(tool.status, 2);
  EXPECT_EQ(tool.err, "autoplay: --maps: " + dir_ + ": a folder, not a file\n");
  Result check = run(ZD_LEVELCHECK_EXE, "--assets '" + assets_ + "' " + fifo);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find(fifo + ": map: a FIFO, not a file"), std::string::npos) << check.out;
}

TEST_F(ToolFiles, LevelcheckWithAnEmptyListIsABadCommandLine) {
  Result r = run(ZD_LEVELCHECK_EXE, "--assets '" + assets_ + "' --list ''");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zd_levelcheck: --list needs A.tmx,B.tmx,...\n");
}

}  // namespace
