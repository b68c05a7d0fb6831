/*
 * Collects the shapes Box2D reports into one vertex list per kind (fills, lines, points), then
 * draws them together in flush. The Draw callbacks scale metres to pixels and pass through begin,
 * which drops shapes outside the view and numbers the rest. That number becomes a depth, so whole
 * kinds can be drawn in one call each and still overlap in the order they were reported. Set the
 * view bounds before the world is drawn and call flush after it; flush also empties the lists for
 * the next frame.
 */
#include "Classes/GLES-Render.h"

#include <algorithm>
#include <cmath>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/gles/GLProgram.h"

namespace {
constexpr int kCircleSegments = 16;
constexpr float kAxisLength = 0.4f;  // metres
constexpr int kFloatsPerVertex = 7;  // x, y, draw order, r, g, b, a
// Shapes are dropped only when they lie this far (pixels) outside the view: lines and points
// reach about half a pixel past their geometry.
constexpr float kViewMargin = 2.f;

// The alpha Box2D passes is ignored: fills are half-transparent and lines opaque, which the
// drawing order in flush relies on.
b2Color fillOf(const b2Color& c) { return b2Color(0.5f * c.r, 0.5f * c.g, 0.5f * c.b, 0.5f); }
b2Color lineOf(const b2Color& c) { return b2Color(c.r, c.g, c.b, 1.f); }

// Indexed by Kind, so the order must match that enum.
const GLenum kModes[] = {GL_TRIANGLES, GL_LINES, GL_POINTS};
}  // namespace

GLESDebugDraw::GLESDebugDraw() : GLESDebugDraw(1.f) {}

GLESDebugDraw::GLESDebugDraw(float r) : ratio(r) {}

// Each run's overlay has a drawer of its own: its buffer goes with it while the context it was
// made in is still the current one (a buffer of a context that is gone went with that context).
GLESDebugDraw::~GLESDebugDraw() { releaseBuffer(); }

// A buffer name from a lost context is only forgotten, since the new context may use the same
// number for another buffer. The zero size makes the next flush allocate storage again.
void GLESDebugDraw::releaseBuffer() {
  if (buffer_ && bufferGeneration_ == zd::GLProgramCache::getInstance()->getContextGeneration())
    glDeleteBuffers(1, &buffer_);
  buffer_ = 0;
  bufferBytes_ = 0;
}

void GLESDebugDraw::setViewBounds(const zd::Rect& bounds) {
  view_ = bounds;
  hasView_ = true;
}

// Must return true before vertex is called, because vertex adds to the last run and uses the
// current depth. The view test compares bounding boxes, so a slanted line just outside a corner
// may be kept. A dropped shape uses up no number, and before any bounds are set nothing is dropped
// for its position.
bool GLESDebugDraw::begin(Kind kind, const float* xy, int count) {
  if (count <= 0) return false;
  if (hasView_) {
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (int i = 1; i < count; ++i) {
      minX = std::min(minX, xy[2 * i]);
      maxX = std::max(maxX, xy[2 * i]);
      minY = std::min(minY, xy[2 * i + 1]);
      maxY = std::max(maxY, xy[2 * i + 1]);
    }
    if (maxX < view_.getMinX() - kViewMargin || minX > view_.getMaxX() + kViewMargin ||
        maxY < view_.getMinY() - kViewMargin || minY > view_.getMaxY() + kViewMargin)
      return false;
  }
  currentDepth_ = static_cast<float>(shapes_++);
  // Neighbouring shapes of one kind share a run; flush needs the runs only when it cannot use
  // depth.
  if (runs_.empty() || runs_.back().kind != kind)
    runs_.push_back({kind, static_cast<int>(vertices_[kind].size() / kFloatsPerVertex), 0});
  return true;
}

void GLESDebugDraw::vertex(Kind kind, float x, float y, const b2Color& c) {
  std::vector<float>& v = vertices_[kind];
  const float values[kFloatsPerVertex] = {x, y, currentDepth_, c.r, c.g, c.b, c.a};
  v.insert(v.end(), values, values + kFloatsPerVertex);
  ++runs_.back().count;
}

// Splits the outline into triangles that share point 0, so it must be convex: four points give
// 0-1-2 and 0-2-3, and a 16-point circle gives 14 triangles.
void GLESDebugDraw::fan(const float* xy, int count, const b2Color& c) {
  if (count < 3 || !begin(Fill, xy, count)) return;
  for (int i = 1; i + 1 < count; ++i) {
    vertex(Fill, xy[0], xy[1], c);
    vertex(Fill, xy[2 * i], xy[2 * i + 1], c);
    vertex(Fill, xy[2 * i + 2], xy[2 * i + 3], c);
  }
}

// Writes two vertices for each side, the last side returning to point 0. Separate segments, unlike
// a line strip, let many outlines share one draw call.
void GLESDebugDraw::loop(const float* xy, int count, const b2Color& c) {
  if (count < 2 || !begin(Line, xy, count)) return;
  for (int i = 0; i < count; ++i) {
    int j = (i + 1) % count;
    vertex(Line, xy[2 * i], xy[2 * i + 1], c);
    vertex(Line, xy[2 * j], xy[2 * j + 1], c);
  }
}

void GLESDebugDraw::segment(float x1, float y1, float x2, float y2, const b2Color& c) {
  const float xy[4] = {x1, y1, x2, y2};
  if (!begin(Line, xy, 2)) return;
  vertex(Line, x1, y1, c);
  vertex(Line, x2, y2, c);
}

void GLESDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  scratch_.clear();
  for (int32 i = 0; i < vertexCount; ++i) {
    scratch_.push_back(vertices[i].x * ratio);
    scratch_.push_back(vertices[i].y * ratio);
  }
  loop(scratch_.data(), vertexCount, lineOf(color));
}

void GLESDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  scratch_.clear();
  for (int32 i = 0; i < vertexCount; ++i) {
    scratch_.push_back(vertices[i].x * ratio);
    scratch_.push_back(vertices[i].y * ratio);
  }
  // The fill goes first so that the outline gets the higher number and is not tinted by it.
  fan(scratch_.data(), vertexCount, fillOf(color));
  loop(scratch_.data(), vertexCount, lineOf(color));
}

namespace {
// The 16 points of a circle in pixels, starting at angle 0, counter-clockwise.
void circlePoints(std::vector<float>& xy, const b2Vec2& center, float radius, float ratio) {
  xy.clear();
  const float step = 2.f * b2_pi / kCircleSegments;
  for (int i = 0; i < kCircleSegments; ++i) {
    float theta = step * static_cast<float>(i);
    xy.push_back((center.x + radius * std::cos(theta)) * ratio);
    xy.push_back((center.y + radius * std::sin(theta)) * ratio);
  }
}
}  // namespace

void GLESDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
  circlePoints(scratch_, center, radius, ratio);
  loop(scratch_.data(), kCircleSegments, lineOf(color));
}

void GLESDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                    const b2Color& color) {
  circlePoints(scratch_, center, radius, ratio);
  fan(scratch_.data(), kCircleSegments, fillOf(color));
  loop(scratch_.data(), kCircleSegments, lineOf(color));
  // The radius along the axis shows how far the body has turned.
  DrawSegment(center, center + radius * axis, color);
}

void GLESDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
  segment(p1.x * ratio, p1.y * ratio, p2.x * ratio, p2.y * ratio, lineOf(color));
}

void GLESDebugDraw::DrawTransform(const b2Transform& xf) {
  b2Vec2 p = xf.p;
  DrawSegment(p, p + kAxisLength * xf.q.GetXAxis(), b2Color(1, 0, 0));
  DrawSegment(p, p + kAxisLength * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

// The size argument is ignored.
void GLESDebugDraw::DrawPoint(const b2Vec2& p, float, const b2Color& color) {
  const float xy[2] = {p.x * ratio, p.y * ratio};
  if (!begin(Point, xy, 1)) return;
  vertex(Point, xy[0], xy[1], lineOf(color));
}

void GLESDebugDraw::DrawString(int, int, const char*, ...) {}

void GLESDebugDraw::DrawAABB(b2AABB* aabb, const b2Color& color) {
  if (!aabb) return;
  const float xy[8] = {aabb->lowerBound.x * ratio, aabb->lowerBound.y * ratio,
                       aabb->upperBound.x * ratio, aabb->lowerBound.y * ratio,
                       aabb->upperBound.x * ratio, aabb->upperBound.y * ratio,
                       aabb->lowerBound.x * ratio, aabb->upperBound.y * ratio};
  loop(xy, 4, lineOf(color));
}

bool GLESDebugDraw::prepare() {
  if (!program) program = zd::GLProgramCache::getInstance()->getProgram(zd::GLProgram::kPositionColorDepth);
  if (!program || !program->use()) return false;
  // A new GL context rebuilds the program; the buffer and the depth range are that context's too.
  if (program->getHandle() != programHandle_ || !buffer_) {
    programHandle_ = program->getHandle();
    // Must come before the generation is updated, as it compares the old buffer's generation with
    // the current one.
    releaseBuffer();
    glGenBuffers(1, &buffer_);
    bufferGeneration_ = zd::GLProgramCache::getInstance()->getContextGeneration();
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    // The cap keeps the shift in flush within an int and the steps within what a float can
    // resolve.
    depthBits_ = std::min(static_cast<int>(bits), 24);
  }
  return buffer_ != 0;
}

void GLESDebugDraw::flush(long long frame) {
  lastDrawCalls_ = 0;
  lastVertices_ = 0;
  const int shapes = shapes_;
  size_t floats = vertices_[Fill].size() + vertices_[Line].size() + vertices_[Point].size();
  if (shapes > 0 && floats > 0 && prepare()) {
    // Later shapes nearer: depth (window) 1 - (order + 1) * step, four depth units apart.
    const bool useDepth = depthBits_ >= 16 && shapes < (1 << depthBits_) / 4 - 2;
    // Depth is used only if every shape fits: 16 bits allow up to 16381 shapes, the last of which
    // still lies above depth 0.
    const float step = useDepth ? 4.f / static_cast<float>(1 << depthBits_) : 0.f;
    program->setUniformsForBuiltins();
    // Clip depth runs from -1 to 1, twice the window range, hence the doubled step: order 0 at 1 -
    // 2 * step lands at window depth 1 - step.
    glUniform2f(program->getUniformLocation("u_depth"), useDepth ? 1.f - 2.f * step : 0.f,
                2.f * step);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    const size_t bytes = floats * sizeof(float);
    if (bytes > bufferBytes_) {
      // At least doubling keeps reallocations rare: a 1000-byte buffer asked for 1200 grows to
      // 2000, asked for 5000 to 5000.
      bufferBytes_ = std::max(bytes, bufferBytes_ * 2);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bufferBytes_), nullptr, GL_STREAM_DRAW);
    }
    int base[KindCount];
    size_t offset = 0;
    for (int k = 0; k < KindCount; ++k) {
      // First vertex of this kind in the shared buffer: 6 fill and 8 line vertices give bases 0, 6
      // and 14.
      base[k] = static_cast<int>(offset / kFloatsPerVertex);
      if (!vertices_[k].empty())
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset * sizeof(float)),
                        static_cast<GLsizeiptr>(vertices_[k].size() * sizeof(float)),
                        vertices_[k].data());
      offset += vertices_[k].size();
    }
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(zd::GLProgram::kAttribPosition);
    glEnableVertexAttribArray(zd::GLProgram::kAttribColor);
    glVertexAttribPointer(zd::GLProgram::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(zd::GLProgram::kAttribColor, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    auto drawKind = [&](int k, int first, int count) {
      glDrawArrays(kModes[k], base[k] + first, count);
      ++lastDrawCalls_;
      lastVertices_ += count;
    };
    if (useDepth) {
      // Another overlay may have drawn this frame: its depths say nothing about these shapes.
      glDepthMask(GL_TRUE);
      // glClear obeys the depth mask, so the mask has to be on by now.
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      // Opaque lines and points go first and leave their depths. A fill then fails the test under
      // a later line but blends over an earlier one, as if all had been painted in order.
      for (int k : {Line, Point}) {
        int count = static_cast<int>(vertices_[k].size() / kFloatsPerVertex);
        if (count > 0) drawKind(k, 0, count);
      }
      glDepthMask(GL_FALSE);
      int fills = static_cast<int>(vertices_[Fill].size() / kFloatsPerVertex);
      if (fills > 0) drawKind(Fill, 0, fills);
      glDepthMask(GL_TRUE);
      glDisable(GL_DEPTH_TEST);
    } else {
      // Without enough depth precision the runs are drawn in reported order, at the cost of more
      // draw calls.
      for (const Run& r : runs_) drawKind(r.kind, r.first, r.count);
    }
    glDisableVertexAttribArray(zd::GLProgram::kAttribColor);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (zd::Renderer* r = zd::Director::getInstance()->getRenderer()) {
      r->addDrawnBatches(lastDrawCalls_);
      r->addDrawnVertices(lastVertices_);
    }
    GLenum err = glGetError();
    // Logged once per drawer, so an error that returns every frame does not flood the log. GL
    // keeps an error until it is read, so it may come from an earlier call.
    if (err != GL_NO_ERROR && !reportedError_) {
      reportedError_ = true;
      zd::log("OpenGL error 0x%04X in %s frame %lld\n", err, "GLES-Render", frame);
    }
  }
  // Done even when nothing could be drawn, or the shapes would pile up and reappear in a later
  // frame.
  for (auto& v : vertices_) v.clear();
  runs_.clear();
  shapes_ = 0;
}
