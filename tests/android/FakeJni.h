#pragma once
// A JavaVM and JNIEnv without a Java machine: just the JNI functions the Android glue uses,
// over C++ stand-ins for Java strings and objects. Calls of Java methods are recorded as
// "method(argument)" lines.
#include <jni.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zd {
namespace test {

class FakeJni {
 public:
  FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JavaVM* vm() { return &vm_; }
  JNIEnv* env() { return &env_; }
  // A Java string holding `text` (lives as long as the fake).
  jstring string(const std::string& text);
  // A Java object of the given class name (lives as long as the fake).
  jobject object(const std::string& className);

  // Java methods called on objects, in order: "initAdMob()", "cacheInterstitial(gameover)".
  std::vector<std::string> calls;
  // Global references made and not yet deleted.
  int globalRefs = 0;
  // The methods ("name signature") of the classes that are listed here; asking a listed class
  // for another one fails as in Java (null and a pending NoSuchMethodError). A class not listed
  // has every method asked for.
  std::map<std::string, std::set<std::string>> classMethods;
  // A Java exception is pending.
  bool exceptionPending = false;

  // Implementation details of the fake's function tables.
  struct Str {
    std::string text;
  };
  struct Obj {
    std::string className;
  };
  struct Method {
    std::string name, signature;
  };
  std::deque<Str> strings_;
  std::deque<Obj> objects_;
  std::deque<Method> methods_;

 private:
  JNINativeInterface_ table_{};
  JNIInvokeInterface_ invoke_{};
  JNIEnv env_;
  JavaVM vm_;
};

}  // namespace test
}  // namespace zd
