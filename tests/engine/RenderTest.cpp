/*
 * Runs engine scenes in an offscreen GL context and lets tests judge the drawn pixels. SetUp makes
 * a temporary asset root, resets the director, opens the backend and fixes the design size, in
 * that order; tests then write fixture files and show a scene. Each step() advances the director
 * by one fixed frame and copies the picture into pixels_, which at(), anyNear() and countBright()
 * read. Those see only the last grab, so a change to the scene shows up after the next step.
 */
#include "RenderTest.h"

#include <stb_image_write.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"

namespace zd {
namespace test {

bool near(const Rgb& a, const Rgb& e, int tolerance) {
  return std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance &&
         std::abs(a.b - e.b) <= tolerance;
}

void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) << path;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

void fillRect(std::vector<uint8_t>& rgba, int width, int x0, int y0, int x1, int y1, Rgb c) {
  // x1 and y1 are exclusive and nothing is clipped, so the rectangle must lie inside the picture.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
      p[3] = 255;
    }
}

void RenderTest::SetUp() {
  char pattern[] = "/tmp/zd-render-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  FileUtils::getInstance()->setAssetRoot(root_);
  Director::getInstance()->reset();
  RunConfig config;
  config.mode = RunConfig::Mode::Offscreen;
  if (!backend_.open(config)) {
    std::fprintf(stderr, "render test skipped: %s\n", backend_.getError().c_str());
    // Skipping here also skips the test body, but TearDown still runs and must cope with a backend
    // that did not open.
    GTEST_SKIP() << "EGL surfaceless rendering cannot start: " << backend_.getError();
  }
  GLView* view = Director::getInstance()->getOpenGLView();
  ASSERT_NE(view, nullptr);
  view->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
}

void RenderTest::resetStage() {
  Director::getInstance()->reset();
  // Comes after the reset and before the view is used, since the next line takes the view from the
  // director.
  ASSERT_TRUE(backend_.reinstall());
  Director::getInstance()->getOpenGLView()->setDesignResolutionSize(640, 1136,
                                                                    ResolutionPolicy::ExactFit);
}

bool RenderTest::reopenBackend() {
  backend_.close();
  RunConfig config;
  config.mode = RunConfig::Mode::Offscreen;
  if (!backend_.open(config)) return false;
  Director::getInstance()->getOpenGLView()->setDesignResolutionSize(640, 1136,
                                                                    ResolutionPolicy::ExactFit);
  return true;
}

void RenderTest::TearDown() {
  // The scene and both caches are emptied while the backend is still open, because textures belong
  // to its GL context.
  Director::getInstance()->reset();
  SpriteFrameCache::getInstance()->removeAll();
  TextureCache::getInstance()->removeAll();
  backend_.close();
  setLogSink(nullptr);
  std::error_code ec;
  // root_ stays empty when mkdtemp failed, and then there is nothing to delete.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

void RenderTest::showScene(Scene* scene) {
  Director::getInstance()->runWithScene(scene);
  step();
}

void RenderTest::step() {
  Director::getInstance()->mainLoop(kFrameDt);
  grab();
}

void RenderTest::grab() { ASSERT_TRUE(backend_.readFrame(pixels_, width_, height_)); }

Rgb RenderTest::at(int x, int y) const {
  // Rows are stored from the top while design y counts from the bottom: at height 1136, y = 0
  // reads row 1135.
  int row = height_ - 1 - y;
  // Outside the picture the colour is far from any real one, so near() fails at ordinary
  // tolerances and countBright() does not count it for thresholds of 0 or more.
  if (x < 0 || x >= width_ || row < 0 || row >= height_) return Rgb{-1000, -1000, -1000};
  const uint8_t* p = &pixels_[(static_cast<size_t>(row) * width_ + x) * 4];
  return Rgb{p[0], p[1], p[2]};
}

bool RenderTest::anyNear(int x, int y, int radius, const Rgb& expected, int tolerance) const {
  // Searches a square, not a circle: radius 1 looks at 9 pixels.
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (near(at(x + dx, y + dy), expected, tolerance)) return true;
  return false;
}

int RenderTest::countBright(int x0, int y0, int x1, int y1, int threshold) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb c = at(x, y);
      if (c.r > threshold || c.g > threshold || c.b > threshold) ++n;
    }
  return n;
}

}  // namespace test
}  // namespace zd
