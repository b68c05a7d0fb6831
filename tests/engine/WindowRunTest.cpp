// The real executable with its GL backends: an offscreen screenshot with no X server, and a
// window under Xvfb whose screenshot is read back from the window's own framebuffer.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/PngPixels.h"
#include "support/XvfbRun.h"

namespace {

namespace fs = std::filesystem;

class WindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = ZD_ZEPHYRDASH_EXE;
    if (!fs::exists(exe_)) GTEST_SKIP() << "zephyrdash is not built at " << exe_;
    char pattern[] = "/tmp/zd-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Runs a shell command line; returns its exit status and leaves its output in `output_`.
  int run(const std::string& command) {
    std::string logFile = dir_ + "/run.log";
    int status = std::system((command + " > '" + logFile + "' 2>&1").c_str());
    std::ifstream in(logFile);
    std::stringstream ss;
    ss << in.rdbuf();
    output_ = ss.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs the game with `args` in a window under Xvfb (taking turns at it through a lock file);
  // a run that lost its display to another xvfb-run started at the same moment retries.
  int runInXvfb(const std::string& args) {
    std::string command = "LSAN_OPTIONS='" ZD_WINDOW_LSAN_OPTIONS
                          "' flock /tmp/zephyrdash-xvfb.lock xvfb-run -a -s '-screen 0 1280x1280x24' " + args;
    int status = run(command);
    for (int retry = 0; retry < 2 && status != 0 && output_.find("xvfb-run: error") != std::string::npos; ++retry)
      status = run(command);
    return status;
  }
  std::string gameArgs(const std::string& frames, const std::string& shot) {
    return "'" + exe_ + "' --store '" + dir_ + "/store.db' --frames " + frames + " --screenshot " + shot;
  }
  // Distinct colours of a PNG (0 when it cannot be read); its size in w, h.
  static size_t colours(const std::string& png, int& w, int& h) {
    int comp = 0;
    unsigned char* data = stbi_load(png.c_str(), &w, &h, &comp, 4);
    if (!data) return 0;
    std::set<uint32_t> seen;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      const unsigned char* p = data + i * 4;
      seen.insert(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
    stbi_image_free(data);
    return seen.size();
  }
  static bool assetsBuilt() {
    const char* assets = std::getenv("ZD_ASSETS");
    return assets && fs::exists(fs::path(assets) / "ss.plist");
  }

  std::string exe_, dir_, output_;
};

TEST_F(WindowRunTest, OffscreenRunWritesAScreenshotWithoutAnyDisplay) {
  std::string png = dir_ + "/out.png";
  int status = run("env -u DISPLAY -u WAYLAND_DISPLAY " + gameArgs("3", "2:'" + png + "'") + " --offscreen");
  ASSERT_EQ(status, 0) << output_;
  EXPECT_NE(output_.find("exit: frames=3 "), std::string::npos) << output_;
  EXPECT_EQ(output_.find("offscreen rendering unavailable"), std::string::npos) << output_;
  int w = 0, h = 0;
  size_t n = colours(png, w, h);
  ASSERT_GT(n, 0u) << "no readable screenshot; output:\n" << output_;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 1136);
  if (assetsBuilt()) {
    EXPECT_GT(n, 1u) << "the menu screenshot is one flat colour";
  }
}

TEST_F(WindowRunTest, AWindowUnderXvfbRendersAndCapturesItsFrames) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  std::string png = dir_ + "/window.png";
  int status = runInXvfb(gameArgs("30", "20:'" + png + "'"));
  ASSERT_EQ(status, 0) << output_;
  EXPECT_EQ(output_.find("running headless"), std::string::npos) << "no window was opened:\n" << output_;
  EXPECT_NE(output_.find("exit: frames=30 "), std::string::npos) << output_;
  int w = 0, h = 0;
  size_t n = colours(png, w, h);
  ASSERT_GT(n, 0u) << "no readable screenshot; output:\n" << output_;
  // The window keeps the design area's shape; its scale depends on the screen the X server
  // reports (usually the whole design size on the 1280-pixel-high test screen).
  EXPECT_GE(h, 500);
  EXPECT_NEAR(static_cast<double>(w) / h, 640.0 / 1136.0, 0.01);
  if (assetsBuilt()) {
    EXPECT_GT(n, 1u) << "the window's screenshot is one flat colour";
  }
}

// The lines a run printed, without the engine's notes about the machine (audio device, vsync).
std::vector<std::string> gameLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ALSA lib", 0) != 0 && line.rfind("audio: no audio device", 0) != 0) lines.push_back(line);
  return lines;
}

TEST_F(WindowRunTest, NoDebugOverlayGivesAFrameWithoutTheOverlaysColoursAndTheSameLog) {
  if (!assetsBuilt()) GTEST_SKIP() << "the assets are not built";
  struct Run {
    std::string flags, png, output;
    long aabbPixels = -1;
  };
  std::vector<Run> runs = {{"", dir_ + "/shown.png"}, {" --no-debug-overlay", dir_ + "/hidden.png"}};
  for (Run& r : runs) {
    SCOPED_TRACE(r.flags);
    fs::remove(dir_ + "/store.db");
    int status = run("env -u DISPLAY -u WAYLAND_DISPLAY " + gameArgs("100", "90:'" + r.png + "'") +
                     " --offscreen --level 1 --trace" + r.flags);
    ASSERT_EQ(status, 0) << output_;
    r.output = output_;
    int w = 0, h = 0;
    r.aabbPixels = zdtest::countPixels(r.png, zdtest::kOverlayAabb, w, h);
    EXPECT_EQ(w, 640);
  }
  EXPECT_GT(runs[0].aabbPixels, 100) << "the overlay draws by default";
  EXPECT_EQ(runs[1].aabbPixels, 0) << "--no-debug-overlay still drew the overlay";
  EXPECT_EQ(gameLines(runs[0].output), gameLines(runs[1].output));
}

TEST_F(WindowRunTest, TheWindowOpensAtTheSizeRememberedBesideTheStore) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  {
    std::ofstream out(dir_ + "/window.cfg");
    out << "width 360\nheight 640\nfullscreen 0\n";
  }
  std::string png = dir_ + "/window.png";
  int status = runInXvfb(gameArgs("12", "10:'" + png + "'"));
  ASSERT_EQ(status, 0) << output_;
  int w = 0, h = 0;
  ASSERT_GE(zdtest::countPixels(png, zdtest::kOverlayAabb, w, h), 0) << output_;
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 640);
}

// What the window keeps beside the store is read and written through the one door: a FIFO does
// not block the window before its first frame, a link out of the store's folder is not followed,
// a refused line is named by its number and never echoed, and a link planted at the old
// temporary name does not turn the window's write into a write over another file.
TEST_F(WindowRunTest, TheRememberedWindowSizeCannotBlockLeakOrOverwrite) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  const std::string cfg = dir_ + "/window.cfg", victim = dir_ + "/victim.txt";
  char pattern[] = "/tmp/zd-elsewhere-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string elsewhere = pattern;
  std::ofstream(elsewhere + "/system.conf") << "width SECRET-FIRST-LINE\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* line;  // what the log says about window.cfg, "" for nothing
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(cfg.c_str(), 0644), 0); },
       "window.cfg: unreadable (not a regular file); the window opens at its default size"},
      {"link out of the folder",
       [&] { fs::create_symlink(elsewhere + "/system.conf", cfg); },
       "window.cfg: refused (a link out of its folder); the window opens at its default size"},
      {"bad line", [&] { std::ofstream(cfg) << "# size\nwidth 360\nheight SECRET-FIRST-LINE\n"; },
       "window.cfg: line 3: height is not a window size (64 to 16384); the window opens at its default size"},
      {"link at the old temporary name",
       [&] { fs::create_symlink(victim, cfg + ".tmp"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cfg);
    fs::remove(cfg + ".tmp");
    std::ofstream(victim) << "precious";
    c.plant();
    int status = runInXvfb("timeout 120 '" + exe_ + "' --store '" + dir_ + "/store.db' --frames 5");
    ASSERT_EQ(status, 0) << output_;
    EXPECT_EQ(output_.find("SECRET"), std::string::npos) << output_;
    if (*c.line) EXPECT_NE(output_.find(std::string("engine: ") + dir_ + "/" + c.line), std::string::npos) << output_;
    std::ifstream v(victim);
    std::string kept((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "precious");
    // The window's size is remembered in a file of its own, in place of a link; a FIFO stays.
    if (std::string(c.name) != "FIFO") EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cfg)));
  }
  fs::remove_all(elsewhere);
}

TEST_F(WindowRunTest, TheWindowWritesAFrameTimesLineEveryFrameWithItsRenderAndDrawCounts) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  if (!assetsBuilt()) GTEST_SKIP() << "the assets are not built";
  std::string file = dir_ + "/frames.txt";
  int status = runInXvfb(gameArgs("12", "10:'" + dir_ + "/window.png'") + " --frame-times '" + file + "'");
  ASSERT_EQ(status, 0) << output_;
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u) << output_;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    long long frame = -1, update = -1, render = -1, calls = -1, vertices = -1;
    fields >> frame >> update >> render >> calls >> vertices;
    ASSERT_FALSE(fields.fail()) << lines[i];
    EXPECT_EQ(frame, static_cast<long long>(i));
    EXPECT_GE(update, 0) << lines[i];
    // The menu paints its backdrop and buttons every frame; the render includes the swap.
    EXPECT_GT(render, 0) << lines[i];
    EXPECT_GT(calls, 0) << lines[i];
    EXPECT_GE(vertices, 4 * calls) << lines[i];
  }
}

// A copy of the built asset tree made of hard links (links out of the tree would be refused).
void mirrorTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) fs::create_directories(target);
    else if (e.is_regular_file()) fs::create_hard_link(e.path(), target);
  }
}

TEST_F(WindowRunTest, SoundFilesThatLieAreSilentInTheWindow) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  if (!assetsBuilt()) GTEST_SKIP() << "no built assets";
  // The menu preloads every sound: one whose header says 0 channels (SDL_mixer divides by it),
  // one that is the zero device (grows without end) and music that is a FIFO (blocks an open).
  fs::path tree = fs::path(dir_) / "assets";
  mirrorTree(std::getenv("ZD_ASSETS"), tree);
  fs::remove(tree / "raw/107788_hit1.wav");
  {
    std::ifstream good(tree / "raw/187025_jump1.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
    bytes[22] = bytes[23] = 0;  // channels
    std::ofstream(tree / "raw/107788_hit1.wav", std::ios::binary) << bytes;
  }
  fs::remove(tree / "raw/146726_jump4.wav");
  fs::create_symlink("/dev/zero", tree / "raw/146726_jump4.wav");
  fs::remove(tree / "raw/329591_bgmusic6.wav");
  ASSERT_EQ(mkfifo((tree / "raw/329591_bgmusic6.wav").c_str(), 0644), 0);
  // A run that hangs is ended, so that a hang fails the test instead of the suite.
  int status = runInXvfb("timeout 120 '" + exe_ + "' --assets '" + tree.string() + "' --store '" + dir_ +
                         "/store.db' --frames 30");
  ASSERT_EQ(status, 0) << output_;
  EXPECT_EQ(output_.find("running headless"), std::string::npos) << "no window was opened:\n" << output_;
  EXPECT_NE(output_.find("exit: frames=30 "), std::string::npos) << output_;
  for (const char* line :
       {"audio: raw/107788_hit1.wav: cannot be played: 0 channels; it stays silent\n",
        "audio: raw/146726_jump4.wav: cannot be played: outside the asset root (reached through a link); it stays silent\n",
        "audio: raw/329591_bgmusic6.wav: cannot be played: unreadable (not a regular file); it stays silent\n"}) {
    size_t at = output_.find(line);
    EXPECT_NE(at, std::string::npos) << line << output_;
    EXPECT_EQ(output_.find(line, at + 1), std::string::npos) << "more than once: " << line;
  }
}

}  // namespace
