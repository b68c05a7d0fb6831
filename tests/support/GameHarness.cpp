/*
 * Sets up the process-wide engine singletons in a fixed order, runs the app on them, and takes the
 * setup down again when the harness goes. The constructor settles the asset root, store file, log
 * sink and saved keys before it creates the AppDelegate, because start-up runs against them. Input
 * is only queued on the Director and waits for step() to run mainLoop, so a test alternates
 * between queueing, stepping and reading the scene or log_. Since the singletons are shared, two
 * harnesses alive at once would overwrite each other's setup.
 */
#include "support/GameHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Classes/AppDelegate.h"
#include "Classes/GameScene.h"
#include "engine/AudioEngine.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "platform/ads/Ads.h"

namespace fs = std::filesystem;

GameHarness::GameHarness() : GameHarness(Options()) {}

GameHarness::GameHarness(const Options& options) : options_(options) {
  std::string root = options_.assets;
  if (root.empty()) {
    if (const char* a = std::getenv("ZD_ASSETS")) root = a;
    else root = "build/assets";
  }
  zd::FileUtils::getInstance()->setAssetRoot(root);
  // A tree a test composes of links (the built assets beside fixtures): where its top-level
  // links lead is part of the tree. Links further down are still confined.
  std::error_code ec;
  // A root that cannot be opened gives an end iterator through ec, so the loop is skipped instead
  // of throwing.
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (!e.is_symlink(ec)) continue;
    fs::path target = fs::canonical(e.path(), ec);
    if (ec) continue;
    // A link to a file registers the folder holding that file; a link to a folder registers the
    // folder itself.
    zd::FileUtils::getInstance()->addMapRoot(
        (fs::is_directory(target, ec) ? target : target.parent_path()).string());
  }
  if (options_.storePath.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "zdharness-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) tempDir_ = buf.data();
    storePath_ = tempDir_ + "/save.db";
  } else {
    storePath_ = options_.storePath;
  }
  zd::setLogToStdout(std::getenv("ZD_TEST_LOG") != nullptr);
  // The sink captures this, which is why the destructor clears it before log_ goes.
  zd::setLogSink([this](const std::string& line) { log_.push_back(line); });
  zd::setTraceEnabled(options_.trace);
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  store->open(storePath_);
  for (const auto& kv : options_.settings) {
    // Only the exact words become booleans; other text goes through atoi, so "12" stores 12 and
    // text without a leading number stores 0.
    if (kv.second == "true" || kv.second == "false") store->setBool(kv.first, kv.second == "true");
    else store->setInt(kv.first, std::atoi(kv.second.c_str()));
  }
  zd::ads::simulation().rewardAmount = options_.rewardAmount;
  app_ = new AppDelegate();
  app_->getLaunchOptions().level = options_.level;
  app_->getLaunchOptions().maps = options_.maps;
  app_->getLaunchOptions().rewardAmount = options_.rewardAmount;
  if (options_.boot) boot();
}

GameHarness::~GameHarness() {
  zd::Director::getInstance()->reset();
  zd::ads::AdColony::setListener(nullptr);
  delete app_;
  zd::SpriteFrameCache::getInstance()->removeAll();
  zd::TextureCache::getInstance()->removeAll();
  zd::AudioEngine::getInstance()->stopBackgroundMusic();
  zd::KeyValueStore::destroyInstance();
  zd::setLogSink(nullptr);
  zd::setLogToStdout(true);
  zd::setTraceEnabled(false);
  // tempDir_ is set only for a folder made here, so a storePath given by the test outlives the
  // harness and can be opened again.
  if (!tempDir_.empty()) {
    std::error_code ec;
    fs::remove_all(tempDir_, ec);
  }
}

bool GameHarness::boot() {
  app_->initGLContextAttrs();
  return app_->applicationDidFinishLaunching();
}

void GameHarness::step(int frames) {
  zd::Director* d = zd::Director::getInstance();
  for (int i = 0; i < frames; ++i) d->mainLoop(static_cast<float>(d->getAnimationInterval()));
}

bool GameHarness::stepUntil(const std::function<bool()>& done, int maxFrames) {
  // One frame runs before `done` is first asked, even if it already holds; with maxFrames 0 it is
  // not asked at all.
  for (int i = 0; i < maxFrames; ++i) {
    step();
    if (done()) return true;
  }
  return false;
}

void GameHarness::touchDown(const zd::Vec2& p, int id) {
  zd::Director::getInstance()->queueInput({zd::InputEvent::Kind::TouchDown, id, p, 0});
}
void GameHarness::touchMove(const zd::Vec2& p, int id) {
  zd::Director::getInstance()->queueInput({zd::InputEvent::Kind::TouchMove, id, p, 0});
}
void GameHarness::touchUp(const zd::Vec2& p, int id) {
  zd::Director::getInstance()->queueInput({zd::InputEvent::Kind::TouchUp, id, p, 0});
}
void GameHarness::tap(const zd::Vec2& p) {
  touchDown(p);
  // Without this step, down and up would both be queued for the same frame.
  step();
  touchUp(p);
  step();
}
void GameHarness::keyDown(zd::KeyCode key) {
  zd::Director::getInstance()->queueInput(
      {zd::InputEvent::Kind::KeyDown, 0, zd::Vec2(), static_cast<int>(key)});
}
void GameHarness::keyUp(zd::KeyCode key) {
  zd::Director::getInstance()->queueInput(
      {zd::InputEvent::Kind::KeyUp, 0, zd::Vec2(), static_cast<int>(key)});
}

zd::Scene* GameHarness::scene() const { return zd::Director::getInstance()->getActiveScene(); }

zd::Node* GameHarness::layer(int tag) const {
  zd::Scene* s = scene();
  return s ? s->getChildByTag(tag) : nullptr;
}

GameScene* GameHarness::game() const { return layerAs<GameScene>(1); }

std::string GameHarness::sceneName() const { return app_->getRunningSceneName(); }

bool GameHarness::hasLog(const std::string& line) const { return findLog(line) >= 0; }

int GameHarness::countLog(const std::string& line) const {
  int n = 0;
  for (const auto& l : log_)
    if (l == line) ++n;
  return n;
}

int GameHarness::findLog(const std::string& line, int from) const {
  // A negative `from` counts as 0 and one past the end finds nothing. Passing the last hit plus
  // one finds the next equal line.
  for (size_t i = static_cast<size_t>(std::max(0, from)); i < log_.size(); ++i)
    if (log_[i] == line) return static_cast<int>(i);
  return -1;
}
