/*
 * In a sanitizer build, opens the GL and Mesa libraries and two software drivers once and drops
 * the handles, so nothing is ever closed.
 */
#include "platform/common/GLLibraries.h"

#ifdef ZD_SANITIZE
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#endif

namespace zd {

void keepGLLibrariesLoaded() {
#ifdef ZD_SANITIZE
  static bool done = false;
  if (done) return;
  done = true;
  const int flags = RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE;
  for (const char* lib : {"libEGL.so.1", "libGLESv2.so.2", "libEGL_mesa.so.0", "libGLX_mesa.so.0",
                          "libglapi.so.0", "libgbm.so.1"})
    dlopen(lib, flags);
  // Mesa opens its drivers by full path; the same path here makes them the same objects.
  std::string dirs = "/usr/lib/x86_64-linux-gnu/dri:/usr/lib64/dri:/usr/lib/dri";
  // Directories from the environment are tried first, then the fixed ones.
  if (const char* env = std::getenv("LIBGL_DRIVERS_PATH")) dirs = std::string(env) + ":" + dirs;
  size_t start = 0;
  // An empty piece, as between two colons, is stepped over without an open.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    for (const char* driver : {"/swrast_dri.so", "/kms_swrast_dri.so"})
      if (!dir.empty()) dlopen((dir + driver).c_str(), flags);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
#endif
}

}  // namespace zd
