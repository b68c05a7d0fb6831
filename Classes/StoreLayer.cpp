/*
 * Sells four items from a fixed table that holds their pictures, positions, texts, prices and
 * saved keys. Each button leads through its own callback to menuStoreItemCallback, where
 * pendingItem tells a first tap, which asks for confirmation, from the second, which pays.
 * Purchases are checked against coinCount, a copy of the saved balance, so updateCoin has to run
 * after anything else changes "ncoin". The home and reward buttons act on the main menu layer,
 * found at tag 11 of the same parent.
 */
#include "Classes/StoreLayer.h"

#include <cstdio>

#include "Classes/MenuScene.h"
#include "engine/Director.h"

namespace {
// One row of the price table. The button and its label have separate heights because the label
// sits below the picture.
struct StoreItem {
  const char* picture;
  float buttonY, labelY;  // fractions of the visible height
  const char* offerFormat;     // label of an item not owned, formatted with the price
  const char* confirmFormat;   // label after a first tap the balance covers, with the price
  int price;
  const char* ownedKey;
  std::vector<const char*> keysBought;  // set true when bought
};

// Items are numbered from 1, so item 1 is row 0. The index is not checked here: callers must pass
// 1 to kItemCount.
const StoreItem& storeItem(int item) {
  static const StoreItem items[StoreLayer::kItemCount] = {
      {"m_sl_lvbundle1.png", 0.81f, 0.76f, "Level Bundle 1 (%dc)",
       "Tap again to buy\nlevelbundle1 %d c", 100, "item1owned",
       {"item1owned", "level2unlocked", "level3unlocked"}},
      {"m_sl_lvbundle2.png", 0.62f, 0.57f, "Not Available now",
       "Tap again to buy\nlevelbundle 2 %d c", 200, "item2owned", {"item2owned"}},
      {"m_sl_coinlevel.png", 0.43f, 0.38f, "Coin Level (%dc)", "Tap again to buy\ncoin level%d c",
       1000, "item3owned", {"item3owned"}},
      {"m_sl_removeads.png", 0.23f, 0.18f, "Remove ads (%dc)",
       "Tap again to buy\nremove ads %d c", 5000, "item4owned", {"item4owned"}},
  };
  return items[item - 1];
}

// The format may hold at most one %d. A text without one, such as that of item 2, ignores the
// value, and a result over 95 characters is cut off.
std::string format(const char* fmt, int value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}
}  // namespace

int StoreLayer::itemPrice(int item) {
  // The range is tested before the table is read; a number outside 1 to 4 costs 0.
  return item >= 1 && item <= kItemCount ? storeItem(item).price : 0;
}

StoreLayer* StoreLayer::create() {
  auto* layer = new StoreLayer();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

StoreLayer::~StoreLayer() {
  // Gives back the reference setUI_menu took on each label.
  for (zd::Label* label : itemLabels) label->release();
}

bool StoreLayer::init() {
  if (!Layer::init()) return false;
  visibleSize = zd::Director::getInstance()->getVisibleSize();
  pendingItem = 0;
  // The store and balance come first: setUI_menu reads the owned flags and setUI_other prints
  // coinCount.
  getGameData();
  setUI_menu();
  setUI_other();
  setSwallowsTouches(true);
  return true;
}

void StoreLayer::getGameData() {
  gameData = zd::KeyValueStore::getInstance();
  coinCount = gameData->getInt("ncoin", 0);
}

zd::MenuItemSprite* StoreLayer::itemButton(int item) const {
  switch (item) {
    case 1: return itemButton1;
    case 2: return itemButton2;
    case 3: return itemButton3;
    case 4: return itemButton4;
    default: return nullptr;
  }
}

void StoreLayer::setUI_menu() {
  const float w = visibleSize.width, h = visibleSize.height;
  homeButton = MenuScene::createFrameButton("bt_home.png",
                                            [this](zd::Ref* sender) { menuHomeCallback(sender); });
  homeButton->setPosition(w / 2, 0.1f * h);

  // Handlers and button fields are listed in item order, so entry n - 1 of both belongs to item n.
  void (StoreLayer::*handlers[kItemCount])(zd::Ref*) = {
      &StoreLayer::menuStoreItem1Callback, &StoreLayer::menuStoreItem2Callback,
      &StoreLayer::menuStoreItem3Callback, &StoreLayer::menuStoreItem4Callback};
  zd::MenuItemSprite** buttons[kItemCount] = {&itemButton1, &itemButton2, &itemButton3,
                                              &itemButton4};
  for (int n = 1; n <= kItemCount; ++n) {
    const StoreItem& item = storeItem(n);
    auto handler = handlers[n - 1];
    // The handler is captured by value because the loop variable is gone by the time the button is
    // tapped.
    zd::MenuItemSprite* button = MenuScene::createFrameButton(
        item.picture, [this, handler](zd::Ref* sender) { (this->*handler)(sender); });
    button->setPosition(w / 2, item.buttonY * h);
    *buttons[n - 1] = button;

    zd::Sprite* smallBanner = zd::Sprite::createWithSpriteFrameName("m_sl_small_bluebanner.png");
    smallBanner->setPosition(button->getPosition());
    addChild(smallBanner, 3);

    std::string text;
    if (gameData->getBool(item.ownedKey)) {
      text = "owned";
      button->setEnabled(false);
      smallBanner->setSpriteFrame("m_sl_small_redbanner.png");
    } else {
      text = format(item.offerFormat, item.price);
    }
    zd::Label* label = zd::Label::createWithTTF(text, "fonts/autobahn_stencil.ttf", 25);
    label->setPosition(w / 2, item.labelY * h);
    addChild(label, 5);
    // itemLabels keeps its own reference, which the destructor releases.
    label->retain();
    itemLabels.push_back(label);
    // Item 2 is disabled even when it is not owned, so it can never become the pending item.
    if (n == 2) button->setEnabled(false);
  }

  rewardButton = MenuScene::createFrameButton(
      "m_sl_bt_reward.png", [this](zd::Ref* sender) { menuRewardCallback(sender); });
  rewardButton->setPosition(0.269f * w, 0.93f * h);

  zd::Menu* menu = zd::Menu::create(
      {homeButton, itemButton1, itemButton2, itemButton3, itemButton4, rewardButton});
  menu->setPosition(0, 0);
  addChild(menu, 1);
}

void StoreLayer::setUI_other() {
  const float w = visibleSize.width, h = visibleSize.height;
  zd::Sprite* background = zd::Sprite::create(backdropFile());
  background->setPosition(w / 2, h / 2);
  addChild(background, -1);

  selectionBanner = zd::Sprite::createWithSpriteFrameName("m_sl_big_redbanner.png");
  selectionBanner->setVisible(false);
  addChild(selectionBanner, 4);

  zd::Sprite* coinPicture = zd::Sprite::createWithSpriteFrameName("m_sl_coininfo.png");
  coinPicture->setPosition(0.755f * w, 0.93f * h);
  addChild(coinPicture, 3);

  coinLabel = zd::Label::createWithTTF(std::to_string(coinCount), "fonts/autobahn_stencil.ttf", 30,
                                       zd::Size(), zd::TextHAlignment::Right);
  coinLabel->setPosition(0.85f * w, 0.93f * h);
  addChild(coinLabel, 5);
}

void StoreLayer::moveLabel(int item, int steps) {
  zd::Label* label = itemLabels[item - 1];
  // One step is 0.8 percent of the height, 8 units at a height of 1000. Each raise by 1 is later
  // undone by a -1.
  label->setPositionY(label->getPositionY() + static_cast<float>(steps) * 0.008f * visibleSize.height);
}

void StoreLayer::menuStoreItemCallback(int n) {
  const StoreItem& item = storeItem(n);
  zd::Label* label = itemLabels[n - 1];
  if (pendingItem == n) {
    // The balance is tested again because updateCoin may have changed it since the first tap. If
    // it is too low, the item stays pending and nothing is saved.
    if (coinCount < item.price) return;
    // With 150 coins, buying item 1 leaves 50; the batch then stores 50 together with item1owned,
    // level2unlocked and level3unlocked.
    coinCount -= item.price;
    // The price and what it buys are saved together: a crash keeps both or neither.
    std::vector<zd::KeyValueStore::Write> purchase = {
        {"ncoin", zd::KeyValueStore::Type::Int, coinCount}};
    for (const char* key : item.keysBought)
      purchase.push_back({key, zd::KeyValueStore::Type::Bool, 1});
    gameData->writeBatch(purchase);
    moveLabel(n, -1);
    selectionBanner->setVisible(false);
    label->setString("owned");
    pendingItem = 0;
    // An owned item must not be tapped again, or it would be charged a second time.
    itemButton(n)->setEnabled(false);
    coinLabel->setString(std::to_string(coinCount));
    return;
  }
  // Another item was waiting: its offer text and height are restored before this one takes its
  // place.
  if (pendingItem != 0) {
    itemLabels[pendingItem - 1]->setString(savedLabelText);
    moveLabel(pendingItem, -1);
  }
  // Saved only after the restore above, since there is room for one text and the previous item's
  // would be overwritten.
  savedLabelText = label->getString();

  pendingItem = n;
  selectionBanner->setPosition(itemButton(n)->getPosition());
  selectionBanner->setVisible(true);
  moveLabel(n, 1);
  // With 150 coins, item 3 at 1000 shows "not enough coin", yet it still becomes the pending item.
  label->setString(coinCount >= item.price ? format(item.confirmFormat, item.price)
                                           : std::string("not enough coin"));
}

void StoreLayer::menuStoreItem1Callback(zd::Ref*) { menuStoreItemCallback(1); }
void StoreLayer::menuStoreItem2Callback(zd::Ref*) { menuStoreItemCallback(2); }
void StoreLayer::menuStoreItem3Callback(zd::Ref*) { menuStoreItemCallback(3); }
void StoreLayer::menuStoreItem4Callback(zd::Ref*) { menuStoreItemCallback(4); }

void StoreLayer::menuHomeCallback(zd::Ref*) {
  setVisible(false);
  if (!getParent()) return;
  // The main menu's buttons are switched back on now that the overlay no longer covers them.
  if (auto* menuLayer = dynamic_cast<MenuScene*>(getParent()->getChildByTag(11)))
    menuLayer->menu->setEnabled(true);
}

void StoreLayer::menuRewardCallback(zd::Ref*) {
  if (!getParent()) return;
  if (auto* menuLayer = dynamic_cast<MenuScene*>(getParent()->getChildByTag(11)))
    menuLayer->showRewardAds();
}

void StoreLayer::updateCoin() {
  // Without this fresh read, the next purchase would write a balance worked out from the old
  // coinCount and wipe out the reward.
  coinCount = gameData->getInt("ncoin", 0);
  coinLabel->setString(std::to_string(coinCount));
}
