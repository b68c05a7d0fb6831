// The services of a host build of the Android glue: a host has no window surface, no APK and no
// audio stream, so the glue gets none (nothing draws, assets come from the file system, silence).
// Lets the native sources link and be tested off the device.
#include "platform/android/AndroidServices.h"

namespace zd {
namespace android {

Services platformServices(JNIEnv*, jobject, jobject) { return Services(); }

}  // namespace android
}  // namespace zd
