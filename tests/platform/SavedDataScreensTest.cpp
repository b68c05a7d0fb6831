// What the player owns survives quitting and crashes: rewards paid while another screen is up,
// purchases in the store and on the level select (killed after every sync SQLite makes), and
// counts at the ends of the int range. Each process is the real game headless on one store file
// in a temporary folder; a crash is a forked child that kills itself.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Classes/GameScene.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MenuScene.h"
#include "Classes/MyAdColonyListener.h"
#include "Classes/ResultLayer.h"
#include "Classes/StoreLayer.h"
#include "ScreenTestSupport.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "platform/ads/Ads.h"
#include "support/SyncKillVfs.h"

namespace fs = std::filesystem;

namespace {
// The saved keys a purchase or a reward can touch, with what an absent key reads as.
std::map<std::string, int> savedState(const std::string& path) {
  zd::KeyValueStore store;
  std::map<std::string, int> state;
  if (!store.open(path)) return state;
  for (const char* key : {"ncoin", "keptcoin"}) state[key] = store.getInt(key);
  for (const char* key :
       {"item1owned", "item3owned", "item4owned", "level2unlocked", "level3unlocked"})
    state[key] = store.getBool(key) ? 1 : 0;
  return state;
}

std::string describe(const std::map<std::string, int>& state) {
  std::string out;
  for (const auto& [key, value] : state) out += key + "=" + std::to_string(value) + " ";
  return out;
}
}  // namespace

class SavedDataScreens : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "zdsaved-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/save.db";
  }
  void TearDown() override {
    ScreensTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts a process of the game on the test's store file, as a relaunch does: nothing of an
  // earlier process is kept but the file.
  void launch(std::vector<std::pair<std::string, std::string>> settings = {}) {
    h.reset();
    MyAdColonyListener::reset();
    GameHarness::Options options;
    options.settings = std::move(settings);
    options.trace = true;
    options.assets = assets->root();
    options.storePath = path_;
    h = std::make_unique<GameHarness>(options);
    h->step();
  }
  // Deletes the test's store file with its write-ahead log and index: a fresh first launch.
  void removeStore() {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_ + suffix);
  }
  // Steps until the active frame index is `frame`, then taps there over two frames.
  void tapAtFrame(long long frame, const zd::Vec2& p) {
    while (h->frame() < frame - 1) h->step();
    h->tap(p);
  }

  std::string dir_;
  std::string path_;
};

// A reward paid while the level select or a run is up is kept, and saved in the payout's frame:
// quitting there or being killed loses nothing, the next launch's menu pays it once.
TEST_F(SavedDataScreens, RewardKeptAwayFromTheMenuIsPaidOnceAfterARelaunch) {
  enum class End { QuitOnLevelSelect, QuitInARun, KilledAfterThePayout };
  for (End end : {End::QuitOnLevelSelect, End::QuitInARun, End::KilledAfterThePayout}) {
    SCOPED_TRACE(static_cast<int>(end));
    removeStore();
    auto play = [&] {
      launch({{"ncoin", "40"}});
      tapAtFrame(10, zd::Vec2(185, 363));  // the menu's reward button
      tapAtFrame(20, zd::Vec2(320, 568));  // play
      if (end == End::QuitInARun) {
        if (!waitForScene("LvlSelectScene")) return false;
        h->tap(centreOf(h->layerAs<LvlSelectScene>(1)->card1));
        h->step();
        if (h->sceneName() != "GameScene") return false;
      }
      if (!h->stepUntil([&] { return h->hasLog("ads: reward 25"); }, 400)) return false;
      h->step();  // the frame that drains the payout
      if (!h->hasLog("success adcolony")) return false;
      return h->store().getInt("ncoin") == 40 && MyAdColonyListener::keptRewardCoins() == 25;
    };
    if (end == End::KilledAfterThePayout) {
      const synckill::Outcome outcome = synckill::inChild([&] {
        if (play()) kill(getpid(), SIGKILL);
        return false;
      });
      ASSERT_EQ(outcome, synckill::Outcome::Killed);
    } else {
      ASSERT_TRUE(play());
      h->step(30);
      ASSERT_NE(h->sceneName(), "MenuScene");
      EXPECT_EQ(h->store().getInt("ncoin"), 40);  // not yet: this screen holds an older copy
    }
    h.reset();
    EXPECT_EQ(savedState(path_)["keptcoin"], 25);

    // The first launch's start-up menu pays it; later launches find nothing more to pay.
    for (int relaunch = 1; relaunch <= 2; ++relaunch) {
      SCOPED_TRACE(relaunch);
      launch();
      EXPECT_EQ(h->store().getInt("ncoin"), 65);
      EXPECT_EQ(MyAdColonyListener::keptRewardCoins(), 0);
      h.reset();
      std::map<std::string, int> state = savedState(path_);
      EXPECT_EQ(state["ncoin"], 65);
      EXPECT_EQ(state["keptcoin"], 0);
    }
  }
}

// A reward paid on the menu itself is in "ncoin" by the next frame, with nothing left kept.
TEST_F(SavedDataScreens, RewardOnTheMenuLeavesNothingKept) {
  launch({{"ncoin", "5"}});
  h->tap(centreOf(h->layerAs<MenuScene>(11)->rewardButton));
  ASSERT_TRUE(h->stepUntil([&] { return h->hasLog("ads: reward 25"); }, 400));
  h->step();
  h.reset();
  std::map<std::string, int> state = savedState(path_);
  EXPECT_EQ(state["ncoin"], 30);
  EXPECT_EQ(state["keptcoin"], 0);
}

// The call that reports a reward saves it before it returns, on the reporting thread: a process
// that ends before the main thread has run another frame (at exit, or killed while in the
// background, where no frame runs) keeps it, and the next launch pays it once.
TEST_F(SavedDataScreens, AReportedRewardIsSavedBeforeTheReportReturns) {
  enum class End { ExitBeforeTheNextFrame, KilledInTheBackground };
  for (End end : {End::ExitBeforeTheNextFrame, End::KilledInTheBackground}) {
    SCOPED_TRACE(static_cast<int>(end));
    removeStore();
    auto report = [&] {
      launch({{"ncoin", "60"}});
      if (end == End::KilledInTheBackground) zd::Director::getInstance()->stopAnimation();
      std::thread sdk([] { zd::ads::AdColony::reportReward("v4vc", "coins", 25, true); });
      sdk.join();
    };
    if (end == End::KilledInTheBackground) {
      ASSERT_EQ(synckill::inChild([&] {
                  report();
                  kill(getpid(), SIGKILL);
                  return false;
                }),
                synckill::Outcome::Killed);
    } else {
      report();
      h.reset();  // the process ends: the main-thread queue is dropped
    }
    std::map<std::string, int> state = savedState(path_);
    EXPECT_EQ(state["ncoin"], 60);
    EXPECT_EQ(state["keptcoin"], 25);
    launch();
    EXPECT_EQ(h->store().getInt("ncoin"), 85);
    h.reset();
    EXPECT_EQ(savedState(path_)["ncoin"], 85);
    EXPECT_EQ(savedState(path_)["keptcoin"], 0);
  }
}

// A reward reported on a worker thread and paid on the menu, killed right after each write, and
// then each sync, SQLite makes from the report on: once the report has returned, the reward is
// in the file, kept or paid; the next launch pays it exactly once.
TEST_F(SavedDataScreens, AReportedRewardIsPaidExactlyOnceWhenKilledAtAnyWriteOrSync) {
  ASSERT_TRUE(synckill::install());
  const std::string reported = dir_ + "/reported";
  int kills = 0, killedAfterTheReport = 0, lost = 0;
  for (synckill::At at : {synckill::At::Write, synckill::At::Sync}) {
    SCOPED_TRACE(at == synckill::At::Write ? "writes" : "syncs");
    for (int killAfter = 1;; ++killAfter) {
      SCOPED_TRACE(killAfter);
      removeStore();
      fs::remove(reported);
      const synckill::Outcome outcome = synckill::inChild([&] {
        launch({{"ncoin", "60"}});
        synckill::arm(killAfter, at);
        std::thread sdk([] { zd::ads::AdColony::reportReward("v4vc", "coins", 25, true); });
        sdk.join();
        std::ofstream(reported) << "1";
        h->step(2);
        return h->store().getInt("ncoin") == 85;
      });
      ASSERT_NE(outcome, synckill::Outcome::Failed);
      const bool returned = fs::exists(reported);
      std::map<std::string, int> state = savedState(path_);
      const int total = state["ncoin"] + state["keptcoin"];
      EXPECT_TRUE(total == 85 || (!returned && total == 60)) << describe(state);
      if (returned && total != 85) ++lost;
      launch();  // the next launch's menu pays what is kept
      h.reset();
      state = savedState(path_);
      EXPECT_EQ(state["keptcoin"], 0);
      EXPECT_TRUE(state["ncoin"] == 85 || (!returned && state["ncoin"] == 60)) << describe(state);
      if (outcome == synckill::Outcome::Finished) {
        EXPECT_EQ(state["ncoin"], 85);
        break;
      }
      ++kills;
      if (returned) ++killedAfterTheReport;
      ASSERT_LT(killAfter, 30) << "the payout never finished";
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_GT(killedAfterTheReport, 0);  // kills met the fold as well as the report's own write
  EXPECT_GT(kills, killedAfterTheReport);
  std::printf("reported reward: %d kills, %d after the report returned, %d lost\n", kills,
              killedAfterTheReport, lost);
}

// The start-up menu folds a kept reward into "ncoin" and clears it: killed right after each write,
// and then each sync, SQLite makes meanwhile, the file holds the reward kept or paid, never both
// (paid twice at the next launch) nor neither (lost).
TEST_F(SavedDataScreens, KeptRewardIsFoldedAllOrNothingWhenKilledAtAnyWriteOrSync) {
  ASSERT_TRUE(synckill::install());
  const std::map<std::string, int> kept = {{"ncoin", 40}, {"keptcoin", 25}};
  const std::map<std::string, int> paid = {{"ncoin", 65}, {"keptcoin", 0}};
  auto coins = [&] {
    std::map<std::string, int> state = savedState(path_);
    return std::map<std::string, int>{{"ncoin", state["ncoin"]}, {"keptcoin", state["keptcoin"]}};
  };
  int kills = 0, killedKept = 0;
  for (synckill::At at : {synckill::At::Write, synckill::At::Sync}) {
    SCOPED_TRACE(at == synckill::At::Write ? "writes" : "syncs");
    for (int killAfter = 1;; ++killAfter) {
      SCOPED_TRACE(killAfter);
      removeStore();
      {
        zd::KeyValueStore seed;  // what a process killed while the reward was kept left behind
        ASSERT_TRUE(seed.open(path_));
        ASSERT_TRUE(seed.writeBatch({{"ncoin", zd::KeyValueStore::Type::Int, 40},
                                     {"keptcoin", zd::KeyValueStore::Type::Int, 25}}));
      }
      const synckill::Outcome outcome = synckill::inChild([&] {
        synckill::arm(killAfter, at);
        launch();
        return h->store().getInt("ncoin") == 65;
      });
      ASSERT_NE(outcome, synckill::Outcome::Failed);
      const std::map<std::string, int> state = coins();
      EXPECT_TRUE(state == kept || state == paid) << describe(state);
      if (outcome == synckill::Outcome::Finished) {
        EXPECT_EQ(state, paid) << describe(state);
        break;
      }
      ++kills;
      if (state == kept) ++killedKept;
      ASSERT_LT(killAfter, 30) << "the start-up never finished";
    }
  }
  EXPECT_GT(kills, killedKept);  // some kills came after the fold's commit
  EXPECT_GT(killedKept, 0);      // and some before it
}

// Taps delivered in one frame after one of them has asked for another screen (a stalled frame, a
// fast two-finger tap) do nothing more on the screen that is leaving: the next screen has read
// the balance already, so a purchase there would be written from a stale copy or pay into one.
// Frames are counted from start-up; every tap is a down and an up in the same frame.
TEST_F(SavedDataScreens, TapsInAFrameAfterAScreenAskedForAnotherDoNothing) {
  struct Frame {
    long long frame;
    std::vector<zd::Vec2> taps;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Frame> script;
    std::map<std::string, int> expected;
  };
  const Case cases[] = {
      {"home, then a level card, on the level select while a reward is kept", {{"ncoin", "60"}},
       {{10, {{185, 363}}}, {20, {{320, 568}}}, {200, {{320, 102}, {320, 642}}}},
       {{"ncoin", 85}, {"keptcoin", 0}, {"level2unlocked", 0}}},
      {"play, then the store and its item 3, on the menu", {{"ncoin", "2000"}},
       {{10, {{320, 568}, {454, 363}, {320, 488}, {320, 488}}}, {120, {{320, 642}}}},
       {{"ncoin", 1950}, {"item3owned", 0}, {"level2unlocked", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeStore();
    launch(c.settings);
    for (const Frame& f : c.script) {
      while (h->frame() < f.frame - 1) h->step();
      for (const zd::Vec2& p : f.taps) {
        h->touchDown(p);
        h->touchUp(p);
      }
      h->step();
    }
    while (h->frame() < 400) h->step();
    h.reset();
    std::map<std::string, int> state = savedState(path_);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(state[key], value) << key;
  }
}

// Every purchase, with the process killed right after each write, and then each sync, SQLite
// makes while it is saved: what is left on disk is the state before the purchase or the state
// after it, never a part.
TEST_F(SavedDataScreens, PurchaseIsAllOrNothingWhenKilledAtAnyWriteOrSync) {
  ASSERT_TRUE(synckill::install());
  struct Case {
    const char* what;
    int coins;
    bool inStore;  // store overlay, else level select
    int item;      // store item, or level-select card (4: the coin level on page 2)
    std::map<std::string, int> bought;
  };
  const Case cases[] = {
      {"store item 1", 150, true, 1,
       {{"ncoin", 50}, {"item1owned", 1}, {"level2unlocked", 1}, {"level3unlocked", 1}}},
      {"store item 3", 1200, true, 3, {{"ncoin", 200}, {"item3owned", 1}}},
      {"store item 4", 5000, true, 4, {{"ncoin", 0}, {"item4owned", 1}}},
      {"level 2", 60, false, 2, {{"ncoin", 10}, {"level2unlocked", 1}}},
      {"level 3", 100, false, 3, {{"ncoin", 0}, {"level3unlocked", 1}}},
      {"coin level", 1000, false, 4, {{"ncoin", 0}, {"item3owned", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, int> before = {{"ncoin", c.coins}, {"keptcoin", 0}, {"item1owned", 0},
                                         {"item3owned", 0}, {"item4owned", 0},
                                         {"level2unlocked", 0}, {"level3unlocked", 0}};
    std::map<std::string, int> after = before;
    for (const auto& [key, value] : c.bought) after[key] = value;
    // The purchase in a child on a fresh store, armed to die after the given file operation.
    auto buyInChild = [&](int killAfter, synckill::At at) {
      removeStore();
      return synckill::inChild([&] {
        launch({{"ncoin", std::to_string(c.coins)}});
        MenuScene* menu = h->layerAs<MenuScene>(11);
        zd::MenuItemSprite* buy = nullptr;
        if (c.inStore) {
          h->tap(centreOf(menu->storeButton));
          StoreLayer* store = menu->storeLayer;
          if (!store) return false;
          zd::MenuItemSprite* items[] = {store->itemButton1, store->itemButton2,
                                         store->itemButton3, store->itemButton4};
          buy = items[c.item - 1];
          h->tap(centreOf(buy));  // the first tap marks the item
        } else {
          h->tap(centreOf(menu->playButton));
          if (!waitForScene("LvlSelectScene")) return false;
          auto* ls = h->layerAs<LvlSelectScene>(1);
          if (c.item == 4) h->tap(centreOf(ls->nextButton));
          zd::MenuItemSprite* cards[] = {ls->card1, ls->card2, ls->card3, ls->card1};
          buy = cards[c.item - 1];
        }
        synckill::arm(killAfter, at);
        h->tap(centreOf(buy));
        h->step(40);
        return true;
      });
    };
    int kills = 0;
    for (synckill::At at : {synckill::At::Write, synckill::At::Sync}) {
      SCOPED_TRACE(at == synckill::At::Write ? "writes" : "syncs");
      for (int killAfter = 1;; ++killAfter) {
        SCOPED_TRACE(killAfter);
        const synckill::Outcome outcome = buyInChild(killAfter, at);
        ASSERT_NE(outcome, synckill::Outcome::Failed);
        const std::map<std::string, int> state = savedState(path_);
        EXPECT_TRUE(state == before || state == after) << describe(state);
        if (outcome == synckill::Outcome::Finished) {
          EXPECT_EQ(state, after) << describe(state);
          break;
        }
        ++kills;
        ASSERT_LT(killAfter, 30) << "the purchase never finished";
      }
    }
    EXPECT_GT(kills, 0);  // the purchase did write and sync
  }
}

// Counts that grow by one or by a reward stop at the largest int instead of wrapping round.
TEST_F(SavedDataScreens, CountsStopAtTheIntLimits) {
  const std::string max = std::to_string(INT_MAX);
  const std::string nearMax = std::to_string(INT_MAX - 10);
  auto reward = [&] { h->tap(centreOf(h->layerAs<MenuScene>(11)->rewardButton)); };
  auto payout = [&] {
    ASSERT_TRUE(h->stepUntil([&] { return h->hasLog("ads: reward 25"); }, 400));
    h->step();
  };
  // The fixture run picks up one coin before its spike.
  auto deathRun = [&] {
    startRun(kDeathRun);
    ASSERT_NE(waitForResult(), nullptr);
  };
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<void()> act;
    const char* key;
  };
  const Case cases[] = {
      {"a coin picked up in a run", {{"ncoin", max}},
       [&] {
         deathRun();
         EXPECT_EQ(h->game()->coinCount, INT_MAX);
       },
       "ncoin"},
      {"a run counted", {{"ngame", max}},
       [&] {
         deathRun();
         EXPECT_TRUE(h->hasLog("ngame " + max));
       },
       "ngame"},
      {"a reward on the menu", {{"ncoin", nearMax}},
       [&] {
         reward();
         payout();
       },
       "ncoin"},
      {"a reward kept while a run is up", {},
       [&] {
         h->store().setInt("keptcoin", INT_MAX - 10);  // after the start-up menu's fold
         reward();
         startRun(kDeathRun);
         payout();
       },
       "keptcoin"},
      {"kept coins folded in by the start-up menu", {{"keptcoin", nearMax}, {"ncoin", "20"}},
       [] {}, "ncoin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    removeStore();
    launch(c.settings);
    c.act();
    EXPECT_EQ(h->store().getInt(c.key), INT_MAX);
    h.reset();
    zd::KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    EXPECT_EQ(store.getInt(c.key), INT_MAX);
  }
}
