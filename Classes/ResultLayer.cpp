/*
 * Shows how a run ended, saves the coin balance and the level's best, and leads on to a new run or
 * the main menu. setProgress must be called before setCoin: it works out the best value and its
 * key, which setCoin then writes together with the balance. Retry and home share one flag and
 * leave through leaveTo, which lets the finished GameScene, the scene's child with tag 1, go
 * first.
 */
#include "Classes/ResultLayer.h"

#include <algorithm>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MenuScene.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Menu.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"

namespace {
// One string for the whole process, so the last title outlives the layer that showed it; "-" until
// setTitle is first called.
std::string& lastTitleText() {
  static std::string title = "-";
  return title;
}
}  // namespace

const std::string& ResultLayer::lastTitle() { return lastTitleText(); }

ResultLayer* ResultLayer::create() {
  auto* layer = new ResultLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

ResultLayer::~ResultLayer() = default;

namespace {
// The full-screen picture behind the result.
zd::Sprite* createBackdrop() { return zd::Sprite::create("rl_bg.png"); }
}  // namespace

// Builds a sprite just to ask its texture for the path, so the answer follows whatever
// createBackdrop loads; empty when the sprite has no texture.
std::string ResultLayer::backdropFile() {
  const zd::Texture2D* t = createBackdrop()->getTexture();
  return t ? t->getPath() : std::string();
}

bool ResultLayer::init() {
  if (!Layer::init()) return false;
  zd::Director* director = zd::Director::getInstance();
  visibleSize = director->getVisibleSize();
  visibleOrigin = director->getVisibleOrigin();
  getGameData();
  const float w = visibleSize.width, h = visibleSize.height;

  auto* retry = MenuScene::createFrameButton(
      "rl_playbt.png", [this](zd::Ref* sender) { menuRetryCallback(sender); });
  retry->setPosition(0.5f * w, 0.386f * h);
  // Kept, like menu_ below, so that the key handler in onEnter can check whether a tap would work.
  retryButton_ = retry;
  auto* home = MenuScene::createFrameButton(
      "rl_homebt.png", [this](zd::Ref* sender) { menuHomeCallback(sender); });
  home->setPosition(0.284f * w, 0.15f * h);
  auto* character = MenuScene::createFrameButton(
      "rl_charbt.png", [this](zd::Ref* sender) { menuCharSelectCallback(sender); });
  character->setPosition(0.716f * w, 0.15f * h);
  zd::Menu* menu = zd::Menu::create({retry, home, character});
  menu->setPosition(0, 0);
  addChild(menu, 1);
  menu_ = menu;

  zd::Sprite* backdrop = createBackdrop();
  backdrop->setPosition(0.5f * w, 0.5f * h);
  addChild(backdrop, -1);

  const std::string font = "fonts/ariblk.ttf";
  coinLabel = zd::Label::createWithTTF("0", font, 40);
  coinLabel->setPosition(0.468f * w, 0.62f * h);
  addChild(coinLabel, 4);
  percentLabel = zd::Label::createWithTTF("0%", font, 40);
  percentLabel->setPosition(0.233f * w, 0.73f * h);
  addChild(percentLabel, 4);
  bestLabel = zd::Label::createWithTTF("0%", font, 40);
  bestLabel->setPosition(0.767f * w, 0.73f * h);
  addChild(bestLabel, 4);
  titleLabel = zd::Label::createWithTTF("Level Complete", font, 75);
  titleLabel->setPosition(0.5f * w, 0.892f * h);
  addChild(titleLabel, 4);
  return true;
}

void ResultLayer::onEnter() {
  Layer::onEnter();
  auto* keys = zd::EventListenerKeyboard::create();
  keys->onKeyPressed = [this](zd::KeyCode key, zd::Event*) {
    // The jump key retries exactly when a tap on the retry button would.
    if (key != zd::KeyCode::KEY_SPACE || !retryButton_ || !menu_) return;
    if (menu_->isEnabled() && retryButton_->isEnabled() && retryButton_->isVisibleInTree())
      menuRetryCallback(retryButton_);
  };
  zd::EventDispatcher* dispatcher = zd::Director::getInstance()->getEventDispatcher();
  // Entering the stage again (without a cleanup) must not stack a second listener.
  dispatcher->removeEventListenersForTarget(this);
  dispatcher->addEventListenerWithSceneGraphPriority(keys, this);
}

void ResultLayer::getGameData() { gameData = zd::KeyValueStore::getInstance(); }

void ResultLayer::setTitle(const std::string& title) {
  titleLabel->setString(title);
  // A long title in the large font is wider than a phone screen: shrink it to fit the width.
  float maxWidth = visibleSize.width * 0.94f;
  float width = titleLabel->getContentSize().width;
  // At a visible width of 1000 the limit is 940: a title 1175 wide is scaled to 0.8, one 500 wide
  // keeps 1. Setting 1 explicitly restores the full size when a short title follows a long one.
  titleLabel->setScale(width > maxWidth ? maxWidth / width : 1.f);
  lastTitleText() = title;
}

void ResultLayer::setProgress(int percent, int level) {
  percentLabel->setString(std::to_string(percent) + "%");
  best_ = percent;
  // Clears the key of an earlier call. Levels outside 1 to 4 have no saved best: the label repeats
  // this run's percentage and setCoin writes no best.
  bestKey_.clear();
  if (level >= 1 && level <= 4) {
    bestKey_ = "best" + std::to_string(level);
    // The saved value is limited to 0 to 100 before comparing, so an out-of-range one cannot show
    // as the best. With 60 percent now, a saved 35 gives 60 and a saved 140 gives 100.
    best_ = std::max(percent, std::clamp(gameData->getInt(bestKey_), 0, 100));
  }
  bestLabel->setString(std::to_string(best_) + "%");
}

// `coins` is the whole new balance, since it replaces "ncoin" rather than being added to it. The
// best goes into the same batch, so the two are saved together.
void ResultLayer::setCoin(int coins) {
  coinLabel->setString(std::to_string(coins));
  std::vector<zd::KeyValueStore::Write> writes{{"ncoin", zd::KeyValueStore::Type::Int, coins}};
  if (!bestKey_.empty()) writes.push_back({bestKey_, zd::KeyValueStore::Type::Int, best_});
  gameData->writeBatch(writes);
}

void ResultLayer::menuRetryCallback(zd::Ref*) {
  // One scene change per result: a second tap before the fade starts must not build a second run.
  if (isLeaving_) return;
  isLeaving_ = true;
  // The map list and level are copied out of the finished run, and the closure below holds only
  // copies, so it needs neither that run nor this layer when it is called. Without a run the list
  // is empty and the level 0, which has no saved best.
  auto* finished = finishedRun();
  std::vector<std::string> maps = finished ? finished->mapList : std::vector<std::string>();
  std::string music = musicName;
  const int level = finished ? finished->getLevel() : 0;
  leaveTo([maps, music, level] { startRun(maps, music, 0.5f, level); });
}

void ResultLayer::menuHomeCallback(zd::Ref*) {
  if (isLeaving_) return;
  isLeaving_ = true;
  leaveTo(MenuScene::goHome);
}

// Null when this layer has no parent or the child with tag 1 is not a GameScene; callers must
// allow for that.
GameScene* ResultLayer::finishedRun() const {
  return getParent() ? dynamic_cast<GameScene*>(getParent()->getChildByTag(1)) : nullptr;
}

// With a finished run, `next` is passed to its leave; without one it runs at once.
void ResultLayer::leaveTo(const std::function<void()>& next) {
  if (GameScene* finished = finishedRun()) finished->leave(next);
  else next();
}

void ResultLayer::menuCharSelectCallback(zd::Ref*) {}
