// The zephyrdash executable run as tools and CI run it: flags, start-up order, the store lines
// and the exit summary.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/KeyValueStore.h"

namespace fs = std::filesystem;

namespace {

// What one run left behind. The status stays -1 when the command could not be started or did not
// exit normally; out holds standard output split into lines without their line ends, and err holds
// standard error as one unsplit text.
struct Result {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

// Gives each test a temporary folder of its own, removed afterwards. All calls of run() within one
// test use the same save.db there, so a second call acts as a restart of the game on the same
// save.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, which the string's own
    // data provides.
    std::string tmpl = (fs::temp_directory_path() / "zdexe-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result run(const std::string& args) {
    std::string errFile = dir_ + "/stderr.txt";
    // The store flag comes before args, so a test can pass another --store after it. The command
    // goes through a shell, which is why a quoted empty argument such as '' works in args.
    // Standard error goes to a file, so the pipe carries standard output alone.
    std::string cmd = std::string(ZD_GAME_EXE) + " --store " + dir_ + "/save.db " + args + " 2>" + errFile;
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::string all;
    while (fgets(buf, sizeof buf, p)) all += buf;
    // pclose waits for the command to end, so the error file is complete when it is read below.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) r.out.push_back(line);
    std::ifstream e(errFile);
    std::stringstream es;
    es << e.rdbuf();
    r.err = es.str();
    return r;
  }

  // rfind with position 0 can match at the start of a line only, so a prefix that occurs further
  // inside a line does not count. The lines keep their output order.
  static std::vector<std::string> withPrefix(const Result& r, const std::string& prefix) {
    std::vector<std::string> v;
    for (const auto& l : r.out)
      if (l.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
  }

  std::string dir_;
};

TEST_F(Executable, StartsTheAdvertServicesInOrderAndSummarisesTheRun) {
  Result r = run("--headless --frames 5 --trace");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ads = withPrefix(r, "ads: ");
  // At least four, since further advert lines may follow; only the first four have a fixed order.
  ASSERT_GE(ads.size(), 4u);
  EXPECT_EQ(ads[0], "ads: init AdColony");
  EXPECT_EQ(ads[1], "ads: init GoogleAnalytics");
  EXPECT_EQ(ads[2], "ads: init AdMob");
  EXPECT_EQ(ads[3], "ads: cache gameover");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "exit: frames=5 scene=MenuScene result=-");
}

TEST_F(Executable, WithoutTraceNoAudioOrAdvertLines) {
  Result r = run("--headless --frames 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(withPrefix(r, "ads: ").empty());
  EXPECT_TRUE(withPrefix(r, "audio: ").empty());
}

TEST_F(Executable, SetWritesTypedKeysAndDumpStoreListsThemSortedAfterARestart) {
  Result first = run("--headless --frames 1 --set ncoin=120 --set muteon=true --set level2unlocked=false");
  ASSERT_EQ(first.status, 0) << first.err;
  // The values are given to the first process and listed by the second, so they must have come
  // from the file. They were set as ncoin, muteon, level2unlocked and are listed by name instead.
  Result second = run("--headless --frames 1 --dump-store");
  ASSERT_EQ(second.status, 0) << second.err;
  std::vector<std::string> store = withPrefix(second, "store: ");
  EXPECT_EQ(store, (std::vector<std::string>{"store: level2unlocked=false", "store: muteon=true",
                                             "store: ncoin=120"}));
  // The store lines come before the exit line, which is last.
  ASSERT_FALSE(second.out.empty());
  EXPECT_EQ(second.out.back().rfind("exit: ", 0), 0u);
}

// A reward reported in a process's last frames, before the main thread has run the payout (on
// the menu, one frame before it would), or while the level select is up: the store holds it as
// kept when the process ends, and the next process's start-up menu pays it into "ncoin" once.
TEST_F(Executable, RewardKeptWhenTheProcessEndsIsPaidByTheNextLaunch) {
  struct Case {
    const char* input;
    int frames;
    const char* scene;
  };
  // Both cases tap the same spot on the menu at frames 10 and 11. The first ends on the menu at
  // frame 132; the second taps again at frame 20 to open the level select and ends there at frame
  // 200.
  const Case cases[] = {
      {"10 down 185 363\n11 up 185 363\n", 132, "MenuScene"},
      {"10 down 185 363\n11 up 185 363\n20 down 320 568\n21 up 320 568\n", 200,
       "LvlSelectScene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    // Without this the second case would open the store that the first one has already been paid
    // from.
    fs::remove(dir_ + "/save.db");
    std::string input = dir_ + "/reward.input";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the game reads it.
    std::ofstream(input) << c.input;
    Result first = run("--headless --set ncoin=60 --trace --dump-store --input " + input +
                       " --frames " + std::to_string(c.frames));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(std::find(first.out.begin(), first.out.end(), "ads: reward 25"), first.out.end());
    EXPECT_EQ(first.out.back(), "exit: frames=" + std::to_string(c.frames) + " scene=" +
                                    c.scene + " result=-");
    // The reward is still apart from the balance: 25 kept and 60 in ncoin, not 85.
    EXPECT_EQ(withPrefix(first, "store: "),
              (std::vector<std::string>{"store: keptcoin=25", "store: ncoin=60"}));
    // Launch 2 pays 60 + 25 = 85 and sets keptcoin to 0. Launch 3 must show the same values; a
    // second payment would give 110.
    for (int launch = 2; launch <= 3; ++launch) {
      Result next = run("--headless --frames 2 --dump-store");
      ASSERT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(withPrefix(next, "store: "),
                (std::vector<std::string>{"store: keptcoin=0", "store: ncoin=85"}))
          << "launch " << launch;
    }
  }
}

TEST_F(Executable, BadSettingIsRefusedWithStatusTwoAndOneLine) {
  for (const char* bad : {"--set ncoin=plenty", "--set =3", "--level 9", "--frames x"}) {
    Result r = run(std::string("--headless ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(Executable, RecordWritesTheEventsItDeliveredInTheInputFormat) {
  std::string input = dir_ + "/in.input";
  std::string record = dir_ + "/out.input";
  {
    // The inner block closes the stream, so the script is fully on disk before the run starts.
    std::ofstream f(input);
    f << "# two taps\n3 down 10 20\n4 up 10 20\n7 key-down space\n8 key-up space\n9 key-down escape\n"
      << "9 key-up escape\n";
  }
  Result r = run("--headless --frames 10 --input " + input + " --record " + record);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream f(record);
  std::stringstream ss;
  ss << f.rdbuf();
  // The comment line is not recorded, and the two events of frame 9 keep their order. The last
  // event falls at frame 9 of a 10-frame run, so the whole script is delivered.
  EXPECT_EQ(ss.str(),
            "3 down 10 20\n4 up 10 20\n7 key-down space\n8 key-up space\n9 key-down escape\n9 key-up escape\n");
}

// The platforms' lifecycle calls in a script: the run the app leaves waits paused (the character,
// left alone, would die within these frames), the recording names them where they came, and a
// script that never brings the app back ends a headless run.
TEST_F(Executable, TheAppLeavingTheScreenPausesTheRunAndIsRecorded) {
  std::string input = dir_ + "/away.input";
  std::string record = dir_ + "/away-rec.input";
  {
    std::ofstream f(input);
    f << "30 app-background\n30 app-foreground\n";
  }
  // The app leaves and returns within frame 30, yet the frames up to 400 pass with no result.
  // Coming back therefore does not resume the run by itself.
  Result r = run("--headless --level 1 --frames 400 --trace --input " + input + " --record " + record);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "audio: pause-music"), 1);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "exit: frames=400 scene=GameScene result=-");
  std::ifstream f(record);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "30 app-background\n30 app-foreground\n");

  {
    std::ofstream g(input);
    g << "30 app-background\n";
  }
  // No --frames is given here, so the stop at frame 30 comes from the script, which has no event
  // left that could bring the app back.
  r = run("--headless --level 1 --input " + input);
  ASSERT_EQ(r.status, 0) << r.err;
  // With fewer than two lines, size() - 2 below would wrap around to a huge index.
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out[r.out.size() - 2],
            "engine: the input script leaves the app in the background; the run stops");
  EXPECT_EQ(r.out.back(), "exit: frames=30 scene=GameScene result=-");
}

TEST_F(Executable, AHeadlessRunWithoutAnEndStopsAtTheFrameLimit) {
  Result r = run("--headless");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "exit: frames=36000 scene=MenuScene result=-");
}

TEST_F(Executable, BadInputScriptIsReportedWithItsLine) {
  std::string input = dir_ + "/bad.input";
  {
    std::ofstream f(input);
    f << "1 down 1 1\n2 hop\n";
  }
  Result r = run("--headless --frames 3 --input " + input);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad.input:2:"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST_F(Executable, BadCommandLinesAndFilesAreOneClearLineAndStatusTwo) {
  const std::string big = dir_ + "/big.input", bin = dir_ + "/bin.input", fifo = dir_ + "/fifo.input";
  const std::string nan = dir_ + "/nan.input", huge = dir_ + "/huge.input";
  fs::create_directory(dir_ + "/folder.input");
  // 4u << 20 is 4194304 characters, and the line end makes 4194305, one byte over the limit. The
  // content is one long comment, which a script may hold, so the size alone is the reason for the
  // refusal.
  std::ofstream(big) << std::string(4u << 20, '#') << "\n";
  // The length 13 is passed because the literal contains zero bytes, at which a plain C string
  // would end. It is split after \x7f because the E that follows would otherwise be read as
  // another hex digit. The expected message shows the first 12 characters, with a question mark
  // for each unprintable one.
  std::ofstream(bin, std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x80", 13)
                                       << std::string(2000, '\x90');
  // Common number parsers accept "nan", and 1e39 in the next file is above the float maximum of
  // about 3.4e38. Both must be refused as coordinates.
  std::ofstream(nan) << "1 down nan 5\n";
  std::ofstream(huge) << "1 down 1e39 5\n";
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang; the game has
  // to look at the file type first.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string args;
    std::string line;  // the whole of standard error
  };
  const Case cases[] = {
      {"--input " + dir_ + "/folder.input",
       "zephyrdash: cannot read input script " + dir_ + "/folder.input: unreadable (a folder, not a file)"},
      {"--input /dev/zero", "zephyrdash: cannot read input script /dev/zero: unreadable (not a regular file)"},
      {"--input " + fifo, "zephyrdash: cannot read input script " + fifo + ": unreadable (not a regular file)"},
      {"--input " + big, "zephyrdash: cannot read input script " + big +
                             ": too large (4194305 bytes, limit 4194304)"},
      {"--input " + bin, "zephyrdash: " + bin + ":1: bad frame '?ELF????????...'"},
      {"--input " + nan, "zephyrdash: " + nan + ":1: down needs X Y"},
      {"--input " + huge, "zephyrdash: " + huge + ":1: down needs X Y"},
      {"--input " + dir_ + "/none.input",
       "zephyrdash: cannot read input script " + dir_ + "/none.input: missing"},
      {"--store ''", "zephyrdash: --store needs a file name (an empty one would mean the player's own save)"},
      {"--assets " + dir_ + "/nowhere", "zephyrdash: --assets " + dir_ + "/nowhere: no such folder"},
      {"--assets " + big, "zephyrdash: --assets " + big + ": not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run("--headless --frames 3 " + c.args);
    EXPECT_EQ(r.status, 2);
    // The comparison covers the whole text, so a second line or an extra warning fails too.
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_TRUE(r.out.empty()) << r.out.front();
  }
}

}  // namespace

namespace {

// Another process holds the store's write lock for the whole run: --dump-store shows what the
// file holds and names the writes it could not take, never showing them as saved; the last try
// at exit meets the lock too, one line names what is lost, and the run ends with status 1.
TEST_F(Executable, DumpStoreShowsWhatTheFileHoldsWhileALockBlocksWrites) {
  // This run creates the store and its table, which the insert below needs, and leaves ncoin=3 as
  // the value that must survive.
  ASSERT_EQ(run("--headless --frames 1 --set ncoin=3").status, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/save.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The transaction
  // stays open during the next run, and the rollback afterwards drops the row 'x' and frees the
  // lock.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT OR REPLACE INTO entries VALUES ('x', 'int', 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Result r = run("--headless --frames 1 --set ncoin=9 --dump-store");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(withPrefix(r, "store: "),
            (std::vector<std::string>{"store: ncoin=3", "store: not saved: ncoin=9"}));
  const std::vector<std::string> lines = withPrefix(r, "engine: store ");
  // There are two such lines, and only the second, the one about the loss at exit, is compared
  // word for word.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "engine: store \"" + dir_ + "/save.db\": lost, never saved: ncoin=9");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back().rfind("exit: ", 0), 0u);
  // The lock outlived that run (its last try at exit met it too): the file still holds 3.
  Result after = run("--headless --frames 1 --dump-store");
  EXPECT_EQ(withPrefix(after, "store: ncoin="), (std::vector<std::string>{"store: ncoin=3"}));
}

// A second game on a store another process holds, or on a name that is no regular file, does not
// run: one line naming the file and exit status 2, the file left as it is; the hold ends with
// the holder, even killed, and the next game runs on the file.
TEST_F(Executable, AStoreHeldByAnotherProcessOrNotARegularFileIsOneLineAndStatusTwo) {
  const std::string store = dir_ + "/save.db";
  ASSERT_EQ(run("--headless --frames 1 --set ncoin=150").status, 0);
  // The pipe tells the parent when the child has the store open. Without that wait, the game below
  // could start first and find the store free.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    zd::KeyValueStore held;
    char ok = held.open(store) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // The child never leaves this loop, so its store object stays open until the process is
    // killed. pause() returns after a handled signal, hence the loop around it.
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  for (const char* mode : {"--headless", "--offscreen"}) {
    SCOPED_TRACE(mode);
    // The refused runs try to set 175, so the 150 found at the end shows that they wrote nothing.
    Result r = run(std::string(mode) + " --frames 5 --set ncoin=175 --dump-store");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zephyrdash: store \"" + store +
                         "\": another running game has it open (one process owns a save at a "
                         "time)\n");
    EXPECT_TRUE(r.out.empty());
  }
  // SIGKILL cannot be caught, so no cleanup code of the holder runs and the system alone must
  // release its hold. The waitpid after it makes sure the process is gone before the next game
  // starts.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  Result after = run("--headless --frames 1 --dump-store");
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(withPrefix(after, "store: "), (std::vector<std::string>{"store: ncoin=150"}));

  const std::string fifo = dir_ + "/fifo.db", device = dir_ + "/device.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/full", device);
  for (const auto& [name, kind] : {std::pair<std::string, std::string>{fifo, "a FIFO"},
                                   {device, "a character device"}}) {
    SCOPED_TRACE(kind);
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is sent to /dev/null. The other way round, both would be discarded.
    std::string cmd = std::string(ZD_GAME_EXE) + " --headless --frames 1 --store " + name +
                      " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    std::string err;
    while (fgets(buf, sizeof buf, p)) err += buf;
    const int st = pclose(p);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 2);
    EXPECT_EQ(err, "zephyrdash: store \"" + name + "\": not a regular file (" + kind + ")\n");
    // symlink_status does not follow links, so even a link renamed to this name would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(name + ".corrupt-1")));
  }
  // The link itself must still be there, not a regular file put in its place.
  EXPECT_TRUE(fs::is_symlink(device));
}

}  // namespace

TEST_F(Executable, FrameTimesHasOneLineAFrameWithTimingsAndDrawCounts) {
  struct Case {
    const char* mode;
    bool draws;
  };
  for (const Case& c : {Case{"--headless", false}, Case{"--offscreen", true}}) {
    SCOPED_TRACE(c.mode);
    std::string file = dir_ + "/frames.txt";
    // Both modes write to the same file, and exactly 12 lines are expected each time, so the
    // second run must replace the first one's lines and not add to them.
    Result r = run(std::string(c.mode) + " --frames 12 --frame-times " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      long long frame = -1, update = -1, render = -1, calls = -1, vertices = -1;
      std::string rest;
      in >> frame >> update >> render >> calls >> vertices;
      // Fails when a line has fewer than five numbers. The next read looks for a sixth word, which
      // must not exist.
      ASSERT_FALSE(in.fail()) << lines[i];
      in >> rest;
      EXPECT_TRUE(rest.empty()) << lines[i];
      EXPECT_EQ(frame, static_cast<long long>(i));
      EXPECT_GE(update, 0);
      if (c.draws) {
        // The main menu paints its backdrop and buttons every frame.
        EXPECT_GT(render, 0) << lines[i];
        EXPECT_GT(calls, 0) << lines[i];
        // Each draw call accounts for at least four vertices on average, so 3 calls need 12 or
        // more.
        EXPECT_GE(vertices, 4 * calls) << lines[i];
      } else {
        // A headless run draws nothing, so its render time is exactly 0 and not merely small.
        EXPECT_EQ(render, 0) << lines[i];
        EXPECT_EQ(calls, 0) << lines[i];
        EXPECT_EQ(vertices, 0) << lines[i];
      }
    }
  }
}
