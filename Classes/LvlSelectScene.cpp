/*
 * Shows two pages with one set of widgets: setPage gives the same three cards new pictures,
 * handlers and enabled states, worked out from the saved unlock flags and the coin balance. A
 * click on a priced card runs a handler that either leaves for the level or calls buy, which
 * lowers the balance and saves the unlock. On the first page a delayed setPage then brings the
 * other cards in line with the new balance. Level starts and the home button share isLeaving_, so
 * just the first request to leave takes effect.
 */
#include "Classes/LvlSelectScene.h"

#include "Classes/LevelList.h"
#include "Classes/MenuScene.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/Log.h"

namespace {
std::string priceText(int price) { return std::to_string(price) + "c"; }
}  // namespace

zd::Scene* LvlSelectScene::createScene() {
  zd::Scene* scene = zd::Scene::create();
  // If the layer cannot be built, the scene is still returned, without it.
  if (LvlSelectScene* layer = LvlSelectScene::create()) scene->addChild(layer, 1, 1);
  return scene;
}

LvlSelectScene* LvlSelectScene::create() {
  auto* layer = new LvlSelectScene();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

LvlSelectScene::~LvlSelectScene() = default;

// The order matters: both set-up steps read what getGameData loads, the price labels copy the
// positions of cards made in setUI_menu, and setPage touches widgets from both.
bool LvlSelectScene::init() {
  if (!Layer::init()) return false;
  visibleSize = zd::Director::getInstance()->getVisibleSize();
  getGameData();
  setUI_menu();
  setUI_other();
  currentPage = gameData->getInt("ls_currentpage", 1);
  setPage(currentPage);
  MenuScene::preparePicturesAhead(this, picturesAhead_, {MenuScene::backdropFile()});
  return true;
}

void LvlSelectScene::getGameData() {
  gameData = zd::KeyValueStore::getInstance();
  coinCount = gameData->getInt("ncoin", 0);
}

void LvlSelectScene::setUI_menu() {
  const float w = visibleSize.width, h = visibleSize.height;
  // Wraps a member function as a menu callback. It captures `this`, so the callback must not run
  // after the layer is gone.
  auto bind = [this](void (LvlSelectScene::*handler)(zd::Ref*)) {
    return [this, handler](zd::Ref* sender) { (this->*handler)(sender); };
  };
  card1 = MenuScene::createFrameButton("map1.png", bind(&LvlSelectScene::menuM1Callback));
  card1->setPosition(w / 2, 0.82f * h);
  card2 = MenuScene::createFrameButton("map2.png", bind(&LvlSelectScene::menuM2Callback),
                                       "map2_d.png");
  card2->setPosition(w / 2, 0.565f * h);
  card3 = MenuScene::createFrameButton("map3.png", bind(&LvlSelectScene::menuM3Callback),
                                       "map3_d.png");
  card3->setPosition(w / 2, 0.31f * h);
  homeButton = MenuScene::createFrameButton("bt_home.png", bind(&LvlSelectScene::menuHomeCallback));
  homeButton->setPosition(w / 2, 0.09f * h);
  nextButton =
      MenuScene::createFrameButton("ls_nextbt.png", bind(&LvlSelectScene::menuNextCallback));
  nextButton->setPosition(0.85f * w, 0.09f * h);
  backButton =
      MenuScene::createFrameButton("ls_backbt.png", bind(&LvlSelectScene::menuBackCallback));
  backButton->setPosition(0.15f * w, 0.09f * h);
  backButton->setVisible(false);
  rewardButton = MenuScene::createFrameButton("m_sl_bt_reward.png",
                                              bind(&LvlSelectScene::menuRewardCallback));
  rewardButton->setPosition(0.219f * w, 0.96f * h);

  zd::Menu* menu =
      zd::Menu::create({card1, card2, card3, homeButton, nextButton, backButton, rewardButton});
  // With the menu at the origin, an item's position is also a position in this layer. setUI_other
  // relies on that when it places the price labels at card->getPosition().
  menu->setPosition(0, 0);
  addChild(menu, 1);

  // Looks at ownership alone; setPage runs later in init and enables a locked card again if the
  // balance covers its price.
  if (!gameData->getBool("level2unlocked")) card2->setEnabled(false);
  if (!gameData->getBool("level3unlocked")) card3->setEnabled(false);
}

void LvlSelectScene::setUI_other() {
  const float w = visibleSize.width, h = visibleSize.height;
  const std::string font = "fonts/autobahn_stencil.ttf";

  zd::Sprite* coinPicture = zd::Sprite::createWithSpriteFrameName("m_sl_coininfo.png");
  coinPicture->setPosition(0.805f * w, 0.96f * h);
  addChild(coinPicture, 3);

  coinLabel = zd::Label::createWithTTF(std::to_string(coinCount), font, 30, zd::Size(),
                                       zd::TextHAlignment::Right);
  coinLabel->setPosition(0.9f * w, 0.96f * h);
  addChild(coinLabel, 5);

  // The coin level reuses card1 on page 2, so its price sits at card1's position and stays hidden
  // until that page is shown. Z-order 5 puts the price labels above the menu at 1.
  coinLevelPriceLabel = zd::Label::createWithTTF(priceText(kCoinLevelPrice), font, 80);
  coinLevelPriceLabel->setPosition(card1->getPosition());
  coinLevelPriceLabel->setVisible(false);
  addChild(coinLevelPriceLabel, 5);
  level2PriceLabel = zd::Label::createWithTTF(priceText(kLevel2Price), font, 80);
  level2PriceLabel->setPosition(card2->getPosition());
  addChild(level2PriceLabel, 5);
  level3PriceLabel = zd::Label::createWithTTF(priceText(kLevel3Price), font, 80);
  level3PriceLabel->setPosition(card3->getPosition());
  addChild(level3PriceLabel, 5);

  cardShadow = zd::Sprite::createWithSpriteFrameName("ls_itemshadow.png");
  cardShadow->setPosition(0.537f * w, 0.549f * h);
  addChild(cardShadow, 0);

  zd::Sprite* background = zd::Sprite::create(backdropFile());
  background->setPosition(w / 2, h / 2);
  addChild(background, -1);
}

// Normal and selected get separate sprites because a node can have only one parent; both use the
// same frame, so a press does not change the picture. A null disabledFrame keeps the earlier
// disabled picture: back on page 1, card1 still has the coin level's, which stays unseen because
// setPage enables card1 there.
void LvlSelectScene::setCardImages(zd::MenuItemSprite* card, const char* frame,
                                   const char* disabledFrame) {
  card->setNormalImage(zd::Sprite::createWithSpriteFrameName(frame));
  card->setSelectedImage(zd::Sprite::createWithSpriteFrameName(frame));
  if (disabledFrame) card->setDisabledImage(zd::Sprite::createWithSpriteFrameName(disabledFrame));
}

// Can be called again at any time to bring the cards up to date. It changes neither currentPage
// nor the arrows, which the next and back handlers look after.
void LvlSelectScene::setPage(int page) {
  zd::log("setpage %d", page);
  auto bind = [this](void (LvlSelectScene::*handler)(zd::Ref*)) {
    return [this, handler](zd::Ref* sender) { (this->*handler)(sender); };
  };
  // Resets scale and opacity as well as visibility, because the animation in buy leaves a tag at
  // scale 1.5 and opacity 0.
  auto showTag = [](zd::Label* tag) {
    tag->setVisible(true);
    tag->setScale(1.f);
    tag->setOpacity(255);
  };
  if (page == 1) {
    zd::log("asd");
    cardShadow->setSpriteFrame("ls_itemshadow.png");
    card2->setVisible(true);
    card3->setVisible(true);
    card1->setEnabled(true);
    coinLevelPriceLabel->setVisible(false);
    struct Locked {
      const char* key;
      zd::Label* tag;
      zd::MenuItemSprite* card;
    };
    for (const Locked& l : {Locked{"level2unlocked", level2PriceLabel, card2},
                            Locked{"level3unlocked", level3PriceLabel, card3}}) {
      if (gameData->getBool(l.key)) {
        l.tag->setVisible(false);
        l.card->setEnabled(true);
      } else {
        showTag(l.tag);
        l.card->setEnabled(false);
      }
    }
    // Must follow the loop, which disables locked cards. An affordable card becomes clickable
    // while its price stays visible: with 60 coins and nothing unlocked, card2 is enabled (60 >=
    // 50) and card3 is not (60 < 100).
    if (coinCount >= kLevel2Price) card2->setEnabled(true);
    if (coinCount >= kLevel3Price) card3->setEnabled(true);
    setCardImages(card1, "map1.png", nullptr);
    setCardImages(card2, "map2.png", "map2_d.png");
    setCardImages(card3, "map3.png", "map3_d.png");
    // Needed after page 2, which points card1 at menuM4Callback; without this, card1 would still
    // act as the coin level.
    card1->setCallback(bind(&LvlSelectScene::menuM1Callback));
    card2->setCallback(bind(&LvlSelectScene::menuM2Callback));
    card3->setCallback(bind(&LvlSelectScene::menuM3Callback));
  } else if (page == 2) {
    coinLevelPriceLabel->setVisible(true);
    level2PriceLabel->setVisible(false);
    level3PriceLabel->setVisible(false);
    card1->setCallback(bind(&LvlSelectScene::menuM4Callback));
    if (gameData->getBool("item3owned")) {
      coinLevelPriceLabel->setVisible(false);
      card1->setEnabled(true);
    } else {
      showTag(coinLevelPriceLabel);
      card1->setEnabled(false);
    }
    if (coinCount >= kCoinLevelPrice) card1->setEnabled(true);
    cardShadow->setSpriteFrame("ls_itemshadow_1.png");
    setCardImages(card1, "map_coin.png", "map_coin_d.png");
    card2->setVisible(false);
    card3->setVisible(false);
  }
}

// With 120 coins both locked cards start enabled; buying level 2 leaves 70, so a quick click on
// level 3 is refused here even though its card still looks open.
bool LvlSelectScene::buy(int price, zd::Label* priceLabel, const char* key) {
  // The card's enabled state may predate a purchase made moments ago on another card.
  if (coinCount < price) return false;
  // Lowered first, because the batch below saves the reduced value.
  coinCount -= price;
  // The price and what it opens are saved together: a crash keeps both or neither.
  gameData->writeBatch({{"ncoin", zd::KeyValueStore::Type::Int, coinCount},
                        {key, zd::KeyValueStore::Type::Bool, 1}});
  // Growing and fading run together for 0.5 s, the same time refreshPageSoon waits, so the refresh
  // does not hide the tag halfway through.
  priceLabel->runAction(zd::Spawn::create({zd::ScaleTo::create(0.5f, 1.5f), zd::FadeOut::create(0.5f)}));
  return true;
}

void LvlSelectScene::refreshPageSoon() {
  // The page current when the refresh runs: the player may have turned it meanwhile.
  runAction(zd::Sequence::create(
      {zd::DelayTime::create(0.5f), zd::CallFunc::create([this] { setPage(currentPage); })}));
}

void LvlSelectScene::leaveForLevel(int level) {
  if (isLeaving_) return;
  // Set before the scene change is requested and not cleared again, so a second quick tap cannot
  // start another run.
  isLeaving_ = true;
  startLevel(level);
}

void LvlSelectScene::menuM1Callback(zd::Ref*) { leaveForLevel(1); }

// The saved flag is tested first, so a click on an owned level starts it rather than charging
// again. A purchase does not start the level; that takes another click.
void LvlSelectScene::menuM2Callback(zd::Ref*) {
  if (gameData->getBool("level2unlocked")) {
    leaveForLevel(2);
    return;
  }
  if (!buy(kLevel2Price, level2PriceLabel, "level2unlocked")) return;
  // The lower balance may no longer cover level 3, whose card has to be disabled again.
  refreshPageSoon();
}

void LvlSelectScene::menuM3Callback(zd::Ref*) {
  if (gameData->getBool("level3unlocked")) {
    leaveForLevel(3);
    return;
  }
  if (!buy(kLevel3Price, level3PriceLabel, "level3unlocked")) return;
  refreshPageSoon();
}

void LvlSelectScene::menuM4Callback(zd::Ref*) {
  if (gameData->getBool("item3owned")) {
    leaveForLevel(4);
    return;
  }
  // No refresh follows: the balance had already enabled the card, the tag fades out by itself, and
  // turning back to page 1 runs setPage anyway.
  buy(kCoinLevelPrice, coinLevelPriceLabel, "item3owned");
}

void LvlSelectScene::menuHomeCallback(zd::Ref*) {
  if (isLeaving_) return;
  isLeaving_ = true;
  MenuScene::goHome();
}

// Going from page 1 to 2 hides the next arrow. The number is not clamped here, so the hidden arrow
// is what prevents a further step.
void LvlSelectScene::menuNextCallback(zd::Ref*) {
  currentPage += 1;
  if (currentPage == 2) nextButton->setVisible(false);
  backButton->setVisible(true);
  setPage(currentPage);
}

// The mirror of menuNextCallback: going from 2 to 1 hides the back arrow and shows the next one
// again.
void LvlSelectScene::menuBackCallback(zd::Ref*) {
  currentPage -= 1;
  if (currentPage == 1) backButton->setVisible(false);
  nextButton->setVisible(true);
  setPage(currentPage);
}

// The rewarded video is offered from the main menu and the store; this button shows none.
void LvlSelectScene::menuRewardCallback(zd::Ref*) {}
