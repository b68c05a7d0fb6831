/*
 * Fills two JNI function tables with plain functions, so glue code calling through an ordinary
 * JNIEnv or JavaVM lands here. Each function that needs state finds its fake through the table,
 * then reads or changes that fake's lists, counters and exception flag. Handles are addresses of
 * elements in the fake's deques cast to JNI types, which stay valid because appending to a deque
 * does not move its elements.
 */
#include "FakeJni.h"

#include <cstdarg>
#include <cstring>

namespace zd {
namespace test {
namespace {

// The tables' first reserved slot carries the fake that owns them.
FakeJni* self(JNIEnv* env) { return static_cast<FakeJni*>(env->functions->reserved0); }

// Hands out the stored text itself, so the release function has nothing to free.
const char* getStringUTFChars(JNIEnv*, jstring s, jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_FALSE;
  return reinterpret_cast<FakeJni::Str*>(s)->text.c_str();
}
void releaseStringUTFChars(JNIEnv*, jstring, const char*) {}
jstring newStringUTF(JNIEnv* env, const char* text) { return self(env)->string(text); }
jobject newGlobalRef(JNIEnv* env, jobject o) {
  ++self(env)->globalRefs;
  return o;
}
void deleteGlobalRef(JNIEnv* env, jobject) { --self(env)->globalRefs; }
void deleteLocalRef(JNIEnv*, jobject) {}
// An object stands for its own class.
jclass getObjectClass(JNIEnv*, jobject o) { return reinterpret_cast<jclass>(o); }
// The lookup key joins name and signature with a space, as in "initAdMob ()V", so a listed name
// with another signature is refused too.
jmethodID getMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  FakeJni* f = self(env);
  auto known = f->classMethods.find(reinterpret_cast<FakeJni::Obj*>(cls)->className);
  if (known != f->classMethods.end() && !known->second.count(std::string(name) + " " + sig)) {
    f->exceptionPending = true;
    return nullptr;
  }
  f->methods_.push_back({name, sig});
  return reinterpret_cast<jmethodID>(&f->methods_.back());
}
// Reads an argument only for the single-String signature, since va_arg on an argument that was not
// passed is undefined. Other signatures are recorded with empty parentheses.
void callVoidMethodV(JNIEnv* env, jobject, jmethodID id, va_list args) {
  auto* m = reinterpret_cast<FakeJni::Method*>(id);
  std::string arg;
  if (m->signature == "(Ljava/lang/String;)V") {
    jstring s = va_arg(args, jstring);
    arg = s ? reinterpret_cast<FakeJni::Str*>(s)->text : "null";
  }
  self(env)->calls.push_back(m->name + "(" + arg + ")");
}
jboolean exceptionCheck(JNIEnv* env) { return self(env)->exceptionPending ? JNI_TRUE : JNI_FALSE; }
void exceptionClear(JNIEnv* env) { self(env)->exceptionPending = false; }
jint getEnv(JavaVM* vm, void** penv, jint) {
  auto* f = static_cast<FakeJni*>(vm->functions->reserved0);
  *penv = f->env();
  return JNI_OK;
}
jint getJavaVM(JNIEnv* env, JavaVM** vm) {
  *vm = self(env)->vm();
  return JNI_OK;
}

}  // namespace

FakeJni::FakeJni() {
  table_.reserved0 = this;
  invoke_.reserved0 = this;
  // Entries not assigned here stay null from the tables' value-initialisation, so glue code that
  // starts using another JNI function needs an entry for it first.
  table_.GetStringUTFChars = getStringUTFChars;
  table_.ReleaseStringUTFChars = releaseStringUTFChars;
  table_.NewStringUTF = newStringUTF;
  table_.NewGlobalRef = newGlobalRef;
  table_.DeleteGlobalRef = deleteGlobalRef;
  table_.DeleteLocalRef = deleteLocalRef;
  table_.GetObjectClass = getObjectClass;
  table_.GetMethodID = getMethodID;
  table_.CallVoidMethodV = callVoidMethodV;
  table_.ExceptionCheck = exceptionCheck;
  table_.ExceptionClear = exceptionClear;
  table_.GetJavaVM = getJavaVM;
  invoke_.GetEnv = getEnv;
  env_.functions = &table_;
  vm_.functions = &invoke_;
}

jstring FakeJni::string(const std::string& text) {
  strings_.push_back({text});
  return reinterpret_cast<jstring>(&strings_.back());
}

jobject FakeJni::object(const std::string& className) {
  objects_.push_back({className});
  return reinterpret_cast<jobject>(&objects_.back());
}

}  // namespace test
}  // namespace zd
