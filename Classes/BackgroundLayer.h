#pragma once
// BackgroundLayer: the parallax scenery behind a run. Two styles: three mirrored picture layers
// (style 1) and one picture repeated (style 2), each drawn as a leapfrogging pair of tiles.
#include <string>

#include "engine/Scene.h"
#include "engine/Sprite.h"

class BackgroundLayer : public zd::Layer {
 public:
  // The layer, or null when it cannot be built. Marked for deferred release.
  static BackgroundLayer* create();
  ~BackgroundLayer() override;

  // (Re)builds style 1 with its left edge at x (minus the stored offset): far, middle, near.
  void loadS1Background(float x, const std::string& far, const std::string& middle,
                        const std::string& near);
  // (Re)builds style 2 with its left edge at x.
  void loadS2Background(float x, const std::string& picture);
  // Stores the offset (pixels) subtracted from every later style-1 load position.
  void setMapS1offsetX(int offset);
  // Called every frame with the point the view follows (only x is used).
  void setViewPoint(const zd::Vec2& point);
  // Move one style's tiles left by its factors times dx (pixels), then leapfrog its pairs.
  void moveS1Background(float dx);
  void moveS2Background(float dx);
  // 1 puts style 1 in front, any other value style 2.
  void bringToFront(int which);
  // True when style 2 is in front showing `picture`: a style-2 load of the same picture would
  // only jump it back to its start and uncover what lies behind it.
  bool isShowingS2(const std::string& picture) const;
  const char* getClassName() const override { return "BackgroundLayer"; }

  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;
  // Tiles: children of this layer, not owned here. The second of each style-1 pair is mirrored.
  zd::Sprite* s1FarA = nullptr;
  zd::Sprite* s1FarB = nullptr;
  zd::Sprite* s1MidA = nullptr;
  zd::Sprite* s1MidB = nullptr;
  zd::Sprite* s1NearA = nullptr;
  zd::Sprite* s1NearB = nullptr;
  zd::Sprite* s2A = nullptr;
  zd::Sprite* s2B = nullptr;
  float lastViewX = 0;
  int s1BaseZOrder = 0;
  int s2ZOrder = 3;
  int mapS1offsetX = 0;
  float s1Factors[3] = {1.f, 1.f, 1.f};
  float s2Factor = 1.f;
  bool isS1Active = false;
  bool isS2Active = false;
  std::string s2Picture;  // the picture of the last style-2 load

 protected:
  BackgroundLayer() = default;
  bool init() override;
};
