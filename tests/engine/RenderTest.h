#pragma once
// Shared fixture of the rendering tests: a real GL ES 2.0 context on Mesa's surfaceless EGL
// platform with a 640 x 1136 pbuffer (one design unit is one pixel), a temporary asset root for
// fixture files, and pixel read-back in design coordinates (origin bottom-left).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Types.h"
#include "platform/offscreen/OffscreenBackend.h"

namespace zd {
class Scene;
class GLRenderer;

namespace test {

constexpr float kFrameDt = 1.0f / 60;

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// True when every channel is within `tolerance` of the expected colour.
bool near(const Rgb& actual, const Rgb& expected, int tolerance = 3);

// Writes an RGBA picture (rows from the top) as a PNG file.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
void writeText(const std::string& path, const std::string& text);

// A picture filled with `color` (alpha 255) in the rectangle x0..x1, y0..y1 (rows from the top).
void fillRect(std::vector<uint8_t>& rgba, int width, int x0, int y0, int x1, int y1, Rgb color);

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Ends the running scene and clears the engine's state, keeping the GL context and the
  // 640 x 1136 exact-fit view (for tables of cases in one test).
  void resetStage();
  // Closes the backend and opens it again: a new GL context and a new renderer, with the same
  // 640 x 1136 exact-fit view; false (with backend_.getError()) when it cannot open.
  bool reopenBackend();
  // Runs `scene` (first frame) and one frame; returns after the frame was drawn.
  void showScene(Scene* scene);
  // Runs one more frame of the director.
  void step();
  // Reads the frame back (after a frame was drawn).
  void grab();
  // Colour of the pixel at design (x, y), origin bottom-left, from the last grab().
  Rgb at(int x, int y) const;
  // True when some pixel within `radius` of (x, y) matches `expected`.
  bool anyNear(int x, int y, int radius, const Rgb& expected, int tolerance = 3) const;
  // Pixels of the last grab inside the rectangle whose brightest channel exceeds `threshold`.
  int countBright(int x0, int y0, int x1, int y1, int threshold) const;

  GLRenderer* renderer() const { return backend_.getRenderer(); }
  // The temporary asset root (removed after the test).
  const std::string& root() const { return root_; }

  OffscreenBackend backend_;
  std::string root_;
  std::vector<uint8_t> pixels_;
  int width_ = 0, height_ = 0;
};

}  // namespace test
}  // namespace zd
