// The GL ES renderer on a real offscreen context: batching, statistics, command order, texture
// upload and release, and the exact-fit viewport.
#include <GLES2/gl2.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderTest.h"
#include "Classes/MenuScene.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Label.h"
#include "engine/Ref.h"
#include "engine/Scene.h"
#include "engine/Texture2D.h"
#include "engine/gles/GLProgram.h"
#include "engine/gles/GLRenderer.h"
#include "platform/ads/Ads.h"

namespace zd {
namespace test {
namespace {

// A quad covering the design rectangle x0..x1, y0..y1 with the whole texture.
Quad rectQuad(float x0, float y0, float x1, float y1, Color4B c = Color4B(255, 255, 255, 255)) {
  Quad q;
  // The texture's v runs against y: 1 along the bottom edge and 0 along the top, so the first
  // pixel row of a picture appears at the top.
  q.bl = {Vec2(x0, y0), c, 0, 1};
  q.br = {Vec2(x1, y0), c, 1, 1};
  q.tl = {Vec2(x0, y1), c, 0, 0};
  q.tr = {Vec2(x1, y1), c, 1, 0};
  return q;
}

// The added reference keeps the texture alive when the autorelease pool is drained, and the caller
// owes one release for it.
Texture2D* solidTexture(Rgb c) {
  std::vector<uint8_t> px(4 * 4 * 4);
  fillRect(px, 4, 0, 0, 4, 4, c);
  Texture2D* t = Texture2D::createWithPixels(4, 4, std::move(px));
  t->retain();
  return t;
}

class GLRendererTest : public RenderTest {
 protected:
  // The textures go first, while the base fixture is still set up, because a texture that is
  // destroyed tells the renderer.
  void TearDown() override {
    for (Texture2D* t : textures_) t->release();
    textures_.clear();
    RenderTest::TearDown();
  }
  // The fixture owns the reference and releases it in TearDown, so a test must not release the
  // result itself.
  Texture2D* texture(Rgb c) {
    textures_.push_back(solidTexture(c));
    return textures_.back();
  }
  std::vector<Texture2D*> textures_;
};

// One letter per queued item: 'A' and 'B' two textures, 'n' no texture (solid colour),
// 'a' texture A with additive blending, '|' a custom command that adds one draw call.
struct BatchCase {
  std::string sequence;
  int drawCalls;
  // Four for each quad plus the 7 that each custom command reports.
  int vertices;
};

// A batch ends whenever the next item differs in texture or blend mode, and items are never
// reordered to make longer runs: "ABAB" stays at 4 draws. In "AA|AA" the command splits one run
// into two batches and adds a draw of its own, which makes 3.
TEST_F(GLRendererTest, BatchesRunsOfTheSameTextureAndBlend) {
  const std::vector<BatchCase> cases = {
      {"A", 1, 4},
      {"AAAA", 1, 16},
      {"AABB", 2, 16},
      {"ABAB", 4, 16},
      {"nnn", 1, 12},
      {"AnA", 3, 12},
      {"AaA", 3, 12},
      {"AA|AA", 3, 16 + 7},
      {"||", 2, 14},
      {"", 0, 0},
  };
  Texture2D* a = texture({255, 0, 0});
  Texture2D* b = texture({0, 255, 0});
  for (const BatchCase& c : cases) {
    GLRenderer* r = renderer();
    r->beginFrame();
    float x = 0;
    for (char ch : c.sequence) {
      if (ch == '|') {
        // The renderer counts nothing by itself for a command: "||" yields exactly the 2 draws and
        // 14 vertices the callbacks add.
        r->addCustomCommand(0, [r] {
          r->addDrawnBatches(1);
          r->addDrawnVertices(7);
        });
        continue;
      }
      // Both 'A' and 'a' pick the same texture, so in "AaA" the blend mode alone splits the run.
      Texture2D* t = ch == 'A' || ch == 'a' ? a : ch == 'B' ? b : nullptr;
      r->addQuad(t, rectQuad(x, 0, x + 10, 10), ch == 'a' ? BlendMode::Additive : BlendMode::Alpha);
      x += 12;
    }
    r->endFrame();
    // One renderer serves the whole table, so its counts have to start over with each frame; the
    // empty sequence expects zeros right after a frame that had 14 vertices.
    RenderStats s = r->getLastFrameStats();
    EXPECT_EQ(s.drawCalls, c.drawCalls) << "sequence \"" << c.sequence << "\"";
    EXPECT_EQ(s.vertices, c.vertices) << "sequence \"" << c.sequence << "\"";
  }
}

TEST_F(GLRendererTest, QuadsLandWhereTheirDesignCoordinatesSay) {
  Texture2D* red = texture({255, 0, 0});
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addQuad(red, rectQuad(100, 200, 140, 260), BlendMode::Alpha);
  r->addQuad(nullptr, rectQuad(600, 1100, 640, 1136, Color4B(0, 0, 255, 255)), BlendMode::Alpha);
  r->endFrame();
  grab();
  // A rectangle covers the pixels whose centres lie inside it: x from 100 to 140 fills columns 100
  // to 139, and y from 200 to 260 fills rows 200 to 259. The probes sit on both sides of each
  // edge, with y counted from the bottom.
  EXPECT_TRUE(near(at(100, 200), {255, 0, 0})) << at(100, 200);
  EXPECT_TRUE(near(at(139, 259), {255, 0, 0})) << at(139, 259);
  EXPECT_TRUE(near(at(99, 230), {0, 0, 0})) << at(99, 230);
  EXPECT_TRUE(near(at(140, 230), {0, 0, 0})) << at(140, 230);
  EXPECT_TRUE(near(at(120, 199), {0, 0, 0})) << at(120, 199);
  EXPECT_TRUE(near(at(120, 260), {0, 0, 0})) << at(120, 260);
  // The top-right corner of the design area is the top-right pixel of the frame.
  EXPECT_TRUE(near(at(639, 1135), {0, 0, 255})) << at(639, 1135);
  EXPECT_TRUE(near(at(599, 1135), {0, 0, 0})) << at(599, 1135);
}

TEST_F(GLRendererTest, VertexColourAndOpacityBlendOverWhatIsBelow) {
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addQuad(nullptr, rectQuad(0, 0, 200, 200, Color4B(0, 0, 255, 255)), BlendMode::Alpha);
  r->addQuad(nullptr, rectQuad(0, 0, 100, 100, Color4B(255, 0, 0, 128)), BlendMode::Alpha);
  r->addQuad(nullptr, rectQuad(100, 100, 200, 200, Color4B(0, 255, 0, 255)), BlendMode::Additive);
  r->endFrame();
  grab();
  // Alpha 128 weighs the red by 128/255, about 0.502, giving 128, and leaves 0.498 of the blue,
  // giving 127.
  EXPECT_TRUE(near(at(50, 50), {128, 0, 127})) << at(50, 50);
  // Additive blending keeps the blue below in full and adds the green to it.
  EXPECT_TRUE(near(at(150, 150), {0, 255, 255})) << at(150, 150);
  EXPECT_TRUE(near(at(150, 50), {0, 0, 255})) << at(150, 50);
}

TEST_F(GLRendererTest, CustomCommandRunsAfterTheQuadsBeforeItAndBeforeTheOnesAfter) {
  GLRenderer* r = renderer();
  Rgb seenFirst, seenSecond;
  bool ran = false;
  r->beginFrame();
  r->addQuad(nullptr, rectQuad(0, 0, 50, 50, Color4B(255, 0, 0, 255)), BlendMode::Alpha);
  // Reads the frame in the middle of the flush, one pixel inside each quad: the first must be
  // there already and the second still black. The callback holds references to locals, which works
  // because endFrame runs it before they go out of scope.
  r->addCustomCommand(0, [&] {
    uint8_t px[8];
    glReadPixels(25, 25, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glReadPixels(125, 25, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px + 4);
    seenFirst = {px[0], px[1], px[2]};
    seenSecond = {px[4], px[5], px[6]};
    ran = true;
  });
  r->addQuad(nullptr, rectQuad(100, 0, 150, 50, Color4B(0, 255, 0, 255)), BlendMode::Alpha);
  EXPECT_FALSE(ran) << "commands run when the frame is flushed, not when queued";
  r->endFrame();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(near(seenFirst, {255, 0, 0})) << seenFirst;
  EXPECT_TRUE(near(seenSecond, {0, 0, 0})) << seenSecond;
  grab();
  EXPECT_TRUE(near(at(125, 25), {0, 255, 0})) << at(125, 25);
}

TEST_F(GLRendererTest, QuadsAfterACustomCommandStillDrawWhenItChangedTheGLState) {
  Texture2D* red = texture({255, 0, 0});
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addQuad(red, rectQuad(0, 0, 50, 50), BlendMode::Alpha);
  // Undoes what drawing relies on: program, texture binding, blending and an attribute array. The
  // quads on either side share texture and blend mode, so a renderer that trusted its earlier
  // settings would see nothing to set again. Half-opaque red over black then has to come out as
  // 128.
  r->addCustomCommand(0, [] {
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisableVertexAttribArray(0);
  });
  r->addQuad(red, rectQuad(100, 0, 150, 50, Color4B(255, 255, 255, 128)), BlendMode::Alpha);
  r->endFrame();
  grab();
  EXPECT_TRUE(near(at(125, 25), {128, 0, 0})) << at(125, 25);
}

TEST_F(GLRendererTest, ChangedPixelsAreUploadedAgain) {
  Texture2D* t = texture({255, 0, 0});
  GLRenderer* r = renderer();
  for (Rgb c : {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}}) {
    // Built anew in each pass because setPixels takes the vector over by move. The first pass also
    // changes the size, from 4 x 4 to 2 x 2.
    std::vector<uint8_t> px(2 * 2 * 4);
    fillRect(px, 2, 0, 0, 2, 2, c);
    t->setPixels(2, 2, std::move(px));
    r->beginFrame();
    r->addQuad(t, rectQuad(0, 0, 64, 64), BlendMode::Alpha);
    r->endFrame();
    grab();
    EXPECT_TRUE(near(at(32, 32), c)) << at(32, 32) << " expected " << c;
    EXPECT_FALSE(t->needsUpload);
  }
}

TEST_F(GLRendererTest, ADestroyedTextureFreesItsGLTexture) {
  // Made without the fixture's texture(), which would keep a reference and stop the release below
  // from being the last.
  Texture2D* t = solidTexture({255, 0, 0});
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addQuad(t, rectQuad(0, 0, 64, 64), BlendMode::Alpha);
  r->endFrame();
  // Copied now, as the texture object is gone by the time the name is checked.
  GLuint name = t->backendHandle;
  ASSERT_NE(name, 0u);
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  // Creation leaves a reference with the pool; until it is drained, the release that follows would
  // not destroy the texture.
  AutoreleasePool::getInstance()->drain();
  t->release();  // the last reference: the texture goes and tells the renderer
  // One more empty frame runs before the check, so the test also holds if the renderer puts the
  // deletion off until then.
  r->beginFrame();
  r->endFrame();
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

TEST_F(GLRendererTest, RunsLongerThanOneIndexBufferAreSplitAndFullyDrawn) {
  GLRenderer* r = renderer();
  // An unsigned short index, the widest that core OpenGL ES 2.0 draws with, reaches 65536
  // vertices, or 16384 quads. These 20000 quads have 80000 vertices, hence two draws.
  const int n = 20000;
  r->beginFrame();
  for (int i = 0; i < n - 1; ++i)
    r->addQuad(nullptr, rectQuad(0, 0, 1, 1, Color4B(0, 0, 255, 255)), BlendMode::Alpha);
  // The last quad has its own place and colour, so its pixel shows that the tail of the second
  // draw arrived.
  r->addQuad(nullptr, rectQuad(300, 300, 340, 340, Color4B(255, 255, 0, 255)), BlendMode::Alpha);
  r->endFrame();
  RenderStats s = r->getLastFrameStats();
  EXPECT_EQ(s.drawCalls, 2);
  EXPECT_EQ(s.vertices, 4 * n);
  grab();
  EXPECT_TRUE(near(at(320, 320), {255, 255, 0})) << at(320, 320);
  EXPECT_TRUE(near(at(0, 0), {0, 0, 255})) << at(0, 0);
}

TEST_F(GLRendererTest, TheDesignAreaIsStretchedOverTheWholeFrame) {
  // A frame half as large: the design area shrinks onto it.
  Director::getInstance()->getOpenGLView()->setFrameSize(320, 568);
  GLRenderer* r = renderer();
  r->beginFrame();
  r->addQuad(nullptr, rectQuad(0, 0, 640, 1136, Color4B(255, 255, 255, 255)), BlendMode::Alpha);
  // Everything is halved: x from 320 to 640 lands on 160 to 320, and y from 568 to 1136 on 284 to
  // 568, so (250, 500) is red and (100, 100) stays white.
  r->addQuad(nullptr, rectQuad(320, 568, 640, 1136, Color4B(255, 0, 0, 255)), BlendMode::Alpha);
  r->endFrame();
  grab();
  EXPECT_TRUE(near(at(100, 100), {255, 255, 255})) << at(100, 100);
  EXPECT_TRUE(near(at(250, 500), {255, 0, 0})) << at(250, 500);
  // These two points lie beyond the 320 x 568 frame, one to the right and one above, and must stay
  // untouched.
  EXPECT_TRUE(near(at(400, 300), {0, 0, 0})) << at(400, 300);
  EXPECT_TRUE(near(at(100, 700), {0, 0, 0})) << at(100, 700);
}

TEST_F(GLRendererTest, TexturesAndProgramsSurviveANewContext) {
  Texture2D* t = texture({0, 255, 0});
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // A new context: every GL name the first one handed out is gone.
      ASSERT_TRUE(reopenBackend()) << backend_.getError();
    }
    // Fetched again in each round, because reopening the backend makes a new renderer and a
    // pointer from the first round would be stale.
    GLRenderer* r = renderer();
    r->beginFrame();
    r->addQuad(t, rectQuad(0, 0, 64, 64), BlendMode::Alpha);
    r->endFrame();
    grab();
    EXPECT_TRUE(near(at(32, 32), {0, 255, 0})) << "round " << round << ": " << at(32, 32);
  }
}

TEST_F(GLRendererTest, ARendererThatForgetsALostContextMakesEverythingAgain) {
  Texture2D* t = texture({0, 255, 0});
  GLRenderer* r = renderer();
  auto draw = [&] {
    r->beginFrame();
    r->addQuad(t, rectQuad(0, 0, 64, 64), BlendMode::Alpha);
    r->endFrame();
    grab();
  };
  draw();
  ASSERT_TRUE(near(at(32, 32), {0, 255, 0})) << at(32, 32);
  // What a lost context leaves behind: the names the renderer holds name nothing any more.
  GLuint oldTexture = t->backendHandle;
  ASSERT_NE(oldTexture, 0u);
  // The cached program object outlives the loss, so this pointer stays good; only its handle drops
  // to 0 and is later filled again.
  GLProgram* program = GLProgramCache::getInstance()->getProgram(GLProgram::kPositionTextureColor);
  glDeleteTextures(1, &oldTexture);
  glDeleteProgram(program->getHandle());
  glFinish();

  r->forgetContext();
  EXPECT_EQ(t->backendHandle, 0u);
  EXPECT_EQ(program->getHandle(), 0u);
  draw();
  EXPECT_TRUE(near(at(32, 32), {0, 255, 0})) << at(32, 32);
  // Compared with 0 and not with the old name, since GL may hand out a deleted name again.
  EXPECT_NE(t->backendHandle, 0u);
  EXPECT_NE(program->getHandle(), 0u);
}

// What a lost context leaves behind: every texture, program and buffer name it handed out names
// nothing. Then the renderer is told, as the platforms tell it (Android after a swap that reports
// the context lost, the browser once its context is restored).
void loseContext(GLRenderer* r) {
  std::vector<GLuint> names(4096);
  // Names start at 1 because 0 is reserved in GL. Deleting texture or buffer names that are not in
  // use is silently ignored, so the whole range can be passed.
  for (GLuint i = 0; i < names.size(); ++i) names[i] = i + 1;
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
  // Programs need the test first: glDeleteProgram raises an error for a name GL does not know.
  for (GLuint n : names)
    if (glIsProgram(n)) glDeleteProgram(n);
  glFinish();
  r->forgetContext();
}

const char* builtAssets() {
  // The environment variable wins whenever it is set. The fallback joins two adjacent literals, so
  // ZD_BINARY_DIR has to expand to a string literal.
  const char* assets = std::getenv("ZD_ASSETS");
  return assets ? assets : ZD_BINARY_DIR "/assets";
}

TEST_F(GLRendererTest, TheGamesMenuLooksTheSameAfterALostContextIsForgotten) {
  FileUtils::getInstance()->setAssetRoot(builtAssets());
  showScene(MenuScene::createScene());
  for (int i = 0; i < 3; ++i) step();
  // A copy, because the next step overwrites pixels_.
  const std::vector<uint8_t> before = pixels_;
  loseContext(renderer());
  step();
  // One frame later the menu's sheet, pictures and labels are all back; only what moves differs.
  size_t differing = 0;
  // Walks the RGBA pixels, leaving alpha out. A pixel counts once, at the first channel that is
  // off by more than 24.
  for (size_t i = 0; i + 3 < before.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(before[i + c] - pixels_[i + c]) > 24) {
        ++differing;
        break;
      }
  // The size over 4 is the number of pixels, and a twentieth of that is the 5 percent allowed to
  // differ: 36352 of the 727040 pixels in a 640 x 1136 frame.
  EXPECT_LT(differing, before.size() / 4 / 20) << differing << " pixels differ";
  ads::AdColony::setListener(nullptr);
}

TEST_F(GLRendererTest, ALabelLetsGoOfItsPixelsOnceUploadedAndRendersItsTextAgainForANewContext) {
  // The label names its font relative to the asset root, so the font is copied to the same
  // relative place under the test's folder.
  std::filesystem::create_directories(root() + "/fonts");
  std::filesystem::copy_file(std::string(builtAssets()) + "/fonts/arial.ttf", root() + "/fonts/arial.ttf");
  Scene* scene = Scene::create();
  Label* label = Label::createWithTTF("ZEPHYR", "fonts/arial.ttf", 120);
  label->setPosition(320, 568);
  scene->addChild(label);
  showScene(scene);
  // Counts in a strip reaching 100 above and below the label's y of 568.
  const int lit = countBright(0, 468, 640, 668, 128);
  ASSERT_GT(lit, 2000) << "the label is not drawn at all";
  ASSERT_NE(label->getTexture(), nullptr);
  EXPECT_FALSE(label->getTexture()->hasPixels()) << "the label keeps its rendered pixels once uploaded";

  // With its pixels let go and its GL texture deleted, the label can come back only by rendering
  // the text again. The count must match exactly, so a partial or altered result fails.
  loseContext(renderer());
  step();
  EXPECT_EQ(countBright(0, 468, 640, 668, 128), lit) << "after a lost context";
  EXPECT_FALSE(label->getTexture()->hasPixels());

  // A new context and a new renderer (the backend made again), the scene still running.
  ASSERT_TRUE(reopenBackend()) << backend_.getError();
  step();
  EXPECT_EQ(countBright(0, 468, 640, 668, 128), lit) << "in a new context";
}

TEST_F(GLRendererTest, APictureFileLetsGoOfItsPixelsOnceUploadedAndDecodesAgainForANewContext) {
  std::vector<uint8_t> px(8 * 8 * 4, 0);
  fillRect(px, 8, 0, 0, 8, 8, {0, 0, 255});
  writePng(root() + "/blue.png", 8, 8, px);
  RefPtr<Texture2D> t(Texture2D::createWithFile("blue.png"));
  ASSERT_TRUE(t);
  // The first round ends without pixels in memory, so the second has nothing to upload until the
  // PNG is decoded again; the file must still be in place.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_TRUE(reopenBackend()) << backend_.getError();
    }
    GLRenderer* r = renderer();
    r->beginFrame();
    r->addQuad(t.get(), rectQuad(0, 0, 64, 64), BlendMode::Alpha);
    r->endFrame();
    grab();
    EXPECT_TRUE(near(at(32, 32), {0, 0, 255})) << "round " << round << ": " << at(32, 32);
    EXPECT_FALSE(t->hasPixels()) << "round " << round;
    // Asked after the pixels are gone, so the answer cannot come from scanning them at this point.
    EXPECT_TRUE(t->isOpaque());
  }
}

TEST_F(GLRendererTest, APreloadedPictureIsUploadedWhenTheNextFrameStartsAndLetGo) {
  std::vector<uint8_t> px(8 * 8 * 4, 0);
  fillRect(px, 8, 0, 0, 8, 8, {0, 255, 0});
  writePng(root() + "/green.png", 8, 8, px);
  Texture2D* t = TextureCache::getInstance()->preloadImage("green.png");
  ASSERT_NE(t, nullptr);
  // Preloading makes no GL texture yet. The upload belongs to beginFrame and happens although no
  // quad in the frame uses the picture.
  EXPECT_EQ(t->backendHandle, 0u);
  GLRenderer* r = renderer();
  r->beginFrame();
  EXPECT_NE(t->backendHandle, 0u);
  EXPECT_FALSE(t->hasPixels());
  r->endFrame();
  // The cache is shared, so it is emptied for the tests that follow. The plain pointer t holds no
  // reference and must not be used after this.
  TextureCache::getInstance()->removeAll();
}

}  // namespace
}  // namespace test
}  // namespace zd
