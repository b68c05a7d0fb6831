/*
 * Gathers the EGL surface, the APK assets and the AAudio output into one Services value for the
 * glue.
 */
#include "platform/android/ndk/NdkServices.h"

namespace zd {
namespace android {

Services platformServices(JNIEnv* env, jobject assetManager, jobject) {
  Services s;
  s.surface = createEglSurface();
  s.assets = createApkAssetSource(env, assetManager);
  s.audio = createAAudioOutput();
  return s;
}

}  // namespace android
}  // namespace zd
