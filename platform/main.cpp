// The zephyrdash executable: parses the command line, sets up the asset root and the saved
// store, picks the backend and runs the game.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Classes/AppDelegate.h"
#include "Classes/LevelList.h"
#include "engine/FileUtils.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "platform/ads/Ads.h"
#include "platform/common/CommandLine.h"
#include "platform/common/RunLoop.h"
#include "platform/headless/HeadlessBackend.h"
#ifdef ZD_WITH_GL_BACKENDS
#include "platform/desktop/DesktopBackend.h"
#include "platform/offscreen/OffscreenBackend.h"
#endif

namespace {
std::string executableDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// An interrupt or a termination ends the session as the window's close button does: the loop
// stops after its frame, the store is closed and temporary files go.
void stopOnSignal(int) { zd::RunLoop::requestStop(); }

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  zd::RunConfig config;
  std::string error;
  if (!zd::parseCommandLine(argc, argv, config, error)) {
    std::fprintf(stderr, "zephyrdash: %s\n", error.c_str());
    return 2;
  }
  if (!config.assets.empty()) {
    // Checked here once: a missing tree would otherwise show as a line for every asset.
    std::error_code ec;
    auto type = std::filesystem::status(config.assets, ec).type();
    if (type != std::filesystem::file_type::directory) {
      std::fprintf(stderr, "zephyrdash: --assets %s: %s\n", config.assets.c_str(),
                   type == std::filesystem::file_type::not_found ? "no such folder" : "not a folder");
      return 2;
    }
  }
  zd::setTraceEnabled(config.trace);
  zd::FileUtils::getInstance()->setAssetRoot(config.assets.empty() ? executableDir() + "/assets"
                                                                   : config.assets);
  // A folder that is not the game's asset tree is one line, not a line for every asset.
  std::string lacking = AppDelegate::firstMissingFile();
  if (!lacking.empty()) {
    std::fprintf(stderr, "zephyrdash: the asset folder %s lacks %s\n",
                 zd::FileUtils::getInstance()->getAssetRoot().c_str(), lacking.c_str());
    return 2;
  }
  // --maps: the chunk files by absolute path, their folders readable, the chain checked first;
  // trying a level keeps away from the player's store unless one is named.
  std::string tempStoreDir;
  if (!config.maps.empty()) {
    for (std::string& file : config.maps) {
      std::string name = zd::FileUtils::getInstance()->addMapFile(file);
      if (name.empty()) {
        std::fprintf(stderr, "zephyrdash: --maps: %s: %s\n", file.c_str(),
                     zd::FileUtils::describe(file).c_str());
        return 2;
      }
      file = name;
    }
  }
  // --world: its chunks, read beside it (else from the asset tree), played as --maps plays them.
  if (!config.world.empty()) {
    zd::setLogToStdout(false);
    bool worldOk = readWorldChain(config.world, config.maps, error);
    zd::setLogToStdout(true);
    if (!worldOk) {
      std::fprintf(stderr, "zephyrdash: --world: %s\n", error.c_str());
      return 2;
    }
  }
  if (!config.maps.empty()) {
    zd::setLogToStdout(false);
    bool chainOk = checkMapChain(config.maps, error);
    zd::setLogToStdout(true);
    if (!chainOk) {
      std::fprintf(stderr, "zephyrdash: %s: %s\n", config.world.empty() ? "--maps" : "--world",
                   error.c_str());
      return 2;
    }
  }
  // The window remembers its size beside the store file, so the backend needs its path too.
  if (config.store.empty() && config.maps.empty()) config.store = zd::defaultStorePath();
  if (!zd::checkOutputs(config, error)) {
    std::fprintf(stderr, "zephyrdash: %s\n", error.c_str());
    return 2;
  }
  if (!config.maps.empty()) {
    if (config.store.empty()) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "zephyrdash-maps-XXXXXX").string();
      if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "zephyrdash: --maps: cannot make a temporary store folder\n");
        return 1;
      }
      tempStoreDir = tmpl;
      config.store = tempStoreDir + "/save.db";
    }
  }
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  store->open(config.store);
  // Another running game holds it, or it names no regular file: nothing runs on it.
  if (!store->refusal().empty()) {
    std::fprintf(stderr, "zephyrdash: %s\n", store->refusal().c_str());
    return 2;
  }
  for (const auto& s : config.settings) {
    if (s.isBool) store->setBool(s.key, s.value != 0);
    else store->setInt(s.key, s.value);
  }
  zd::ads::simulation().rewardAmount = config.rewardAmount;
  installStopSignals();

  std::unique_ptr<zd::Backend> backend;
#ifdef ZD_WITH_GL_BACKENDS
  if (config.mode == zd::RunConfig::Mode::Window) {
    if (zd::DesktopBackend::hasDisplay()) {
      backend = std::make_unique<zd::DesktopBackend>();
    } else {
      zd::logLine("engine: no display found; running headless");
      config.mode = zd::RunConfig::Mode::Headless;
    }
  } else if (config.mode == zd::RunConfig::Mode::Offscreen) {
    backend = std::make_unique<zd::OffscreenBackend>();
  }
#else
  if (config.mode != zd::RunConfig::Mode::Headless) {
    zd::logLine("engine: this build has no window or offscreen backend; running headless");
    config.mode = zd::RunConfig::Mode::Headless;
  }
#endif
  if (!backend) backend = std::make_unique<zd::HeadlessBackend>();

  int status;
  {
    AppDelegate app;
    zd::RunLoop loop(config, app, *backend);
    status = loop.run();
  }
  zd::KeyValueStore::destroyInstance();
  if (!tempStoreDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempStoreDir, ec);
  }
  return status;
}
