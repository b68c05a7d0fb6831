// The main menu, level select, store and credits, driven by taps through the real game headless
// on a real SQLite store.
#include <climits>

#include "Classes/CreditLayer.h"
#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MenuScene.h"
#include "Classes/StoreLayer.h"
#include "ScreenTestSupport.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/SpriteFrame.h"

namespace {
// True when the button shows the sprite frame `frame` now.
bool shows(const zd::MenuItemSprite* button, const char* frame) {
  auto* image = dynamic_cast<zd::Sprite*>(button->getDisplayedImage());
  zd::SpriteFrame* f = zd::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame);
  return image && f && image->isFrameDisplayed(f);
}
}  // namespace

class MenuScreens : public ScreensTest {
 protected:
  MenuScene* menu() const { return h->layerAs<MenuScene>(11); }
  LvlSelectScene* levelSelect() const { return h->layerAs<LvlSelectScene>(1); }
  LvlSelectScene* openLevelSelect() {
    tap(menu()->playButton);
    EXPECT_TRUE(waitForScene("LvlSelectScene"));
    return levelSelect();
  }
  StoreLayer* openStore() {
    tap(menu()->storeButton);
    return menu()->storeLayer;
  }
};

TEST_F(MenuScreens, FirstLaunchOnACleanStore) {
  boot();
  ASSERT_NE(menu(), nullptr);
  EXPECT_FALSE(menu()->isMuted);
  EXPECT_TRUE(shows(menu()->muteButton, "m_bt_muteoff.png"));
  // The sheet every later screen draws from is loaded by the menu.
  EXPECT_TRUE(zd::SpriteFrameCache::getInstance()->hasSpriteFrame("rl_playbt.png"));

  LvlSelectScene* ls = openLevelSelect();
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->currentPage, 1);
  EXPECT_EQ(ls->coinLabel->getString(), "0");
  EXPECT_TRUE(ls->card1->isEnabled());
  EXPECT_TRUE(shows(ls->card1, "map1.png"));
  struct Locked {
    zd::MenuItemSprite* card;
    zd::Label* tag;
    const char* picture;
    const char* price;
  };
  for (const Locked& l : {Locked{ls->card2, ls->level2PriceLabel, "map2_d.png", "50c"},
                          Locked{ls->card3, ls->level3PriceLabel, "map3_d.png", "100c"}}) {
    EXPECT_FALSE(l.card->isEnabled()) << l.price;
    EXPECT_TRUE(shows(l.card, l.picture)) << l.price;
    EXPECT_TRUE(l.tag->isVisible()) << l.price;
    EXPECT_EQ(l.tag->getString(), l.price);
  }
  EXPECT_FALSE(ls->coinLevelPriceLabel->isVisible());
  EXPECT_FALSE(ls->backButton->isVisible());
  // A tap on a locked card neither buys nor starts anything.
  tap(ls->card2);
  h->step(40);
  EXPECT_EQ(h->sceneName(), "LvlSelectScene");
  EXPECT_FALSE(h->store().getBool("level2unlocked"));

  // Page 2 with too few coins: the coin level is locked; back restores page 1.
  tap(ls->nextButton);
  EXPECT_FALSE(ls->nextButton->isVisible());
  EXPECT_TRUE(ls->backButton->isVisible());
  EXPECT_FALSE(ls->card2->isVisible());
  EXPECT_FALSE(ls->card1->isEnabled());
  EXPECT_TRUE(shows(ls->card1, "map_coin_d.png"));
  EXPECT_TRUE(ls->coinLevelPriceLabel->isVisible());
  EXPECT_EQ(ls->coinLevelPriceLabel->getString(), "1000c");
  tap(ls->backButton);
  EXPECT_TRUE(ls->card1->isEnabled());
  EXPECT_TRUE(shows(ls->card1, "map1.png"));
  EXPECT_TRUE(ls->card2->isVisible());
  EXPECT_EQ(h->countLog("setpage 1"), 2);
  EXPECT_EQ(h->countLog("setpage 2"), 1);
}

TEST_F(MenuScreens, MuteToggleIsSavedAndShown) {
  boot();
  for (bool expected : {true, false, true}) {
    tap(menu()->muteButton);
    EXPECT_EQ(menu()->isMuted, expected);
    EXPECT_TRUE(shows(menu()->muteButton, expected ? "m_bt_muteon.png" : "m_bt_muteoff.png"));
    // Read back through a second connection to the same file.
    zd::KeyValueStore onDisk;
    ASSERT_TRUE(onDisk.open(h->storePath()));
    EXPECT_EQ(onDisk.getBool("muteon"), expected);
  }
  // The next menu starts from the saved value.
  MenuScene::goHome();
  ASSERT_TRUE(waitForScene("MenuScene"));
  EXPECT_TRUE(menu()->isMuted);
  EXPECT_TRUE(shows(menu()->muteButton, "m_bt_muteon.png"));
}

TEST_F(MenuScreens, LevelPurchasesTakeThePriceOnceAndOpenTheCard) {
  struct Case {
    int coins;
    int page;
    int card;  // 1 to 3, on that page
    int coinsAfter;
    const char* key;  // opened by the purchase; null when the card cannot be bought
  };
  for (const Case& c : {Case{120, 1, 2, 70, "level2unlocked"}, Case{100, 1, 3, 0, "level3unlocked"},
                        Case{1000, 2, 1, 0, "item3owned"}, Case{49, 1, 2, 49, nullptr}}) {
    SCOPED_TRACE(testing::Message() << c.coins << " coins, card " << c.card);
    boot({{"ncoin", std::to_string(c.coins)}});
    LvlSelectScene* ls = openLevelSelect();
    ASSERT_NE(ls, nullptr);
    if (c.page == 2) tap(ls->nextButton);
    zd::MenuItemSprite* cards[3] = {ls->card1, ls->card2, ls->card3};
    tap(cards[c.card - 1]);
    EXPECT_EQ(h->store().getInt("ncoin"), c.coinsAfter);
    EXPECT_EQ(ls->coinCount, c.coinsAfter);
    if (c.key) EXPECT_TRUE(h->store().getBool(c.key));
    // The balance label keeps the value read when the screen was built.
    EXPECT_EQ(ls->coinLabel->getString(), std::to_string(c.coins));
    h->step(40);
    EXPECT_EQ(h->sceneName(), "LvlSelectScene");  // buying starts nothing
    if (!c.key) continue;
    EXPECT_TRUE(cards[c.card - 1]->isEnabled());
    // The next tap on the open card starts its level.
    tap(cards[c.card - 1]);
    h->step();
    ASSERT_NE(h->game(), nullptr);
    const int level = c.page == 2 ? 4 : c.card;
    EXPECT_EQ(h->game()->mapList, levelDefinition(level)->maps);
    EXPECT_EQ(h->game()->musicName, levelDefinition(level)->music);
    h.reset();
  }
}

TEST_F(MenuScreens, ASecondCardTappedBeforeTheRefreshBuysNothing) {
  boot({{"ncoin", "120"}});
  LvlSelectScene* ls = openLevelSelect();
  ASSERT_NE(ls, nullptr);
  ASSERT_TRUE(ls->card3->isEnabled());  // 120 covers level 3 too, until the refresh
  const int pageLogs = h->countLog("setpage 1");
  tap(ls->card2);
  tap(ls->card3);
  EXPECT_EQ(h->store().getInt("ncoin"), 70);
  EXPECT_FALSE(h->store().getBool("level3unlocked"));
  EXPECT_EQ(h->countLog("setpage 1"), pageLogs);
  // 0.5 s after the purchase the page shows level 2 open and level 3 out of reach.
  h->step(30);
  EXPECT_EQ(h->countLog("setpage 1"), pageLogs + 1);
  EXPECT_TRUE(ls->card2->isEnabled());
  EXPECT_FALSE(ls->level2PriceLabel->isVisible());
  EXPECT_FALSE(ls->card3->isEnabled());
  EXPECT_TRUE(ls->level3PriceLabel->isVisible());
  tap(ls->card3);
  EXPECT_EQ(h->store().getInt("ncoin"), 70);
}

// The refresh that follows a purchase shows the page the player is on when it runs: turning to
// page 2 right after buying keeps page 2's card under page 2's buttons.
TEST_F(MenuScreens, RefreshAfterAPurchaseKeepsThePageTurnedTo) {
  boot({{"ncoin", "60"}});
  LvlSelectScene* ls = openLevelSelect();
  ASSERT_NE(ls, nullptr);
  tap(ls->card2);
  ASSERT_TRUE(h->store().getBool("level2unlocked"));
  h->step(8);
  h->tap(zd::Vec2(544, 102));  // "next", 10 frames after the purchase
  ASSERT_EQ(ls->currentPage, 2);
  h->step(40);
  int lastPage = -1;
  for (const std::string& line : h->logLines())
    if (line.rfind("setpage ", 0) == 0) lastPage = std::stoi(line.substr(8));
  EXPECT_EQ(lastPage, 2);
  EXPECT_FALSE(ls->card1->isEnabled());  // 10 coins left do not cover the coin level
  EXPECT_TRUE(shows(ls->card1, "map_coin_d.png"));
  EXPECT_FALSE(ls->card2->isVisible());
  EXPECT_FALSE(ls->card3->isVisible());
  EXPECT_TRUE(ls->coinLevelPriceLabel->isVisible());
  EXPECT_FALSE(ls->nextButton->isVisible());
  EXPECT_TRUE(ls->backButton->isVisible());
  // Back on page 1 the bought level is open.
  tap(ls->backButton);
  EXPECT_TRUE(ls->card2->isVisible());
  EXPECT_TRUE(ls->card2->isEnabled());
  EXPECT_FALSE(ls->level2PriceLabel->isVisible());
}

TEST_F(MenuScreens, StoreTwoTapPurchaseOpensBothLevels) {
  boot({{"ncoin", "150"}});
  StoreLayer* store = openStore();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(menu()->menu->isEnabled());
  const std::vector<std::string> offers = {"Level Bundle 1 (100c)", "Not Available now",
                                           "Coin Level (1000c)", "Remove ads (5000c)"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(store->itemLabels[i]->getString(), offers[i]);
  EXPECT_FALSE(store->itemButton2->isEnabled());
  EXPECT_EQ(store->coinLabel->getString(), "150");

  const float restY = store->itemLabels[0]->getPositionY();
  tap(store->itemButton1);
  EXPECT_EQ(store->pendingItem, 1);
  EXPECT_EQ(store->itemLabels[0]->getString(), "Tap again to buy\nlevelbundle1 100 c");
  EXPECT_TRUE(store->selectionBanner->isVisible());
  EXPECT_EQ(store->selectionBanner->getPosition(), store->itemButton1->getPosition());
  EXPECT_NEAR(store->itemLabels[0]->getPositionY(), restY + 0.008f * 1136, 1e-3);
  EXPECT_EQ(h->store().getInt("ncoin"), 150);  // the first tap only marks the item

  tap(store->itemButton1);
  EXPECT_EQ(h->store().getInt("ncoin"), 50);
  for (const char* key : {"item1owned", "level2unlocked", "level3unlocked"})
    EXPECT_TRUE(h->store().getBool(key)) << key;
  EXPECT_EQ(store->itemLabels[0]->getString(), "owned");
  EXPECT_NEAR(store->itemLabels[0]->getPositionY(), restY, 1e-3);
  EXPECT_FALSE(store->itemButton1->isEnabled());
  EXPECT_FALSE(store->selectionBanner->isVisible());
  EXPECT_EQ(store->pendingItem, 0);
  EXPECT_EQ(store->coinLabel->getString(), "50");

  // The next store (next menu) shows the item as owned; the level select shows both open.
  tap(store->homeButton);
  EXPECT_TRUE(menu()->menu->isEnabled());
  LvlSelectScene* ls = openLevelSelect();
  ASSERT_NE(ls, nullptr);
  EXPECT_TRUE(ls->card2->isEnabled());
  EXPECT_TRUE(ls->card3->isEnabled());
  EXPECT_FALSE(ls->level2PriceLabel->isVisible());
  EXPECT_FALSE(ls->level3PriceLabel->isVisible());
  tap(ls->homeButton);
  ASSERT_TRUE(waitForScene("MenuScene"));
  StoreLayer* again = openStore();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->itemLabels[0]->getString(), "owned");
  EXPECT_FALSE(again->itemButton1->isEnabled());
}

TEST_F(MenuScreens, StoreSecondTapWithoutEnoughCoinsWritesNothing) {
  struct Case {
    int coins;
    int item;
    const char* firstTapText;
  };
  for (const Case& c : {Case{150, 3, "not enough coin"}, Case{4999, 4, "not enough coin"},
                        Case{99, 1, "not enough coin"}}) {
    SCOPED_TRACE(c.item);
    boot({{"ncoin", std::to_string(c.coins)}});
    StoreLayer* store = openStore();
    ASSERT_NE(store, nullptr);
    zd::MenuItemSprite* buttons[4] = {store->itemButton1, store->itemButton2, store->itemButton3,
                                      store->itemButton4};
    const auto before = h->store().entries();
    tap(buttons[c.item - 1]);
    EXPECT_EQ(store->itemLabels[c.item - 1]->getString(), c.firstTapText);
    tap(buttons[c.item - 1]);
    const auto after = h->store().entries();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].key, before[i].key);
      EXPECT_EQ(after[i].value, before[i].value) << after[i].key;
    }
    EXPECT_EQ(store->pendingItem, c.item);
    EXPECT_TRUE(buttons[c.item - 1]->isEnabled());
    h.reset();
  }
}

TEST_F(MenuScreens, StoreSwitchingThePendingItemRestoresTheFirstText) {
  boot({{"ncoin", "6000"}});
  StoreLayer* store = openStore();
  ASSERT_NE(store, nullptr);
  const float rest1 = store->itemLabels[0]->getPositionY();
  const float rest3 = store->itemLabels[2]->getPositionY();
  tap(store->itemButton1);
  tap(store->itemButton3);
  EXPECT_EQ(store->pendingItem, 3);
  EXPECT_EQ(store->itemLabels[0]->getString(), "Level Bundle 1 (100c)");
  EXPECT_NEAR(store->itemLabels[0]->getPositionY(), rest1, 1e-3);
  EXPECT_EQ(store->itemLabels[2]->getString(), "Tap again to buy\ncoin level1000 c");
  EXPECT_EQ(store->selectionBanner->getPosition(), store->itemButton3->getPosition());
  tap(store->itemButton4);
  EXPECT_EQ(store->itemLabels[2]->getString(), "Coin Level (1000c)");
  EXPECT_NEAR(store->itemLabels[2]->getPositionY(), rest3, 1e-3);
  EXPECT_EQ(store->itemLabels[3]->getString(), "Tap again to buy\nremove ads 5000 c");

  // Closing keeps the marked item; a second tap after reopening buys it.
  tap(store->homeButton);
  EXPECT_FALSE(store->isVisible());
  tap(menu()->storeButton);
  EXPECT_EQ(menu()->storeLayer, store);  // built once, shown again
  EXPECT_TRUE(store->isVisible());
  EXPECT_EQ(store->pendingItem, 4);
  tap(store->itemButton4);
  EXPECT_TRUE(h->store().getBool("item4owned"));
  EXPECT_EQ(h->store().getInt("ncoin"), 1000);
  EXPECT_EQ(store->itemLabels[3]->getString(), "owned");
  // Nothing else was bought on the way.
  EXPECT_FALSE(h->store().getBool("item1owned"));
  EXPECT_FALSE(h->store().getBool("item3owned"));
}

TEST_F(MenuScreens, OverlaysAreBuiltOnceAndHandTheTapsBack) {
  boot();
  tap(menu()->creditButton);
  CreditLayer* credits = menu()->creditLayer;
  ASSERT_NE(credits, nullptr);
  EXPECT_EQ(credits->getParent(), menu()->getParent());
  EXPECT_EQ(credits->getLocalZOrder(), 5);
  EXPECT_FALSE(menu()->menu->isEnabled());
  // The menu's buttons under the overlay do not answer.
  tap(menu()->muteButton);
  EXPECT_FALSE(h->store().getBool("muteon"));
  for (zd::Node* child : credits->getChildren())
    if (auto* m = dynamic_cast<zd::Menu*>(child)) tap(m->getChildren().front());
  EXPECT_FALSE(credits->isVisible());
  EXPECT_TRUE(menu()->menu->isEnabled());
  tap(menu()->creditButton);
  EXPECT_EQ(menu()->creditLayer, credits);
  EXPECT_TRUE(credits->isVisible());
  EXPECT_EQ(menu()->getParent()->getChildren().size(), 2u);
}

TEST_F(MenuScreens, ComingSoonBlinksThreeTimesAndRestarts) {
  boot();
  zd::Label* label = menu()->comingSoonLabel;
  EXPECT_EQ(label->getOpacity(), 0);
  tap(menu()->charSelectButton);
  h->step(12);  // 0.2 s of actions after the tap: the first fade-in has ended
  EXPECT_EQ(label->getOpacity(), 255);
  tap(menu()->charSelectButton);  // restarts from the current opacity
  EXPECT_EQ(label->getNumberOfRunningActions(), 1u);
  h->step(71);
  EXPECT_GT(label->getOpacity(), 0);  // six steps of 0.2 s: not over after 71 frames
  h->step(1);
  EXPECT_EQ(label->getOpacity(), 0);
  EXPECT_EQ(label->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(h->sceneName(), "MenuScene");
}

TEST_F(MenuScreens, ASecondDownWithoutAnUpCancelsTheFirstTouch) {
  // Down on the mute button, a second down, then up: the first press is cancelled (its button
  // shows normal again and lets go of the listener). A second press on the same button ends over
  // it and fires once; one that starts off every button fires nothing and leaves none pressed.
  struct Case {
    const char* second;
    bool onButton;
    bool muted;
  };
  const Case cases[] = {{"on the same button", true, true}, {"off every button", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    boot();
    const zd::Vec2 p = centreOf(menu()->muteButton);
    const zd::Vec2 second = c.onButton ? p : zd::Vec2(320, 5);
    h->touchDown(p);
    h->step();
    ASSERT_TRUE(menu()->muteButton->isSelected());
    h->touchDown(second);
    h->step();
    EXPECT_EQ(menu()->muteButton->isSelected(), c.onButton) << "shown pressed by the first press";
    h->touchUp(second);
    h->step();
    EXPECT_EQ(h->store().getBool("muteon"), c.muted);
    EXPECT_FALSE(menu()->muteButton->isSelected());
    h.reset();
  }
}
