// The Android glue driven the way the Activity drives it, through its JNI functions, on the
// headless engine with the real game: the library's load line in the system log, the surface
// created, resized, lost and made again, touches in surface pixels, background and foreground,
// the advert services' calls and rewards. The NDK's pieces are replaced by recording stand-ins.
#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jni.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MenuScene.h"
#include "FakeJni.h"
// The Activity's native methods as javac declares them (written at build time).
#include "com_zephyrdash_ZephyrdashActivity.h"
#include "engine/Application.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "platform/ads/Ads.h"
#include "platform/android/AndroidServices.h"
#include "platform/android/PcmMixer.h"

namespace zd {
namespace test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// --- What the system log received (the host liblog hands every message to our logger) --------

struct LogMessage {
  int priority;
  std::string tag, text;
};
std::vector<LogMessage> gSystemLog;

void captureLog(const struct __android_logger_data* data, const char* message) {
  gSystemLog.push_back({data->priority, data->tag ? data->tag : "", message ? message : ""});
}

// --- Stand-ins for the NDK's pieces ------------------------------------------------------------

// Counts what reaches a renderer; no GL.
class RecordingRenderer : public Renderer {
 public:
  void beginFrame() override { ++frames; }
  void addQuad(Texture2D*, const Quad&, BlendMode) override { ++quads; }
  void addCustomCommand(float, std::function<void()>) override {}
  void endFrame() override {}
  RenderStats getLastFrameStats() const override { return {}; }
  void addDrawnBatches(int) override {}
  void addDrawnVertices(int) override {}
  void releaseTexture(Texture2D*) override {}
  void forgetContext() override { ++forgotten; }
  int frames = 0, quads = 0, forgotten = 0;
};

struct SurfaceLog {
  std::vector<std::string> events;
  GLContextAttrs attrs;
  RecordingRenderer renderer;
  int width = 1080, height = 1920;
  bool contextAlive = false;
  bool loseOnNextPresent = false;
  int presents = 0;
};

class FakeSurface : public android::GLSurface {
 public:
  explicit FakeSurface(SurfaceLog& log) : log_(log) {}
  bool attach(JNIEnv*, jobject, const GLContextAttrs& attrs, bool& newContext) override {
    log_.attrs = attrs;
    newContext = !log_.contextAlive;
    log_.contextAlive = true;
    attached_ = true;
    log_.events.push_back(newContext ? "attach+context" : "attach");
    return true;
  }
  bool restore(const GLContextAttrs&) override {
    log_.contextAlive = true;
    log_.events.push_back("restore");
    return true;
  }
  void detach() override {
    attached_ = false;
    log_.events.push_back("detach");
  }
  bool isAttached() const override { return attached_; }
  int width() const override { return log_.width; }
  int height() const override { return log_.height; }
  bool present() override {
    ++log_.presents;
    if (!log_.loseOnNextPresent) return true;
    log_.loseOnNextPresent = false;
    log_.contextAlive = false;
    return false;
  }
  Renderer* renderer() override { return &log_.renderer; }

 private:
  SurfaceLog& log_;
  bool attached_ = false;
};

struct OutputLog {
  std::vector<std::string> events;
  int deviceRate = 0;  // the rate the device runs at when it refuses the preferred one
  android::PcmOutput::Pull pull;
  android::PcmOutput::RateChanged rateChanged;
};

class FakeOutput : public android::PcmOutput {
 public:
  explicit FakeOutput(OutputLog& log) : log_(log) {}
  int open(int rate, int channels, Pull pull, RateChanged rateChanged) override {
    log_.events.push_back("open " + std::to_string(rate) + "x" + std::to_string(channels));
    log_.pull = std::move(pull);
    log_.rateChanged = std::move(rateChanged);
    return log_.deviceRate ? log_.deviceRate : rate;
  }
  void pause() override { log_.events.push_back("pause"); }
  void resume() override { log_.events.push_back("resume"); }
  void close() override {
    log_.events.push_back("close");
    log_.pull = nullptr;
  }

 private:
  OutputLog& log_;
};

// The built asset tree, as the APK's asset manager would serve it, recording each name asked.
class RecordingAssets : public AssetSource {
 public:
  RecordingAssets(std::string root, std::vector<std::string>& asked) : root_(std::move(root)), asked_(asked) {}
  bool exists(const std::string& relative) const override {
    asked_.push_back(relative);
    return fs::is_regular_file(root_ + "/" + relative);
  }
  Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
              std::string&) const override {
    asked_.push_back(relative);
    std::ifstream f(root_ + "/" + relative, std::ios::binary);
    if (!f) return Status::Missing;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return out.size() > maxBytes ? Status::TooLarge : Status::Ok;
  }

 private:
  std::string root_;
  std::vector<std::string>& asked_;
};

std::string assetRoot() {
  if (const char* a = std::getenv("ZD_ASSETS")) return a;
  return std::string(ZD_BINARY_DIR) + "/assets";
}

constexpr int64_t kVsync = 16666667;  // ns, a 60 Hz display

class AndroidGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSystemLog.clear();
    __android_log_set_logger(captureLog);
    __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    // Bits no delegate asks for: the surface must get the delegate's own choice.
    GLContextAttrs unchosen;
    unchosen.redBits = 5;
    unchosen.greenBits = 6;
    unchosen.blueBits = 5;
    unchosen.alphaBits = unchosen.depthBits = unchosen.stencilBits = 0;
    GLView::setGLContextAttrs(unchosen);
    char tmpl[] = "/tmp/zd-android-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    filesDir_ = tmpl;
    android::setServicesFactory([this](JNIEnv* env, jobject assetManager, jobject) {
      EXPECT_EQ(env, jni_.env());
      EXPECT_EQ(assetManager, assetManager_);
      android::Services s;
      s.surface = std::make_unique<FakeSurface>(surface_);
      s.assets = std::make_unique<RecordingAssets>(assetRoot(), assetsAsked_);
      s.audio = std::make_unique<FakeOutput>(output_);
      return s;
    });
    // The advert services object has the methods the app's Java gives it, and no others.
    std::ifstream methods(ZD_ANDROID_AD_METHODS);
    for (std::string line; std::getline(methods, line);)
      jni_.classMethods["com.zephyrdash.LoggingAdServices"].insert(line);
    ASSERT_FALSE(jni_.classMethods.empty()) << ZD_ANDROID_AD_METHODS;
    assetManager_ = jni_.object("android.content.res.AssetManager");
    adServices_ = jni_.object("com.zephyrdash.LoggingAdServices");
    javaSurface_ = jni_.object("android.view.Surface");
  }

  void TearDown() override {
    JNI_OnUnload(jni_.vm(), nullptr);
    Director::getInstance()->reset();
    ads::AdColony::setListener(nullptr);
    SpriteFrameCache::getInstance()->removeAll();
    TextureCache::getInstance()->removeAll();
    AudioEngine::getInstance()->stopBackgroundMusic();
    KeyValueStore::destroyInstance();
    android::setServicesFactory(nullptr);
    GLView::setGLContextAttrs(GLContextAttrs());
    __android_log_set_logger(__android_log_stderr_logger);
    std::error_code ec;
    fs::remove_all(filesDir_, ec);
  }

  // What the Activity does in onCreate and when its surface appears.
  void launch() {
    ASSERT_EQ(JNI_OnLoad(jni_.vm(), nullptr), JNI_VERSION_1_6);
    Java_com_zephyrdash_ZephyrdashActivity_nativeInit(jni_.env(), nullptr, assetManager_,
                                                      jni_.string(filesDir_), adServices_);
    Java_com_zephyrdash_ZephyrdashActivity_nativeResume(jni_.env(), nullptr);
    Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceCreated(jni_.env(), nullptr, javaSurface_);
    Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceChanged(jni_.env(), nullptr, surface_.width,
                                                                surface_.height);
  }
  // `n` display frames of a 60 Hz screen.
  void vsyncs(int n) {
    for (int i = 0; i < n; ++i) {
      clock_ += kVsync;
      Java_com_zephyrdash_ZephyrdashActivity_nativeFrame(jni_.env(), nullptr, clock_);
    }
  }
  void touch(int action, int id, float px, float py) {
    Java_com_zephyrdash_ZephyrdashActivity_nativeTouch(jni_.env(), nullptr, action, id, px, py);
  }
  std::string sceneName() const { return Application::getInstance()->getRunningSceneName(); }
  int64_t frame() const { return Director::getInstance()->getFrameIndex(); }

  FakeJni jni_;
  jobject assetManager_ = nullptr, adServices_ = nullptr, javaSurface_ = nullptr;
  std::string filesDir_;
  SurfaceLog surface_;
  OutputLog output_;
  std::vector<std::string> assetsAsked_;
  int64_t clock_ = 1000000000;
};

TEST_F(AndroidGlueTest, LoadingTheLibraryWritesOneDebugLineUnderMainThenMakesTheDelegate) {
  ASSERT_EQ(Application::getInstance(), nullptr);
  ASSERT_EQ(JNI_OnLoad(jni_.vm(), nullptr), JNI_VERSION_1_6);
  ASSERT_EQ(gSystemLog.size(), 1u);
  EXPECT_EQ(gSystemLog[0].tag, "main");
  EXPECT_EQ(gSystemLog[0].priority, ANDROID_LOG_DEBUG);
  EXPECT_FALSE(gSystemLog[0].text.empty());
  EXPECT_NE(Application::getInstance(), nullptr);
  // From then on the engine's and the game's lines go to the system log too.
  logLine("load ad");
  ASSERT_EQ(gSystemLog.size(), 2u);
  EXPECT_EQ(gSystemLog[1].tag, "zephyrdash");
  EXPECT_EQ(gSystemLog[1].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(gSystemLog[1].text, "load ad");
}

TEST_F(AndroidGlueTest, TheFirstSurfaceStartsTheGameWithItsAssetsStoreAndAdvertServices) {
  launch();
  // The delegate's context attributes were chosen before the surface was made.
  EXPECT_THAT((std::vector<int>{surface_.attrs.redBits, surface_.attrs.greenBits,
                                surface_.attrs.blueBits, surface_.attrs.alphaBits,
                                surface_.attrs.depthBits, surface_.attrs.stencilBits}),
              ElementsAre(8, 8, 8, 8, 24, 8));
  EXPECT_THAT(surface_.events, ElementsAre("attach+context"));
  GLView* view = Director::getInstance()->getOpenGLView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getFrameSize().width, 1080);
  EXPECT_EQ(view->getFrameSize().height, 1920);
  EXPECT_EQ(view->getVisibleSize().width, 640);
  EXPECT_EQ(view->getVisibleSize().height, 1136);
  vsyncs(3);
  EXPECT_EQ(frame(), 2);
  EXPECT_EQ(sceneName(), "MenuScene");
  EXPECT_EQ(surface_.renderer.frames, 3);
  EXPECT_GT(surface_.renderer.quads, 0);
  EXPECT_EQ(surface_.presents, 3);
  EXPECT_NE(Director::getInstance()->getTextRasterizer(), nullptr);
  // The sprite sheet came through the asset source; the store lives in the files folder.
  EXPECT_NE(std::find(assetsAsked_.begin(), assetsAsked_.end(), "ss.plist"), assetsAsked_.end());
  EXPECT_TRUE(KeyValueStore::getInstance()->isPersistent());
  EXPECT_TRUE(fs::exists(filesDir_ + "/save.db"));
  // The advert services were started on the Java side, in the delegate's order.
  EXPECT_THAT(jni_.calls, ElementsAre("initAdColony()", "initAnalytics(null)", "initAdMob()",
                                      "cacheInterstitial(gameover)"));
  EXPECT_THAT(output_.events, ElementsAre("open 44100x2"));
  // The menu's preloaded sounds decoded in the mixer; the output stream pulls from it.
  for (const LogMessage& m : gSystemLog) {
    EXPECT_EQ(m.text.find("audio:"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("cannot read"), std::string::npos) << m.text;
  }
  EXPECT_NE(std::find(assetsAsked_.begin(), assetsAsked_.end(), "raw/187025_jump1.wav"),
            assetsAsked_.end());
  ASSERT_TRUE(output_.pull);
  std::vector<int16_t> samples(512 * 2, 1);
  output_.pull(samples.data(), 512);
}

TEST_F(AndroidGlueTest, TouchesInSurfacePixelsPressButtonsInDesignUnitsAndACancelPressesNothing) {
  launch();
  vsyncs(2);
  // The play button sits at the design area's centre: pixel (540, 960) of a 1080 x 1920 surface.
  // Two fingers down, one on the button, then the system cancels the gesture.
  touch(0, 7, 540, 960);
  touch(0, 8, 100, 1800);
  vsyncs(1);
  touch(1, 7, 545, 962);
  touch(3, 7, 545, 962);
  touch(3, 8, 100, 1800);
  vsyncs(100);
  EXPECT_EQ(sceneName(), "MenuScene");
  // A plain tap on the same spot opens the level select.
  touch(0, 3, 540, 960);
  vsyncs(1);
  touch(2, 3, 540, 960);
  vsyncs(120);
  EXPECT_EQ(sceneName(), "LvlSelectScene");
}

// Each finger of the Activity's events stays its own touch for the engine's listeners, at its
// place in design units, and the system's cancel reaches them as a cancel, not as a release.
TEST_F(AndroidGlueTest, EveryFingerIsItsOwnTouchInDesignUnitsAndACancelEndsItAsACancel) {
  launch();
  vsyncs(2);
  std::vector<std::string> seen;
  auto record = [&seen](const char* what) {
    return [&seen, what](Touch* t, Event*) {
      char line[64];
      std::snprintf(line, sizeof line, "%s %d %.1f,%.1f", what, t->getId(), t->getLocation().x,
                    t->getLocation().y);
      seen.push_back(line);
    };
  };
  // A listener in front of the menu that takes every touch and lets the menu have it too.
  Node* front = Node::create();
  Director::getInstance()->getRunningScene()->addChild(front, 1000);
  auto* listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [&](Touch* t, Event* e) {
    record("began")(t, e);
    return true;
  };
  listener->onTouchMoved = record("moved");
  listener->onTouchEnded = record("ended");
  listener->onTouchCancelled = record("cancelled");
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, front);

  // Surface pixels of a 1080 x 1920 surface, from the top left.
  touch(0, 7, 540, 960);
  touch(0, 8, 108, 192);
  vsyncs(1);
  touch(1, 7, 540, 480);
  touch(2, 8, 1026, 1824);
  vsyncs(1);
  touch(3, 7, 540, 480);
  vsyncs(1);
  EXPECT_THAT(seen, ElementsAre("began 7 320.0,568.0", "began 8 64.0,1022.4", "moved 7 320.0,852.0",
                                "ended 8 608.0,56.8", "cancelled 7 320.0,852.0"));
}

// A write that met a lock held elsewhere is saved when the app goes to the background, where the
// system may end the process without another word.
TEST_F(AndroidGlueTest, GoingToTheBackgroundSavesWritesTheStoreCouldNotTakeYet) {
  launch();
  vsyncs(2);
  const std::string path = filesDir_ + "/save.db";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(KeyValueStore::getInstance()->setInt("ncoin", 77));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(KeyValueStore::getInstance()->unsavedEntries().empty());
  Java_com_zephyrdash_ZephyrdashActivity_nativePause(jni_.env(), nullptr);
  EXPECT_TRUE(KeyValueStore::getInstance()->unsavedEntries().empty());
  KeyValueStore reader;
  ASSERT_TRUE(reader.open(path));
  EXPECT_EQ(reader.getInt("ncoin"), 77);
}

TEST_F(AndroidGlueTest, BackgroundStopsOnlyTheFrameLoopAndTheAudioOutputForegroundStartsBoth) {
  launch();
  vsyncs(5);
  const int64_t before = frame();
  const std::string scene = sceneName();
  Java_com_zephyrdash_ZephyrdashActivity_nativePause(jni_.env(), nullptr);
  EXPECT_FALSE(Director::getInstance()->isAnimating());
  vsyncs(30);  // a frame callback that was already queued
  EXPECT_EQ(frame(), before);
  clock_ += 20LL * 1000000000;  // twenty seconds away
  Java_com_zephyrdash_ZephyrdashActivity_nativeResume(jni_.env(), nullptr);
  EXPECT_TRUE(Director::getInstance()->isAnimating());
  vsyncs(1);
  EXPECT_EQ(frame(), before + 1);
  // The time away is not one long frame.
  EXPECT_FLOAT_EQ(Director::getInstance()->getDeltaTime(), 1.0f / 60);
  EXPECT_EQ(sceneName(), scene);
  // Again, the way the Activity does it: no frame callbacks at all while paused.
  Java_com_zephyrdash_ZephyrdashActivity_nativePause(jni_.env(), nullptr);
  clock_ += 5LL * 1000000000;
  Java_com_zephyrdash_ZephyrdashActivity_nativeResume(jni_.env(), nullptr);
  vsyncs(1);
  EXPECT_EQ(frame(), before + 2);
  EXPECT_FLOAT_EQ(Director::getInstance()->getDeltaTime(), 1.0f / 60);
  EXPECT_THAT(output_.events, ElementsAre("open 44100x2", "pause", "resume", "pause", "resume"));
  // Nothing else: the game's own music state is untouched by the transitions.
  EXPECT_FALSE(AudioEngine::getInstance()->isMusicPaused());
}

TEST_F(AndroidGlueTest, ASurfaceGoneAndBackKeepsTheGameAndOnlyANewContextIsForgotten) {
  launch();
  vsyncs(3);
  const std::string scene = sceneName();
  // The surface goes (the app is leaving): nothing is drawn or run until a new one comes.
  Java_com_zephyrdash_ZephyrdashActivity_nativePause(jni_.env(), nullptr);
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceDestroyed(jni_.env(), nullptr);
  Java_com_zephyrdash_ZephyrdashActivity_nativeResume(jni_.env(), nullptr);
  const int64_t f = frame();
  const int drawn = surface_.renderer.frames;
  vsyncs(5);
  EXPECT_EQ(frame(), f);
  EXPECT_EQ(surface_.renderer.frames, drawn);

  // Back with the same context: every GL name is still good.
  surface_.width = 720;
  surface_.height = 1280;
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceCreated(jni_.env(), nullptr, javaSurface_);
  vsyncs(2);
  EXPECT_EQ(surface_.renderer.forgotten, 0);
  EXPECT_EQ(Director::getInstance()->getOpenGLView()->getFrameSize().width, 720);
  EXPECT_EQ(surface_.renderer.frames, drawn + 2);
  // Resized in place (a split screen, a cut-out change): the design area stretches over it.
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceChanged(jni_.env(), nullptr, 1440, 2560);
  EXPECT_EQ(Director::getInstance()->getOpenGLView()->getFrameSize().height, 2560);
  EXPECT_FLOAT_EQ(Director::getInstance()->getOpenGLView()->getScaleX(), 1440.f / 640);
  EXPECT_EQ(Director::getInstance()->getVisibleSize().height, 1136);

  // The context lost while the surface was away: forgotten once, the game goes on.
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceDestroyed(jni_.env(), nullptr);
  surface_.contextAlive = false;
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceCreated(jni_.env(), nullptr, javaSurface_);
  vsyncs(2);
  EXPECT_EQ(surface_.renderer.forgotten, 1);

  // The context lost in a frame's swap: made again before the next frame, forgotten once more.
  surface_.loseOnNextPresent = true;
  vsyncs(2);
  EXPECT_EQ(surface_.renderer.forgotten, 2);
  EXPECT_THAT(surface_.events, ElementsAre("attach+context", "detach", "attach", "detach",
                                           "attach+context", "restore"));
  EXPECT_EQ(sceneName(), scene);
  EXPECT_EQ(Application::getInstance()->getRunningSceneName(), scene);
}

TEST_F(AndroidGlueTest, ANewActivityOfTheSameProcessBringsItsAssetManagerAndTheGameGoesOn) {
  launch();
  vsyncs(3);
  const int64_t f = frame();
  jobject otherManager = jni_.object("android.content.res.AssetManager");
  assetManager_ = otherManager;
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceDestroyed(jni_.env(), nullptr);
  Java_com_zephyrdash_ZephyrdashActivity_nativeInit(jni_.env(), nullptr, otherManager,
                                                    jni_.string(filesDir_), adServices_);
  Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceCreated(jni_.env(), nullptr, javaSurface_);
  vsyncs(1);
  EXPECT_EQ(frame(), f + 1);
  EXPECT_EQ(sceneName(), "MenuScene");
  // The advert services were started once, by the game's start-up.
  EXPECT_EQ(std::count(jni_.calls.begin(), jni_.calls.end(), "initAdColony()"), 1);
}

TEST_F(AndroidGlueTest, ARewardFromTheJavaServicesPaysThroughTheGamesListener) {
  launch();
  vsyncs(3);
  const int before = KeyValueStore::getInstance()->getInt("ncoin");
  Java_com_zephyrdash_ZephyrdashActivity_nativeAdReward(jni_.env(), nullptr, jni_.string("v4vc"),
                                                        jni_.string("coins"), 25, JNI_TRUE);
  vsyncs(2);
  EXPECT_EQ(KeyValueStore::getInstance()->getInt("ncoin"), before + 25);
}

// A real rewarded video plays in its own Activity, so the game is in the background when the
// reward comes and no frame runs: the report saves it, and a process ended there keeps it.
TEST_F(AndroidGlueTest, ARewardReportedInTheBackgroundIsSavedBeforeTheProcessEnds) {
  launch();
  vsyncs(3);
  Java_com_zephyrdash_ZephyrdashActivity_nativePause(jni_.env(), nullptr);
  Java_com_zephyrdash_ZephyrdashActivity_nativeAdReward(jni_.env(), nullptr, jni_.string("v4vc"),
                                                        jni_.string("coins"), 25, JNI_TRUE);
  vsyncs(5);
  JNI_OnUnload(jni_.vm(), nullptr);
  Director::getInstance()->reset();
  KeyValueStore::destroyInstance();
  KeyValueStore file;
  ASSERT_TRUE(file.open(filesDir_ + "/save.db"));
  EXPECT_EQ(file.getInt("ncoin") + file.getInt("keptcoin"), 25);
}

// Real advert services report a payout on a thread of theirs, at any moment: here while the main
// thread keeps replacing the main menu (each new menu installs its own listener) and the level
// select. Only plain values cross; every reward is paid once, on the main thread.
TEST_F(AndroidGlueTest, RewardsFromAnotherThreadWhileTheMainMenuIsReplacedArePaidOnceEach) {
  launch();
  vsyncs(3);
  const int before = KeyValueStore::getInstance()->getInt("ncoin");
  jstring placement = jni_.string("v4vc"), currency = jni_.string("coins");
  constexpr int kRewards = 40;
  std::atomic<bool> started{false};
  std::thread services([&] {
    started = true;
    for (int i = 0; i < kRewards; ++i) {
      Java_com_zephyrdash_ZephyrdashActivity_nativeAdReward(jni_.env(), nullptr, placement, currency,
                                                            i % 2 ? 2 : 1, i % 3 ? JNI_TRUE : JNI_FALSE);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 30; ++i) {
    Director::getInstance()->replaceScene(i % 3 == 1 ? LvlSelectScene::createScene()
                                                     : MenuScene::createScene());
    vsyncs(1);
  }
  services.join();
  Director::getInstance()->replaceScene(MenuScene::createScene());
  vsyncs(3);
  ASSERT_EQ(sceneName(), "MenuScene");
  EXPECT_EQ(KeyValueStore::getInstance()->getInt("ncoin"), before + kRewards / 2 * 3);
  EXPECT_EQ(KeyValueStore::getInstance()->getInt("keptcoin"), 0);
}

TEST_F(AndroidGlueTest, TheRewardButtonAsksTheJavaServicesAndTheSimulationPaysNothing) {
  launch();
  vsyncs(2);
  const int before = KeyValueStore::getInstance()->getInt("ncoin");
  // The menu's reward button at (0.29 w, 0.32 h) of the design area, in surface pixels.
  const float x = 0.29f * 640 * 1080 / 640, y = (1136 - 0.32f * 1136) * 1920 / 1136;
  touch(0, 1, x, y);
  vsyncs(1);
  touch(2, 1, x, y);
  vsyncs(200);  // longer than the simulated video
  EXPECT_EQ(std::count(jni_.calls.begin(), jni_.calls.end(), "showRewardedVideo(v4vc)"), 1);
  EXPECT_EQ(KeyValueStore::getInstance()->getInt("ncoin"), before);
}

// Java advert services that lack a method the game calls (an older or a half-wired class): each
// such call is one line in the log, and the game starts as usual.
TEST_F(AndroidGlueTest, AdvertServicesWithoutAMethodTheGameCallsAreOneLineEachAndTheGameGoesOn) {
  adServices_ = jni_.object("com.zephyrdash.OlderAdServices");
  jni_.classMethods["com.zephyrdash.OlderAdServices"] = {"initAdColony ()V", "initAdMob ()V"};
  launch();
  vsyncs(2);
  EXPECT_EQ(sceneName(), "MenuScene");
  EXPECT_THAT(jni_.calls, ElementsAre("initAdColony()", "initAdMob()"));
  EXPECT_FALSE(jni_.exceptionPending);
  std::vector<std::string> missing;
  for (const LogMessage& m : gSystemLog)
    if (m.text.find("ads: the Java advert services have no method") == 0) missing.push_back(m.text);
  EXPECT_THAT(missing, ElementsAre("ads: the Java advert services have no method initAnalytics",
                                   "ads: the Java advert services have no method cacheInterstitial"));
}

TEST_F(AndroidGlueTest, AnOutputAtAnotherRateGetsTheSoundsConvertedToIt) {
  output_.deviceRate = 48000;
  launch();
  auto* mixer = dynamic_cast<android::PcmMixer*>(AudioEngine::getInstance()->getBackend());
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->sampleRate(), 48000);
}

// Headphones pulled mid-run: the output's stream opened again on the speaker at 48 kHz, which the
// output reports from its own thread. The mixer follows on the main thread and the music goes on.
TEST_F(AndroidGlueTest, AStreamOpenedAgainAtAnotherRateReachesTheMixerAndTheMusicGoesOn) {
  launch();
  vsyncs(2);
  auto* mixer = dynamic_cast<android::PcmMixer*>(AudioEngine::getInstance()->getBackend());
  ASSERT_NE(mixer, nullptr);
  AudioEngine::getInstance()->playBackgroundMusic("raw/335361_bgmusic3.wav", true);
  std::vector<int16_t> samples(4800 * 2);
  output_.pull(samples.data(), 4410);
  ASSERT_TRUE(output_.rateChanged);
  std::thread([this] { output_.rateChanged(48000); }).join();
  EXPECT_EQ(mixer->sampleRate(), 44100);  // not yet: the main thread takes it in its next frame
  vsyncs(1);
  EXPECT_EQ(mixer->sampleRate(), 48000);
  EXPECT_TRUE(mixer->isMusicPlaying());
  std::fill(samples.begin(), samples.end(), 0);
  output_.pull(samples.data(), 4800);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t v) { return v != 0; }));
}

// A second of display runs sixty game frames at every common refresh rate, each a step of one
// frame interval, whichever vsyncs they fall on; a stall is one step of at most 1/30 s.
TEST_F(AndroidGlueTest, ASecondOfDisplayRunsSixtyGameFramesAtEveryRefreshRate) {
  struct Case {
    int hz;
    std::vector<int> vsyncsPerFrame;  // the repeating pattern of vsyncs between game frames
  };
  const Case cases[] = {{60, {1}}, {90, {2, 1}}, {120, {2}}, {144, {3, 2, 3, 2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz");
    launch();
    Director* d = Director::getInstance();
    // Vsync stamps of a display at c.hz, with a little jitter as real ones have.
    int vsync = 0, since = 0;  // vsyncs so far, and since the last game frame
    auto stamp = [&](int i) { return clock_ + i * 1000000000LL / c.hz + (i % 3 == 1 ? 300000 : 0); };
    auto runFor = [&](int vsyncs, std::vector<int>* gaps, float* longest) {
      for (int i = 0; i < vsyncs; ++i) {
        const int64_t before = d->getFramesRun();
        Java_com_zephyrdash_ZephyrdashActivity_nativeFrame(jni_.env(), nullptr, stamp(++vsync));
        ++since;
        if (d->getFramesRun() == before) continue;
        if (gaps) gaps->push_back(since);
        if (longest) *longest = std::max(*longest, d->getDeltaTime());
        since = 0;
      }
    };
    runFor(c.hz, nullptr, nullptr);  // settle into the display's rhythm
    const int64_t start = d->getFramesRun();
    std::vector<int> gaps;
    float longest = 0;
    runFor(c.hz, &gaps, &longest);
    EXPECT_EQ(d->getFramesRun() - start, 60);
    EXPECT_FLOAT_EQ(longest, 1.0f / 60);
    // The vsyncs between frames repeat the display's pattern (90 Hz: two, one, two, one, ...).
    ASSERT_GE(gaps.size(), c.vsyncsPerFrame.size() * 2);
    const size_t n = c.vsyncsPerFrame.size();
    std::vector<int> first(gaps.begin(), gaps.begin() + n);
    for (size_t i = n; i + n <= gaps.size(); i += n)
      EXPECT_EQ(std::vector<int>(gaps.begin() + i, gaps.begin() + i + n), first) << "at frame " << i;
    std::vector<int> pattern = c.vsyncsPerFrame;
    bool samePattern = false;
    for (size_t r = 0; r < n && !samePattern; ++r) {
      samePattern = pattern == first;
      std::rotate(pattern.begin(), pattern.begin() + 1, pattern.end());
    }
    EXPECT_TRUE(samePattern);

    // The main thread was busy for a fifth of a second: one frame of 1/30 s, then the rhythm.
    clock_ = stamp(vsync) + 200000000;
    vsync = 0;
    const int64_t beforeStall = d->getFramesRun();
    Java_com_zephyrdash_ZephyrdashActivity_nativeFrame(jni_.env(), nullptr, stamp(vsync));
    EXPECT_EQ(d->getFramesRun(), beforeStall + 1);
    EXPECT_FLOAT_EQ(d->getDeltaTime(), 1.0f / 30);
    const int64_t afterStall = d->getFramesRun();
    runFor(c.hz, nullptr, nullptr);
    EXPECT_NEAR(d->getFramesRun() - afterStall, 60, 1);
    TearDown();
    SetUp();
  }
}

// The back key is the game's pause key where that does something, and the system's back
// elsewhere: the Activity then lets Android go back (on the main menu, out of the app).
TEST_F(AndroidGlueTest, TheBackKeyPausesARunResumesItAndIsLeftToTheSystemOnOtherScreens) {
  auto back = [this] {
    return Java_com_zephyrdash_ZephyrdashActivity_nativeBackPressed(jni_.env(), nullptr) == JNI_TRUE;
  };
  EXPECT_FALSE(back());  // before the game started
  launch();
  vsyncs(2);
  EXPECT_FALSE(back());
  EXPECT_EQ(sceneName(), "MenuScene");

  startLevel(1);
  vsyncs(30);
  ASSERT_EQ(sceneName(), "GameScene");
  Scene* run = Director::getInstance()->getRunningScene();
  auto* game = dynamic_cast<GameScene*>(run->getChildByTag(1));
  Node* overlay = run->getChildByTag(5);
  ASSERT_TRUE(game && overlay);
  EXPECT_TRUE(back());
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_FALSE(game->isUpdateScheduled());
  vsyncs(10);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(back());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(game->isUpdateScheduled());

  // Left alone the character dies against the first obstacle; on the result the key is not the
  // game's any more.
  for (int i = 0; i < 1200 && !game->isEnded(); ++i) vsyncs(1);
  ASSERT_TRUE(game->isEnded());
  vsyncs(60);
  EXPECT_FALSE(back());
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(sceneName(), "GameScene");
}

}  // namespace
}  // namespace test
}  // namespace zd
