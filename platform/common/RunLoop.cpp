/*
 * Drives one game run from start-up to the process exit status. run() calls start(), then step()
 * until it returns false, then finish(); a backend with its own frame callback makes the same
 * three calls in that order. In a step, platform events and due script events reach the director's
 * queue before mainLoop() runs the frame, and the timings, screenshots and stop conditions follow
 * it. Recorded text builds up in memory and is written by finish(), which also prints the summary
 * and releases the game's resources before the backend closes.
 */
#include "platform/common/RunLoop.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"

namespace zd {
namespace {
// A headless or offscreen run without --frames stops this long after the first result shows,
// or after this many frames at most.
constexpr long long kFramesAfterResult = 60;
// At 60 frames a second this is ten minutes of play (36000 / 60 = 600 s).
constexpr long long kMaxFrames = 36000;
// volatile sig_atomic_t is the kind of object a signal handler may write. Nothing here sets it
// back to 0, so once set it ends the next step() of whichever loop runs in this process.
volatile std::sig_atomic_t stopRequested = 0;
}  // namespace

void RunLoop::requestStop() { stopRequested = 1; }

// Sorts the names into those the run will write and those it reads or owns, then leaves the
// comparison to OutputFile. The flag text travels with each name so that the reason can say which
// option is meant.
bool checkOutputs(const RunConfig& config, std::string& error) {
  std::vector<OutputFile::Named> outputs, owned;
  if (!config.recordFile.empty()) outputs.push_back({"--record", config.recordFile});
  if (!config.frameTimesFile.empty()) outputs.push_back({"--frame-times", config.frameTimesFile});
  for (const auto& shot : config.screenshots) outputs.push_back({"--screenshot", shot.second});
  // A store "a.db" puts "a.db", "a.db-wal", "a.db-shm" and "a.db-journal" on the owned list. An
  // empty path adds none of them, so the default path has to be filled in before this call.
  if (!config.store.empty())
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      owned.push_back({"the saved store", config.store + suffix});
  if (!config.inputFile.empty()) owned.push_back({"the input script", config.inputFile});
  for (const std::string& map : config.maps) owned.push_back({"a chunk of --maps", map});
  return OutputFile::checkOutputs(outputs, owned, error);
}

RunLoop::RunLoop(const RunConfig& config, Application& app, Backend& backend)
    : config_(config), app_(app), backend_(backend) {}

// Events arrive between frames, so they belong to the frame about to run. Recording stamps this
// number and feedScript() is given it on replay, which makes both sides count alike.
long long RunLoop::nextFrame() const { return Director::getInstance()->getFrameIndex() + 1; }

void RunLoop::recordEvent(const InputEvent& e) {
  if (config_.recordFile.empty()) return;
  recorded_ += formatScriptEvent(nextFrame(), e) + "\n";
}

// The flag is set before anything else, so a repeated call, even one made from within the hook,
// returns at once. The store is flushed before the application's hook runs.
void RunLoop::enterBackground() {
  if (inBackground_) return;
  inBackground_ = true;
  if (!config_.recordFile.empty())
    recorded_ += formatScriptEvent({nextFrame(), {}, ScriptEvent::Kind::AppBackground}) + "\n";
  KeyValueStore::getInstance()->flush();
  app_.applicationDidEnterBackground();
}

void RunLoop::enterForeground() {
  if (!inBackground_) return;
  inBackground_ = false;
  if (!config_.recordFile.empty())
    recorded_ += formatScriptEvent({nextFrame(), {}, ScriptEvent::Kind::AppForeground}) + "\n";
  app_.applicationWillEnterForeground();
}

// Script events go out in file order through one cursor, so each is delivered once.
void RunLoop::feedScript(long long frame) {
  Director* director = Director::getInstance();
  while (scriptPos_ < script_.size()) {
    const ScriptEvent& e = script_[scriptPos_];
    // An event of a later frame normally waits. With no frames running in a backend that stops by
    // itself, it goes out at once: after a background event at 100 has stopped the director, a
    // foreground event at 160 is delivered in the same call, and if that starts the director
    // again, later events wait as before.
    if (e.frame > frame && (director->isAnimating() || !backend_.stopsByItself())) break;
    ++scriptPos_;
    switch (e.kind) {
      case ScriptEvent::Kind::AppBackground: enterBackground(); break;
      case ScriptEvent::Kind::AppForeground: enterForeground(); break;
      case ScriptEvent::Kind::Input:
        // Events of frames already past (a script that starts mid-run) go out now, in order.
        director->queueInput(e.event);
        // The copy is stamped with the coming frame, not with e.frame, so a late event is recorded
        // at the frame where it took effect.
        recordEvent(e.event);
        break;
    }
  }
}

// No input file counts as success and leaves the script empty. A failure prints its reason here,
// and start() turns it into status 2.
bool RunLoop::loadScript() {
  if (config_.inputFile.empty()) return true;
  std::vector<uint8_t> bytes;
  std::string why;
  if (!FileUtils::readLocalFile(config_.inputFile, bytes, kMaxInputScriptBytes, &why)) {
    std::fprintf(stderr, "zephyrdash: cannot read input script %s: %s\n",
                 config_.inputFile.c_str(), why.c_str());
    return false;
  }
  std::string error;
  if (!parseInputScript(std::string(bytes.begin(), bytes.end()), config_.inputFile, script_,
                        error)) {
    std::fprintf(stderr, "zephyrdash: %s\n", error.c_str());
    return false;
  }
  return true;
}

// finish() is called even when start() failed; it then only hands back the status that start()
// set.
int RunLoop::run() {
  if (start()) {
    while (step()) {
    }
  }
  return finish();
}

// Status 2 stands for a script or output file that cannot be used, 1 for a backend or application
// that does not start. The files come first, so such a mistake ends the run before a surface is
// opened.
bool RunLoop::start() {
  if (!loadScript()) {
    status_ = 2;
    return false;
  }
  if (!config_.frameTimesFile.empty()) {
    // The file is made before the run, so an output that cannot be made is found before it.
    std::string why;
    if (!frameTimes_.open(config_.frameTimesFile, &why)) {
      std::fprintf(stderr, "zephyrdash: --frame-times %s: %s\n", config_.frameTimesFile.c_str(),
                   why.c_str());
      status_ = 2;
      return false;
    }
  }
  // The launch options are filled in before applicationDidFinishLaunching(), the call that starts
  // the application.
  app_.getLaunchOptions().level = config_.level;
  app_.getLaunchOptions().maps = config_.maps;
  app_.getLaunchOptions().rewardAmount = config_.rewardAmount;
  Director::getInstance()->setDebugDrawShown(config_.isDebugOverlayShown);
  app_.initGLContextAttrs();
  if (backend_.drawsPictures()) app_.decodeFirstScreenAhead();
  if (!backend_.open(config_)) {
    status_ = 1;
    return false;
  }
  // The backend is already open at this point and finish() does no clean-up while started_ is
  // false, so it has to be closed here.
  if (!app_.applicationDidFinishLaunching()) {
    logLine("engine: start-up failed");
    backend_.close();
    status_ = 1;
    return false;
  }
  started_ = true;
  Director::getInstance()->setFrameTimesEnabled(!config_.frameTimesFile.empty());

  shots_ = config_.screenshots;
  // step() walks the shots with one cursor and needs them in frame order. The stable sort keeps
  // shots of the same frame in command-line order: 30 b, 10 a, 30 c becomes 10 a, 30 b, 30 c.
  std::stable_sort(shots_.begin(), shots_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

bool RunLoop::step() {
  Director* director = Director::getInstance();
  if (stopRequested || !backend_.pollEvents(*this)) return false;
  // Read once before mainLoop(), so that the script, the timing line, the screenshots and the stop
  // test of this step use the same number.
  const long long frame = nextFrame();
  feedScript(frame);
  if (!director->isAnimating()) {
    if (backend_.stopsByItself()) {
      // Only the script could have brought a headless app back, and it is at its end.
      logLine("engine: the input script leaves the app in the background; the run stops");
      return false;
    }
    backend_.waitWhileStopped();
    return true;
  }
  director->mainLoop(backend_.nextFrameTime(static_cast<float>(director->getAnimationInterval())));
  if (frameTimes_.isOpen()) writeFrameTimes(frame);
  // Captures come straight after mainLoop(), while the picture is still this frame's. Shots
  // numbered below the current frame are passed over, which keeps the cursor from sticking on
  // them.
  while (shotPos_ < shots_.size() && shots_[shotPos_].first <= frame) {
    if (shots_[shotPos_].first != frame) {
    } else if (!backend_.capturesFrames()) {
      logLine("engine: screenshot " + shots_[shotPos_].second + " needs --offscreen or a window");
    } else if (!backend_.captureFrame(shots_[shotPos_].second)) {
      isOutputLost_ = true;
    }
    ++shotPos_;
  }
  long long framesRun = director->getFramesRun();
  if (config_.frames >= 0 && framesRun >= config_.frames) return false;
  if (config_.frames < 0 && backend_.stopsByItself()) {
    // Only the first sighting of the result is kept, so a later change of scene does not move the
    // end: a result first seen at frame 500 stops the run after frame 560.
    if (resultFrame_ < 0 && app_.isResultShown()) resultFrame_ = frame;
    if (resultFrame_ >= 0 && frame >= resultFrame_ + kFramesAfterResult) return false;
    if (framesRun >= kMaxFrames) return false;
  }
  return true;
}

// started_ is cleared on entry, so a second call only returns the status. The summary comes before
// director->reset() because it reads the frame count and the running scene.
int RunLoop::finish() {
  if (!started_) return status_;
  started_ = false;
  Director* director = Director::getInstance();
  if (frameTimes_.isOpen()) commitOutput(frameTimes_, "--frame-times");
  printSummary();
  // The file is written even when no event was recorded, and a failure does not cut the clean-up
  // below short.
  if (!config_.recordFile.empty()) {
    OutputFile record;
    std::string why;
    if (!record.open(config_.recordFile, &why)) {
      std::fprintf(stderr, "zephyrdash: --record %s: %s\n", config_.recordFile.c_str(), why.c_str());
      isOutputLost_ = true;
    } else {
      record.write(recorded_);
      commitOutput(record, "--record");
    }
  }
  director->reset();
  // Frames and pictures go while the backend (and its GL context) still exists.
  SpriteFrameCache::getInstance()->removeAll();
  TextureCache::getInstance()->removeAll();
  backend_.close();
  status_ = isOutputLost_ || lostSaves_ ? 1 : 0;
  return status_;
}

// Sets a flag rather than status_, because finish() works out status_ only at its very end.
void RunLoop::commitOutput(OutputFile& out, const char* flag) {
  std::string why;
  if (out.commit(&why)) return;
  std::fprintf(stderr, "zephyrdash: %s %s: %s\n", flag, out.target().c_str(), why.c_str());
  isOutputLost_ = true;
}

void RunLoop::printStore(const std::vector<KeyValueStore::Entry>& lost) {
  // What the file holds, read afresh (another process may have changed it); writes it has not
  // taken are named apart, never shown as saved.
  printStoreLines(KeyValueStore::getInstance()->fileEntries(), lost);
}

// Saved entries get a line each, unsaved ones share one: "store: not saved: coins=5 sound=true".
// With nothing unsaved that line is left out.
void RunLoop::printStoreLines(const std::vector<KeyValueStore::Entry>& saved,
                              const std::vector<KeyValueStore::Entry>& unsaved) {
  auto text = [](const KeyValueStore::Entry& e) {
    return e.key + "=" + (e.type == KeyValueStore::Type::Bool ? (e.value ? "true" : "false")
                                                                : std::to_string(e.value));
  };
  for (const auto& e : saved) logLine("store: " + text(e));
  std::string line;
  for (const auto& e : unsaved) line += (line.empty() ? "" : " ") + text(e);
  if (!line.empty()) logLine("store: not saved: " + line);
}

// The columns are frame, update and render time in microseconds, draw calls and vertices. Without
// a renderer the last two come from a default RenderStats.
void RunLoop::writeFrameTimes(long long frame) {
  const Director* director = Director::getInstance();
  const Director::FrameTimes& t = director->getLastFrameTimes();
  RenderStats stats;
  if (const Renderer* r = director->getRenderer()) stats = r->getLastFrameStats();
  // Formatted on the stack: this runs inside the frames it measures.
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%lld %lld %lld %d %d\n", frame, t.updateMicros,
                              t.renderMicros, stats.drawCalls, stats.vertices);
  // snprintf returns the length the full text would have had, so it is cut to the 127 characters
  // the buffer can hold; a negative result means failure and writes nothing.
  if (n > 0) frameTimes_.write(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

void RunLoop::printSummary() {
  // The unsaved writes get their last try now, so that what is lost is named before the exit
  // line and the run ends with status 1.
  const std::vector<KeyValueStore::Entry> lost = KeyValueStore::getInstance()->saveOrReportLost();
  // finish() reads this flag when it chooses the exit status, so the summary has to run before
  // that.
  if (!lost.empty()) lostSaves_ = true;
  if (config_.dumpStore) printStore(lost);
  logLine("exit: frames=" + std::to_string(Director::getInstance()->getFramesRun()) +
          " scene=" + app_.getRunningSceneName() + " result=" + app_.getLastResultTitle());
}

}  // namespace zd
