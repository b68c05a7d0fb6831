#pragma once
// StoreLayer: the store overlay of the main menu. Coins buy the level bundle, the coin level and
// the advert removal with two taps on the same item; the first shows the price to confirm.
#include <string>
#include <vector>

#include "engine/KeyValueStore.h"
#include "engine/Label.h"
#include "engine/Menu.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

class StoreLayer : public zd::Layer {
 public:
  // The overlay, or null when it cannot be built. Marked for deferred release.
  static StoreLayer* create();
  ~StoreLayer() override;
  // The overlay's full-screen picture (asset path).
  static const char* backdropFile() { return "m_storelayer_bg.png"; }

  // Number of items on sale (item 2 never is, its button stays disabled).
  static constexpr int kItemCount = 4;
  // Price in coins of item n (1 to 4).
  static int itemPrice(int item);

  // Takes the saved store and copies "ncoin" into coinCount.
  void getGameData();
  // Builds the home button, the four items with their small banners and labels, the reward button.
  void setUI_menu();
  // Builds the background, the selection banner and the balance display.
  void setUI_other();
  void menuStoreItem1Callback(zd::Ref* sender);
  void menuStoreItem2Callback(zd::Ref* sender);
  void menuStoreItem3Callback(zd::Ref* sender);
  void menuStoreItem4Callback(zd::Ref* sender);
  void menuHomeCallback(zd::Ref* sender);
  void menuRewardCallback(zd::Ref* sender);
  // Reads "ncoin" again and shows it (after a rewarded video has paid out).
  void updateCoin();
  const char* getClassName() const override { return "StoreLayer"; }

  zd::Size visibleSize;
  // Children of the menu, owned by the scene graph.
  zd::MenuItemSprite* homeButton = nullptr;
  zd::MenuItemSprite* itemButton1 = nullptr;
  zd::MenuItemSprite* itemButton2 = nullptr;
  zd::MenuItemSprite* itemButton3 = nullptr;
  zd::MenuItemSprite* itemButton4 = nullptr;
  zd::MenuItemSprite* rewardButton = nullptr;
  // Marks the item waiting for its second tap; hidden while none is. A child of this layer.
  zd::Sprite* selectionBanner = nullptr;
  zd::Label* coinLabel = nullptr;
  // Item n's label is entry n - 1; each retained by this list.
  std::vector<zd::Label*> itemLabels;
  // The item waiting for its second tap (1 to 4), 0 when none.
  int pendingItem = 0;
  zd::KeyValueStore* gameData = nullptr;  // the shared store, not owned
  // The pending item's label text from before the confirmation text replaced it.
  std::string savedLabelText;
  // The store's copy of the balance.
  int coinCount = 0;

 protected:
  StoreLayer() = default;
  bool init() override;

 private:
  // The two-tap purchase of item n (1 to 4).
  void menuStoreItemCallback(int item);
  zd::MenuItemSprite* itemButton(int item) const;
  // Moves item n's label by `steps` times 0.008 h along y (1 raises it, -1 lowers it).
  void moveLabel(int item, int steps);
};
