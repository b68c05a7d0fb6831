// The one writer: a temporary file beside the target, made exclusively, flushed and renamed; a
// link or a planted temporary name never leads a write elsewhere, a FIFO or a device is refused; a write that fails
// leaves the target as it was and says so.
#include "engine/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zd {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zd-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Nothing here may block: a regression that opens a FIFO ends the test instead of hanging it.
    alarm(20);
  }
  void TearDown() override {
    alarm(0);
    fs::remove_all(dir_);
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Names in the folder other than those given: what a write left behind.
  std::vector<std::string> strays(std::initializer_list<std::string> known) const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
    }
    return left;
  }
  std::string dir_;
};

TEST_F(OutputFileTest, WhatIsAtTheNameIsReplacedNeverWrittenThrough) {
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "precious";
  struct Case {
    const char* name;
    void (*plant)(const std::string& target, const std::string& victim);
  };
  const Case cases[] = {
      {"new file", [](const std::string&, const std::string&) {}},
      {"old file", [](const std::string& t, const std::string&) { std::ofstream(t) << "old"; }},
      {"link to another file",
       [](const std::string& t, const std::string& v) { ASSERT_EQ(symlink(v.c_str(), t.c_str()), 0); }},
      {"link planted at the old temporary name",
       [](const std::string& t, const std::string& v) {
         ASSERT_EQ(symlink(v.c_str(), (t + ".tmp").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_ + "/out.txt";
    c.plant(target, victim);
    std::string why;
    ASSERT_TRUE(OutputFile::writeWhole(target, "fresh\n", 6, &why)) << why;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read(target), "fresh\n");
    EXPECT_EQ(read(victim), "precious");
    fs::remove(target);
    fs::remove(target + ".tmp");
    EXPECT_TRUE(strays({"victim"}).empty());
  }
}

TEST_F(OutputFileTest, AnOutputThatCannotBeMadeIsFoundBeforeAnyWork) {
  fs::create_directory(dir_ + "/folder");
  std::ofstream(dir_ + "/plain") << "x";
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  struct Case {
    std::string target, why;
  };
  const Case cases[] = {
      {dir_ + "/folder", "is a folder"},
      {dir_ + "/folder/", "is a folder"},
      {dir_ + "/none/out.txt", "its folder does not exist"},
      {dir_ + "/plain/out.txt", "its folder is not a folder"},
      {"", "needs a file name"},
      {dir_ + "/fifo", "is a FIFO, not a file"},
      {dir_ + "/zero", "is a device, not a file"},
      {dir_ + "/folder/out.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(OutputFile::checkTarget(c.target), c.why);
    OutputFile out;
    std::string why;
    EXPECT_EQ(out.open(c.target, &why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
}

// A full disk (here: a file size limit, which fails writes the same way): the commit fails with
// the reason, the old file stays whole and no temporary file is left.
TEST_F(OutputFileTest, AWriteThatFailsLeavesTheOldFileAndSaysWhy) {
  const std::string target = dir_ + "/out.txt";
  std::ofstream(target) << "old";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string big(200000, 'x'), why;
    OutputFile out;
    if (!out.open(target, &why)) _exit(3);
    out.write(big);
    bool ok = out.commit(&why);
    _exit(!ok && why.rfind("cannot be written (", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(strays({"out.txt"}), std::vector<std::string>{});
}

TEST_F(OutputFileTest, TheNullDeviceDropsWhatItIsGiven) {
  std::string why;
  ASSERT_TRUE(OutputFile::writeWhole("/dev/null", "gone", 4, &why)) << why;
  struct stat st;
  ASSERT_EQ(::lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputFileTest, AnOutputNotPutInPlaceLeavesNothingBehind) {
  const std::string target = dir_ + "/out.txt";
  {
    OutputFile out;
    ASSERT_TRUE(out.open(target, nullptr));
    out.write("half");
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(strays({}).empty());
}

TEST_F(OutputFileTest, TheSameFileIsKnownByIdentityOrByResolvedName) {
  const std::string store = dir_ + "/save.db";
  std::ofstream(store) << "db";
  fs::create_directory(dir_ + "/real");
  ASSERT_EQ(symlink(store.c_str(), (dir_ + "/link.db").c_str()), 0);
  ASSERT_EQ(link(store.c_str(), (dir_ + "/hard.db").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/real").c_str(), (dir_ + "/alias").c_str()), 0);
  EXPECT_TRUE(OutputFile::isSameFile(dir_ + "/link.db", store));
  EXPECT_TRUE(OutputFile::isSameFile(dir_ + "/hard.db", store));
  EXPECT_TRUE(OutputFile::isSameFile(dir_ + "/./save.db", store));
  // Not made yet: the names meet once the folder's link is resolved.
  EXPECT_TRUE(OutputFile::isSameFile(dir_ + "/alias/save.db-wal", dir_ + "/real/save.db-wal"));
  EXPECT_FALSE(OutputFile::isSameFile(dir_ + "/save.db-wal", store));
  EXPECT_FALSE(OutputFile::isSameFile(dir_ + "/other.db", store));
}

}  // namespace
}  // namespace zd
