/*
 * Builds the title screen and routes its buttons to the level select, the two overlays, the mute
 * setting and the rewarded video. createScene wraps the layer from create, whose init reads the
 * saved mute flag and registers the sheet's frames before setUI_menu uses both. The store and
 * credits overlays are built on their first tap as siblings of this layer, then kept and shown
 * again on later taps. The static helpers also give other screens their frame buttons, their way
 * home and their decoding of pictures ahead of time.
 */
#include "Classes/MenuScene.h"

#include "Classes/CreditLayer.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MyAdColonyListener.h"
#include "Classes/StoreLayer.h"
#include "engine/Action.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/SpriteFrame.h"
#include "engine/TMXTiledMap.h"
#include "engine/Texture2D.h"
#include "platform/ads/Ads.h"

// The frame is made into two sprites because the normal and pressed images are separate nodes of
// the item. An empty `disabledFrame` passes null, so the item gets no picture of its own for the
// disabled state.
zd::MenuItemSprite* MenuScene::createFrameButton(const std::string& frame,
                                                 zd::MenuItemSprite::Callback callback,
                                                 const std::string& disabledFrame) {
  zd::Sprite* disabled =
      disabledFrame.empty() ? nullptr : zd::Sprite::createWithSpriteFrameName(disabledFrame);
  return zd::MenuItemSprite::create(zd::Sprite::createWithSpriteFrameName(frame),
                                    zd::Sprite::createWithSpriteFrameName(frame), disabled,
                                    std::move(callback));
}

void MenuScene::goHome() {
  zd::Director::getInstance()->replaceScene(zd::TransitionFade::create(0.5f, createScene()));
}

// The scene is returned even when the layer could not be built; it is then empty, so callers that
// hand it to a transition need no null check.
zd::Scene* MenuScene::createScene() {
  zd::Scene* scene = zd::Scene::create();
  MenuScene* layer = MenuScene::create();
  if (layer) scene->addChild(layer, 1, 11);
  return scene;
}

// init is kept apart from the constructor so that a failure can be reported as null. On failure
// release gives up the reference made by new; on success autorelease does so later, so the caller
// must add the layer to a parent to keep it.
MenuScene* MenuScene::create() {
  auto* layer = new MenuScene();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

// A reward still on its way must not reach this layer once it is gone.
MenuScene::~MenuScene() { MyAdColonyListener::detach(this); }

// These are the same two files init opens. Keep both places in step, or the early decoding is
// spent on a picture the menu does not show.
void MenuScene::decodePicturesAhead() {
  zd::TextureCache* cache = zd::TextureCache::getInstance();
  cache->decodeAhead("ss.png");
  cache->decodeAhead(backdropFile());
}

void MenuScene::preparePicturesAhead(zd::Node* screen, zd::PicturesAhead& ahead,
                                     std::vector<std::string> pictures) {
  if (!zd::Director::getInstance()->getRenderer()) return;
  ahead.setPictures(std::move(pictures));
  // The step holds `ahead` by reference, so it must live as long as `screen` keeps this schedule.
  // init meets that by passing a member of the very layer it schedules on. The list is set first
  // so that the first step already finds it.
  screen->schedule([&ahead](float) { ahead.step(); }, 0, "picturesAhead");
}

bool MenuScene::init() {
  if (!Layer::init()) return false;
  zd::Director* director = zd::Director::getInstance();
  visibleSize = director->getVisibleSize();
  visibleOrigin = director->getVisibleOrigin();

  // Must come before setUI_menu, which picks the mute button's picture from isMuted.
  getGameData();
  preloadGameSound();
  storeLayer = nullptr;
  creditLayer = nullptr;

  // The frames must be registered before setUI_menu and menuChar look them up by name.
  zd::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("ss.plist");
  addChild(zd::SpriteBatchNode::create("ss.png", 29), 0);

  setUI_menu();

  // Sits at z-order -1, behind the map at 0 and the buttons at 1. The visible origin is added
  // because the visible area need not start at (0, 0).
  zd::Sprite* backdrop = zd::Sprite::create(backdropFile());
  backdrop->setPosition(visibleOrigin.x + 0.5f * visibleSize.width,
                        visibleOrigin.y + 0.5f * visibleSize.height);
  addChild(backdrop, -1);

  zd::TMXTiledMap* map = zd::TMXTiledMap::create("map_menu.tmx");
  // Stays (0, 0) when the map, its group or the point's coordinates are missing, so the character
  // is still created and only its place is lost.
  int charX = 0, charY = 0;
  if (map) {
    addChild(map, 0);
    if (zd::TMXObjectGroup* group = map->getObjectGroup("Character")) {
      zd::ValueMap point = group->getObject("PlayerShowUpPoint");
      auto x = point.find("x");
      auto y = point.find("y");
      if (x != point.end()) charX = x->second.asInt();
      if (y != point.end()) charY = y->second.asInt();
    }
  }
  menuChar = zd::Sprite::createWithSpriteFrameName("char_run1.png");
  menuChar->setPosition(static_cast<float>(charX), static_cast<float>(charY));
  addChild(menuChar, 1);

  // On a return to the menu this can run while an older menu still exists. That menu's destructor
  // detaches only a listener still bound to it, so it leaves this new binding alone.
  MyAdColonyListener::install(this);
  preparePicturesAhead(
      this, picturesAhead_,
      {LvlSelectScene::backdropFile(), StoreLayer::backdropFile(), CreditLayer::backdropFile()});
  return true;
}

void MenuScene::onSceneRunning() {
  Layer::onSceneRunning();
  // Every screen built from an older copy of the balance is gone now and has written it, so
  // rewards kept for this menu are safe to pay.
  MyAdColonyListener::payKeptRewards();
}

// With nothing saved yet, the game counts as not muted.
void MenuScene::getGameData() {
  isMuted = zd::KeyValueStore::getInstance()->getBool("muteon", false);
}

void MenuScene::preloadGameSound() {
  zd::AudioEngine* audio = zd::AudioEngine::getInstance();
  for (const char* music :
       {"raw/162064_bgmusic4.wav", "raw/329591_bgmusic6.wav", "raw/335361_bgmusic3.wav"})
    audio->preloadBackgroundMusic(music);
  for (const char* effect :
       {"raw/88461_jet.wav", "raw/107788_hit1.wav", "raw/146726_jump4.wav", "raw/187024_jump2.wav",
        "raw/187025_jump1.wav", "raw/197164__sfx9.wav", "raw/220181_beep1.wav",
        "raw/220182_beep2.wav", "raw/270320_jump3.wav", "raw/333785_failure.wav"})
    audio->preloadEffect(effect);
}

void MenuScene::setUI_menu() {
  const float w = visibleSize.width, h = visibleSize.height;
  // Turns a member handler into a button callback. It captures this without owning it, which holds
  // because the buttons are descendants of this layer.
  auto bind = [this](void (MenuScene::*handler)(zd::Ref*)) {
    return [this, handler](zd::Ref* sender) { (this->*handler)(sender); };
  };
  playButton = createFrameButton("bt_play.png", bind(&MenuScene::menuPlayCallback));
  playButton->setPosition(0.5f * w, 0.5f * h);
  muteButton = createFrameButton(isMuted ? "m_bt_muteon.png" : "m_bt_muteoff.png",
                                 bind(&MenuScene::menuMuteCallback));
  muteButton->setPosition(0.5f * w, 0.27f * h);
  rewardButton = createFrameButton("m_bt_reward.png", bind(&MenuScene::menuRewardCallback));
  rewardButton->setPosition(0.29f * w, 0.32f * h);
  creditButton = createFrameButton("m_bt_credit.png", bind(&MenuScene::menuCreditCallback));
  creditButton->setPosition(0.17f * w, 0.427f * h);
  charSelectButton =
      createFrameButton("m_bt_charselect.png", bind(&MenuScene::menuSelectCharCallback));
  charSelectButton->setPosition(0.83f * w, 0.427f * h);
  storeButton = createFrameButton("m_bt_store.png", bind(&MenuScene::menuStoreCallback));
  storeButton->setPosition(0.71f * w, 0.32f * h);
  menu = zd::Menu::create(
      {playButton, muteButton, rewardButton, creditButton, charSelectButton, storeButton});
  // With the menu at the origin, the button positions above are plain layer coordinates, given as
  // fractions of the visible size: at 1000 by 600 the store button lands at (710, 192).
  menu->setPosition(0, 0);
  addChild(menu, 1);

  textSprite = zd::Sprite::createWithSpriteFrameName("m_text.png");
  textSprite->setPosition(0.5f * w, 0.343f * h);
  addChild(textSprite, 3);
  titleSprite = zd::Sprite::createWithSpriteFrameName("m_title.png");
  titleSprite->setPosition(0.5f * w, 0.823f * h);
  addChild(titleSprite, 3);
  comingSoonLabel = zd::Label::createWithTTF("comming soon", "fonts/autobahn_stencil.ttf", 30);
  // Starts invisible; menuSelectCharCallback makes it blink.
  comingSoonLabel->setOpacity(0);
  comingSoonLabel->setPosition(0.5f * w, 0.04f * h);
  addChild(comingSoonLabel, 3);
}

void MenuScene::showRewardAds() {
  zd::log("reward ads show");
  zd::ads::AdColony::show("v4vc");
}

void MenuScene::updateStoreLayerCoin() {
  if (storeLayer) storeLayer->updateCoin();
}

// The button slides one full screen width, from 0.5 to 1.5 widths, so it ends off screen. Both
// moves take 0.2 s and the fade 1.2 s, so they finish while the change is still under way.
void MenuScene::menuPlayCallback(zd::Ref*) {
  playButton->runAction(zd::MoveBy::create(0.2f, zd::Vec2(visibleSize.width, 0)));
  menuChar->setSpriteFrame("char_jump.png");
  menuChar->runAction(zd::MoveBy::create(0.2f, zd::Vec2(0, 120)));
  zd::Director::getInstance()->replaceScene(
      zd::TransitionFade::create(1.2f, LvlSelectScene::createScene()));
}

void MenuScene::menuMuteCallback(zd::Ref*) {
  isMuted = !isMuted;
  const char* frame = isMuted ? "m_bt_muteon.png" : "m_bt_muteoff.png";
  // Both images are replaced, otherwise pressing the button would show the previous state. The
  // flag is saved at once, so the next menu built reads the new value.
  muteButton->setNormalImage(zd::Sprite::createWithSpriteFrameName(frame));
  muteButton->setSelectedImage(zd::Sprite::createWithSpriteFrameName(frame));
  zd::KeyValueStore::getInstance()->setBool("muteon", isMuted);
}

void MenuScene::menuRewardCallback(zd::Ref*) { showRewardAds(); }

void MenuScene::menuCreditCallback(zd::Ref*) {
  if (!creditLayer) {
    // Without a parent scene or an overlay the handler returns before the menu is disabled, so the
    // buttons keep working and the next tap tries again. The overlay joins the scene at z-order 5,
    // above this layer at 1.
    if (!getParent() || !(creditLayer = CreditLayer::create())) return;
    getParent()->addChild(creditLayer, 5);
  } else {
    creditLayer->setVisible(true);
  }
  menu->setEnabled(false);
}

void MenuScene::menuSelectCharCallback(zd::Ref*) {
  // Stops a blink still running, so quick taps restart it instead of running several fades on one
  // label. Three pulses of 0.4 s take 1.2 s and end with the label invisible again.
  comingSoonLabel->stopAllActions();
  comingSoonLabel->runAction(zd::Sequence::create(
      {zd::FadeIn::create(0.2f), zd::FadeOut::create(0.2f), zd::FadeIn::create(0.2f),
       zd::FadeOut::create(0.2f), zd::FadeIn::create(0.2f), zd::FadeOut::create(0.2f)}));
}

// Works like menuCreditCallback. The kept pointer also lets updateStoreLayerCoin refresh the
// balance after a reward is paid.
void MenuScene::menuStoreCallback(zd::Ref*) {
  if (!storeLayer) {
    if (!getParent() || !(storeLayer = StoreLayer::create())) return;
    getParent()->addChild(storeLayer, 5);
  } else {
    storeLayer->setVisible(true);
  }
  menu->setEnabled(false);
}
