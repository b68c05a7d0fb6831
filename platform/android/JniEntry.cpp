// The native side of the Activity com.zephyrdash.ZephyrdashActivity. When the app's Java side
// loads the library, one debug line goes to the system log under the tag "main" and the
// application delegate is created; the Activity then hands over its asset manager, surface,
// frames, touches and lifecycle through the native methods below, all on the main thread but the
// reward report.
#include <android/log.h>
#include <jni.h>

#include <memory>
#include <string>

#include "Classes/AppDelegate.h"
#include "engine/Log.h"
#include "platform/android/AndroidApp.h"
#include "platform/android/AndroidServices.h"
#include "platform/android/JavaAdBridge.h"

namespace zd {
namespace android {
namespace {
JavaVM* gVm = nullptr;
std::unique_ptr<AppDelegate> gApp;
std::unique_ptr<AndroidApp> gGlue;
ServicesFactory gFactory;

std::string toString(JNIEnv* env, jstring s) {
  if (!s) return "";
  const char* chars = env->GetStringUTFChars(s, nullptr);
  if (!chars) return "";
  std::string out(chars);
  env->ReleaseStringUTFChars(s, chars);
  return out;
}
}  // namespace

void setServicesFactory(ServicesFactory factory) { gFactory = std::move(factory); }

}  // namespace android
}  // namespace zd

using zd::android::gApp;
using zd::android::gGlue;

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  __android_log_print(ANDROID_LOG_DEBUG, "main", "native library loaded");
  zd::android::gVm = vm;
  // The engine's and the game's lines go to the system log (standard output is discarded).
  zd::setLogToStdout(false);
  zd::setLogSink([](const std::string& line) {
    __android_log_write(ANDROID_LOG_INFO, "zephyrdash", line.c_str());
  });
  gApp = std::make_unique<AppDelegate>();
  return JNI_VERSION_1_6;
}

JNIEXPORT void JNI_OnUnload(JavaVM*, void*) {
  gGlue.reset();
  gApp.reset();
  zd::setLogSink(nullptr);
  zd::setLogToStdout(true);
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeInit(JNIEnv* env, jclass,
                                                                         jobject assetManager,
                                                                         jstring filesDir,
                                                                         jobject adServices) {
  if (!gApp) return;
  if (!gGlue) gGlue = std::make_unique<zd::android::AndroidApp>(*gApp);
  zd::android::Services services =
      zd::android::gFactory ? zd::android::gFactory(env, assetManager, adServices)
                            : zd::android::platformServices(env, assetManager, adServices);
  if (!services.ads && adServices)
    services.ads = std::make_unique<zd::android::JavaAdBridge>(zd::android::gVm, env, adServices);
  gGlue->init(std::move(services), zd::android::toString(env, filesDir));
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceCreated(JNIEnv* env,
                                                                                   jclass,
                                                                                   jobject surface) {
  if (gGlue) gGlue->surfaceCreated(env, surface);
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceChanged(JNIEnv*, jclass,
                                                                                   jint width,
                                                                                   jint height) {
  if (gGlue) gGlue->surfaceChanged(width, height);
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeSurfaceDestroyed(JNIEnv*, jclass) {
  if (gGlue) gGlue->surfaceDestroyed();
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeFrame(JNIEnv*, jclass,
                                                                          jlong frameTimeNanos) {
  if (gGlue) gGlue->frame(frameTimeNanos);
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeTouch(JNIEnv*, jclass,
                                                                          jint action, jint id,
                                                                          jfloat x, jfloat y) {
  if (gGlue) gGlue->touch(static_cast<zd::android::TouchAction>(action), id, x, y);
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativePause(JNIEnv*, jclass) {
  if (gGlue) gGlue->pause();
}

JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeResume(JNIEnv*, jclass) {
  if (gGlue) gGlue->resume();
}

JNIEXPORT jboolean JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeBackPressed(JNIEnv*, jclass) {
  return gGlue && gGlue->backPressed() ? JNI_TRUE : JNI_FALSE;
}

// A rewarded video paid out; called on whatever thread the Java services report on, also while
// the Activity is in the background. Only plain values cross: the reward is saved in this call and
// the game's listener is reached on the main thread.
JNIEXPORT void JNICALL Java_com_zephyrdash_ZephyrdashActivity_nativeAdReward(
    JNIEnv* env, jclass, jstring placement, jstring currency, jint amount, jboolean success) {
  zd::ads::AdColony::reportReward(zd::android::toString(env, placement),
                                  zd::android::toString(env, currency), amount,
                                  success == JNI_TRUE);
}

}  // extern "C"
