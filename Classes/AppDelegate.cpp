#include "Classes/AppDelegate.h"

#include "Classes/ControlLayer.h"
#include "Classes/LevelList.h"
#include "Classes/MenuScene.h"
#include "Classes/ResultLayer.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "platform/ads/Ads.h"

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::decodeFirstScreenAhead() { MenuScene::decodePicturesAhead(); }

void AppDelegate::initGLContextAttrs() {
  zd::GLContextAttrs attrs;
  attrs.redBits = 8;
  attrs.greenBits = 8;
  attrs.blueBits = 8;
  attrs.alphaBits = 8;
  attrs.depthBits = 24;
  attrs.stencilBits = 8;
  zd::GLView::setGLContextAttrs(attrs);
}

std::string AppDelegate::firstMissingFile() {
  for (const char* name : {"ss.plist", "map_menu.tmx", "fonts/arial.ttf", "fonts/ariblk.ttf",
                           "fonts/autobahn_stencil.ttf"})
    if (!zd::FileUtils::getInstance()->isFileExist(name)) return name;
  return "";
}

bool AppDelegate::applicationDidFinishLaunching() {
  zd::ads::AdColony::init();
  zd::ads::GoogleAnalytics::init(nullptr);
  zd::ads::AdMob::init();
  zd::ads::AdMob::cache("gameover");

  zd::Director* director = zd::Director::getInstance();
  zd::GLView* view = director->getOpenGLView();
  // A view that the director already holds is kept; one is created only when there is none.
  if (!view) {
    view = zd::GLView::create("Zephyrdash");
    director->setOpenGLView(view);
  }
  director->setDisplayStats(false);
  director->setAnimationInterval(1.0f / 60);
  // This comes before a scene is built because layers such as BackgroundLayer read the visible
  // size once, in init.
  view->setDesignResolutionSize(640, 1136, zd::ResolutionPolicy::ExactFit);

  director->runWithScene(MenuScene::createScene());

  // --level: start that level exactly as its card does, after the menu was built.
  if (getLaunchOptions().level > 0) startLevel(getLaunchOptions().level);
  // --maps: the designer's chunks, started as level 1's card starts its level.
  else if (!getLaunchOptions().maps.empty()) startMapsRun(getLaunchOptions().maps);
  return true;
}

void AppDelegate::applicationDidEnterBackground() {
  // A run the player leaves waits for them on its pause overlay; the HUD is the run scene's tag 3.
  zd::Director* director = zd::Director::getInstance();
  if (zd::Scene* scene = director->getActiveScene())
    if (auto* control = dynamic_cast<ControlLayer*>(scene->getChildByTag(3)))
      control->pauseOnLeavingScreen();
  director->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground() { zd::Director::getInstance()->startAnimation(); }

std::string AppDelegate::getRunningSceneName() const {
  zd::Scene* scene = zd::Director::getInstance()->getActiveScene();
  if (!scene) return "-";
  // The main layer is the scene's child at z-order 1 (MenuScene, LvlSelectScene or GameScene).
  for (zd::Node* child : scene->getChildren())
    if (child->getLocalZOrder() == 1) return child->getClassName();
  return scene->getClassName();
}

std::string AppDelegate::getLastResultTitle() const { return ResultLayer::lastTitle(); }

// The overlay is looked up by tag 4 directly under the active scene, so being attached is what
// counts, not being visible.
bool AppDelegate::isResultShown() const {
  zd::Scene* scene = zd::Director::getInstance()->getActiveScene();
  return scene && scene->getChildByTag(4) != nullptr;
}
