#include "platform/headless/HeadlessBackend.h"

#include "engine/AudioEngine.h"
#include "engine/Director.h"

namespace zd {

bool HeadlessBackend::open(const RunConfig&) {
  // The application creates its own windowless view; nothing renders and nothing sounds.
  Director::getInstance()->setRenderer(nullptr);
  AudioEngine::getInstance()->setBackend(nullptr);
  return true;
}

}  // namespace zd
