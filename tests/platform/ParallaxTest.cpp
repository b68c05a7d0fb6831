// BackgroundLayer: the two parallax styles, their factor switches and the leapfrog, driven the way
// the game scene drives them (a load, then one setViewPoint per frame), on real picture files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/BackgroundLayer.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Texture2D.h"

namespace {
// Picture widths of the fixture files: every one at least 1.5 view widths, as the leapfrog needs.
constexpr float kFar = 1024, kMid = 1100, kNear = 980, kS2 = 1200;
constexpr float kViewWidth = 640;

class ParallaxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zd::FileUtils::getInstance()->setAssetRoot(std::string(ZD_SOURCE_DIR) +
                                               "/tests/fixtures/screens");
    zd::GLView* view = zd::GLView::create("parallax");
    view->setDesignResolutionSize(640, 1136, zd::ResolutionPolicy::ExactFit);
    zd::Director::getInstance()->setOpenGLView(view);
    zd::setLogToStdout(false);
    zd::setLogSink([this](const std::string& line) { log.push_back(line); });
    bg = BackgroundLayer::create();
    ASSERT_NE(bg, nullptr);
    bg->retain();
  }
  void TearDown() override {
    if (bg) bg->release();
    zd::Director::getInstance()->reset();
    zd::TextureCache::getInstance()->removeAll();
    zd::setLogSink(nullptr);
    zd::setLogToStdout(true);
  }
  void loadS1(float x) { bg->loadS1Background(x, "bg_far.png", "bg_mid.png", "bg_near.png"); }
  // One frame: the view point moves right by dx.
  void advance(float dx) {
    viewX += dx;
    bg->setViewPoint(zd::Vec2(viewX, 300));
  }

  BackgroundLayer* bg = nullptr;
  float viewX = 0;
  std::vector<std::string> log;
};

struct Pair {
  const char* name;
  zd::Sprite* a;
  zd::Sprite* b;
};

std::vector<Pair> pairsOf(BackgroundLayer* bg) {
  return {{"far", bg->s1FarA, bg->s1FarB},
          {"middle", bg->s1MidA, bg->s1MidB},
          {"near", bg->s1NearA, bg->s1NearB},
          {"style 2", bg->s2A, bg->s2B}};
}

// The two tiles of a pair leave no gap between them and span the whole view.
void expectCovers(const Pair& p, int frame) {
  zd::Sprite* left = p.a->getPositionX() <= p.b->getPositionX() ? p.a : p.b;
  zd::Sprite* right = left == p.a ? p.b : p.a;
  const float lx = left->getPositionX(), rx = right->getPositionX();
  EXPECT_LE(lx, 0.f) << p.name << " at frame " << frame;
  EXPECT_NEAR(lx + left->getContentSize().width, rx, 0.01f) << p.name << " at frame " << frame;
  EXPECT_GE(rx + right->getContentSize().width, kViewWidth) << p.name << " at frame " << frame;
}
}  // namespace

TEST_F(ParallaxTest, FirstViewPointMovesByItsWholeX) {
  for (float x : {37.f, 250.5f, -20.f}) {
    SCOPED_TRACE(x);
    BackgroundLayer* fresh = BackgroundLayer::create();
    fresh->retain();
    fresh->loadS1Background(0, "bg_far.png", "bg_mid.png", "bg_near.png");
    fresh->loadS2Background(0, "bg_s2.png");
    fresh->setViewPoint(zd::Vec2(x, 0));
    for (zd::Sprite* first : {fresh->s1FarA, fresh->s1MidA, fresh->s1NearA, fresh->s2A})
      EXPECT_FLOAT_EQ(first->getPositionX(), -x);
    fresh->release();
  }
}

TEST_F(ParallaxTest, ViewPointBeforeAnyLoadIsOnlyRecorded) {
  advance(100);
  EXPECT_FLOAT_EQ(bg->lastViewX, 100);
  EXPECT_TRUE(bg->getChildren().empty());
  loadS1(0);
  advance(30);
  EXPECT_FLOAT_EQ(bg->s1FarA->getPositionX(), -30);
}

TEST_F(ParallaxTest, LoadsPlaceMirroredPairsOnTheBottomEdge) {
  bg->setMapS1offsetX(300);
  loadS1(1000);
  bg->loadS2Background(1000, "bg_s2.png");
  struct Expect {
    zd::Sprite* a;
    zd::Sprite* b;
    float x, width;
    int z;
    bool mirrored;
  };
  // The offset moves style 1 only.
  for (const Expect& e : {Expect{bg->s1FarA, bg->s1FarB, 700, kFar, 0, true},
                          Expect{bg->s1MidA, bg->s1MidB, 700, kMid, 1, true},
                          Expect{bg->s1NearA, bg->s1NearB, 700, kNear, 2, true},
                          Expect{bg->s2A, bg->s2B, 1000, kS2, 3, false}}) {
    EXPECT_EQ(e.a->getPosition(), zd::Vec2(e.x, 0));
    EXPECT_EQ(e.b->getPosition(), zd::Vec2(e.x + e.width, 0));
    EXPECT_EQ(e.a->getAnchorPoint(), zd::Vec2(0, 0));
    EXPECT_EQ(e.b->getAnchorPoint(), zd::Vec2(0, 0));
    EXPECT_FALSE(e.a->isFlippedX());
    EXPECT_EQ(e.b->isFlippedX(), e.mirrored);
    EXPECT_EQ(e.a->getLocalZOrder(), e.z);
    EXPECT_EQ(e.b->getLocalZOrder(), e.z);
  }
  // Loading again replaces the tiles instead of adding to them; only style 1 logs.
  loadS1(0);
  bg->loadS2Background(0, "bg_s2.png");
  EXPECT_EQ(bg->getChildren().size(), 8u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "load map bg_far.png bg_mid.png bg_near.png"), 2);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ParallaxTest, FactorsSwitchOncePerLoadWhenTheFirstTileLeavesTheLeftEdge) {
  loadS1(0);
  advance(10);  // the far tile starts at 0, not below it: still full speed
  EXPECT_FLOAT_EQ(bg->s1FarA->getPositionX(), -10);
  EXPECT_FLOAT_EQ(bg->s1Factors[0], 1.0f);
  advance(10);
  EXPECT_FLOAT_EQ(bg->s1Factors[0], 0.1f);
  EXPECT_FLOAT_EQ(bg->s1Factors[1], 0.2f);
  EXPECT_FLOAT_EQ(bg->s1Factors[2], 0.3f);
  EXPECT_NEAR(bg->s1FarA->getPositionX(), -11, 1e-4);
  EXPECT_NEAR(bg->s1MidA->getPositionX(), -12, 1e-4);
  EXPECT_NEAR(bg->s1NearA->getPositionX(), -13, 1e-4);

  // A new load starts again at full speed and switches exactly once, when its tile passes 0.
  for (int load = 0; load < 2; ++load) {
    loadS1(200);
    bg->loadS2Background(400, "bg_s2.png");
    EXPECT_FLOAT_EQ(bg->s1Factors[0], 1.0f);
    EXPECT_FLOAT_EQ(bg->s2Factor, 1.0f);
    int s1Switches = 0, s2Switches = 0;
    for (int frame = 0; frame < 100; ++frame) {
      const float far = bg->s1Factors[0], s2 = bg->s2Factor;
      const bool farWasLeft = bg->s1FarA->getPositionX() < 0, s2WasLeft = bg->s2A->getPositionX() < 0;
      if (!bg->isS1Active) break;
      advance(7);
      if (bg->s1Factors[0] != far) {
        ++s1Switches;
        EXPECT_TRUE(farWasLeft) << frame;
      }
      if (bg->s2Factor != s2) {
        ++s2Switches;
        EXPECT_TRUE(s2WasLeft) << frame;
      }
    }
    EXPECT_EQ(s1Switches, 1);
    EXPECT_EQ(s2Switches, 1);
  }
}

TEST_F(ParallaxTest, LeapfrogKeepsEveryPairCoveringTheView) {
  for (float dx : {9.f, 41.f}) {
    SCOPED_TRACE(dx);
    BackgroundLayer* fresh = BackgroundLayer::create();
    fresh->retain();
    fresh->loadS1Background(0, "bg_far.png", "bg_mid.png", "bg_near.png");
    fresh->loadS2Background(0, "bg_s2.png");
    // Style 2 would stop style 1 once it drifts; let style 1 keep running for this test.
    float x = 0;
    int leapfrogs = 0;
    for (int frame = 0; frame < 3000; ++frame) {
      const float farA = fresh->s1FarA->getPositionX(), farB = fresh->s1FarB->getPositionX();
      x += dx;
      fresh->isS1Active = true;
      fresh->setViewPoint(zd::Vec2(x, 0));
      // A tile that moved right has jumped over its partner.
      if (fresh->s1FarA->getPositionX() > farA || fresh->s1FarB->getPositionX() > farB) ++leapfrogs;
      for (const Pair& p : pairsOf(fresh)) expectCovers(p, frame);
      if (HasFailure()) break;
    }
    EXPECT_GE(leapfrogs, 2);
    // Mirrored tiles keep their sides through the leapfrogs.
    EXPECT_FALSE(fresh->s1FarA->isFlippedX());
    EXPECT_TRUE(fresh->s1FarB->isFlippedX());
    fresh->release();
  }
}

TEST_F(ParallaxTest, StyleOneStopsWhenStyleTwoDrifts) {
  loadS1(0);
  bg->loadS2Background(500, "bg_s2.png");
  int frames = 0;
  while (bg->s2Factor == 1.0f && frames < 200) {
    advance(10);
    ++frames;
  }
  ASSERT_FLOAT_EQ(bg->s2Factor, 0.7f);
  EXPECT_FALSE(bg->isS1Active);
  std::vector<float> s1;
  for (zd::Sprite* s : {bg->s1FarA, bg->s1FarB, bg->s1MidA, bg->s1MidB, bg->s1NearA, bg->s1NearB})
    s1.push_back(s->getPositionX());
  const float g = bg->s2A->getPositionX();
  for (int i = 0; i < 30; ++i) advance(10);
  std::vector<float> after;
  for (zd::Sprite* s : {bg->s1FarA, bg->s1FarB, bg->s1MidA, bg->s1MidB, bg->s1NearA, bg->s1NearB})
    after.push_back(s->getPositionX());
  EXPECT_EQ(after, s1);
  EXPECT_NEAR(bg->s2A->getPositionX(), g - 0.7f * 300, 1e-2);

  // Only a new load moves style 1 again.
  loadS1(0);
  advance(10);
  EXPECT_FLOAT_EQ(bg->s1FarA->getPositionX(), -10);
}

TEST_F(ParallaxTest, BringToFrontPutsStyleTwoInFrontForAnyValueButOne) {
  struct Case {
    int which;
    int s2Z;
  };
  bg->loadS2Background(0, "bg_s2.png");
  loadS1(0);
  for (const Case& c : {Case{1, -1}, Case{2, 3}, Case{0, 3}, Case{1, -1}, Case{7, 3}}) {
    log.clear();
    bg->bringToFront(c.which);
    EXPECT_EQ(bg->s2A->getLocalZOrder(), c.s2Z) << c.which;
    EXPECT_EQ(bg->s2B->getLocalZOrder(), c.s2Z) << c.which;
    EXPECT_EQ(bg->s1FarA->getLocalZOrder(), 0);
    EXPECT_EQ(bg->s1NearB->getLocalZOrder(), 2);
    EXPECT_EQ(log, std::vector<std::string>{"bring to front " + std::to_string(c.which)});
  }
  // The choice also holds for tiles loaded afterwards.
  bg->bringToFront(1);
  bg->loadS2Background(0, "bg_s2.png");
  EXPECT_EQ(bg->s2A->getLocalZOrder(), -1);
}
