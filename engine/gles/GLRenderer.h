#pragma once
// The GL ES 2.0 renderer. Quads queued during a frame go into one dynamic vertex buffer; runs of
// consecutive quads that share a texture and blend mode become one draw call. Custom commands
// split the runs and execute in submission order when the frame is flushed.
//
// GL is touched only inside the render pass (beginFrame .. endFrame) and by the destructor, so
// a renderer can be created before its context is current. The backend keeps the context current
// on the calling thread for the renderer's whole life.
//
// State a custom command starts with: blending on with the alpha blend (src alpha, 1 - src alpha),
// no array buffer bound (client-side vertex arrays work), vertex attribute arrays 1 and 2
// disabled. The command may change any state; the renderer sets its own again afterwards.
#include <GLES2/gl2.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Texture2D.h"

namespace zd {

class GLProgram;

class GLRenderer : public Renderer {
 public:
  GLRenderer();
  // Deletes the renderer's GL objects; the context must still be current.
  ~GLRenderer() override;

  void beginFrame() override;
  void addQuad(Texture2D* texture, const Quad& quad, BlendMode blend) override;
  void addCustomCommand(float globalZOrder, std::function<void()> callback) override;
  void endFrame() override;
  RenderStats getLastFrameStats() const override { return lastStats_; }
  void addDrawnBatches(int calls) override { stats_.drawCalls += calls; }
  void addDrawnVertices(int vertices) override { stats_.vertices += vertices; }
  void releaseTexture(Texture2D* texture) override;
  void forgetContext() override;
  void queueUpload(Texture2D* texture) override;

  // Counts of the frame in progress (quad batches are counted when they are drawn, at endFrame).
  RenderStats getCurrentFrameStats() const { return stats_; }
  // Colour the frame is cleared to (default opaque black).
  void setClearColor(const Color4F& c) { clearColor_ = c; }

  // Makes sure `texture` has an up-to-date GL texture and returns its name (0 when its pixels
  // cannot be had). Only inside the render pass.
  GLuint prepareTexture(Texture2D* texture);

 private:
  struct Command {
    // A run of quads when `callback` is empty.
    Texture2D* texture = nullptr;
    BlendMode blend = BlendMode::Alpha;
    size_t firstQuad = 0;
    size_t quadCount = 0;
    std::function<void()> callback;
  };

  bool ensureObjects();
  // Marks in `hidden_` every queued quad inside the frame that is wholly under opaque quads drawn
  // after it.
  void findHiddenQuads();
  void bindQuadState(GLProgram* program);
  void setBlend(BlendMode blend);
  // Draws queued quads (the vertex buffer and program bound).
  void drawQuads(size_t firstQuad, size_t quadCount);

  bool inFrame_ = false;
  bool objectsReady_ = false;
  bool objectsFailed_ = false;
  bool reportedGLError_ = false;
  GLuint vertexBuffer_ = 0;
  GLuint indexBuffer_ = 0;
  GLuint whiteTexture_ = 0;
  size_t vertexBufferQuads_ = 0;
  std::vector<Quad> quads_;
  std::vector<char> hidden_;  // per queued quad, set by findHiddenQuads
  std::vector<Command> commands_;
  // Textures this renderer uploaded, with the name it gave each (a texture whose handle differs
  // was uploaded by another renderer or context and is uploaded again).
  std::unordered_map<Texture2D*, GLuint> uploaded_;
  std::vector<GLuint> pendingDeletes_;
  std::vector<RefPtr<Texture2D>> pendingUploads_;
  Color4F clearColor_{0, 0, 0, 1};
  RenderStats stats_;
  RenderStats lastStats_;
};

// Reads `width` x `height` pixels of the bound framebuffer as RGBA, rows from the top (GL reads
// from the bottom row up). Called in the render pass's context, after drawing.
std::vector<uint8_t> readFramebufferTopDown(int width, int height);

}  // namespace zd
