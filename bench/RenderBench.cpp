// Frame cost offscreen through the real renderer: 150 sprites from one sheet (one batch, one draw
// call), and the floor of any game frame: one opaque picture covering the whole 640 x 1136 screen.
// Reports the draw calls per frame; the time (real, per iteration) is one whole frame, GL work
// included.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "engine/gles/GLRenderer.h"
#include "platform/offscreen/OffscreenBackend.h"

namespace {

constexpr int kSprites = 150;
constexpr int kSheet = 512;  // pixels; 8 x 8 frames of 64 x 64
constexpr int kFrame = 64;

zd::OffscreenBackend* backend() {
  static zd::OffscreenBackend* b = [] {
    auto* o = new zd::OffscreenBackend();
    zd::RunConfig config;
    if (!o->open(config)) {
      delete o;
      return static_cast<zd::OffscreenBackend*>(nullptr);
    }
    return o;
  }();
  return b;
}

zd::Texture2D* makeSheet(uint8_t tint) {
  std::vector<uint8_t> px(static_cast<size_t>(kSheet) * kSheet * 4);
  for (int y = 0; y < kSheet; ++y)
    for (int x = 0; x < kSheet; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * kSheet + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tint;
      // Round sprites: transparent corners, as real art has.
      int cx = x % kFrame - kFrame / 2, cy = y % kFrame - kFrame / 2;
      p[3] = cx * cx + cy * cy < (kFrame / 2) * (kFrame / 2) ? 255 : 0;
    }
  zd::Texture2D* t = zd::Texture2D::createWithPixels(kSheet, kSheet, std::move(px));
  t->retain();
  return t;
}

// Builds a scene of 150 sprites; sprite i uses sheet i % sheets.size().
void stage(const std::vector<zd::Texture2D*>& sheets) {
  zd::Director* d = zd::Director::getInstance();
  d->reset();
  backend()->reinstall();
  d->getOpenGLView()->setDesignResolutionSize(640, 1136, zd::ResolutionPolicy::ExactFit);
  zd::Scene* scene = zd::Scene::create();
  for (int i = 0; i < kSprites; ++i) {
    zd::Texture2D* sheet = sheets[static_cast<size_t>(i) % sheets.size()];
    int cell = i % 64;
    zd::Rect rect(static_cast<float>(cell % 8 * kFrame), static_cast<float>(cell / 8 * kFrame),
                  kFrame, kFrame);
    auto* frame = zd::SpriteFrame::create(sheet, rect, false, zd::Vec2(), zd::Size(kFrame, kFrame));
    zd::Sprite* s = zd::Sprite::createWithSpriteFrame(frame);
    s->setPosition(static_cast<float>(32 + (i * 97) % 576), static_cast<float>(32 + (i * 151) % 1072));
    s->setRotation(static_cast<float>(i * 7 % 360));
    scene->addChild(s);
  }
  d->runWithScene(scene);
  d->mainLoop(1.f / 60);  // uploads the sheets
  glFinish();
}

// Times frames of the staged scene, each finished on the GPU, then clears the stage.
void measureFrames(benchmark::State& state) {
  zd::Director* d = zd::Director::getInstance();
  for (auto _ : state) {
    d->mainLoop(1.f / 60);
    glFinish();
  }
  zd::RenderStats stats = backend()->getRenderer()->getLastFrameStats();
  state.counters["draw_calls"] = stats.drawCalls;
  state.counters["vertices"] = stats.vertices;
  d->reset();
}

void runFrames(benchmark::State& state, int sheetCount) {
  if (!backend()) {
    state.SkipWithError("EGL surfaceless rendering cannot start");
    return;
  }
  std::vector<zd::Texture2D*> sheets;
  for (int i = 0; i < sheetCount; ++i) sheets.push_back(makeSheet(static_cast<uint8_t>(80 * i)));
  stage(sheets);
  measureFrames(state);
  for (zd::Texture2D* t : sheets) t->release();
}

void BM_SpritesOneSheet(benchmark::State& state) { runFrames(state, 1); }

BENCHMARK(BM_SpritesOneSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// One full-screen opaque textured quad a frame: the least any frame of the game can cost.
void BM_OneScreenFloor(benchmark::State& state) {
  if (!backend()) {
    state.SkipWithError("EGL surfaceless rendering cannot start");
    return;
  }
  constexpr int kW = 640, kH = 1136;
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>(i / 4 % kW);
    px[i + 1] = static_cast<uint8_t>(i / 4 / kW);
    px[i + 2] = 90;
    px[i + 3] = 255;
  }
  zd::Texture2D* picture = zd::Texture2D::createWithPixels(kW, kH, std::move(px));
  picture->retain();
  zd::Director* d = zd::Director::getInstance();
  d->reset();
  backend()->reinstall();
  d->getOpenGLView()->setDesignResolutionSize(kW, kH, zd::ResolutionPolicy::ExactFit);
  zd::Scene* scene = zd::Scene::create();
  zd::Sprite* s = zd::Sprite::create();
  s->setTexture(picture);
  s->setAnchorPoint(zd::Vec2());
  scene->addChild(s);
  d->runWithScene(scene);
  d->mainLoop(1.f / 60);
  glFinish();
  measureFrames(state);
  picture->release();
}

BENCHMARK(BM_OneScreenFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
