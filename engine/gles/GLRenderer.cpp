/*
 * Records a frame as an ordered list of commands, then draws it in one pass. Between beginFrame()
 * and endFrame(), addQuad() gathers quads into runs of equal texture and blend mode, and
 * addCustomCommand() puts callbacks between them. endFrame() uploads the vertices, has
 * findHiddenQuads() mark quads covered by later opaque ones, and draws what is left of each run.
 * Textures reach the GPU through prepareTexture(), and the `uploaded_` map tells which GL names
 * belong to this renderer. After forgetContext() the next frame creates the GL objects again.
 */
#include "engine/gles/GLRenderer.h"

#include <algorithm>
#include <cstddef>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Texture2D.h"
#include "engine/gles/GLProgram.h"

namespace zd {
namespace {

// Quads are drawn with 16-bit indices from a static index buffer: at most this many per call.
constexpr size_t kMaxQuadsPerDraw = 65536 / 4;
constexpr GLsizei kStride = sizeof(QuadVertex);

static_assert(sizeof(QuadVertex) == 20, "QuadVertex must be packed as x, y, rgba8, u, v");
static_assert(sizeof(Quad) == 4 * sizeof(QuadVertex), "Quad must be four packed vertices");

const void* offsetOf(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// A rectangle of whole pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1 (rows from the bottom).
struct PixelRect {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Whether the pixels of `r` all lie in the union of `cover`, by cutting away each cover in turn.
bool coveredBy(const PixelRect& r, const std::vector<PixelRect>& cover) {
  std::vector<PixelRect> left{r}, next;
  for (const PixelRect& c : cover) {
    next.clear();
    for (const PixelRect& p : left) {
      if (c.x1 <= p.x0 || c.x0 >= p.x1 || c.y1 <= p.y0 || c.y0 >= p.y1) {
        next.push_back(p);
        continue;
      }
      // The parts below and above the cover keep the full width and the sides take only the shared
      // rows, so the pieces never overlap. Cutting {2, 3, 6, 7} out of {0, 0, 10, 10} leaves {0,
      // 0, 10, 3}, {0, 7, 10, 10}, {0, 3, 2, 7} and {6, 3, 10, 7}.
      if (p.y0 < c.y0) next.push_back({p.x0, p.y0, p.x1, c.y0});
      if (c.y1 < p.y1) next.push_back({p.x0, c.y1, p.x1, p.y1});
      int y0 = std::max(p.y0, c.y0), y1 = std::min(p.y1, c.y1);
      if (p.x0 < c.x0) next.push_back({p.x0, y0, c.x0, y1});
      if (c.x1 < p.x1) next.push_back({c.x1, y0, p.x1, y1});
    }
    left.swap(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

// True when blending would just write the source colour: at full alpha both Alpha and
// Premultiplied drop the destination, while Additive still adds to it. All four corners are
// checked because alpha is interpolated between them. Quads without a texture do not count.
bool isOpaqueQuad(const Quad& q, const Texture2D* texture, BlendMode blend) {
  return texture && texture->isOpaque() && blend != BlendMode::Additive && q.bl.color.a == 255 &&
         q.br.color.a == 255 && q.tl.color.a == 255 && q.tr.color.a == 255;
}

}  // namespace

GLRenderer::GLRenderer() = default;

// Needs the context current. Textures keep their old backendHandle, but another renderer does not
// find them in its own `uploaded_` and uploads them afresh.
GLRenderer::~GLRenderer() {
  if (!objectsReady_) return;
  glDeleteBuffers(1, &vertexBuffer_);
  glDeleteBuffers(1, &indexBuffer_);
  glDeleteTextures(1, &whiteTexture_);
  for (const auto& kv : uploaded_) glDeleteTextures(1, &kv.second);
  if (!pendingDeletes_.empty())
    glDeleteTextures(static_cast<GLsizei>(pendingDeletes_.size()), pendingDeletes_.data());
}

// A failure is remembered, so it is logged once and not tried again until forgetContext().
bool GLRenderer::ensureObjects() {
  if (objectsReady_) return true;
  if (objectsFailed_) return false;
  glGenBuffers(1, &vertexBuffer_);
  glGenBuffers(1, &indexBuffer_);
  glGenTextures(1, &whiteTexture_);
  if (!vertexBuffer_ || !indexBuffer_ || !whiteTexture_) {
    objectsFailed_ = true;
    engineLog("renderer: cannot create GL buffers (is a GL context current?)");
    return false;
  }
  // Two triangles per quad over the corners bl(0), br(1), tl(2), tr(3).
  std::vector<GLushort> indices(kMaxQuadsPerDraw * 6);
  for (size_t q = 0; q < kMaxQuadsPerDraw; ++q) {
    // Quad 1 gets 4, 5, 6, 5, 7, 6; the last quad's highest index is 65535, the most a GLushort
    // holds.
    auto base = static_cast<GLushort>(q * 4);
    GLushort* i = &indices[q * 6];
    i[0] = base; i[1] = static_cast<GLushort>(base + 1); i[2] = static_cast<GLushort>(base + 2);
    i[3] = static_cast<GLushort>(base + 1); i[4] = static_cast<GLushort>(base + 3);
    i[5] = static_cast<GLushort>(base + 2);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
               indices.data(), GL_STATIC_DRAW);
  // Used for a null texture: white times the vertex colour gives the plain colour, so one program
  // draws both kinds of quad.
  const uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, whiteTexture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  objectsReady_ = true;
  return true;
}

void GLRenderer::beginFrame() {
  inFrame_ = true;
  stats_ = RenderStats();
  quads_.clear();
  commands_.clear();
  // Without GL objects commands are still recorded, and endFrame() throws them away. Queued
  // uploads and deletes wait for a later frame.
  if (!ensureObjects()) return;
  if (!pendingDeletes_.empty()) {
    glDeleteTextures(static_cast<GLsizei>(pendingDeletes_.size()), pendingDeletes_.data());
    pendingDeletes_.clear();
  }
  for (const RefPtr<Texture2D>& t : pendingUploads_) prepareTexture(t.get());
  pendingUploads_.clear();
  // Exact fit: the design area's projection is stretched over the whole frame.
  if (GLView* view = Director::getInstance()->getOpenGLView()) {
    Size f = view->getFrameSize();
    glViewport(0, 0, static_cast<GLsizei>(f.width), static_cast<GLsizei>(f.height));
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // glClear obeys the scissor test and the write masks, so both are reset before clearing.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLRenderer::addQuad(Texture2D* texture, const Quad& quad, BlendMode blend) {
  if (!commands_.empty()) {
    Command& last = commands_.back();
    // Only the last run may grow, as its quads lie at the end of `quads_`. Textures A, A, B, A
    // give three runs: merging the last A into the first would draw it before B.
    if (!last.callback && last.texture == texture && last.blend == blend) {
      quads_.push_back(quad);
      ++last.quadCount;
      return;
    }
  }
  Command run;
  run.texture = texture;
  run.blend = blend;
  run.firstQuad = quads_.size();
  run.quadCount = 1;
  quads_.push_back(quad);
  commands_.push_back(std::move(run));
}

// The float is ignored: callbacks run in the order they were added. An empty callback is refused
// because endFrame() takes a command without one for a run of quads.
void GLRenderer::addCustomCommand(float, std::function<void()> callback) {
  if (!callback) return;
  Command c;
  c.callback = std::move(callback);
  commands_.push_back(std::move(c));
}

// Returns the GL name to draw with, uploading first if needed: the white texture for null, or 0
// when there are no usable pixels, in which case endFrame() skips the run.
GLuint GLRenderer::prepareTexture(Texture2D* texture) {
  if (!texture) return whiteTexture_;
  auto it = uploaded_.find(texture);
  bool ours = it != uploaded_.end() && texture->backendHandle != 0 &&
              it->second == texture->backendHandle;
  if (!ours) {
    // Uploaded by another renderer (or a texture that reuses a freed one's address).
    if (it != uploaded_.end()) {
      glDeleteTextures(1, &it->second);
      uploaded_.erase(it);
    }
    texture->backendHandle = 0;
    texture->needsUpload = true;
  }
  if (texture->backendHandle && !texture->needsUpload) return texture->backendHandle;
  // Pixels made again by their source may come in a new size: read it after them.
  const std::vector<uint8_t>& pixels = texture->getPixels();
  int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
  // A 64 x 32 picture needs 8192 bytes; with fewer, glTexImage2D would read past the end.
  // needsUpload stays set, so a later draw tries again.
  if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * h * 4) return 0;
  GLuint name = texture->backendHandle;
  if (!name) {
    glGenTextures(1, &name);
    if (!name) return 0;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows from the top: v = 0 is the picture's top row, as the nodes' texture coordinates expect.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // ES 2.0 samples pictures whose sides are not powers of two only with clamped edges and a filter
  // without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texture->backendHandle = name;
  texture->needsUpload = false;
  uploaded_[texture] = name;
  // The GPU holds the picture now; a new context decodes its file (or renders its text) again.
  texture->releasePixels();
  return name;
}

void GLRenderer::releaseTexture(Texture2D* texture) {
  if (!texture) return;
  auto it = uploaded_.find(texture);
  if (it != uploaded_.end() && it->second == texture->backendHandle) {
    // Deleted at the next frame start, inside the render pass.
    pendingDeletes_.push_back(it->second);
    uploaded_.erase(it);
    texture->backendHandle = 0;
  }
}

// Deletes nothing in GL, since the names went with the context and may be given out again in the
// new one. Uploaded textures are marked so that their next use uploads them.
void GLRenderer::forgetContext() {
  for (auto& kv : uploaded_) {
    if (kv.first->backendHandle == kv.second) kv.first->backendHandle = 0;
    kv.first->needsUpload = true;
  }
  uploaded_.clear();
  pendingDeletes_.clear();
  vertexBuffer_ = indexBuffer_ = whiteTexture_ = 0;
  // Zero makes endFrame() allocate storage again; glBufferSubData into a new buffer without
  // storage would fail.
  vertexBufferQuads_ = 0;
  objectsReady_ = false;
  objectsFailed_ = false;
  reportedGLError_ = false;
  GLProgramCache::getInstance()->forgetContext();
}

void GLRenderer::queueUpload(Texture2D* texture) {
  if (texture) pendingUploads_.emplace_back(texture);
}

void GLRenderer::setBlend(BlendMode blend) {
  switch (blend) {
    case BlendMode::Alpha: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case BlendMode::Premultiplied: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case BlendMode::Additive: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
  }
}

// Uses the projection alone, so quads must arrive with their model transforms already applied. The
// result of use() is not checked because endFrame() has already built the program.
void GLRenderer::bindQuadState(GLProgram* program) {
  program->use();
  program->setUniformsForBuiltins(Director::getInstance()->getMatrix(MatrixStackType::Projection));
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  glEnableVertexAttribArray(GLProgram::kAttribPosition);
  glEnableVertexAttribArray(GLProgram::kAttribColor);
  glEnableVertexAttribArray(GLProgram::kAttribTexCoord);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_BLEND);
}

// Splits long runs by the index limit: 20000 quads become calls of 16384 and 3616, the second
// starting 16384 * 80 = 1310720 bytes further on. bindQuadState() has to come first, as
// glVertexAttribPointer refers to the buffer bound at that moment.
void GLRenderer::drawQuads(size_t firstQuad, size_t quadCount) {
  size_t done = 0;
  while (done < quadCount) {
    size_t n = std::min(kMaxQuadsPerDraw, quadCount - done);
    // The index buffer counts from 0, so the attribute pointers move to the run's first vertex.
    size_t base = (firstQuad + done) * sizeof(Quad);
    glVertexAttribPointer(GLProgram::kAttribPosition, 2, GL_FLOAT, GL_FALSE, kStride,
                          offsetOf(base + offsetof(QuadVertex, position)));
    glVertexAttribPointer(GLProgram::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                          offsetOf(base + offsetof(QuadVertex, color)));
    glVertexAttribPointer(GLProgram::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, kStride,
                          offsetOf(base + offsetof(QuadVertex, u)));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr);
    ++stats_.drawCalls;
    stats_.vertices += static_cast<int>(n * 4);
    done += n;
  }
}

// Walks the frame backwards from the last quad drawn, so `cover` holds just what lies on top of
// the quad in hand. Positions are scaled from the design area to frame pixels. A quad is hidden
// when all the pixels it could touch lie under `cover`; with no view or design size nothing is
// marked.
void GLRenderer::findHiddenQuads() {
  hidden_.assign(quads_.size(), 0);
  GLView* view = Director::getInstance()->getOpenGLView();
  Size design = Director::getInstance()->getWinSize();
  if (!view || design.width <= 0 || design.height <= 0) return;
  const Size frame = view->getFrameSize();
  const float sx = frame.width / design.width, sy = frame.height / design.height;
  const PixelRect screen{0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height)};
  // Opaque axis-aligned quads drawn later than the one looked at, as the pixels whose centres
  // they surely cover (a 1/64 pixel margin keeps edges that touch a centre out).
  std::vector<PixelRect> cover;
  constexpr float kEdge = 1.f / 64;
  for (size_t c = commands_.size(); c-- > 0;) {
    const Command& run = commands_[c];
    // What a callback draws is unknown here, so it never serves as cover.
    if (run.callback) continue;
    for (size_t i = run.firstQuad + run.quadCount; i-- > run.firstQuad;) {
      const Quad& q = quads_[i];
      float minX = std::min({q.bl.position.x, q.br.position.x, q.tl.position.x, q.tr.position.x}) * sx;
      float maxX = std::max({q.bl.position.x, q.br.position.x, q.tl.position.x, q.tr.position.x}) * sx;
      float minY = std::min({q.bl.position.y, q.br.position.y, q.tl.position.y, q.tr.position.y}) * sy;
      float maxY = std::max({q.bl.position.y, q.br.position.y, q.tl.position.y, q.tr.position.y}) * sy;
      // Every pixel the quad could touch, a pixel to spare on each side, inside the frame.
      PixelRect reach{std::max(screen.x0, static_cast<int>(std::floor(minX)) - 1),
                      std::max(screen.y0, static_cast<int>(std::floor(minY)) - 1),
                      std::min(screen.x1, static_cast<int>(std::ceil(maxX)) + 1),
                      std::min(screen.y1, static_cast<int>(std::ceil(maxY)) + 1)};
      // Quads outside the frame are clipped before they cost anything: they stay in their run,
      // which keeps it one draw call.
      if (reach.empty()) continue;
      if (coveredBy(reach, cover)) {
        hidden_[i] = 1;
        continue;
      }
      // A rotated quad does not fill its bounding box, so only upright rectangles may cover
      // others.
      const bool axisAligned = q.bl.position.y == q.br.position.y && q.tl.position.y == q.tr.position.y &&
                               q.bl.position.x == q.tl.position.x && q.br.position.x == q.tr.position.x;
      if (axisAligned && isOpaqueQuad(q, run.texture, run.blend)) {
        // A column x is covered when its centre, x + 0.5, lies inside. Edges at 20 and 40.5 give
        // ceil(19.516) = 20 and floor(39.984) + 1 = 40, so columns 20 to 39; column 40, whose
        // centre is right on the edge, is left out.
        PixelRect inner{static_cast<int>(std::ceil(minX + kEdge - 0.5f)),
                        static_cast<int>(std::ceil(minY + kEdge - 0.5f)),
                        static_cast<int>(std::floor(maxX - kEdge - 0.5f)) + 1,
                        static_cast<int>(std::floor(maxY - kEdge - 0.5f)) + 1};
        if (!inner.empty()) cover.push_back(inner);
      }
    }
  }
}

void GLRenderer::endFrame() {
  if (!inFrame_) return;
  inFrame_ = false;
  if (!objectsReady_) {
    commands_.clear();
    quads_.clear();
    lastStats_ = stats_;
    return;
  }
  if (!quads_.empty()) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    auto bytes = static_cast<GLsizeiptr>(quads_.size() * sizeof(Quad));
    // Capacity at least doubles: going from 100 quads to 101 allocates 200, so slowly growing
    // frames seldom reallocate.
    if (quads_.size() > vertexBufferQuads_) {
      vertexBufferQuads_ = std::max(quads_.size(), vertexBufferQuads_ * 2);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBufferQuads_ * sizeof(Quad)),
                   nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, quads_.data());
  }
  findHiddenQuads();
  GLProgram* program = GLProgramCache::getInstance()->getProgram(GLProgram::kPositionTextureColor);
  bool quadsDrawable = program && program->use();
  bool stateBound = false;
  GLuint boundTexture = 0;
  // Here -1 stands for an unknown state and -2 for blending switched off.
  int boundBlend = -1;
  // Commands may queue more commands (none do now); index access keeps that safe.
  for (size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i].callback) {
      // Callbacks start with no vertex buffer bound, the colour and texture coordinate arrays off,
      // and alpha blending on even after an opaque run.
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glDisableVertexAttribArray(GLProgram::kAttribColor);
      glDisableVertexAttribArray(GLProgram::kAttribTexCoord);
      glEnable(GL_BLEND);
      setBlend(BlendMode::Alpha);
      // Copied, so that the running function survives if it adds commands and the list moves.
      std::function<void()> callback = commands_[i].callback;
      callback();
      // The callback may have changed any GL state, so the next run binds its own again.
      stateBound = false;
      boundTexture = 0;
      boundBlend = -1;
      continue;
    }
    if (!quadsDrawable) continue;
    const Command& run = commands_[i];
    GLuint tex = prepareTexture(run.texture);
    if (!tex) continue;
    if (!stateBound) {
      bindQuadState(program);
      stateBound = true;
    }
    if (tex != boundTexture) {
      glBindTexture(GL_TEXTURE_2D, tex);
      boundTexture = tex;
    }
    // A run of opaque quads gives the same pixels without blending, for less work.
    bool opaque = true;
    // Hidden quads are not drawn and so do not matter here; a single visible quad that is not
    // opaque makes the whole run blend.
    for (size_t q = run.firstQuad; q < run.firstQuad + run.quadCount && opaque; ++q)
      opaque = hidden_[q] || isOpaqueQuad(quads_[q], run.texture, run.blend);
    const int blendState = opaque ? -2 : static_cast<int>(run.blend);
    if (blendState != boundBlend) {
      if (opaque) {
        glDisable(GL_BLEND);
      } else {
        if (boundBlend == -2 || boundBlend == -1) glEnable(GL_BLEND);
        setBlend(run.blend);
      }
      boundBlend = blendState;
    }
    // The visible stretches of the run, each one draw call.
    size_t q = run.firstQuad, end = run.firstQuad + run.quadCount;
    // With quads 0 to 3 and only 2 hidden, this draws 0 to 1 and then 3. A run hidden throughout
    // makes no draw call.
    while (q < end) {
      while (q < end && hidden_[q]) ++q;
      size_t first = q;
      while (q < end && !hidden_[q]) ++q;
      if (q > first) {
        drawQuads(first, q - first);
      }
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  commands_.clear();
  quads_.clear();
  lastStats_ = stats_;
  GLenum err = glGetError();
  // One report per context: an error that repeats each frame would flood the log.
  if (err != GL_NO_ERROR && !reportedGLError_) {
    reportedGLError_ = true;
    engineLog("renderer: OpenGL error 0x%04X during a frame", err);
  }
}

std::vector<uint8_t> readFramebufferTopDown(int width, int height) {
  std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  std::vector<uint8_t> rgba(raw.size());
  size_t row = static_cast<size_t>(width) * 4;
  // GL gives the bottom row first: with height 3, row 0 goes to row 2 and row 2 to row 0.
  for (int y = 0; y < height; ++y)
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(y * row),
              raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
              rgba.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
  return rgba;
}

}  // namespace zd
