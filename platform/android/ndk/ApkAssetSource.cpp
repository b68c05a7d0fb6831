// Assets packed in the APK, read through the AAssetManager of the Activity's AssetManager. A
// global reference keeps the Java object (and with it the native manager) alive.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>

#include "platform/android/ndk/NdkServices.h"

namespace zd {
namespace android {
namespace {

class ApkAssetSource : public AssetSource {
 public:
  ApkAssetSource(JNIEnv* env, jobject assetManager) {
    // With a null argument manager_ stays null; exists() then answers false and read() reports
    // Unreadable.
    if (!env || !assetManager) return;
    // The VM is kept rather than env, because a JNIEnv belongs to one thread and the destructor
    // may run on another.
    if (env->GetJavaVM(&vm_) != JNI_OK) vm_ = nullptr;
    ref_ = env->NewGlobalRef(assetManager);
    manager_ = AAssetManager_fromJava(env, ref_);
  }
  ~ApkAssetSource() override {
    JNIEnv* env = nullptr;
    if (ref_ && vm_ && vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK)
      env->DeleteGlobalRef(ref_);
  }

  bool exists(const std::string& relative) const override {
    if (!manager_) return false;
    // Opening the asset is the test for its presence, so a handle that was obtained must be closed
    // again.
    AAsset* a = AAssetManager_open(manager_, relative.c_str(), AASSET_MODE_UNKNOWN);
    if (!a) return false;
    AAsset_close(a);
    return true;
  }

  Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
              std::string& detail) const override {
    if (!manager_) {
      detail = "no asset manager";
      return Status::Unreadable;
    }
    AAsset* a = AAssetManager_open(manager_, relative.c_str(), AASSET_MODE_STREAMING);
    if (!a) return Status::Missing;
    off64_t length = AAsset_getLength64(a);
    // Checked before out is resized, so an oversized asset allocates nothing. The negative test
    // comes first because the cast would turn -1 into a huge number.
    if (length < 0 || static_cast<uint64_t>(length) > maxBytes) {
      AAsset_close(a);
      detail = std::to_string(static_cast<long long>(length)) + " bytes, limit " + std::to_string(maxBytes);
      return Status::TooLarge;
    }
    out.resize(static_cast<size_t>(length));
    size_t done = 0;
    // One read may return fewer bytes than asked for, so reading goes on until out is full.
    // Stopping earlier counts as a read error, with out already resized.
    while (done < out.size()) {
      int n = AAsset_read(a, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    AAsset_close(a);
    if (done != out.size()) {
      detail = "read error";
      return Status::Unreadable;
    }
    return Status::Ok;
  }

 private:
  JavaVM* vm_ = nullptr;
  jobject ref_ = nullptr;
  AAssetManager* manager_ = nullptr;
};

}  // namespace

std::unique_ptr<AssetSource> createApkAssetSource(JNIEnv* env, jobject assetManager) {
  return std::make_unique<ApkAssetSource>(env, assetManager);
}

}  // namespace android
}  // namespace zd
