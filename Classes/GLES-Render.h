#pragma once
// GLESDebugDraw: Box2D's debug drawing interface drawn with GL ES 2.0 in the engine's flat-colour
// program. Points arrive in metres and are drawn in pixels (times `ratio`) under the current
// projection and model-view matrices. Fills are half-transparent and half as bright as the
// outline colour. Nothing is batched: each shape costs one or two draw calls.
//
// No GL call happens before the first drawing operation, so the drawer can be built headless.
#include <GLES2/gl2.h>
#include <box2d/box2d.h>

namespace zd {
class GLProgram;
}

class GLESDebugDraw : public b2Draw {
 public:
  // Ratio 1: Box2D units are drawn as pixels.
  GLESDebugDraw();
  // `ratio`: pixels per metre.
  explicit GLESDebugDraw(float ratio);

  void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
  void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                       const b2Color& color) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
  // Axes of a transform: 0.4 m of its x axis in red, 0.4 m of its y axis in green.
  void DrawTransform(const b2Transform& xf) override;
  // One pixel at the point; `size` is not used.
  void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;
  // Text is not drawn by this drawer.
  void DrawString(int x, int y, const char* string, ...);
  // Outline of an axis-aligned box.
  void DrawAABB(b2AABB* aabb, const b2Color& color);

  // Pixels per metre.
  float ratio = 1;
  // The engine's flat-colour program (owned by the program cache), looked up on first draw.
  zd::GLProgram* program = nullptr;
  // Location of the program's "u_color" uniform (-1 until looked up).
  GLint colorLocation = -1;

 private:
  // Looks up the program and its colour uniform once; false when GL cannot draw.
  bool prepare();
  // Draws `count` points (already in pixels) with each mode and colour in turn, then adds the
  // draw calls and vertices to the renderer's statistics and reports a GL error for `op`.
  void draw(const float* xy, int count, const GLenum* modes, const b2Color* colors, int passes,
            const char* op, int line);

  GLuint programHandle_ = 0;  // the program build colorLocation belongs to
};
