/*
 * Brings up EGL on a surfaceless display, draws into a pbuffer and hands the view, renderer and
 * text rasteriser to the engine. open() starts from a closed state and takes each EGL step in
 * turn. A step that fails ends in fail(), which records the reason and releases the handles gained
 * so far. Afterwards readFrame() and captureFrame() read pixels back through the context that
 * open() made current. close() undoes it all in an order that keeps the context alive until the GL
 * objects are gone.
 */
#include "platform/offscreen/OffscreenBackend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include "platform/common/Screenshot.h"

#include <cstdio>

#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/gles/GLProgram.h"
#include "engine/gles/GLRenderer.h"
#include "platform/common/BackendParts.h"
#include "platform/common/GLLibraries.h"
#include "platform/common/TtfTextRasterizer.h"

namespace zd {
namespace {

// eglGetError() reports on the latest EGL call of this thread and then resets itself, so this must
// run before any other EGL call. A failure code 0x3009 gives "EGL error 0x3009".
std::string eglErrorText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "EGL error 0x%04X", static_cast<unsigned>(eglGetError()));
  return buf;
}

}  // namespace

// Holds raw handles and has no destructor, so destroy() must run before the owning pointer is
// reset, or the handles leak.
struct OffscreenBackend::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  bool initialised = false;

  void destroy() {
    if (display == EGL_NO_DISPLAY) return;
    // A context that is still current is only marked for deletion, so it is unbound first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (initialised) eglTerminate(display);
    eglReleaseThread();
    // With the handles back at their empty values, a second destroy() returns at once.
    display = EGL_NO_DISPLAY;
    surface = EGL_NO_SURFACE;
    context = EGL_NO_CONTEXT;
    initialised = false;
  }
};

OffscreenBackend::OffscreenBackend() = default;

OffscreenBackend::~OffscreenBackend() { close(); }

// Callers build `why`, with its EGL error text, before destroy() makes further EGL calls that
// would replace the error. Returns false so that open() can return the result directly. It leaves
// the view and renderer alone, since open() makes them only after its last failing step.
bool OffscreenBackend::fail(const std::string& why) {
  error_ = why;
  logLine("engine: offscreen rendering unavailable: " + why);
  if (egl_) egl_->destroy();
  egl_.reset();
  return false;
}

bool OffscreenBackend::open(const RunConfig&) {
  close();
  error_.clear();
  keepGLLibrariesLoaded();
  egl_ = std::make_unique<Egl>();
  Egl& e = *egl_;
  e.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (e.display == EGL_NO_DISPLAY) {
    // The core entry point belongs to EGL 1.5; the extension's function, looked up at run time,
    // serves where that one yields no display.
    auto getDisplayExt = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplayExt)
      e.display = getDisplayExt(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (e.display == EGL_NO_DISPLAY) return fail("no EGL display on the surfaceless platform (" + eglErrorText() + ")");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(e.display, &major, &minor))
    return fail("the surfaceless EGL display does not initialise (" + eglErrorText() + ")");
  // From here on destroy() must also terminate the display.
  e.initialised = true;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("EGL has no OpenGL ES (" + eglErrorText() + ")");

  GLContextAttrs a = GLView::getGLContextAttrs();
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                           EGL_RED_SIZE, a.redBits, EGL_GREEN_SIZE, a.greenBits,
                           EGL_BLUE_SIZE, a.blueBits, EGL_ALPHA_SIZE, a.alphaBits,
                           EGL_DEPTH_SIZE, a.depthBits, EGL_STENCIL_SIZE, a.stencilBits,
                           EGL_NONE};
  const EGLint plain[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                          EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Finding no match still counts as success for eglChooseConfig, so the count is tested too. The
  // fallback asks for no alpha, depth or stencil bits.
  if (!eglChooseConfig(e.display, wanted, &config, 1, &count) || count < 1) {
    logLine("engine: offscreen: no EGL configuration with the requested bits; using plain RGB");
    if (!eglChooseConfig(e.display, plain, &config, 1, &count) || count < 1)
      return fail("no EGL configuration for GL ES 2 pbuffers (" + eglErrorText() + ")");
  }
  const EGLint surfaceAttrs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
  e.surface = eglCreatePbufferSurface(e.display, config, surfaceAttrs);
  if (e.surface == EGL_NO_SURFACE) return fail("the pbuffer cannot be created (" + eglErrorText() + ")");
  // Without this attribute EGL would make a version 1 context.
  const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  e.context = eglCreateContext(e.display, config, EGL_NO_CONTEXT, contextAttrs);
  if (e.context == EGL_NO_CONTEXT) return fail("no GL ES 2 context (" + eglErrorText() + ")");
  if (!eglMakeCurrent(e.display, e.surface, e.surface, e.context))
    return fail("the GL ES context cannot be made current (" + eglErrorText() + ")");

  // Programs built in an earlier context are names of nothing now.
  GLProgramCache::getInstance()->forgetContext();
  // The frame is the pbuffer and nothing is ever presented: a pbuffer keeps its pixels, so
  // finishing the frame is enough for a later read-back.
  // Nothing shows a pbuffer: a frame is finished as a display's swap waits for it, so that a
  // frame's render time is its own, not a backlog of earlier frames.
  view_ = FixedFrameView::create(kWidth, kHeight, [] { glFinish(); });
  view_->retain();
  renderer_ = std::make_unique<GLRenderer>();
  text_ = std::make_unique<TtfTextRasterizer>();
  return reinstall();
}

bool OffscreenBackend::reinstall() {
  if (!view_ || !renderer_) return false;
  // Audio is silent here.
  attachToEngine(renderer_.get(), text_.get(), nullptr, view_);
  return true;
}

bool OffscreenBackend::readFrame(std::vector<uint8_t>& rgba, int& width, int& height) const {
  // The outputs stay untouched on failure.
  if (!egl_ || egl_->context == EGL_NO_CONTEXT) return false;
  width = kWidth;
  height = kHeight;
  rgba = readFramebufferTopDown(kWidth, kHeight);
  return true;
}

bool OffscreenBackend::captureFrame(const std::string& pngPath) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!readFrame(rgba, w, h)) {
    logLine("engine: screenshot " + pngPath + ": the frame cannot be read back");
    return false;
  }
  return writeScreenshot(pngPath, std::move(rgba), w, h);
}

void OffscreenBackend::close() {
  // The engine is detached first, while the objects passed here still exist.
  detachFromEngine(renderer_.get(), text_.get(), nullptr, view_);
  view_ = nullptr;
  // The renderer deletes its GL objects while the context is still current.
  renderer_.reset();
  text_.reset();
  if (egl_) egl_->destroy();
  egl_.reset();
}

}  // namespace zd
