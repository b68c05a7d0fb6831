#pragma once
// The NDK implementations of the Android glue's services (compiled only with the NDK).
#include <jni.h>

#include <memory>

#include "platform/android/AndroidServices.h"

namespace zd {
namespace android {

// The Activity's window surface through EGL, with the GL ES renderer.
std::unique_ptr<GLSurface> createEglSurface();
// The files under the APK's assets/ folder, through the Activity's AssetManager.
std::unique_ptr<AssetSource> createApkAssetSource(JNIEnv* env, jobject assetManager);
// An AAudio output stream, opened again when its device goes away.
std::unique_ptr<PcmOutput> createAAudioOutput();

}  // namespace android
}  // namespace zd
