// The native entry of the Android build: when the app's Java side loads the library, the
// application delegate is created; the Java side then drives start-up and frames through the
// engine's hooks.
#include <jni.h>

#include <memory>

#include "Classes/AppDelegate.h"
#include "engine/Log.h"

namespace {
std::unique_ptr<AppDelegate> gApp;
}

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
  zd::logLine("main: native library loaded");
  gApp = std::make_unique<AppDelegate>();
  return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNI_OnUnload(JavaVM* vm, void* reserved) { gApp.reset(); }
