/*
 * Checks how FileUtils judges and joins asset names, and how it reads files under an asset root,
 * under added map folders, or from an installed AssetSource. The name tests are plain tables and
 * need no disk. The read tests share the FileUtilsRead fixture, which gives each test a new root
 * folder and collects log lines in lines_, so a test can check both the result and how many lines
 * a failure logged. MemorySource stands in for the disk and records the names it is asked for,
 * which shows what FileUtils lets through to a source.
 */
#include "engine/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace zd {
namespace {

struct SafeCase {
  std::string name;
  bool safe;
};

// Names are judged by whole components between slashes: an empty, "." or ".." component is
// refused, while "..." and "c..d" pass because the dots are only part of a name. A leading or
// trailing slash counts as an empty component. Backslashes and NUL bytes are refused anywhere; the
// explicit length 5 keeps the NUL inside the string.
TEST(FileUtils, SafeRelativePathTable) {
  const std::vector<SafeCase> cases = {
      {"ss.plist", true},
      {"maps/level1/chunk01.tmx", true},
      {"a.b/c..d/..e", true},
      {"...", true},
      {"", false},
      {"/etc/passwd", false},
      {"/", false},
      {"..", false},
      {"../x", false},
      {"maps/../x", false},
      {"maps/..", false},
      {".", false},
      {"./x", false},
      {"maps/./x", false},
      {"maps//x", false},
      {"maps/", false},
      {"maps\\x", false},
      {"C:\\x", false},
      {std::string("ma\0ps", 5), false},
  };
  for (const SafeCase& c : cases)
    EXPECT_EQ(FileUtils::isSafeRelativePath(c.name), c.safe) << "name: \"" << c.name << "\"";
}

struct ResolveCase {
  std::string base;
  std::string name;
  // An empty string means that the pair is refused.
  std::string expected;
};

// Each ".." in the name removes one folder from the joined path. From "maps/level1",
// "../../tiles.png" uses up both folders and gives "tiles.png"; a third ".." would climb above the
// root and gives "". A result that is the root itself, as for "maps" with "..", is also "". The
// base must be a plain relative path too, but may be empty.
TEST(FileUtils, ResolveRelativeTable) {
  const std::vector<ResolveCase> cases = {
      {"", "tiles.png", "tiles.png"},
      {"maps", "tiles.png", "maps/tiles.png"},
      {"maps/level1", "../tiles.png", "maps/tiles.png"},
      {"maps/level1", "../../tiles.png", "tiles.png"},
      {"maps/level1", "../../../tiles.png", ""},
      {"", "../tiles.png", ""},
      {"maps", "sub/../img/t.png", "maps/img/t.png"},
      {"maps", "..", ""},
      {"maps", "sub/..", "maps"},
      {"maps", "/abs/tiles.png", ""},
      {"maps", "", ""},
      {"maps", "./tiles.png", ""},
      {"maps", "a//b.png", ""},
      {"maps", "a\\b.png", ""},
      {"maps", std::string("t\0.png", 6), ""},
      {"/abs", "tiles.png", ""},
      {"../maps", "tiles.png", ""},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(FileUtils::resolveRelative(c.base, c.name), c.expected)
        << "base \"" << c.base << "\" name \"" << c.name << "\"";
}

TEST(FileUtils, DirectoryOf) {
  // A name without a slash gives "", which resolveRelative accepts as a base, so neighbours of a
  // file in the root resolve as well.
  EXPECT_EQ(FileUtils::directoryOf("ss.plist"), "");
  EXPECT_EQ(FileUtils::directoryOf("maps/chunk.tmx"), "maps");
  EXPECT_EQ(FileUtils::directoryOf("maps/level1/chunk.tmx"), "maps/level1");
}

// A temporary asset root, removed at the end; log lines are captured while it lives.
class FileUtilsRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zd-fileutils-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    files_.setAssetRoot(root_);
    setLogToStdout(false);
    // The sink keeps a pointer to this fixture, so TearDown has to remove it before lines_ is
    // destroyed.
    setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    setLogSink(nullptr);
    setLogToStdout(true);
    // rm deletes links themselves and does not follow them, so the links to /etc and other outside
    // targets that tests put here go without their targets being touched.
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Makes no folders, so a test must create a subfolder first. The temporary stream closes at the
  // end of the statement, so the bytes can be read back by the next one.
  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }

  std::string root_;
  FileUtils files_;
  // Captured log lines, oldest first. Tests that run several cases clear it between them so that
  // each count covers one case.
  std::vector<std::string> lines_;
};

TEST_F(FileUtilsRead, ReadsWholeFileWithBinaryBytes) {
  // The length 18 is given because the text holds a NUL at index 11, where a plain C string would
  // end. The 0xff byte after it is not valid UTF-8, so any text conversion would show.
  const std::string content("line1\nline2\0\xff tail", 18);
  write("data.bin", content);
  std::string text;
  ASSERT_TRUE(files_.readText("data.bin", text));
  EXPECT_EQ(text, content);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(files_.readBytes("data.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  EXPECT_TRUE(files_.isFileExist("data.bin"));
  EXPECT_EQ(files_.fullPathFor("data.bin"), root_ + "/data.bin");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(FileUtilsRead, HeadReadGivesTheFirstBytesAndRefusesWhatAWholeReadRefuses) {
  std::string big(200000, '\0');
  // Since 7 is odd, each run of 256 bytes holds every byte value once, zero included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write("big.bin", big);
  write("small.bin", "tiny");
  struct Case {
    const char* file;
    size_t head;
    std::string expected;
  } cases[] = {{"big.bin", 10, big.substr(0, 10)},
               {"big.bin", 70000, big.substr(0, 70000)},  // more than one buffer's worth
               {"big.bin", 500000, big},
               {"small.bin", 4096, "tiny"}};
  // A head longer than the file is no error: 500000 asked of 200000 bytes gives the whole file,
  // and 4096 asked of "tiny" gives 4 bytes.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(files_.readHead(c.file, bytes, c.head)) << c.file << " " << c.head;
    // Compared inside EXPECT_TRUE so that a failure does not print up to 200000 bytes of binary
    // data.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == c.expected) << c.file << " " << c.head;
  }
  EXPECT_TRUE(lines_.empty());
  // The size limit is the whole file's, as for a whole read.
  std::vector<uint8_t> bytes{1, 2};
  std::string fault;
  // Only 10 bytes are wanted, but the file's 200000 exceed the limit of 1000, so the read fails
  // and the old content of bytes is cleared. The reason goes to fault and not to the log, which is
  // why the single line counted below belongs to the missing file.
  EXPECT_FALSE(files_.readHead("big.bin", bytes, 10, 1000, &fault));
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(fault.find("too large"), std::string::npos) << fault;
  EXPECT_FALSE(files_.readHead("nothere.bin", bytes, 10));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("nothere.bin"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("missing"), std::string::npos) << lines_[0];
}

TEST_F(FileUtilsRead, MissingFileLogsOneLineAndFails) {
  // Starts non-empty to show that a failed read clears the output and does not leave old text for
  // the caller.
  std::string text = "stale";
  EXPECT_FALSE(files_.readText("maps/nothere.tmx", text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(files_.isFileExist("maps/nothere.tmx"));
  // One line for two calls: readText reports the failure, while isFileExist answers without
  // logging.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("maps/nothere.tmx"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("missing"), std::string::npos) << lines_[0];
  // rfind with position 0 can only match at the start, so this checks the prefix of the line.
  EXPECT_EQ(lines_[0].rfind("engine: ", 0), 0u) << lines_[0];
}

TEST_F(FileUtilsRead, UnsafeNameIsRefusedWithoutTouchingTheDisk) {
  // The file exists one level above the root, so only the name check can refuse it.
  write("inside.txt", "x");
  std::string text;
  // The name climbs out of the root and back in: for a root /tmp/zd-fileutils-Ab12Cd it is
  // "../zd-fileutils-Ab12Cd/inside.txt". It leads to the file just written, so a missing file
  // cannot explain the refusal.
  const std::string name = "../" + root_.substr(root_.rfind('/') + 1) + "/inside.txt";
  EXPECT_FALSE(files_.readText(name, text));
  EXPECT_EQ(files_.fullPathFor(name), "");
  EXPECT_FALSE(files_.isFileExist(name));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find(name), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("unsafe"), std::string::npos) << lines_[0];
}

TEST_F(FileUtilsRead, TooLargeFileIsRefused) {
  write("big.txt", std::string(100, 'a'));
  std::string text;
  // The limit is inclusive: 100 bytes fail against 99 here and pass against 100 below.
  EXPECT_FALSE(files_.readText("big.txt", text, 99));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("big.txt"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("too large"), std::string::npos) << lines_[0];
  lines_.clear();
  EXPECT_TRUE(files_.readText("big.txt", text, 100));
  EXPECT_EQ(text.size(), 100u);
  EXPECT_TRUE(lines_.empty());
}

// A folder is there but is not a file to read: the reason is "unreadable", not "missing", and
// isFileExist still says false.
TEST_F(FileUtilsRead, DirectoryIsUnreadable) {
  ASSERT_EQ(mkdir((root_ + "/maps").c_str(), 0755), 0);
  std::string text;
  EXPECT_FALSE(files_.readText("maps", text));
  EXPECT_FALSE(files_.isFileExist("maps"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("maps"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("unreadable"), std::string::npos) << lines_[0];
}

// A second temporary folder outside the asset root, with a file in it.
struct OutsideFolder {
  OutsideFolder() {
    char tmpl[] = "/tmp/zd-outside-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    std::ofstream(dir + "/secret.txt") << "secret";
  }
  // Being a destructor, this also cleans up when a failed ASSERT leaves the test early.
  ~OutsideFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  // Stays empty when mkdtemp fails. ASSERT macros cannot be used in a constructor, so each test
  // checks this itself before using the folder.
  std::string dir;
};

// Both ways of confining a read: the kernel's confined open, and resolve-then-verify (older
// kernels, the browser). Whatever a link out of the roots leads to is never opened at all: a
// watch on the outside folder sees no open, so a device or a FIFO there is never touched.
TEST_F(FileUtilsRead, LinksCannotLeadOutOfTheRoots) {
  OutsideFolder outside;
  ASSERT_FALSE(outside.dir.empty());
  ASSERT_EQ(mkfifo((outside.dir + "/pipe").c_str(), 0644), 0);
  write("inside.txt", "inside");
  ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
  write("sub/deep.txt", "deep");
  ASSERT_EQ(symlink("/etc", (root_ + "/ext").c_str()), 0);
  ASSERT_EQ(symlink((outside.dir + "/secret.txt").c_str(), (root_ + "/secret.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside.dir + "/pipe").c_str(), (root_ + "/pipe.wav").c_str()), 0);
  ASSERT_EQ(symlink(outside.dir.c_str(), (root_ + "/outside").c_str()), 0);
  // Relative link targets are resolved from the folder that holds the link, so "sub" here means
  // the root's own sub folder.
  ASSERT_EQ(symlink("sub", (root_ + "/alias").c_str()), 0);
  ASSERT_EQ(symlink("inside.txt", (root_ + "/same.txt").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (root_ + "/zero.wav").c_str()), 0);
  // Followed from the root, this enters sub, returns to the root and then steps up to its parent,
  // ending at /tmp/x.
  ASSERT_EQ(symlink("sub/../../x", (root_ + "/climb.txt").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a blocking
  // open would hang the test.
  ASSERT_EQ(mkfifo((root_ + "/fifo.wav").c_str(), 0644), 0);
  struct Case {
    const char* name;
    const char* fault;  // "" when the read succeeds
  };
  const Case cases[] = {
      {"ext/passwd", "outside the asset root (reached through a link)"},
      {"secret.txt", "outside the asset root (reached through a link)"},
      {"outside/secret.txt", "outside the asset root (reached through a link)"},
      {"pipe.wav", "outside the asset root (reached through a link)"},
      {"zero.wav", "outside the asset root (reached through a link)"},
      {"climb.txt", "missing"},
      {"alias/deep.txt", ""},  // a link that stays inside the root
      {"same.txt", ""},
      {"fifo.wav", "unreadable (not a regular file)"},  // refused at once, never blocks
  };
  for (bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "kernel's confined open" : "resolve then verify");
    // This switch is static and outlasts files_, so it is set back to true after the loop for the
    // tests that follow.
    FileUtils::setKernelConfinedOpen(kernel);
    // Each mode gets its own watch, so an open is blamed on the right one. IN_NONBLOCK matters
    // because no event is the expected outcome, and a blocking read at the end would then wait
    // forever.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.dir.c_str(), IN_OPEN), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      lines_.clear();
      std::string text;
      bool ok = files_.readText(c.name, text);
      // An empty fault string starts with its terminating NUL, so !*c.fault is true just for the
      // cases that must succeed.
      EXPECT_EQ(ok, !*c.fault);
      EXPECT_EQ(files_.isFileExist(c.name), !*c.fault);
      if (!*c.fault) {
        EXPECT_TRUE(lines_.empty());
        continue;
      }
      EXPECT_TRUE(text.empty());
      // Both readText and isFileExist have run by now, so one line also shows that the existence
      // check stays silent.
      ASSERT_EQ(lines_.size(), 1u);
      EXPECT_EQ(lines_[0], std::string("engine: cannot read \"") + c.name + "\": " + c.fault);
    }
    char events[4096];
    // A positive count means that at least one open event was queued; with none queued, the
    // non-blocking read returns -1.
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "a file outside the roots was opened";
    ::close(watch);
  }
  FileUtils::setKernelConfinedOpen(true);
  // A map folder is a root too: links may lead there.
  files_.addMapRoot(outside.dir);
  std::string text;
  // The same name was refused in the table above; only the added root makes its target acceptable.
  // The link to /etc still leads to no root and stays refused.
  EXPECT_TRUE(files_.readText("outside/secret.txt", text));
  EXPECT_EQ(text, "secret");
  EXPECT_FALSE(files_.isFileExist("ext/passwd"));
}

// A chunk named on the command line may be a link to the designer's own copy: its real folder
// is a root. Inside a map folder, too, links cannot lead out of every root.
TEST_F(FileUtilsRead, AMapFileIsReadFromItsRealFolderAndLinksThereCannotLeadOut) {
  // The links folder holds just a link to the chunk, while the real chunk and its tileset are in
  // levels, so the two folders can be told apart.
  OutsideFolder levels, links;
  ASSERT_FALSE(levels.dir.empty());
  ASSERT_FALSE(links.dir.empty());
  std::ofstream(levels.dir + "/chunk.tmx") << "<map/>";
  std::ofstream(levels.dir + "/tiles.tsx") << "<tileset/>";
  ASSERT_EQ(symlink("/etc", (levels.dir + "/ext").c_str()), 0);
  ASSERT_EQ(symlink((levels.dir + "/chunk.tmx").c_str(), (links.dir + "/chunk.tmx").c_str()), 0);
  std::string text;
  // The returned name is what readText must be given; an empty one would mean that the file was
  // not accepted.
  const std::string linked = files_.addMapFile(links.dir + "/chunk.tmx");
  ASSERT_FALSE(linked.empty());
  EXPECT_TRUE(files_.readText(linked, text)) << (lines_.empty() ? "" : lines_[0]);
  EXPECT_EQ(text, "<map/>");
  // An absolute name works here because the real folder became a root, although addMapFile was
  // only given the path through links.
  EXPECT_TRUE(files_.readText(levels.dir + "/tiles.tsx", text));  // beside the real file
  lines_.clear();
  // The folder is already a root from the first call, and naming the real file again still has to
  // give a usable name.
  ASSERT_FALSE(files_.addMapFile(levels.dir + "/chunk.tmx").empty());
  EXPECT_FALSE(files_.readText(levels.dir + "/ext/passwd", text));
  EXPECT_FALSE(files_.isFileExist(levels.dir + "/ext/passwd"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "engine: cannot read \"" + levels.dir +
                           "/ext/passwd\": outside the asset root (reached through a link)");
}

TEST_F(FileUtilsRead, AFaultCanBeTakenInsteadOfLogged) {
  std::string text, why;
  // With a place for the reason, the caller gets the bare word "missing", without the prefix and
  // file name of a log line, and nothing is logged.
  EXPECT_FALSE(files_.readText("nothere.tmx", text, 100, &why));
  EXPECT_EQ(why, "missing");
  EXPECT_TRUE(lines_.empty());
}

TEST(FileUtils, SharedInstanceDefaultsToCurrentFolder) {
  FileUtils fresh;
  EXPECT_EQ(fresh.getAssetRoot(), ".");
  EXPECT_EQ(FileUtils::getInstance(), FileUtils::getInstance());
}


// An asset source of files held in memory, recording every name it is asked about.
class MemorySource : public AssetSource {
 public:
  std::map<std::string, std::string> files;
  // Mutable because exists and read are const but still have to record the name.
  mutable std::vector<std::string> asked;
  bool exists(const std::string& relative) const override {
    asked.push_back(relative);
    return files.count(relative) > 0;
  }
  // Hands over the whole file or nothing, and leaves out as it was on failure. A file of exactly
  // maxBytes passes; detail is filled only for the unreadable case.
  Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
              std::string& detail) const override {
    asked.push_back(relative);
    auto it = files.find(relative);
    if (it == files.end()) return Status::Missing;
    // This content is a marker that lets a test ask for a damaged file without a second kind of
    // source.
    if (it->second == "<broken>") {
      detail = "package damaged";
      return Status::Unreadable;
    }
    if (it->second.size() > maxBytes) return Status::TooLarge;
    out.assign(it->second.begin(), it->second.end());
    return Status::Ok;
  }
};

TEST_F(FileUtilsRead, AnInstalledSourceServesReadsUnderTheSameNameRules) {
  // Lies on disk under the root but not in the source. It must be missing while the source is
  // installed and readable again once it is removed.
  write("disk.txt", "from disk");
  MemorySource memory;
  memory.files["maps/a.tmx"] = "from memory";
  memory.files["bad.png"] = "<broken>";
  files_.setAssetSource(&memory);

  std::string text;
  EXPECT_TRUE(files_.readText("maps/a.tmx", text));
  EXPECT_EQ(text, "from memory");
  EXPECT_TRUE(files_.isFileExist("maps/a.tmx"));
  std::vector<uint8_t> head;
  // The source delivers all 11 bytes of "from memory", so the cut to the first 4 is made outside
  // it.
  EXPECT_TRUE(files_.readHead("maps/a.tmx", head, 4));
  EXPECT_EQ(std::string(head.begin(), head.end()), "from");
  // The folder under the root is not consulted while a source is installed.
  EXPECT_FALSE(files_.isFileExist("disk.txt"));
  EXPECT_TRUE(lines_.empty());

  struct FailCase {
    std::string name;
    size_t limit;
    std::string reason;
  };
  const std::vector<FailCase> cases = {
      {"disk.txt", 100, "missing"},
      {"bad.png", 100, "unreadable (package damaged)"},
      {"maps/a.tmx", 4, "too large"},
      {"../maps/a.tmx", 100, "unsafe asset name"},
      {"/maps/a.tmx", 100, "unsafe asset name"},
  };
  for (const FailCase& c : cases) {
    lines_.clear();
    // Reset for each case, so that a refusal by name is also shown to clear the output.
    text = "stale";
    EXPECT_FALSE(files_.readText(c.name, text, c.limit)) << c.name;
    EXPECT_TRUE(text.empty()) << c.name;
    ASSERT_EQ(lines_.size(), 1u) << c.name;
    // The quotes are part of the search, so a line about "../maps/a.tmx" could not pass for one
    // about "maps/a.tmx".
    EXPECT_NE(lines_[0].find("\"" + c.name + "\""), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find(c.reason), std::string::npos) << lines_[0];
  }
  // Unsafe names never reach the source.
  for (const std::string& name : memory.asked) EXPECT_TRUE(FileUtils::isSafeRelativePath(name)) << name;
  EXPECT_FALSE(files_.isFileExist("../maps/a.tmx"));

  // Passing null brings back reading from the folder. It also drops the pointer to memory, a local
  // that is destroyed before files_.
  files_.setAssetSource(nullptr);
  EXPECT_TRUE(files_.readText("disk.txt", text));
  EXPECT_EQ(text, "from disk");
}

}  // namespace
}  // namespace zd
