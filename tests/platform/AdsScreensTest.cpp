// Adverts and rewards through the real screens: the interstitial rule at the end of a run, the
// rewarded video's payout frames and thread hand-off, late rewards kept for the next main menu,
// and the window-only overlays.
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include "Classes/GameScene.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MenuScene.h"
#include "Classes/MyAdColonyListener.h"
#include "Classes/ResultLayer.h"
#include "Classes/SaturatingAdd.h"
#include "Classes/StoreLayer.h"
#include "ScreenTestSupport.h"
#include "engine/Director.h"
#include "engine/Renderer.h"
#include "platform/ads/Ads.h"

class AdsScreens : public ScreensTest {
 protected:
  MenuScene* menu() const { return h->layerAs<MenuScene>(11); }
  // Steps until the stand-in has handed a reward to the listener (its trace line).
  bool waitForHandOff(int rewards = 1) {
    return h->stepUntil([&] { return h->countLog("ads: reward 25") >= rewards; }, 400);
  }
};

TEST_F(AdsScreens, InterstitialFollowsRunsTwoAndSixUnlessAdvertsAreRemoved) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed);
    boot({{"item4owned", removed ? "true" : "false"}});
    startRun(kDeathRun);
    for (int run = 1; run <= 6; ++run) {
      ResultLayer* result = waitForResult();
      ASSERT_NE(result, nullptr) << run;
      EXPECT_TRUE(h->hasLog("ngame " + std::to_string(run)));
      const bool advert = !removed && (run == 2 || run == 6);
      EXPECT_EQ(h->countLog("ads: show gameover"), advert ? 1 : 0) << "run " << run;
      EXPECT_EQ(h->countLog("load ad"), advert ? 1 : 0) << "run " << run;
      h->clearLog();
      if (run < 6) {
        tap(buttonOf(result, 0));
        ASSERT_TRUE(waitForScene("GameScene"));
      }
    }
    EXPECT_EQ(h->store().getInt("ngame"), 6);
    h.reset();
  }
}

TEST_F(AdsScreens, RewardIsPaidOnTheFrameAfterTheHandOff) {
  struct Case {
    int amount;
    bool fromStore;
  };
  for (const Case& c : {Case{25, true}, Case{40, false}}) {
    SCOPED_TRACE(c.amount);
    boot({{"ncoin", "10"}}, c.amount);
    StoreLayer* store = nullptr;
    if (c.fromStore) {
      tap(menu()->storeButton);
      store = menu()->storeLayer;
      ASSERT_NE(store, nullptr);
      tap(store->rewardButton);
    } else {
      tap(menu()->rewardButton);
    }
    const long long asked = h->frame();
    EXPECT_EQ(h->countLog("reward ads show"), 1);
    EXPECT_EQ(h->countLog("ads: show v4vc"), 1);
    const std::string handOff = "ads: reward " + std::to_string(c.amount);
    h->step(119);
    EXPECT_FALSE(h->hasLog(handOff));
    h->step();
    EXPECT_EQ(h->frame(), asked + 120);
    EXPECT_TRUE(h->hasLog(handOff));
    EXPECT_EQ(h->store().getInt("ncoin"), 10);  // posted to the main thread, not yet drained
    h->step();
    EXPECT_TRUE(h->hasLog("success adcolony"));
    EXPECT_EQ(h->store().getInt("ncoin"), 10 + c.amount);
    if (store) {
      EXPECT_EQ(store->coinLabel->getString(), std::to_string(10 + c.amount));
      EXPECT_EQ(store->coinCount, 10 + c.amount);
    } else {
      // The store built afterwards reads the new balance.
      tap(menu()->storeButton);
      EXPECT_EQ(menu()->storeLayer->coinLabel->getString(), std::to_string(10 + c.amount));
    }
    h.reset();
  }
}

TEST_F(AdsScreens, RewardWithoutSuccessStillPaysButLogsNothing) {
  boot({{"ncoin", "5"}});
  std::thread sdk([] { zd::ads::AdColony::reportReward("v4vc", "coins", 25, false); });
  sdk.join();
  EXPECT_EQ(h->store().getInt("ncoin"), 5);
  h->step();
  EXPECT_EQ(h->store().getInt("ncoin"), 30);
  EXPECT_FALSE(h->hasLog("success adcolony"));
}

// The advert service reports rewards on its own thread while the main thread keeps replacing the
// main menu (each new menu installs a new listener and deletes the old one) and writes the store:
// the reporting thread touches no listener, and every reward is paid once.
TEST_F(AdsScreens, RewardsReportedOnAnotherThreadWhileMenusAreReplacedArePaidOnce) {
  boot({{"ncoin", "100"}});
  const int kRewards = 40;
  std::atomic<bool> done{false};
  std::thread sdk([&] {
    for (int i = 0; i < kRewards; ++i) {
      zd::ads::AdColony::reportReward("v4vc", "coins", 3, true);
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
    done = true;
  });
  for (int round = 0; !done || round < 5; ++round) {
    zd::Director::getInstance()->replaceScene(MenuScene::createScene());
    h->step();
    tap(menu()->muteButton);
  }
  sdk.join();
  h->step(2);
  EXPECT_EQ(h->store().getInt("ncoin"), 100 + 3 * kRewards);
  EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 0);
  EXPECT_EQ(h->countLog("success adcolony"), kRewards);
}

TEST_F(AdsScreens, RewardAfterTheMenuIsGoneArrivesWithTheNextMenu) {
  boot({{"ncoin", "120"}});
  tap(menu()->rewardButton);
  tap(menu()->playButton);
  ASSERT_TRUE(waitForScene("LvlSelectScene"));
  auto* ls = h->layerAs<LvlSelectScene>(1);
  ASSERT_TRUE(waitForHandOff());
  h->step();
  // The menu that asked is destroyed; the reward waits instead of racing the screens' own copies.
  EXPECT_TRUE(h->hasLog("success adcolony"));
  EXPECT_EQ(h->store().getInt("ncoin"), 120);
  EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 25);
  tap(ls->card2);  // buys level 2 with the screen's copy: 120 - 50
  EXPECT_EQ(h->store().getInt("ncoin"), 70);
  h->step(40);
  tap(ls->card2);  // starts it (fixture chunks stand in where the level is not built)
  h->step();
  ASSERT_EQ(h->sceneName(), "GameScene");
  const int runStart = h->game()->coinCount;
  EXPECT_EQ(runStart, 70);
  ResultLayer* result = waitForResult(20000);
  ASSERT_NE(result, nullptr);
  const int afterRun = h->store().getInt("ncoin");
  EXPECT_EQ(afterRun, h->game()->coinCount);
  tap(buttonOf(result, 1));
  // The next menu pays what was kept once it is the running scene, with the run gone.
  h->step();
  EXPECT_EQ(h->store().getInt("ncoin"), afterRun);
  EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 25);
  ASSERT_TRUE(waitForScene("MenuScene"));
  EXPECT_EQ(h->store().getInt("ncoin"), afterRun + 25);
  EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 0);
}

TEST_F(AdsScreens, RewardsSaturateAtTheLargestBalance) {
  boot({{"ncoin", std::to_string(INT_MAX - 10)}});
  tap(menu()->rewardButton);
  ASSERT_TRUE(waitForHandOff());
  h->step();
  EXPECT_EQ(h->store().getInt("ncoin"), INT_MAX);
  // Also when two kept rewards are paid by the next menu.
  tap(menu()->rewardButton);
  tap(menu()->rewardButton);
  tap(menu()->playButton);
  ASSERT_TRUE(waitForHandOff(3));
  h->step();
  EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 50);
  tap(h->layerAs<LvlSelectScene>(1)->homeButton);
  ASSERT_TRUE(waitForScene("MenuScene"));
  EXPECT_EQ(h->store().getInt("ncoin"), INT_MAX);
  EXPECT_EQ(saturatingAdd(INT_MIN + 3, -25), INT_MIN);
}

TEST_F(AdsScreens, LevelSelectRewardButtonShowsNoVideo) {
  boot({{"ncoin", "10"}});
  tap(menu()->playButton);
  ASSERT_TRUE(waitForScene("LvlSelectScene"));
  tap(h->layerAs<LvlSelectScene>(1)->rewardButton);
  h->step(150);
  EXPECT_FALSE(h->hasLog("ads: show v4vc"));
  EXPECT_FALSE(h->hasLog("reward ads show"));
  EXPECT_EQ(h->store().getInt("ncoin"), 10);
}

namespace {
// Stands in for the window's renderer: the director then runs its render pass.
class CountingRenderer : public zd::Renderer {
 public:
  void beginFrame() override {}
  void addQuad(zd::Texture2D* texture, const zd::Quad&, zd::BlendMode) override {
    if (!texture) ++solidQuads;
  }
  void addCustomCommand(float, std::function<void()>) override {}
  void endFrame() override {}
  zd::RenderStats getLastFrameStats() const override { return {}; }
  void addDrawnBatches(int) override {}
  void addDrawnVertices(int) override {}
  void releaseTexture(zd::Texture2D*) override {}
  int solidQuads = 0;
};

zd::Node* overlayIn(zd::Scene* scene) {
  for (zd::Node* child : scene->getChildren())
    if (std::string(child->getClassName()) == "AdOverlay") return child;
  return nullptr;
}
}  // namespace

TEST_F(AdsScreens, OnAWindowAdvertsAreModalOverlaysForTheirTime) {
  boot({{"ncoin", "0"}});
  // Headless: nothing is added to the scene.
  tap(menu()->rewardButton);
  EXPECT_EQ(overlayIn(h->scene()), nullptr);
  ASSERT_TRUE(waitForHandOff());
  h->step();

  CountingRenderer renderer;
  zd::Director::getInstance()->setRenderer(&renderer);
  tap(menu()->rewardButton);
  const long long asked = h->frame();
  zd::Node* overlay = overlayIn(h->scene());
  ASSERT_NE(overlay, nullptr);
  h->step();
  EXPECT_GT(renderer.solidQuads, 0);
  // While the video plays the menu below takes no taps.
  tap(menu()->muteButton);
  EXPECT_FALSE(h->store().getBool("muteon"));
  h->stepUntil([&] { return h->frame() == asked + 121; }, 200);
  EXPECT_EQ(overlayIn(h->scene()), nullptr);
  EXPECT_EQ(h->store().getInt("ncoin"), 50);
  tap(menu()->muteButton);
  EXPECT_TRUE(h->store().getBool("muteon"));

  zd::ads::AdMob::show("gameover");
  EXPECT_NE(overlayIn(h->scene()), nullptr);
  h->step(zd::ads::simulation().interstitialFrames + 1);
  EXPECT_EQ(overlayIn(h->scene()), nullptr);
  zd::Director::getInstance()->setRenderer(nullptr);
}
