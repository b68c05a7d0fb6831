// The page's entry: reads the page address, sets up the asset tree and the saved store, and runs
// the game from the browser's frame callback. "?replay=N" instead runs level N's replay as the
// native headless run with --trace --dump-store does, on an in-memory store, printing the same
// lines. Options for tests and for looking closer: "trace" (as --trace), "fixed" (every frame
// lasts exactly the frame interval, as headless), "hold=K" (the frame loop holds after the
// level's frame K, counted as --level counts, and keeps that frame's pixels for the page), and
// for measuring "level=N", "frames=K" and "frame-times" as --level, --frames and --frame-times
// (the file's text is in Module.zdFrameTimes once the run has ended).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Classes/AppDelegate.h"
#include "engine/Director.h"
#include "engine/gles/GLRenderer.h"
#include "engine/FileUtils.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "platform/ads/Ads.h"
#include "platform/common/CommandLine.h"
#include "platform/common/RunLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/web/WebBackend.h"

namespace {

// Where the page's preloaded files and the lasting storage live in its file system.
constexpr const char* kAssets = "/assets";
constexpr const char* kStorage = "/persistent";
constexpr const char* kStoreFile = "/persistent/save.db";
constexpr const char* kReplayStoreFile = "/tmp/replay/save.db";
constexpr const char* kFrameTimesFile = "/tmp/frame-times.txt";
// A replay runs this many fixed frames per browser callback (about 0.5 s of game time).
constexpr int kReplayFramesPerCallback = 30;

struct Session {
  zd::RunConfig config;
  bool replay = false;
  std::unique_ptr<AppDelegate> app;
  std::unique_ptr<zd::Backend> backend;
  zd::WebBackend* web = nullptr;
  std::unique_ptr<zd::RunLoop> loop;
  bool firstFrameShown = false;
  bool fixedStep = false;
  long long holdAfter = -1;      // level frame to hold after (-1: none)
  long long levelStart = -1;     // director frame of the level's frame 0
  bool held = false;
  // Lasting storage: whether it was read in (otherwise nothing is ever written back), and the
  // copy in flight and the one queued behind it.
  bool storageUsable = false;
  bool syncBusy = false;
  bool syncQueued = false;
  // What lasting storage holds (the store file as of the last copy that succeeded), and the
  // file as it was when the copy in flight started.
  std::vector<zd::KeyValueStore::Entry> lasting;
  std::vector<zd::KeyValueStore::Entry> copying;
};
Session* gSession = nullptr;

// A whole-number option of the page address: `absent` when it is not there, -1 when it is not
// a small whole number, 0 when it has no value.
EM_JS(int, zd_page_option, (const char* name, int absent), {
  var v = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (v === null) return absent;
  if (v.length === 0) return 0;
  return /^[0-9]{1,6}$/.test(v) ? parseInt(v, 10) : -1;
});

EM_JS(void, zd_publish_hold, (int frame, const uint8_t* rgba, int width, int height), {
  Module.zdHeld = {frame: frame, width: width, height: height,
                   pixels: HEAPU8.slice(rgba, rgba + width * height * 4)};
});

EM_JS(void, zd_read_storage, (const char* dir), {
  var path = UTF8ToString(dir);
  try {
    FS.mkdir(path);
    FS.mount(IDBFS, {}, path);
  } catch (e) {
    console.log('web: cannot mount ' + path + ': ' + e);
    _zdStorageRead(0);
    return;
  }
  FS.syncfs(true, function(err) {
    if (err) console.log('web: reading persistent storage: ' + err);
    _zdStorageRead(err ? 0 : 1);
  });
});

EM_JS(void, zd_write_storage, (), {
  FS.syncfs(false, function(err) {
    if (err) console.log('web: writing persistent storage: ' + err);
    _zdSyncDone(err ? 0 : 1);
  });
});

EM_JS(void, zd_watch_page_hide, (), {
  window.addEventListener('pagehide', function() { _zdPageHide(); });
});

EM_JS(void, zd_report_exit, (int status), {
  Module.zdExitStatus = status;
  if (Module.onZdExit) Module.onZdExit(status);
});

// Time spent in frames (update, and render where there is one), for measurements.
EM_JS(void, zd_report_step_time, (double ms, int frames), {
  Module.zdStepMs = (Module.zdStepMs || 0) + ms;
  Module.zdSteps = (Module.zdSteps || 0) + frames;
  (Module.zdStepLog = Module.zdStepLog || []).push([ms, frames]);
});

EM_JS(void, zd_publish_frame_times, (const char* path), {
  try {
    Module.zdFrameTimes = FS.readFile(UTF8ToString(path), {encoding: 'utf8'});
  } catch (e) {
    console.log('web: no frame times: ' + e);
  }
});

EM_JS(void, zd_report_first_frame, (), {
  Module.zdFirstFrameMs = performance.now();
  if (Module.onZdFirstFrame) Module.onZdFirstFrame();
});

// One copy of the store to lasting storage at a time; writes meanwhile queue one more copy.
void requestSync() {
  Session& s = *gSession;
  if (!s.storageUsable) return;
  if (s.syncBusy) {
    s.syncQueued = true;
    return;
  }
  s.syncBusy = true;
  // The copy reads the file at some point after this; what it holds now is on it at least.
  s.copying = zd::KeyValueStore::getInstance()->savedEntries();
  zd_write_storage();
}

void finishRun() {
  Session& s = *gSession;
  int status = s.loop->finish();
  if (!s.config.frameTimesFile.empty()) zd_publish_frame_times(s.config.frameTimesFile.c_str());
  s.loop.reset();
  s.app.reset();
  s.backend.reset();
  zd_report_exit(status);
}

EM_BOOL onFrame(double timeMs, void*) {
  Session& s = *gSession;
  if (!s.loop) return EM_FALSE;
  if (s.replay) {
    double start = emscripten_get_now();
    for (int i = 0; i < kReplayFramesPerCallback; ++i) {
      if (!s.loop->step()) {
        zd_report_step_time(emscripten_get_now() - start, i + 1);
        finishRun();
        return EM_FALSE;
      }
    }
    zd_report_step_time(emscripten_get_now() - start, kReplayFramesPerCallback);
    return EM_TRUE;
  }
  if (s.held) return EM_TRUE;
  zd::Director* director = zd::Director::getInstance();
  float interval = static_cast<float>(director->getAnimationInterval());
  if (!s.web->beginCallback(timeMs, interval)) return EM_TRUE;
  long long before = director->getFramesRun();
  double start = emscripten_get_now();
  if (!s.loop->step()) {
    finishRun();
    return EM_FALSE;
  }
  if (director->getFramesRun() == before) return EM_TRUE;
  zd_report_step_time(emscripten_get_now() - start, 1);
  if (!s.firstFrameShown) {
    s.firstFrameShown = true;
    zd_report_first_frame();
  }
  long long frame = director->getFrameIndex();
  if (s.levelStart < 0 && s.app->getRunningSceneName() == "GameScene") s.levelStart = frame;
  if (s.holdAfter >= 0 && s.levelStart >= 0 && frame - s.levelStart == s.holdAfter) {
    // Read before the browser presents the frame: afterwards the drawing buffer is undefined.
    // As read: the alpha channel too, which the page would blend with what lies behind it.
    const int w = s.web->bufferWidth(), h = s.web->bufferHeight();
    std::vector<uint8_t> rgba = zd::readFramebufferTopDown(w, h);
    zd_publish_hold(static_cast<int>(s.holdAfter), rgba.data(), w, h);
    s.held = true;
  }
  return EM_TRUE;
}

void startGame() {
  Session& s = *gSession;
  zd::ads::simulation().rewardAmount = s.config.rewardAmount;
  // No threads in the page: the rewarded video pays on the main thread at its due frame.
  zd::ads::simulation().rewardOnMainThread = true;
  if (s.replay) {
    s.backend = std::make_unique<zd::HeadlessBackend>();
  } else {
    auto web = std::make_unique<zd::WebBackend>();
    s.web = web.get();
    web->setFixedStep(s.fixedStep);
    web->setOnHidden(requestSync);
    s.backend = std::move(web);
  }
  s.app = std::make_unique<AppDelegate>();
  s.loop = std::make_unique<zd::RunLoop>(s.config, *s.app, *s.backend);
  if (s.web) s.web->setLoop(s.loop.get());
  if (!s.loop->start()) {
    finishRun();
    return;
  }
  emscripten_request_animation_frame_loop(onFrame, nullptr);
}

}  // namespace

extern "C" {

// Lasting storage has been read in (ok) or cannot be: only then may the store open.
EMSCRIPTEN_KEEPALIVE void zdStorageRead(int ok) {
  Session& s = *gSession;
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  if (ok && store->open(kStoreFile)) {
    s.storageUsable = true;
    s.lasting = store->savedEntries();
    store->setCommitListener(requestSync);
  } else {
    // Writing back now would replace the player's save with this session's defaults.
    zd::logLine(std::string("web: persistent storage cannot be read; this session keeps its ") +
                "data in memory and saves nothing");
  }
  startGame();
}

// A copy to lasting storage ended.
EMSCRIPTEN_KEEPALIVE void zdSyncDone(int ok) {
  Session& s = *gSession;
  s.syncBusy = false;
  if (ok) s.lasting = std::move(s.copying);
  zd::logLine(ok ? "web: store saved to persistent storage"
                 : "web: store not saved to persistent storage; the next write tries again");
  if (s.syncQueued) {
    s.syncQueued = false;
    requestSync();
  }
}

EMSCRIPTEN_KEEPALIVE void zdPageHide() {
  if (gSession && gSession->web) gSession->web->pageHide();
}

// For tests and the browser console: the frame loop's state and the store's contents.
EMSCRIPTEN_KEEPALIVE int zdFrameIndex() {
  return static_cast<int>(zd::Director::getInstance()->getFrameIndex());
}

EMSCRIPTEN_KEEPALIVE const char* zdSceneName() {
  static std::string name;
  name = gSession && gSession->app ? gSession->app->getRunningSceneName() : "-";
  return name.c_str();
}

// Prints the store as --dump-store does at exit. In the game (not a replay) a key counts as
// saved once a copy to lasting storage that holds it has succeeded: the file itself lives in
// the page's memory.
EMSCRIPTEN_KEEPALIVE void zdDumpStore() {
  if (!gSession || !gSession->loop) return;
  Session& s = *gSession;
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  store->flush();
  if (s.replay) {
    s.loop->printStore(store->unsavedEntries());
    return;
  }
  std::vector<zd::KeyValueStore::Entry> unsaved;
  for (const auto& e : store->entries()) {
    auto it = std::find_if(s.lasting.begin(), s.lasting.end(),
                           [&](const auto& l) { return l.key == e.key; });
    if (it == s.lasting.end() || it->value != e.value || it->type != e.type) unsaved.push_back(e);
  }
  zd::RunLoop::printStoreLines(s.lasting, unsaved);
}

// What the game reads for `key` (saved or not).
EMSCRIPTEN_KEEPALIVE int zdStoreInt(const char* key) {
  return zd::KeyValueStore::getInstance()->getInt(key);
}

// The page laid the canvas out anew: its drawing buffer's size in pixels.
EMSCRIPTEN_KEEPALIVE void zdResize(int width, int height) {
  if (gSession && gSession->web) gSession->web->resize(width, height);
}

// Lets a held frame loop go on (the next frame lasts one interval).
EMSCRIPTEN_KEEPALIVE void zdResume() {
  if (!gSession || !gSession->held) return;
  gSession->held = false;
  gSession->holdAfter = -1;
  if (gSession->web) gSession->web->restartClock();
}

}  // extern "C"

int main() {
  gSession = new Session();
  Session& s = *gSession;
  int replay = zd_page_option("replay", 0);
  std::vector<std::string> args = {"zephyrdash", "--assets", kAssets};
  if (zd_page_option("trace", -2) != -2) args.push_back("--trace");
  s.fixedStep = zd_page_option("fixed", -2) != -2;
  s.holdAfter = zd_page_option("hold", -1);
  if (zd_page_option("frame-times", -2) != -2) args.insert(args.end(), {"--frame-times", kFrameTimesFile});
  for (const char* option : {"level", "frames"}) {
    int n = zd_page_option(option, 0);
    if (n > 0) args.insert(args.end(), {std::string("--") + option, std::to_string(n)});
    if (n < 0) zd::logLine(std::string("web: ") + option + " in the page address is not a number; left out");
  }
  if (replay != 0) {
    std::string n = std::to_string(replay);
    args.insert(args.end(), {"--headless", "--level", n, "--input", "/replays/level" + n + ".input",
                             "--trace", "--dump-store"});
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string error;
  if (replay < 0 || !zd::parseCommandLine(static_cast<int>(argv.size()), argv.data(), s.config, error)) {
    zd::logLine("web: bad replay in the page address: " +
                (replay < 0 ? std::string("not a level number") : error));
    zd_report_exit(2);
    return 0;
  }
  s.replay = replay != 0;
  zd::setTraceEnabled(s.config.trace);
  zd::FileUtils::getInstance()->setAssetRoot(s.config.assets);
  if (s.replay) {
    // A replay's store is a fresh file in the page's memory, never the player's save, so that
    // --dump-store reports it as the native run's temporary file.
    zd::KeyValueStore::getInstance()->open(kReplayStoreFile);
    startGame();
  } else {
    zd_watch_page_hide();
    zd_read_storage(kStorage);
  }
  return 0;
}
