#pragma once
// GLESDebugDraw: Box2D's debug drawing interface drawn with GL ES 2.0. Points arrive in metres and
// are drawn in pixels (times `ratio`) under the current projection and model-view matrices. Fills
// are half-transparent and half as bright as the outline colour.
//
// The shapes of one world draw are collected into one vertex buffer (colour per vertex) and drawn
// by flush() in a few draw calls, with one GL error check. With a depth buffer every shape gets
// its own depth, later shapes nearer: all opaque outlines and points are drawn first with depth
// writes, then all translucent fills in their original order with the depth test alone, which
// gives exactly the pixels of drawing every shape in turn. Without a depth buffer the shapes are
// drawn in their order, consecutive shapes of one primitive kind sharing a draw call.
//
// No GL call happens before the first flush, so the drawer can be built headless.
#include <GLES2/gl2.h>
#include <box2d/box2d.h>

#include <vector>

#include "engine/Types.h"

namespace zd {
class GLProgram;
}

class GLESDebugDraw : public b2Draw {
 public:
  // Ratio 1: Box2D units are drawn as pixels.
  GLESDebugDraw();
  // `ratio`: pixels per metre.
  explicit GLESDebugDraw(float ratio);
  ~GLESDebugDraw() override;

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

  // Shapes wholly outside this rectangle (pixels, in the drawing coordinates) are dropped; the
  // default keeps everything.
  void setViewBounds(const zd::Rect& bounds);
  // Draws everything collected since the last flush (only inside the render pass) and empties
  // the buffers. `frame` names the frame in the error line.
  void flush(long long frame);
  // Draw calls and vertices of the last flush.
  int lastDrawCalls() const { return lastDrawCalls_; }
  int lastVertices() const { return lastVertices_; }

  // Pixels per metre.
  float ratio = 1;
  // The engine's per-vertex colour program (owned by the program cache), looked up on first flush.
  zd::GLProgram* program = nullptr;

 private:
  enum Kind { Fill = 0, Line = 1, Point = 2, KindCount = 3 };
  // A stretch of consecutive shapes of one kind (for drawing in order without a depth buffer).
  struct Run {
    Kind kind;
    int first;  // vertex index in that kind's list
    int count;
  };
  // Starts a shape of `kind` whose points (pixels) span `count` points at `xy`; false when the
  // shape lies outside the view and is dropped.
  bool begin(Kind kind, const float* xy, int count);
  void vertex(Kind kind, float x, float y, const b2Color& c);
  // The shape types, from points already in pixels.
  void fan(const float* xy, int count, const b2Color& c);
  void loop(const float* xy, int count, const b2Color& c);
  void segment(float x1, float y1, float x2, float y2, const b2Color& c);
  // Finds the program, the buffer and the depth range of the current context.
  bool prepare();
  // Deletes the vertex buffer when it belongs to the current context; forgets it either way.
  void releaseBuffer();

  std::vector<float> vertices_[KindCount];  // x, y, depth, r, g, b, a per vertex
  std::vector<Run> runs_;
  std::vector<float> scratch_;  // a shape's points in pixels
  int shapes_ = 0;              // shapes collected since the last flush (their draw order)
  float currentDepth_ = 0;
  bool hasView_ = false;
  zd::Rect view_;
  GLuint programHandle_ = 0;  // the program build the buffer belongs to
  GLuint buffer_ = 0;
  unsigned bufferGeneration_ = 0;  // the context generation the buffer was made in
  size_t bufferBytes_ = 0;
  int depthBits_ = 0;
  bool reportedError_ = false;
  int lastDrawCalls_ = 0;
  int lastVertices_ = 0;
};
