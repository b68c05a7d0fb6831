// The window surface of the Activity through EGL on an ANativeWindow, with the GL ES renderer.
// The display and context outlive window surfaces; the context is made again only when EGL
// reports it lost.
#include <EGL/egl.h>
#include <android/native_window.h>
#include <android/native_window_jni.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/gles/GLRenderer.h"
#include "platform/android/ndk/NdkServices.h"

namespace zd {
namespace android {
namespace {

// Builds up in a fixed order: display and configuration, context, window surface, renderer.
// detach() undoes only the surface and the window reference, so a later attach() can reuse the
// context and the GL objects in it.
class EglSurface : public GLSurface {
 public:
  ~EglSurface() override {
    // The renderer deletes its GL objects while its context is current; without a current
    // context it only forgets them (the context's end frees them).
    if (renderer_ && (context_ == EGL_NO_CONTEXT || surface_ == EGL_NO_SURFACE))
      renderer_->forgetContext();
    // Must come before destroySurface(), which leaves no context current for the renderer's GL
    // deletions.
    renderer_.reset();
    destroySurface();
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
  }

  // Lets go of the previous window first, then takes a reference to the new one that
  // destroySurface() releases. newContext comes back true when a context was created here, the
  // first one included, so the caller knows that no earlier GL objects exist in it.
  bool attach(JNIEnv* env, jobject surface, const GLContextAttrs& attrs, bool& newContext) override {
    newContext = false;
    destroySurface();
    window_ = ANativeWindow_fromSurface(env, surface);
    if (!window_) return fail("the Java surface has no native window");
    return connect(attrs, newContext);
  }

  bool restore(const GLContextAttrs& attrs) override {
    if (!window_) return false;
    // destroySurface() is not used here because it would also release window_, which connect()
    // needs for the new surface. The context is dropped even if it still works, so a successful
    // restore means a fresh one.
    if (surface_ != EGL_NO_SURFACE) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroySurface(display_, surface_);
      surface_ = EGL_NO_SURFACE;
    }
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    context_ = EGL_NO_CONTEXT;
    bool newContext = false;
    return connect(attrs, newContext);
  }

  void detach() override { destroySurface(); }
  bool isAttached() const override { return surface_ != EGL_NO_SURFACE; }
  int width() const override { return query(EGL_WIDTH); }
  int height() const override { return query(EGL_HEIGHT); }

  // False means only that the context is lost and restore() is needed. A missing surface or
  // another swap error still gives true, and errors worth logging are logged once, not per frame.
  bool present() override {
    if (surface_ == EGL_NO_SURFACE) return true;
    if (eglSwapBuffers(display_, surface_)) return true;
    // eglGetError() also resets the error, so it is read once and kept for the tests below.
    EGLint error = eglGetError();
    if (error == EGL_CONTEXT_LOST) return false;
    // A window that went away between the Java callbacks: the next surfaceCreated brings a new one.
    if (error != EGL_BAD_SURFACE && error != EGL_BAD_NATIVE_WINDOW && !reportedSwap_) {
      reportedSwap_ = true;
      logLine("engine: android: eglSwapBuffers failed (0x" + hex(error) + ")");
    }
    return true;
  }

  Renderer* renderer() override { return renderer_.get(); }

 private:
  static std::string hex(EGLint v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
  }
  bool fail(const std::string& why) {
    logLine("engine: android: no GL ES 2 surface: " + why + " (EGL 0x" + hex(eglGetError()) + ")");
    return false;
  }
  // Answers 0 while no surface is attached, so width() and height() can be called at any time.
  int query(EGLint what) const {
    EGLint v = 0;
    if (surface_ != EGL_NO_SURFACE) eglQuerySurface(display_, surface_, what, &v);
    return v;
  }

  // EGL treats the sizes as minimums, so the result may have more bits than asked for. The second
  // try asks for 5-6-5 colour and names no alpha, depth or stencil, so those may be absent.
  bool chooseConfig(const GLContextAttrs& a) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE, a.redBits, EGL_GREEN_SIZE, a.greenBits,
                             EGL_BLUE_SIZE, a.blueBits, EGL_ALPHA_SIZE, a.alphaBits,
                             EGL_DEPTH_SIZE, a.depthBits, EGL_STENCIL_SIZE, a.stencilBits, EGL_NONE};
    const EGLint plain[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display_, wanted, &config_, 1, &count) && count > 0) return true;
    logLine("engine: android: no EGL configuration with the requested bits; using plain RGB");
    return eglChooseConfig(display_, plain, &config_, 1, &count) && count > 0;
  }

  // Creates whatever is still missing, which is why attach() and restore() can share it. It
  // expects window_ to be set and surface_ to be empty. The configuration is chosen along with the
  // display and then kept, so attrs have no effect on later calls.
  bool connect(const GLContextAttrs& attrs, bool& newContext, bool retry = true) {
    if (display_ == EGL_NO_DISPLAY) {
      display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
        return fail("EGL cannot start");
      if (!chooseConfig(attrs)) return fail("no EGL configuration for GL ES 2 windows");
    }
    if (context_ == EGL_NO_CONTEXT) {
      const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
      context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttrs);
      if (context_ == EGL_NO_CONTEXT) return fail("no GL ES 2 context");
      newContext = true;
    }
    EGLint format = 0;
    eglGetConfigAttrib(display_, config_, EGL_NATIVE_VISUAL_ID, &format);
    // Zero width and height keep the window's own size; only the pixel format is set, to the one
    // the configuration needs.
    ANativeWindow_setBuffersGeometry(window_, 0, 0, format);
    surface_ = eglCreateWindowSurface(display_, config_, window_, nullptr);
    if (surface_ == EGL_NO_SURFACE) return fail("the window surface cannot be created");
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
      // A context kept from an earlier surface may have been lost meanwhile, which shows only
      // here. Both objects are dropped and made again, and newContext becomes true on the second
      // pass. Passing false for retry limits this to one repeat.
      if (eglGetError() == EGL_CONTEXT_LOST && retry) {
        eglDestroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
        eglDestroySurface(display_, surface_);
        surface_ = EGL_NO_SURFACE;
        return connect(attrs, newContext, false);
      }
      return fail("the GL ES context cannot be made current");
    }
    // Created only once a context is current, and kept when the surface or context is replaced, so
    // pointers from renderer() stay valid until destruction.
    if (!renderer_) renderer_ = std::make_unique<GLRenderer>();
    return true;
  }

  void destroySurface() {
    // The surface is built on the window, so it is unbound and destroyed before the window
    // reference is released. Calling this again does nothing.
    if (surface_ != EGL_NO_SURFACE) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroySurface(display_, surface_);
      surface_ = EGL_NO_SURFACE;
    }
    if (window_) {
      ANativeWindow_release(window_);
      window_ = nullptr;
    }
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  ANativeWindow* window_ = nullptr;
  std::unique_ptr<GLRenderer> renderer_;
  bool reportedSwap_ = false;
};

}  // namespace

std::unique_ptr<GLSurface> createEglSurface() { return std::make_unique<EglSurface>(); }

}  // namespace android
}  // namespace zd
