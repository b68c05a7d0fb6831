/*
 * Builds a temporary asset folder for the screen tests and drives the headless game through taps,
 * scene changes and runs. The folder is made at the first SetUp and shared by later tests through
 * a static pointer, while TearDown drops the harness after each test. The other helpers step or
 * tap that harness, so boot, or a subclass's own launch, has to come first. startRun puts a game
 * scene up directly, and waitForResult then steps frames until its result layer is fully opaque.
 */
#include "ScreenTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MyAdColonyListener.h"
#include "Classes/ResultLayer.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"

namespace fs = std::filesystem;

const std::vector<std::string> kDeathRun = {"scr_spike.tmx"};
const std::vector<std::string> kCompleteRun = {"scr_plain.tmx", "scr_end.tmx"};
const char* const kFixtureMusic = "raw/335361_bgmusic3.wav";

std::unique_ptr<ScreenAssets> ScreensTest::assets;

ScreenAssets::ScreenAssets() {
  std::string tmpl = (fs::temp_directory_path() / "zdscreens-XXXXXX").string();
  // mkdtemp writes the final name over its argument, hence the writable copy with its own
  // terminator. If it fails, root_ stays empty and SetUp's assertion stops the test.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return;
  root_ = buf.data();
  const char* built = std::getenv("ZD_ASSETS");
  // Absolute, since the links are made in another folder.
  const fs::path fixtures = fs::absolute(fs::path(ZD_SOURCE_DIR) / "tests/fixtures/screens");
  std::error_code ec;
  if (built)
    for (const auto& entry : fs::directory_iterator(built, ec))
      fs::create_symlink(entry.path(), fs::path(root_) / entry.path().filename(), ec);
  // A name already linked from the built tree stays as it is: the second create_symlink fails into
  // ec.
  for (const auto& entry : fs::directory_iterator(fixtures, ec))
    if (entry.path().extension() == ".tmx")
      fs::create_symlink(entry.path(), fs::path(root_) / entry.path().filename(), ec);
  // The levels' chunk lists are their world files: read them from the sources, and put them in
  // the tree when the built one is not linked in.
  const fs::path maps = fs::absolute(fs::path(ZD_SOURCE_DIR) / "assets/maps");
  zd::FileUtils* files = zd::FileUtils::getInstance();
  // The asset root belongs to the shared FileUtils instance, so it is put back after the loop.
  const std::string previousRoot = files->getAssetRoot();
  files->setAssetRoot(maps.string());
  for (int level = 1; level <= 4; ++level) {
    const fs::path world = fs::path(root_) / levelWorldFile(level);
    if (!fs::exists(world)) fs::create_symlink(maps / levelWorldFile(level), world, ec);
    const LevelDefinition* def = levelDefinition(level);
    if (!def) continue;
    for (const std::string& chunk : def->maps) {
      const fs::path target = fs::path(root_) / chunk;
      if (fs::exists(target)) continue;
      const bool last = chunk.find("_end") != std::string::npos;
      fs::create_symlink(fixtures / (last ? "scr_end.tmx" : "scr_plain.tmx"), target, ec);
      standIns_.push_back(chunk);
    }
  }
  files->setAssetRoot(previousRoot);
}

ScreenAssets::~ScreenAssets() {
  std::error_code ec;
  // remove_all deletes the links without following them, so the built assets and fixtures stay.
  if (!root_.empty()) fs::remove_all(root_, ec);
}

void ScreensTest::SetUp() {
  if (!assets) assets = std::make_unique<ScreenAssets>();
  ASSERT_FALSE(assets->root().empty());
  MyAdColonyListener::reset();
}

void ScreensTest::TearDown() {
  h.reset();
  MyAdColonyListener::reset();
}

void ScreensTest::boot(std::vector<std::pair<std::string, std::string>> settings,
                       int rewardAmount) {
  GameHarness::Options options;
  options.settings = std::move(settings);
  options.trace = true;
  options.assets = assets->root();
  options.rewardAmount = rewardAmount;
  h = std::make_unique<GameHarness>(options);
  // The first frame puts the menu's buttons on stage.
  h->step();
}

zd::Vec2 ScreensTest::centreOf(const zd::Node* node) {
  const zd::Size& s = node->getContentSize();
  return node->convertToWorldSpace(zd::Vec2(s.width / 2, s.height / 2));
}

zd::MenuItemSprite* ScreensTest::buttonOf(const zd::Node* layer, size_t index) {
  if (!layer) return nullptr;
  for (zd::Node* child : layer->getChildren()) {
    auto* menu = dynamic_cast<zd::Menu*>(child);
    if (!menu) continue;
    // Only the layer's first Menu is searched; an index past its end gives null.
    if (index >= menu->getChildren().size()) return nullptr;
    return dynamic_cast<zd::MenuItemSprite*>(menu->getChildren()[index]);
  }
  return nullptr;
}

void ScreensTest::tap(const zd::Node* node) {
  ASSERT_NE(node, nullptr);
  h->tap(centreOf(node));
}

bool ScreensTest::waitForScene(const std::string& name, int maxFrames) {
  return h->stepUntil(
      [&] { return h->sceneName() == name && !zd::Director::getInstance()->isTransitionRunning(); },
      maxFrames);
}

void ScreensTest::startRun(const std::vector<std::string>& maps, const std::string& music) {
  zd::Scene* scene = GameScene::createScene();
  zd::Director::getInstance()->replaceScene(scene);
  auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  // A failed assertion leaves only this function, so the caller carries on with no run started.
  ASSERT_NE(game, nullptr);
  game->setMapList(maps);
  game->startGame();
  game->playMusic(music);
  h->step(2);
}

ResultLayer* ScreensTest::waitForResult(int maxFrames) {
  ResultLayer* result = nullptr;
  h->stepUntil(
      [&] {
        result = h->layerAs<ResultLayer>(4);
        return result && result->getOpacity() == 255;
      },
      maxFrames);
  // Running out of frames can leave a layer still fading, say at opacity 200; that gives null too.
  return result && result->getOpacity() == 255 ? result : nullptr;
}
