#pragma once
// MenuScene: the title screen. Building it loads the sprite sheet every screen draws from,
// preloads the sounds and installs the rewarded-video listener.
#include <string>
#include <vector>

#include "engine/Label.h"
#include "engine/Menu.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"

class StoreLayer;
class CreditLayer;

class MenuScene : public zd::Layer {
 public:
  // A scene holding the menu layer at z-order 1 with tag 11.
  static zd::Scene* createScene();
  // Starts decoding the sprite sheet and the backdrop, the menu's largest pictures, on workers.
  static void decodePicturesAhead();
  // The menu's full-screen picture (asset path).
  static const char* backdropFile() { return "bg_lvlselect.png"; }
  // Makes `pictures` (of the screens one tap away from `screen`) ready before any of them opens,
  // a step each frame while `screen` runs; nothing without a renderer.
  static void preparePicturesAhead(zd::Node* screen, zd::PicturesAhead& ahead,
                                   std::vector<std::string> pictures);
  // The layer alone, or null when it cannot be built. Marked for deferred release.
  static MenuScene* create();
  // Detaches the rewarded-video listener from this layer.
  ~MenuScene() override;

  // Copies the saved "muteon" into isMuted.
  void getGameData();
  // Preloads the three songs and ten effects of the game.
  void preloadGameSound();
  // Builds the six buttons, the two pictures and the "comming soon" label.
  void setUI_menu();
  // Asks the advert service for the rewarded video "v4vc" (also from the store's reward button).
  void showRewardAds();
  // Refreshes the store overlay's balance, when the overlay has been built.
  void updateStoreLayerCoin();
  // Button handlers; each ignores the tapped button.
  void menuPlayCallback(zd::Ref* sender);
  void menuMuteCallback(zd::Ref* sender);
  void menuRewardCallback(zd::Ref* sender);
  void menuCreditCallback(zd::Ref* sender);
  void menuSelectCharCallback(zd::Ref* sender);
  void menuStoreCallback(zd::Ref* sender);
  const char* getClassName() const override { return "MenuScene"; }
  // The menu is the screen the player is on: pays the rewards kept for it.
  void onSceneRunning() override;

  // A sprite-sheet button whose normal and pressed images are both the frame `frame`; with a
  // `disabledFrame`, that frame is shown while the button is disabled. Marked for deferred release.
  static zd::MenuItemSprite* createFrameButton(const std::string& frame,
                                               zd::MenuItemSprite::Callback callback,
                                               const std::string& disabledFrame = "");
  // Replaces the running scene with a new main menu through a 0.5 s fade (every home button).
  static void goHome();

  // Nodes below are children of this layer (the overlays of its scene), not owned here.
  // The six buttons; disabled while the store or credits overlay is open.
  zd::Menu* menu = nullptr;
  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;
  bool isMuted = false;
  StoreLayer* storeLayer = nullptr;
  CreditLayer* creditLayer = nullptr;
  zd::Sprite* menuChar = nullptr;
  zd::Sprite* textSprite = nullptr;
  zd::Sprite* titleSprite = nullptr;
  zd::Label* comingSoonLabel = nullptr;
  zd::MenuItemSprite* playButton = nullptr;
  zd::MenuItemSprite* muteButton = nullptr;
  zd::MenuItemSprite* rewardButton = nullptr;
  zd::MenuItemSprite* creditButton = nullptr;
  zd::MenuItemSprite* charSelectButton = nullptr;
  zd::MenuItemSprite* storeButton = nullptr;

 protected:
  MenuScene() = default;
  bool init() override;

 private:
  zd::PicturesAhead picturesAhead_;  // the level select's, the store's and the credits' backdrops
};
