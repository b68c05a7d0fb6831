// What the executable writes and the files it is pointed at, tried as an attacker would: FIFOs,
// links, a full disk, folders, outputs that name its own inputs. Every run has a time limit, so
// an output that blocks fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ShellRun.h"

namespace fs = std::filesystem;

namespace {

using Result = zd::test::ShellResult;

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zdout-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the game with a store in the test folder; `limit` is put before it in a shell (a
  // `ulimit`, an environment). 124 is the status of a run the time limit ended.
  Result run(const std::string& args, const std::string& limit = "") {
    return zd::test::runInShell("cd '" + dir_ + "' && " + (limit.empty() ? "" : limit + " ") +
                                    "timeout 60 " + ZD_GAME_EXE + " --store " + dir_ + "/save.db " + args,
                                dir_);
  }
  static std::string read(const std::string& path) { return zd::test::readWholeFile(path); }
  static size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
  std::string dir_;
};

// A FIFO or a device at an output's name is refused before the run (it may be someone else's,
// and writing to it would block); nothing waits for a reader.
TEST_F(Outputs, AFifoOrADeviceAtAnOutputIsRefusedAtOnce) {
  const std::string fifo = dir_ + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  struct Case {
    std::string args, line;
  };
  const Case cases[] = {
      {"--headless --frame-times " + fifo, "--frame-times " + fifo + ": is a FIFO, not a file"},
      {"--headless --record " + fifo, "--record " + fifo + ": is a FIFO, not a file"},
      {"--offscreen --screenshot 10:" + fifo, "--screenshot " + fifo + ": is a FIFO, not a file"},
      {"--headless --record " + dir_ + "/zero", "--record " + dir_ + "/zero: is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(c.args + " --frames 12");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zephyrdash: " + c.line + "\n");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  // The null device takes an output as a shell's redirection does.
  EXPECT_EQ(run("--headless --frames 3 --frame-times /dev/null").status, 0);
}

// A full disk (a file size limit fails writes the same way): one line naming the output, exit
// status 1, and no empty or partial file where the output was to be.
TEST_F(Outputs, AnOutputTheDiskCannotTakeIsOneLineAndStatusOne) {
  std::string script;
  for (int f = 1; f < 3000; ++f) script += std::to_string(f) + " key-down space\n";
  std::ofstream(dir_ + "/long.input") << script;
  struct Case {
    std::string args, output, flag;
  };
  const Case cases[] = {
      {"--headless --frames 6000 --frame-times " + dir_ + "/t.txt", dir_ + "/t.txt", "--frame-times"},
      {"--headless --frames 3000 --input " + dir_ + "/long.input --record " + dir_ + "/r.input",
       dir_ + "/r.input", "--record"},
      {"--offscreen --frames 3 --screenshot 2:" + dir_ + "/s.png", dir_ + "/s.png", "engine: screenshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // 40 KB per file: the store's files stay below it, the outputs do not.
    Result r = run(c.args, "trap '' XFSZ; ulimit -f 40;");
    EXPECT_EQ(r.status, 1) << r.err;
    std::string all = r.err + r.out;
    size_t at = all.find(c.flag);
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_NE(all.find("cannot be written", at), std::string::npos) << all;
    EXPECT_FALSE(fs::exists(c.output));
  }
}

TEST_F(Outputs, AnOutputThatCannotBeMadeIsStatusTwoBeforeTheRun) {
  fs::create_directory(dir_ + "/folder");
  std::ofstream(dir_ + "/in.input") << "1 down 5 5\n2 up 5 5\n";
  // The store is made by a first run, so that its file and the names beside it exist.
  ASSERT_EQ(run("--headless --frames 1 --set ncoin=7").status, 0);
  const std::string assets = fs::path(ZD_GAME_EXE).parent_path().string() + "/assets";
  struct Case {
    std::string args, line;
  };
  const Case cases[] = {
      {"--headless --record " + dir_ + "/folder", "--record " + dir_ + "/folder: is a folder"},
      {"--headless --frame-times " + dir_ + "/none/t.txt",
       "--frame-times " + dir_ + "/none/t.txt: its folder does not exist"},
      {"--offscreen --screenshot 1:" + dir_ + "/folder", "--screenshot " + dir_ + "/folder: is a folder"},
      {"--headless --frame-times " + dir_ + "/save.db", "--frame-times " + dir_ + "/save.db: is the saved store"},
      {"--headless --record " + dir_ + "/save.db", "--record " + dir_ + "/save.db: is the saved store"},
      {"--headless --record " + dir_ + "/save.db-wal", "--record " + dir_ + "/save.db-wal: is the saved store"},
      {"--headless --record " + dir_ + "/./save.db-shm", "--record " + dir_ + "/./save.db-shm: is the saved store"},
      {"--headless --input " + dir_ + "/in.input --record " + dir_ + "/in.input",
       "--record " + dir_ + "/in.input: is the input script"},
      {"--headless --frame-times " + assets + "/x.txt", "--frame-times " + assets + "/x.txt: lies in the asset tree"},
      {"--headless --frame-times " + dir_ + "/a.txt --record " + dir_ + "/a.txt",
       "--frame-times " + dir_ + "/a.txt: is also the file of --record"},
      {"--headless --input ''", "--input needs a file name"},
      {"--headless --record ''", "--record needs a file name"},
      {"--headless --frame-times ''", "--frame-times needs a file name"},
      {"--headless --screenshot 1:" + dir_ + "/s.png",
       "--screenshot needs a backend that draws (--offscreen or the window), not --headless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(c.args + " --frames 3");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zephyrdash: " + c.line + "\n");
    EXPECT_EQ(r.out, "");
  }
  // The store was not touched by any of them.
  Result after = run("--headless --frames 1 --dump-store");
  EXPECT_NE(after.out.find("store: ncoin=7\n"), std::string::npos) << after.out;
}

TEST_F(Outputs, AMapsChunkIsNeverAnOutput) {
  const std::string chunk = dir_ + "/end.tmx";
  fs::copy_file(fs::path(ZD_GAME_EXE).parent_path() / "assets/maps1_end.tmx", chunk);
  const std::string before = read(chunk);
  Result r = run("--headless --maps " + chunk + " --record " + chunk);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zephyrdash: --record " + chunk + ": is a chunk of --maps\n");
  EXPECT_EQ(read(chunk), before);
}

TEST_F(Outputs, AnAssetFolderWithoutTheGameIsOneLineNamingTheFirstMissingFile) {
  fs::create_directory(dir_ + "/empty");
  Result r = run("--headless --level 1 --assets " + dir_ + "/empty");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zephyrdash: the asset folder " + dir_ + "/empty lacks ss.plist\n");
  EXPECT_EQ(r.out, "");
}

// An interrupt or a termination ends a --maps session as the window's close button does: its
// temporary store folder goes with it.
TEST_F(Outputs, ASignalEndsAMapsSessionAndItsTemporaryStoreGoes) {
  const std::string chunk = dir_ + "/end.tmx";
  fs::copy_file(fs::path(ZD_GAME_EXE).parent_path() / "assets/maps1_end.tmx", chunk);
  fs::create_directory(dir_ + "/tmp");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
      freopen("/dev/null", "w", stdout);
      execl(ZD_GAME_EXE, ZD_GAME_EXE, "--headless", "--frames", "100000000", "--maps", chunk.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the session's store folder exists, then interrupt it.
    bool made = false;
    for (int i = 0; i < 200 && !made; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      made = !fs::is_empty(dir_ + "/tmp");
    }
    EXPECT_TRUE(made);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, sig);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the session did not end";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_TRUE(fs::is_empty(dir_ + "/tmp"));
  }
}

}  // namespace
