#include "Classes/GLES-Render.h"

#include <cmath>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/gles/GLProgram.h"

namespace {
constexpr int kCircleSegments = 16;
constexpr float kAxisLength = 0.4f;  // metres

b2Color fillOf(const b2Color& c) { return b2Color(0.5f * c.r, 0.5f * c.g, 0.5f * c.b, 0.5f); }
b2Color lineOf(const b2Color& c) { return b2Color(c.r, c.g, c.b, 1.f); }
}  // namespace

GLESDebugDraw::GLESDebugDraw() : GLESDebugDraw(1.f) {}

GLESDebugDraw::GLESDebugDraw(float r) : ratio(r) {}

bool GLESDebugDraw::prepare() {
  if (!program) program = zd::GLProgramCache::getInstance()->getProgram(zd::GLProgram::kPositionUColor);
  if (!program || !program->use()) return false;
  // A new GL context rebuilds the program, whose uniform may then live elsewhere.
  if (program->getHandle() != programHandle_) {
    programHandle_ = program->getHandle();
    colorLocation = program->getUniformLocation("u_color");
  }
  return colorLocation >= 0;
}

void GLESDebugDraw::draw(const float* xy, int count, const GLenum* modes, const b2Color* colors,
                         int passes, const char* op, int line) {
  if (count <= 0 || !prepare()) return;
  program->setUniformsForBuiltins();
  // Client-side vertices: no array buffer may be bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(zd::GLProgram::kAttribPosition);
  glVertexAttribPointer(zd::GLProgram::kAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, xy);
  for (int i = 0; i < passes; ++i) {
    glUniform4f(colorLocation, colors[i].r, colors[i].g, colors[i].b, colors[i].a);
    glDrawArrays(modes[i], 0, count);
  }
  if (zd::Renderer* r = zd::Director::getInstance()->getRenderer()) {
    r->addDrawnBatches(passes);
    r->addDrawnVertices(count * passes);
  }
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) zd::log("OpenGL error 0x%04X in %s %s %d\n", err, "GLES-Render", op, line);
}

void GLESDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  auto* xy = new float[2 * static_cast<size_t>(vertexCount > 0 ? vertexCount : 0)];
  for (int32 i = 0; i < vertexCount; ++i) {
    xy[2 * i] = vertices[i].x * ratio;
    xy[2 * i + 1] = vertices[i].y * ratio;
  }
  const GLenum modes[] = {GL_LINE_LOOP};
  const b2Color colors[] = {lineOf(color)};
  draw(xy, vertexCount, modes, colors, 1, "DrawPolygon", __LINE__);
  delete[] xy;
}

void GLESDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  auto* xy = new float[2 * static_cast<size_t>(vertexCount > 0 ? vertexCount : 0)];
  for (int32 i = 0; i < vertexCount; ++i) {
    xy[2 * i] = vertices[i].x * ratio;
    xy[2 * i + 1] = vertices[i].y * ratio;
  }
  const GLenum modes[] = {GL_TRIANGLE_FAN, GL_LINE_LOOP};
  const b2Color colors[] = {fillOf(color), lineOf(color)};
  draw(xy, vertexCount, modes, colors, 2, "DrawSolidPolygon", __LINE__);
  delete[] xy;
}

namespace {
// The 16 points of a circle in pixels, starting at angle 0, counter-clockwise.
float* circlePoints(const b2Vec2& center, float radius, float ratio) {
  auto* xy = new float[2 * kCircleSegments];
  const float step = 2.f * b2_pi / kCircleSegments;
  for (int i = 0; i < kCircleSegments; ++i) {
    float theta = step * static_cast<float>(i);
    xy[2 * i] = (center.x + radius * std::cos(theta)) * ratio;
    xy[2 * i + 1] = (center.y + radius * std::sin(theta)) * ratio;
  }
  return xy;
}
}  // namespace

void GLESDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
  float* xy = circlePoints(center, radius, ratio);
  const GLenum modes[] = {GL_LINE_LOOP};
  const b2Color colors[] = {lineOf(color)};
  draw(xy, kCircleSegments, modes, colors, 1, "DrawCircle", __LINE__);
  delete[] xy;
}

void GLESDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                    const b2Color& color) {
  float* xy = circlePoints(center, radius, ratio);
  const GLenum modes[] = {GL_TRIANGLE_FAN, GL_LINE_LOOP};
  const b2Color colors[] = {fillOf(color), lineOf(color)};
  draw(xy, kCircleSegments, modes, colors, 2, "DrawSolidCircle", __LINE__);
  delete[] xy;
  DrawSegment(center, center + radius * axis, color);
}

void GLESDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
  auto* xy = new float[4]{p1.x * ratio, p1.y * ratio, p2.x * ratio, p2.y * ratio};
  const GLenum modes[] = {GL_LINES};
  const b2Color colors[] = {lineOf(color)};
  draw(xy, 2, modes, colors, 1, "DrawSegment", __LINE__);
  delete[] xy;
}

void GLESDebugDraw::DrawTransform(const b2Transform& xf) {
  b2Vec2 p = xf.p;
  DrawSegment(p, p + kAxisLength * xf.q.GetXAxis(), b2Color(1, 0, 0));
  DrawSegment(p, p + kAxisLength * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

void GLESDebugDraw::DrawPoint(const b2Vec2& p, float, const b2Color& color) {
  auto* xy = new float[2]{p.x * ratio, p.y * ratio};
  const GLenum modes[] = {GL_POINTS};
  const b2Color colors[] = {lineOf(color)};
  draw(xy, 1, modes, colors, 1, "DrawPoint", __LINE__);
  delete[] xy;
}

void GLESDebugDraw::DrawString(int, int, const char*, ...) {}

void GLESDebugDraw::DrawAABB(b2AABB* aabb, const b2Color& color) {
  if (!aabb) return;
  auto* xy = new float[8]{aabb->lowerBound.x * ratio, aabb->lowerBound.y * ratio,
                          aabb->upperBound.x * ratio, aabb->lowerBound.y * ratio,
                          aabb->upperBound.x * ratio, aabb->upperBound.y * ratio,
                          aabb->lowerBound.x * ratio, aabb->upperBound.y * ratio};
  const GLenum modes[] = {GL_LINE_LOOP};
  const b2Color colors[] = {lineOf(color)};
  draw(xy, 4, modes, colors, 1, "DrawAABB", __LINE__);
  delete[] xy;
}
