/*
 * Forwards each advert call to a Java method looked up by name at the time of the call; failures
 * are logged and never reach the caller.
 */
#include "platform/android/JavaAdBridge.h"

#include "engine/Log.h"

namespace zd {
namespace android {

JavaAdBridge::JavaAdBridge(JavaVM* vm, JNIEnv* env, jobject services) : vm_(vm) {
  // The reference passed in is valid only during the current native call, so a global one is kept.
  if (env && services) services_ = env->NewGlobalRef(services);
}

JavaAdBridge::~JavaAdBridge() {
  JNIEnv* env = nullptr;
  if (services_ && vm_ && vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK)
    env->DeleteGlobalRef(services_);
}

void JavaAdBridge::call(const char* method, const char* text, bool withString) {
  JNIEnv* env = nullptr;
  // A JNIEnv belongs to one thread, so it is fetched per call; on a thread not attached to the VM
  // the request is logged and dropped.
  if (!services_ || !vm_ || vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    logLine(std::string("ads: no Java advert services for ") + method);
    return;
  }
  jclass cls = env->GetObjectClass(services_);
  jmethodID id = env->GetMethodID(cls, method, withString ? "(Ljava/lang/String;)V" : "()V");
  // A failed lookup leaves a Java exception pending, which must be cleared before further JNI
  // calls.
  if (!id || env->ExceptionCheck()) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    logLine(std::string("ads: the Java advert services have no method ") + method);
    return;
  }
  if (withString) {
    jstring arg = text ? env->NewStringUTF(text) : nullptr;
    env->CallVoidMethod(services_, id, arg);
    if (arg) env->DeleteLocalRef(arg);
  } else {
    env->CallVoidMethod(services_, id);
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    logLine(std::string("ads: the Java advert services failed in ") + method);
  }
  env->DeleteLocalRef(cls);
}

}  // namespace android
}  // namespace zd
