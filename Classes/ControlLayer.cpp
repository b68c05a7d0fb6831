#include "Classes/ControlLayer.h"

#include <cstdio>

#include "Classes/GameScene.h"
#include "Classes/PauseLayer.h"
#include "engine/Action.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"

namespace {
// The game scene's layer: the container's child with tag 1.
GameScene* gameOf(zd::Node* layer) {
  // Gives null while the layer has no parent, or when the child with tag 1 is not a GameScene, so
  // callers test the result.
  zd::Node* parent = layer->getParent();
  return parent ? dynamic_cast<GameScene*>(parent->getChildByTag(1)) : nullptr;
}
}  // namespace

ControlLayer* ControlLayer::create() {
  auto* layer = new ControlLayer();
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

ControlLayer::~ControlLayer() = default;

bool ControlLayer::init() {
  if (!zd::Layer::init()) return false;
  zd::Director* director = zd::Director::getInstance();
  visibleSize = director->getVisibleSize();
  visibleOrigin = director->getVisibleOrigin();
  setUI();
  setCoin(25);
  setProcess(0);
  setTut("Tap screen to jump");
  return true;
}

void ControlLayer::setUI() {
  const float w = visibleSize.width, h = visibleSize.height;

  zd::Sprite* info = zd::Sprite::createWithSpriteFrameName("ui_info.png");
  info->setPosition(0.86f * w, 0.93f * h);
  addChild(info, 1);

  auto* pauseButton = zd::MenuItemSprite::create(
      zd::Sprite::createWithSpriteFrameName("ui_pausebt.png"),
      zd::Sprite::createWithSpriteFrameName("ui_pausebt.png"),
      [this](zd::Ref* sender) { menuPauseCallback(sender); });
  pauseButton->setPosition(0.11f * w, 0.95f * h);
  pauseMenu = zd::Menu::create({pauseButton});
  pauseMenu->setPosition(0, 0);
  addChild(pauseMenu, 1);

  tutBoard = zd::Sprite::createWithSpriteFrameName("ui_tut_board.png");
  tutBoard->setPosition(0.5f * w, 0.8f * h);
  addChild(tutBoard, 2);

  tutLabel = zd::Label::createWithTTF("Tap the height position/nyou wanna blink to", "fonts/arial.ttf",
                                      30, zd::Size(), zd::TextHAlignment::Center);
  // The label is a child of the board, so its centre is given in the board's own coordinates, not
  // the screen's.
  tutLabel->setPosition(tutBoard->getContentSize().width / 2, tutBoard->getContentSize().height / 2);
  tutBoard->addChild(tutLabel);

  coinLabel = zd::Label::createWithTTF("23", "fonts/arial.ttf", 38);
  coinLabel->setPosition(0.9f * w, 0.96f * h);
  addChild(coinLabel, 2);

  processLabel = zd::Label::createWithTTF("11%", "fonts/arial.ttf", 38);
  processLabel->setPosition(0.9f * w, 0.9f * h);
  addChild(processLabel, 2);
}

void ControlLayer::setCoin(int coins) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", coins);
  coinLabel->setString(text);
}

void ControlLayer::setProcess(int percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%d%%", percent);
  processLabel->setString(text);
}

void ControlLayer::setTut(const char* text) {
  // Both opacities are set again because an earlier message has left the board and its label faded
  // out.
  tutBoard->setOpacity(250);
  tutLabel->setOpacity(250);
  tutLabel->setString(text ? text : "");
  auto* fade = zd::Sequence::create({zd::DelayTime::create(3.f), zd::FadeOut::create(0.3f)});
  // An action instance drives one node, so the board runs a clone and the label the original; both
  // wait 3 s and then fade together.
  tutBoard->runAction(fade->clone());
  tutLabel->runAction(fade);
}

void ControlLayer::menuPauseCallback(zd::Ref*) {
  zd::Node* parent = getParent();
  if (!parent) return;
  GameScene* game = gameOf(this);
  // An ended run has nothing left to pause: its result overlay owns the screen.
  if (game && game->isEnded()) return;
  // The overlay is shown even when no game scene is found; only the update and the music depend on
  // the game.
  if (zd::Node* pause = parent->getChildByTag(5)) pause->setVisible(true);
  if (game) {
    game->unscheduleUpdate();
    // A muted run's music is left alone here, and setNormalState makes the same test before
    // resuming it.
    if (!game->isMuted) zd::AudioEngine::getInstance()->pauseBackgroundMusic();
  }
  // The button stays disabled under the overlay until setNormalState enables it again.
  pauseMenu->setEnabled(false);
}

void ControlLayer::setNormalState() {
  pauseMenu->setEnabled(true);
  // A run that ended while paused keeps its step stopped and its music as the end left it.
  GameScene* game = gameOf(this);
  if (game && !game->isEnded()) {
    game->scheduleUpdate();
    if (!game->isMuted) zd::AudioEngine::getInstance()->resumeBackgroundMusic();
  }
}

void ControlLayer::togglePause() {
  // Once the run is over its result owns the screen; a covered pause overlay stays as it was.
  GameScene* game = gameOf(this);
  if (game && game->isEnded()) return;
  zd::Node* parent = getParent();
  auto* pause = parent ? dynamic_cast<PauseLayer*>(parent->getChildByTag(5)) : nullptr;
  // Resuming goes through the overlay so that it hides as its resume button hides it.
  if (pause && pause->isVisible()) pause->menuResumeCallback(nullptr);
  else menuPauseCallback(nullptr);
}

bool ControlLayer::isPaused() const {
  zd::Node* pause = getParent() ? getParent()->getChildByTag(5) : nullptr;
  return pause && pause->isVisible();
}

void ControlLayer::pauseOnLeavingScreen() {
  if (!isPaused()) menuPauseCallback(nullptr);
}

// Keys do not look at this flag, so the space bar still reaches the game; onEnter sets the flag
// back to true.
void ControlLayer::disableTouch() { isTouchForwarded = false; }

void ControlLayer::onEnter() {
  zd::Layer::onEnter();
  zd::EventDispatcher* dispatcher = zd::Director::getInstance()->getEventDispatcher();
  auto* touch = zd::EventListenerTouchOneByOne::create();
  // Together with onTouchBegan returning true, this keeps a touch from reaching listeners of lower
  // priority.
  touch->setSwallowTouches(true);
  isTouchForwarded = true;
  touch->onTouchBegan = [this](zd::Touch* t, zd::Event* e) { return onTouchBegan(t, e); };
  touch->onTouchMoved = [this](zd::Touch* t, zd::Event* e) { onTouchMoved(t, e); };
  touch->onTouchEnded = [this](zd::Touch* t, zd::Event* e) { onTouchEnded(t, e); };
  // A touch the platform cancels ends the press all the same.
  touch->onTouchCancelled = [this](zd::Touch* t, zd::Event* e) { onTouchEnded(t, e); };
  // Entering the stage again (without a cleanup) must not stack a second pair of listeners.
  dispatcher->removeEventListenersForTarget(this);
  dispatcher->addEventListenerWithSceneGraphPriority(touch, this);
  auto* keys = zd::EventListenerKeyboard::create();
  keys->onKeyPressed = [this](zd::KeyCode k, zd::Event* e) { onKeyPressed(k, e); };
  keys->onKeyReleased = [this](zd::KeyCode k, zd::Event* e) { onKeyReleased(k, e); };
  dispatcher->addEventListenerWithSceneGraphPriority(keys, this);
}

// The touch is claimed even when it is not forwarded; returning false would let it pass to
// whatever lies beneath and would drop its later events.
bool ControlLayer::onTouchBegan(zd::Touch* touch, zd::Event*) {
  if (isTouchForwarded) {
    zd::Vec2 p = convertToNodeSpace(touch->getLocation());
    if (GameScene* game = gameOf(this)) game->touchChar(p);
  }
  return true;
}

void ControlLayer::onTouchMoved(zd::Touch*, zd::Event*) {}

void ControlLayer::onTouchEnded(zd::Touch*, zd::Event*) {
  if (!isTouchForwarded) return;
  if (GameScene* game = gameOf(this)) game->releaseChar();
}

// The jump key (the window's Enter, Up and a pad's south button arrive as it) is a touch: it
// reaches the character only while touches do, so not after the end trigger or a death.
void ControlLayer::onKeyPressed(zd::KeyCode key, zd::Event*) {
  if (key == zd::KeyCode::KEY_SPACE) {
    if (!isTouchForwarded) return;
    if (GameScene* game = gameOf(this)) game->touchChar(zd::Vec2(0, 0));
  } else if (key == zd::KeyCode::KEY_ESCAPE) {
    togglePause();
  }
}

// Only the jump key's release ends a press; the pause and restart keys press nothing.
void ControlLayer::onKeyReleased(zd::KeyCode key, zd::Event*) {
  if (key != zd::KeyCode::KEY_SPACE || !isTouchForwarded) return;
  if (GameScene* game = gameOf(this)) game->releaseChar();
}
