/*
 * Lays the credits picture behind a home button and covers the main menu with them. Going home
 * only hides the layer, so the same instance can be shown again.
 */
#include "Classes/CreditLayer.h"

#include "Classes/MenuScene.h"
#include "engine/Director.h"
#include "engine/Menu.h"
#include "engine/Sprite.h"

CreditLayer* CreditLayer::create() {
  auto* layer = new CreditLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

CreditLayer::~CreditLayer() = default;

bool CreditLayer::init() {
  if (!Layer::init()) return false;
  visibleSize = zd::Director::getInstance()->getVisibleSize();
  const float w = visibleSize.width, h = visibleSize.height;

  zd::MenuItemSprite* home = MenuScene::createFrameButton(
      "bt_home.png", [this](zd::Ref* sender) { menuHomeCallback(sender); });
  home->setPosition(w / 2, 0.1f * h);
  zd::Menu* menu = zd::Menu::create({home});
  menu->setPosition(0, 0);
  addChild(menu, 1);

  zd::Sprite* picture = zd::Sprite::create(backdropFile());
  picture->setPosition(w / 2, h / 2);
  addChild(picture, -1);

  // Taps that miss the home button stop at this layer instead of reaching the menu below.
  setSwallowsTouches(true);
  return true;
}

void CreditLayer::menuHomeCallback(zd::Ref*) {
  setVisible(false);
  if (!getParent()) return;
  // The main menu is the sibling with tag 11; when it is not found, the overlay is hidden all the
  // same.
  if (auto* menuLayer = dynamic_cast<MenuScene*>(getParent()->getChildByTag(11)))
    menuLayer->menu->setEnabled(true);
}
