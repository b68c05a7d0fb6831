/*
 * Builds one playable run on the headless harness and lets a test drive it frame by frame. The
 * constructor lays out a temporary asset folder, boots the harness on it, swaps in blank sprite
 * frames and only then creates the scene, since objects such as coins and saws take their size
 * from those frames. Stepping goes through step or stepDt, which both note the character's x
 * before the frame and count it; the queries read the live scene. The destructor shuts the game
 * down before deleting the folder.
 */
#include "game/RunSession.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Classes/B2Adapter.h"
#include "Classes/MapObject.h"
#include "Classes/ResultLayer.h"
#include "engine/Director.h"
#include "engine/SpriteFrame.h"

namespace fs = std::filesystem;

namespace {
// An asset root holding the built assets (when there are any) and the fixture chunks as "run/".
std::string composeAssetRoot() {
  std::string tmpl = (fs::temp_directory_path() / "zdrun-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp writes the final name over the X's, hence the writable, null-terminated copy. On
  // failure the empty root tells the destructor that there is nothing to remove.
  if (!mkdtemp(buf.data())) return "";
  fs::path root = buf.data();
  std::error_code ec;
  if (const char* a = std::getenv("ZD_ASSETS")) {
    // With an error code, a folder that cannot be opened yields an empty range instead of an
    // exception. An entry named run is left out so that the fixture link below can take that name.
    for (const auto& e : fs::directory_iterator(a, ec))
      if (e.path().filename() != "run") fs::create_symlink(e.path(), root / e.path().filename(), ec);
  }
  fs::path fixtures = ZD_RUN_FIXTURES;
  fs::create_directory_symlink(fixtures, root / "run", ec);
  return root.string();
}

void addFrame(const std::string& name, float w, float h) {
  zd::SpriteFrameCache::getInstance()->addSpriteFrame(
      zd::SpriteFrame::create(nullptr, zd::Rect(0, 0, w, h), false, zd::Vec2(), zd::Size(w, h)), name);
}
}  // namespace

void installTestFrames() {
  using namespace testframes;
  for (const char* n : {"char_run1.png", "char_run2.png", "char_run3.png", "char_jump.png",
                        "char_jet1.png", "char_jet2.png", "char_die.png"})
    addFrame(n, kCharW, kCharH);
  addFrame("coin.png", kCoinW, kCoinW);
  addFrame("saw.png", kSawW, kSawW);
  for (const char* n : {"item.png", "item2.png", "item3.png", "item6.png"}) addFrame(n, kItemW, kItemW);
  addFrame("blackhole.png", 40, 40);
  for (int i = 1; i <= 9; ++i) addFrame("charge" + std::to_string(i) + ".png", 60, 80);
  addFrame("jet_smoke.png", 20, 20);
  for (int i = 1; i <= 4; ++i) addFrame("bat" + std::to_string(i) + ".png", kBatW, kBatH);
  addFrame("ui_info.png", 100, 60);
  addFrame("ui_pausebt.png", kPauseButton, kPauseButton);
  addFrame("ui_tut_board.png", 400, 150);
}

RunSession::RunSession(std::vector<std::string> maps, Settings settings, bool start) {
  assetRoot_ = composeAssetRoot();
  GameHarness::Options o;
  o.assets = assetRoot_;
  o.settings = std::move(settings);
  o.trace = true;
  harness_ = std::make_unique<GameHarness>(o);
  installTestFrames();
  zd::Scene* scene = GameScene::createScene();
  zd::Director::getInstance()->replaceScene(scene);
  game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  hud = dynamic_cast<ControlLayer*>(scene->getChildByTag(3));
  if (game && start) {
    game->setMapList(std::move(maps));
    game->startGame();
    game->playMusic("raw/335361_bgmusic3.wav");
  }
}

RunSession::~RunSession() {
  // The game goes first, while its assets are still there. remove_all deletes the symlinks
  // themselves and does not follow them, so the built assets and the fixtures stay.
  harness_.reset();
  std::error_code ec;
  if (!assetRoot_.empty()) fs::remove_all(assetRoot_, ec);
}

float RunSession::x() const { return ch() ? ch()->getPositionX() : 0.f; }

void RunSession::step(int frames) {
  for (int i = 0; i < frames; ++i) {
    lastXBefore_ = x();
    harness_->step();
    ++frames_;
  }
}

bool RunSession::stepUntil(const std::function<bool()>& done, int maxFrames) {
  // The condition is tested after the frame, so one frame runs even if it already held on entry.
  for (int i = 0; i < maxFrames; ++i) {
    step();
    if (done()) return true;
  }
  return false;
}

void RunSession::stepDt(float dt) {
  lastXBefore_ = x();
  zd::Director::getInstance()->mainLoop(dt);
  ++frames_;
}

std::vector<float> RunSession::pendingKeys() const {
  std::vector<float> keys;
  // An entry at x 1500 and 40 wide has the key 1480.
  for (const MapObject* m : game->pendingMapObjects) keys.push_back(m->position.x - m->size.width / 2);
  return keys;
}

std::vector<b2Body*> RunSession::bodies() const {
  std::vector<b2Body*> out;
  for (b2Body* b = game->world->GetBodyList(); b; b = b->GetNext()) out.push_back(b);
  return out;
}

zd::Node* RunSession::result() const { return harness_->layer(4); }

std::string RunSession::resultTitle() const {
  auto* r = dynamic_cast<ResultLayer*>(result());
  return r && r->titleLabel ? r->titleLabel->getString() : "";
}
