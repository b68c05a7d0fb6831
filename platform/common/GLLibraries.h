#pragma once
// Sanitizer builds only: keeps Mesa's libraries loaded for the life of the process. Mesa leaves a
// few small allocations behind when its libraries unload, which LeakSanitizer would report at
// exit as leaks of ours; loading them first with RTLD_NODELETE means they never unload.
namespace zd {

// Call before the first EGL or SDL video call. Does nothing unless built with ZD_SANITIZE.
void keepGLLibrariesLoaded();

}  // namespace zd
