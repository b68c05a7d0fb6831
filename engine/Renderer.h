#pragma once
// The renderer interface the scene graph draws through. The GL ES 2.0 renderer implements it;
// headless runs install none (the director then skips the render pass entirely).
//
// Nodes emit textured quads whose vertices are already transformed into design coordinates;
// the renderer batches consecutive quads that share a texture and blend mode into one draw call.
// Custom commands run in submission order, after the quads submitted before them.
#include <functional>

#include "engine/Types.h"

namespace zd {

class Texture2D;

struct QuadVertex {
  Vec2 position;  // design units
  Color4B color;  // multiplies the texture colour; alpha carries the node's displayed opacity
  float u = 0, v = 0;
};

// Corners of a quad: bottom-left, bottom-right, top-left, top-right.
struct Quad {
  QuadVertex bl, br, tl, tr;
};

enum class BlendMode {
  Alpha,          // src * a + dst * (1 - a): non-premultiplied pictures and text
  Premultiplied,  // src + dst * (1 - a)
  Additive,       // src * a + dst
};

struct RenderStats {
  int drawCalls = 0;
  int vertices = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Starts a frame (clears the target).
  virtual void beginFrame() = 0;
  // Queues a quad. A null texture draws the vertex colours alone (solid fills).
  virtual void addQuad(Texture2D* texture, const Quad& quad, BlendMode blend) = 0;
  // Queues a callback that draws with GL itself; runs after everything queued before it.
  // `globalZOrder` is kept for ordering among custom commands of the same z (submission order).
  virtual void addCustomCommand(float globalZOrder, std::function<void()> callback) = 0;
  // Flushes everything queued and finishes the frame.
  virtual void endFrame() = 0;
  // Statistics of the last finished frame, and the running counts of the current one.
  virtual RenderStats getLastFrameStats() const = 0;
  // Lets custom drawing code add its own draw calls to the current frame's statistics.
  virtual void addDrawnBatches(int calls) = 0;
  virtual void addDrawnVertices(int vertices) = 0;
  // Releases the GPU copy of a texture that is about to be destroyed.
  virtual void releaseTexture(Texture2D* texture) = 0;
  // The GL context this renderer drew with is gone (a platform lost or replaced it): every GPU
  // name it and the shared programs held is forgotten, not deleted, and made again on next use;
  // textures upload again from their pictures. Renderers without GPU state ignore it.
  virtual void forgetContext() {}
  // Decodes and uploads the texture at the start of the next frame, before anything is drawn (the
  // renderer keeps it alive until then). A renderer without uploads of its own lets it be.
  virtual void queueUpload(Texture2D* texture) {}
};

}  // namespace zd
