/*
 * Covers a paused run with a resume and a home button over a full-screen picture. Both callbacks
 * find their partners through the parent and fixed child tags, 3 for the ControlLayer and 1 for
 * the GameScene, so this layer must be a direct child of the same scene. Resume only hides the
 * overlay, which can therefore be shown again.
 */
#include "Classes/PauseLayer.h"

#include "Classes/ControlLayer.h"
#include "Classes/GameScene.h"
#include "Classes/MenuScene.h"
#include "engine/Director.h"
#include "engine/Menu.h"
#include "engine/Sprite.h"

PauseLayer* PauseLayer::create() {
  auto* layer = new PauseLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

PauseLayer::~PauseLayer() = default;

bool PauseLayer::init() {
  if (!Layer::init()) return false;
  zd::Director* director = zd::Director::getInstance();
  visibleSize = director->getVisibleSize();
  visibleOrigin = director->getVisibleOrigin();
  const float w = visibleSize.width, h = visibleSize.height;

  auto* resume = MenuScene::createFrameButton(
      "bt_play.png", [this](zd::Ref* sender) { menuResumeCallback(sender); });
  resume->setPosition(0.5f * w, 0.5f * h);
  auto* home = MenuScene::createFrameButton(
      "bt_home.png", [this](zd::Ref* sender) { menuHomeCallback(sender); });
  home->setPosition(0.5f * w, 0.2f * h);
  menu_ = zd::Menu::create({resume, home});
  menu_->setPosition(0, 0);
  addChild(menu_, 1);

  zd::Sprite* backdrop = zd::Sprite::create("bg_pause_layer.png");
  backdrop->setPosition(visibleOrigin.x + 0.5f * w, visibleOrigin.y + 0.5f * h);
  addChild(backdrop, -1);
  return true;
}

void PauseLayer::setButtonsEnabled(bool enabled) {
  if (menu_) menu_->setEnabled(enabled);
}

void PauseLayer::menuResumeCallback(zd::Ref*) {
  if (getParent()) {
    // The cast also covers a missing child or one of another type; the overlay is then just
    // hidden.
    if (auto* control = dynamic_cast<ControlLayer*>(getParent()->getChildByTag(3)))
      control->setNormalState();
  }
  setVisible(false);
}

void PauseLayer::menuHomeCallback(zd::Ref*) {
  // The flag is never cleared, so further taps during the fade cannot start a second scene change.
  if (isLeaving_) return;
  isLeaving_ = true;
  // The run is discarded: leaving it keeps a death or completion sequence still pending from
  // ending it during the fade (its result would save the run's coins and show an advert).
  auto* game = getParent() ? dynamic_cast<GameScene*>(getParent()->getChildByTag(1)) : nullptr;
  // goHome is handed over for the run to call; without a run in the scene it is called directly.
  if (game) game->leave(MenuScene::goHome);
  else MenuScene::goHome();
}
