// The physics debug overlay drawn for real: a known static box and circle, in the coordinates of
// the layer that holds the overlay, with its statistics, its GL error line and its detachment.
#include <GLES2/gl2.h>
#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Classes/B2DebugDrawLayer.h"
#include "Classes/GLES-Render.h"
#include "RenderTest.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/gles/GLRenderer.h"

namespace zd {
namespace test {
namespace {

constexpr float kPtm = 34;
// Box2D's colour for static bodies (0.5, 0.9, 0.5): outline opaque, fill half as bright at alpha 0.5.
constexpr Rgb kOutline{128, 230, 128};
constexpr Rgb kFill{32, 57, 32};
// Box2D's AABB colour (0.9, 0.3, 0.9).
constexpr Rgb kAabb{230, 77, 230};

class DebugDrawTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    world_ = std::make_unique<b2World>(b2Vec2(0, -10));
  }
  void TearDown() override {
    RenderTest::TearDown();  // the scene (and the overlay) goes before the world
    world_.reset();
  }
  b2Body* staticBox(float x, float y, float hx, float hy) {
    b2BodyDef def;
    def.position.Set(x, y);
    b2Body* body = world_->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(hx, hy);
    body->CreateFixture(&box, 0);
    return body;
  }
  // A scene holding a camera layer at `offset` with the overlay as its child at z 99.
  B2DebugDrawLayer* showOverlay(Vec2 offset) {
    Scene* scene = Scene::create();
    Layer* camera = Layer::create();
    camera->setPosition(offset);
    scene->addChild(camera);
    B2DebugDrawLayer* overlay = B2DebugDrawLayer::create(world_.get(), kPtm);
    EXPECT_NE(overlay, nullptr);
    if (!overlay) return nullptr;
    camera->addChild(overlay, 99);
    showScene(scene);
    return overlay;
  }
  std::unique_ptr<b2World> world_;
};

TEST_F(DebugDrawTest, AStaticBoxIsAFilledOutlinedRectangleInTheLayersCoordinates) {
  const std::vector<Vec2> offsets = {Vec2(0, 0), Vec2(-100, 20)};
  staticBox(11, 2.5f, 1, 0.5f);
  for (Vec2 o : offsets) {
    resetStage();
    ASSERT_NE(showOverlay(o), nullptr);
    int ox = static_cast<int>(o.x), oy = static_cast<int>(o.y);
    std::string where = "offset (" + std::to_string(ox) + ", " + std::to_string(oy) + ")";
    // The box spans (340, 68) to (408, 102): a darker half-transparent fill away from the axes...
    for (auto [x, y] : {std::pair{346, 74}, {400, 74}, {346, 96}, {400, 96}, {360, 80}})
      EXPECT_TRUE(near(at(x + ox, y + oy), kFill)) << where << " fill at " << x << "," << y << " "
                                                   << at(x + ox, y + oy);
    // ... inside an opaque outline on each side ...
    EXPECT_TRUE(anyNear(340 + ox, 80 + oy, 1, kOutline)) << where << " left edge";
    EXPECT_TRUE(anyNear(408 + ox, 80 + oy, 1, kOutline)) << where << " right edge";
    EXPECT_TRUE(anyNear(360 + ox, 68 + oy, 1, kOutline)) << where << " bottom edge";
    EXPECT_TRUE(anyNear(360 + ox, 102 + oy, 1, kOutline)) << where << " top edge";
    // ... its fat AABB a few pixels outside ...
    EXPECT_TRUE(anyNear(337 + ox, 80 + oy, 1, kAabb)) << where << " AABB";
    // ... and its centre-of-mass axes from (374, 85): 13.6 pixels of red right, green up.
    EXPECT_TRUE(anyNear(384 + ox, 85 + oy, 1, {255, 0, 0})) << where << " x axis";
    EXPECT_TRUE(anyNear(374 + ox, 95 + oy, 1, {0, 255, 0})) << where << " y axis";
    EXPECT_FALSE(anyNear(391 + ox, 85 + oy, 1, {255, 0, 0})) << where << " x axis too long";
    // Nothing beyond them.
    EXPECT_TRUE(near(at(330 + ox, 85 + oy), {0, 0, 0})) << where << " " << at(330 + ox, 85 + oy);
    EXPECT_TRUE(near(at(374 + ox, 110 + oy), {0, 0, 0})) << where << " " << at(374 + ox, 110 + oy);
  }
}

TEST_F(DebugDrawTest, AWholeWorldIsDrawnInAFewDrawCallsHoweverManyShapesItHas) {
  // One box, then a row of forty: the draw calls stay those of one fill, one outline pass and
  // one pass of points at most.
  staticBox(11, 2.5f, 1, 0.5f);
  ASSERT_NE(showOverlay(Vec2()), nullptr);
  RenderStats one = renderer()->getLastFrameStats();
  for (int i = 0; i < 40; ++i) staticBox(1.f + 0.45f * static_cast<float>(i), 20.f, 0.2f, 0.3f);
  step();
  RenderStats many = renderer()->getLastFrameStats();
  EXPECT_EQ(many.drawCalls, one.drawCalls);
  EXPECT_LE(many.drawCalls, 3);
  EXPECT_GT(many.vertices, 40 * one.vertices / 2);
}

TEST_F(DebugDrawTest, ShapesOutsideTheViewAreNotSent) {
  staticBox(11, 2.5f, 1, 0.5f);
  ASSERT_NE(showOverlay(Vec2()), nullptr);
  RenderStats inView = renderer()->getLastFrameStats();
  // Far to the right of the 640-pixel view: nothing of it can reach a pixel.
  staticBox(200, 2.5f, 1, 0.5f);
  step();
  EXPECT_EQ(renderer()->getLastFrameStats().vertices, inView.vertices);
}

TEST_F(DebugDrawTest, ACircleIsDrawnAsASixteenSidedPolygon) {
  b2BodyDef def;
  def.position.Set(9.4f, 16.7f);  // centre (319.6, 567.8) pixels
  b2Body* body = world_->CreateBody(&def);
  b2CircleShape circle;
  circle.m_radius = 5;  // 170 pixels
  body->CreateFixture(&circle, 0);
  ASSERT_NE(showOverlay(Vec2()), nullptr);
  const float cx = 9.4f * kPtm, cy = 16.7f * kPtm, r = 5 * kPtm;
  auto px = [&](float angle, float radius) {
    return at(static_cast<int>(std::floor(cx + radius * std::cos(angle))),
              static_cast<int>(std::floor(cy + radius * std::sin(angle))));
  };
  const float pi = 3.14159265f;
  // Towards a corner (angle pi/8) the polygon reaches the full radius...
  EXPECT_TRUE(near(px(pi / 8, r - 4), kFill)) << px(pi / 8, r - 4);
  // ... half-way between two corners its edge is at r cos(pi/16), 3.3 pixels short of a circle.
  EXPECT_TRUE(near(px(pi / 16, r - 1.5f), {0, 0, 0})) << px(pi / 16, r - 1.5f);
  EXPECT_TRUE(near(px(3 * pi / 16, r - 1.5f), {0, 0, 0})) << px(3 * pi / 16, r - 1.5f);
  EXPECT_TRUE(near(px(pi / 16, r - 6), kFill)) << px(pi / 16, r - 6);
  // Fill (14 triangles of the 16 points) + outline (16 segments), the radius segment, the AABB
  // (4 segments), the two axes.
  RenderStats s = renderer()->getLastFrameStats();
  EXPECT_EQ(s.vertices, 14 * 3 + 16 * 2 + 2 + 4 * 2 + 2 * 2);
}

TEST_F(DebugDrawTest, TheDrawerMakesNoGLCallBeforeItsFirstDraw) {
  staticBox(11, 2.5f, 1, 0.5f);
  B2DebugDrawLayer* overlay = B2DebugDrawLayer::create(world_.get(), kPtm);
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(overlay->drawer, nullptr);
  EXPECT_EQ(overlay->drawer->program, nullptr);
  EXPECT_FLOAT_EQ(overlay->drawer->ratio, kPtm);
  EXPECT_EQ(overlay->drawer->GetFlags(), 31u);
  Scene* scene = Scene::create();
  scene->addChild(overlay, 99);
  showScene(scene);
  EXPECT_NE(overlay->drawer->program, nullptr);
  EXPECT_GT(overlay->drawer->lastDrawCalls(), 0);
}

TEST_F(DebugDrawTest, AGLErrorIsLoggedOnceWithTheFileAndTheFrame) {
  staticBox(11, 2.5f, 1, 0.5f);
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  Scene* scene = Scene::create();
  // An invalid enum raised just before the overlay draws.
  struct Spoiler : Node {
    void draw(Renderer* r, const Mat4&) override {
      if (r) r->addCustomCommand(0, [] { glEnable(0x7FFF); });
    }
  };
  auto* spoiler = new Spoiler();
  spoiler->autorelease();
  scene->addChild(spoiler, 0);
  scene->addChild(B2DebugDrawLayer::create(world_.get(), kPtm), 99);
  showScene(scene);
  step();
  step();
  // The error is raised every frame; one line, naming the first frame it was seen in.
  const std::regex line(R"(OpenGL error 0x0500 in GLES-Render frame (\d+))");
  std::vector<std::string> frames;
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_match(l, m, line)) frames.push_back(m[1]);
  EXPECT_EQ(frames, std::vector<std::string>{"0"}) << (lines.empty() ? std::string("no log lines") : lines.front());
}

TEST_F(DebugDrawTest, ADetachedOverlayDrawsNothing) {
  staticBox(11, 2.5f, 1, 0.5f);
  B2DebugDrawLayer* overlay = showOverlay(Vec2());
  ASSERT_NE(overlay, nullptr);
  ASSERT_GT(countBright(0, 0, 640, 1136, 8), 0);
  overlay->detachWorld();
  EXPECT_EQ(overlay->world, nullptr);
  step();
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), 0);
  EXPECT_EQ(renderer()->getLastFrameStats().drawCalls, 0);
  // The world no longer knows the drawer.
  world_->DebugDraw();
}

TEST_F(DebugDrawTest, AnOverlayThatGoesAwayTakesItsDrawerOutOfTheWorld) {
  staticBox(11, 2.5f, 1, 0.5f);
  B2DebugDrawLayer* overlay = B2DebugDrawLayer::create(world_.get(), kPtm);
  ASSERT_NE(overlay, nullptr);
  AutoreleasePool::getInstance()->drain();  // the only reference goes: the layer is deleted
  // A world still pointing at the deleted drawer would call into freed memory here, and draw.
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addCustomCommand(0, [this] { world_->DebugDraw(); });
  r->endFrame();
  EXPECT_EQ(r->getLastFrameStats().drawCalls, 0);
}

TEST_F(DebugDrawTest, AnOverlayWithoutAWorldIsNotCreated) {
  EXPECT_EQ(B2DebugDrawLayer::create(nullptr, kPtm), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace zd
