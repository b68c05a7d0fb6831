/*
 * Keeps the process-wide application pointer; a destructor clears it only while it is still its
 * own.
 */
#include "engine/Application.h"

namespace zd {
namespace {
Application* gApp = nullptr;
}

Application* Application::getInstance() { return gApp; }
Application::Application() { gApp = this; }
Application::~Application() {
  if (gApp == this) gApp = nullptr;
}

}  // namespace zd
