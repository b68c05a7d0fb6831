#pragma once
// LvlSelectScene: the level-select screen. Page 1 holds levels 1 to 3, page 2 the coin level. An
// open card starts its level; a locked card whose price the balance covers buys it.
#include "engine/KeyValueStore.h"
#include "engine/Label.h"
#include "engine/Menu.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"

class LvlSelectScene : public zd::Layer {
 public:
  // A scene holding the level-select layer at z-order 1 with tag 1. Marked for deferred release.
  static zd::Scene* createScene();
  // The layer alone, or null when it cannot be built. Marked for deferred release.
  static LvlSelectScene* create();
  ~LvlSelectScene() override;
  // The screen's full-screen picture (asset path).
  static const char* backdropFile() { return "bg_lvlselectscene.png"; }

  // Prices in coins of level 2, level 3 and the coin level.
  static constexpr int kLevel2Price = 50;
  static constexpr int kLevel3Price = 100;
  static constexpr int kCoinLevelPrice = 1000;

  // Takes the saved store and copies "ncoin" into coinCount.
  void getGameData();
  // Builds the seven buttons and their menu.
  void setUI_menu();
  // Builds the pictures and labels (placed over the cards, so after setUI_menu).
  void setUI_other();
  // Shows page 1 (levels 1 to 3) or 2 (the coin level); other values only log.
  void setPage(int page);
  void menuM1Callback(zd::Ref* sender);
  void menuM2Callback(zd::Ref* sender);
  void menuM3Callback(zd::Ref* sender);
  void menuM4Callback(zd::Ref* sender);
  void menuHomeCallback(zd::Ref* sender);
  void menuNextCallback(zd::Ref* sender);
  void menuBackCallback(zd::Ref* sender);
  void menuRewardCallback(zd::Ref* sender);
  const char* getClassName() const override { return "LvlSelectScene"; }

  zd::Size visibleSize;
  zd::KeyValueStore* gameData = nullptr;  // the shared store, not owned
  // This screen's copy of the balance: read when built, lowered by its own purchases.
  int coinCount = 0;
  // Children of the menu, owned by the scene graph.
  zd::MenuItemSprite* card1 = nullptr;
  zd::MenuItemSprite* card2 = nullptr;
  zd::MenuItemSprite* card3 = nullptr;
  zd::MenuItemSprite* homeButton = nullptr;
  zd::MenuItemSprite* nextButton = nullptr;
  zd::MenuItemSprite* backButton = nullptr;
  zd::MenuItemSprite* rewardButton = nullptr;
  // Children of this layer, owned by the scene graph.
  zd::Label* coinLabel = nullptr;
  zd::Label* coinLevelPriceLabel = nullptr;
  zd::Label* level2PriceLabel = nullptr;
  zd::Label* level3PriceLabel = nullptr;
  zd::Sprite* cardShadow = nullptr;
  int currentPage = 1;

 protected:
  LvlSelectScene() = default;
  bool init() override;

 private:
  // Takes `price` from the balance and opens `key` (saved as one batch), and plays the tag's
  // grow-and-fade. False (and nothing changes) when the balance does not cover the price.
  bool buy(int price, zd::Label* priceLabel, const char* key);
  // After a purchase: shows the cards again, 0.5 s later, on the page current by then.
  void refreshPageSoon();
  // Starts `level` unless this screen already asked for another scene.
  void leaveForLevel(int level);
  void setCardImages(zd::MenuItemSprite* card, const char* frame, const char* disabledFrame);
  bool isLeaving_ = false;  // a level or the main menu has been asked for
  zd::PicturesAhead picturesAhead_;  // the main menu's backdrop, for the home button
};
