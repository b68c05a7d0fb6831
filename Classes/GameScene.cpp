/*
 * Runs one play of a level built from a chain of TMX chunks laid end to end. startGame parses the
 * chain, loads the first chunk and schedules update; each frame then streams in map objects and
 * chunks ahead of the character, steps Box2D at a fixed length, moves nodes onto their bodies,
 * shifts the layer as the camera, and tests for completion or death. Chunk loaders only queue
 * descriptions in pendingMapObjects, and bodies are built when the character comes near. Bodies to
 * remove gather in trashBodies and are destroyed after the steps. Completion, death and a broken
 * chain all finish in endGame, which takes effect once.
 */
#include "Classes/GameScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Classes/AbilityItem.h"
#include "Classes/B2Adapter.h"
#include "Classes/B2DebugDrawLayer.h"
#include "Classes/BackgroundLayer.h"
#include "Classes/ControlLayer.h"
#include "Classes/LevelList.h"
#include "Classes/MainChar.h"
#include "Classes/MapObject.h"
#include "Classes/MenuScene.h"
#include "Classes/PauseLayer.h"
#include "Classes/PhysicsConventions.h"
#include "Classes/ResultLayer.h"
#include "Classes/SaturatingAdd.h"
#include "Classes/ZPDContactListener.h"
#include "engine/Action.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "platform/ads/Ads.h"

using namespace zd_phys;

namespace {
// Reads of TMX object entries: a missing entry is 0, 0.0 or the empty text.
int intOf(const zd::ValueMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second.asInt();
}
float floatOf(const zd::ValueMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? 0.f : it->second.asFloat();
}
std::string stringOf(const zd::ValueMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second.asString();
}
// Where an object the game takes as a point stands, in whole pixels: its position, or for a tile
// object the centre of its picture, where the editor shows it.
zd::Vec2 pointOf(const zd::ValueMap& m) {
  if (!m.count("gid"))
    return zd::Vec2(static_cast<float>(intOf(m, "x")), static_cast<float>(intOf(m, "y")));
  // The truncation drops the fraction a picture's centre can have, so a centre at 48.5 is taken as
  // 48.
  zd::Vec2 c = zd::tmxObjectPoint(m);
  return zd::Vec2(std::trunc(c.x), std::trunc(c.y));
}
const zd::ValueMap& characterObject(zd::TMXTiledMap* map, const char* name) {
  // The empty map is static so that the returned reference stays valid after the call. Callers can
  // then read from it without a null check, getting 0 or empty text.
  static const zd::ValueMap kNone;
  zd::TMXObjectGroup* g = map ? map->getObjectGroup("Character") : nullptr;
  return g ? g->getObject(name) : kNone;
}

// The pictures a background point names for its type (three layers for type 1, one for type 2,
// none otherwise). A chunk played from a designer's folder may bring its own pictures beside it;
// the asset tree's serve otherwise.
std::vector<std::string> backgroundPictures(const zd::ValueMap& point, const std::string& mapFile) {
  // The result's length depends on the type alone, three, one or none. loadBackground indexes it
  // by that rule, so a missing key must still add its empty name here.
  const int type = intOf(point, "type");
  std::vector<const char*> keys;
  if (type == 1) keys = {"mapname1", "mapname2", "mapname3"};
  else if (type == 2) keys = {"mapname"};
  std::vector<std::string> pictures;
  for (const char* key : keys) {
    std::string name = stringOf(point, key);
    std::string beside = zd::FileUtils::getInstance()->resolveBeside(mapFile, name);
    pictures.push_back(beside.empty() ? name : beside);
  }
  return pictures;
}

void playEffect(const char* file) { zd::AudioEngine::getInstance()->playEffect(file, false, 1.f, 0.f, 1.f); }

// Text shown in the HUD when an item of the code is eaten; null for none.
const char* abilityText(int code) {
  switch (code) {
    case Jump: return "Touch screen to jump";
    case AirJump: return "Touch screen countinuosly\nto jump on the air";
    case GravityFlip: return "Touch to change gravity";
    case Fade: return "Touch to change fade\nmake you invicible and lighter";
    case Jet: return "Touch and hold to fly\n release to fall";
    default: return nullptr;
  }
}

constexpr float kRunSpeed = 10.f;          // m/s
// The gap below kRunSpeed leaves small slowdowns to the physics: at 9.6 m/s nothing is done, at
// 9.4 m/s the speed is set back to 10.
constexpr float kAutoRunThreshold = 9.5f;  // m/s
constexpr float kEndTriggerOffset = 207.f; // pixels past the final chunk's origin, before the anchor
}  // namespace

// Builds the layers but does not start the run; the map list has to be set and startGame called
// afterwards. The tags are a contract: killChar finds the controls by tag 3 and endGame the pause
// overlay by tag 5, while the result later takes tag 4.
zd::Scene* GameScene::createScene() {
  zd::Scene* scene = zd::Scene::create();
  BackgroundLayer* background = BackgroundLayer::create();
  if (background) scene->addChild(background, 0, 2);
  GameScene* game = GameScene::create();
  if (game) scene->addChild(game, 1, 1);
  ControlLayer* control = ControlLayer::create();
  if (control) scene->addChild(control, 2, 3);
  PauseLayer* pause = PauseLayer::create();
  if (pause) {
    pause->setVisible(false);
    scene->addChild(pause, 3, 5);
  }
  // Either layer pointer may be null when its creation failed, which is why the uses in the run
  // test them first.
  if (game) {
    game->controlLayer = control;
    game->backgroundLayer = background;
  }
  return scene;
}

// The returned layer is already autoreleased, so a caller keeps it by adding it to a parent.
GameScene* GameScene::create() {
  auto* layer = new GameScene();
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

GameScene::~GameScene() {
  // The overlay is a child and outlives this body; it must let go of the world first.
  if (debugLayer_) debugLayer_->detachWorld();
  // Descriptions still queued were never deployed, and the queue is their owner.
  for (MapObject* m : pendingMapObjects) delete m;
  pendingMapObjects.clear();
  // This frees the world's bodies too, so nodes that still hold a body pointer must not use it
  // from here on. The listener goes after the world, which keeps a raw pointer to it.
  delete world;
  world = nullptr;
  delete contactListener_;
}

bool GameScene::init() {
  if (!zd::Layer::init()) return false;
  visibleSize = zd::Director::getInstance()->getVisibleSize();
  // The character is held a fifth of the width from the left: 160 pixels on a view 800 wide. That
  // leaves most of the screen for what is coming.
  viewAnchor = zd::Vec2(visibleSize.width * 0.2f, visibleSize.height / 2);
  getGameData();
  world = new b2World(b2Vec2(0, kGravityY));
  contactListener_ = new ZPDContactListener(this);
  world->SetContactListener(contactListener_);
  debugLayer_ = B2DebugDrawLayer::create(world, PTM);
  if (debugLayer_) addChild(debugLayer_, 99);
  return true;
}

// Counts a game when the scene is initialised, not when the run starts. endGame reads the same
// counter to decide about the ad, so it already includes this run.
void GameScene::getGameData() {
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  isMuted = store->getBool("muteon");
  coinCount = store->getInt("ncoin");
  store->setInt("ngame", saturatingAdd(store->getInt("ngame"), 1));
}

void GameScene::setMapList(std::vector<std::string> maps) { mapList = std::move(maps); }

// Needs setMapList first. The order matters: readLevel fills chunkInfo_ for measureLevel and
// loadTilemaps, and loadTilemaps sets newestMap, from which the player and the background are
// read.
void GameScene::startGame() {
  mapIndex = 0;
  headMapType = 0;
  previousMapType = 0;
  ability = 0;
  lastAbility = 0;
  mapS1offsetX = 0;
  isDead = false;
  isHitFatal = false;
  isHitWall = false;
  isEndReached = false;
  isCompleted = false;
  isViewFrozen = false;
  previousMap = nullptr;
  if (mapList.empty()) {
    zd::log("startGame: the map list is empty; the run does not start");
    return;
  }
  readLevel();
  measureLevel();
  // Known once, as the run starts: the result asks for it in the run's last frame.
  if (!level_) level_ = levelOfChain(mapList);
  loadTilemaps(mapList[0], zd::Vec2(0, 0));
  // There is no character yet if this is the first start, so failRun goes straight to the result
  // without a death sequence.
  if (isChainBroken_) {
    failRun();
    return;
  }
  loadPlayer();
  loadBackground(true);
  physicsTimeAccumulator = 0;
  // Has to be set before the update is scheduled, because updateMap uses headMap without a null
  // check.
  headMap = newestMap;
  if (controlLayer) controlLayer->setCoin(coinCount);
  showProgress();
  scheduleUpdate();
}

void GameScene::playMusic(const std::string& musicFile) {
  // Kept even when nothing is played, because endGame hands the name to the result layer.
  musicName = musicFile;
  if (!isMuted && !isEnded()) zd::AudioEngine::getInstance()->playBackgroundMusic(musicName, true);
}

// The map goes first so that newly deployed bodies take part in this frame's steps. The camera and
// the conditions follow the physics because they read the character's node position, which
// updatePhysic has just set.
void GameScene::update(float dt) {
  if (!mainChar) return;
  updateMap();
  updatePhysic(dt);
  setViewPointCenter();
  if (backgroundLayer) backgroundLayer->setViewPoint(mainChar->getPosition());
  updateGameCondition();
  showProgress();
}

void GameScene::updateGameCondition() {
  const float x = mainChar->getPositionX();
  // A head map type of -1 marks the final chunk. With its origin at 4000 and an anchor of 160, the
  // trigger fires past x = 4000 + 207 + 160 = 4367. From then on input is off and the view stands
  // still, so the character runs across the screen to endPointX.
  if (headMapType == -1 && !isEndReached && headMap &&
      x > headMap->getPositionX() + kEndTriggerOffset + viewAnchor.x) {
    isEndReached = true;
    if (controlLayer) controlLayer->disableTouch();
    mainChar->releaseAbility();
    isViewFrozen = true;
  }
  if (mainChar->getPositionX() >= endPointX && isEndReached) completeGame();
  b2Body* body = mainChar->body;
  // Restores the run after a bump or friction while keeping the vertical speed, so a jump is not
  // cut short. The three flags exempt the moments when other code sets a lower speed on purpose:
  // item pauses, the death sequence and the completion drift.
  if (body->GetLinearVelocity().x < kAutoRunThreshold && !mainChar->isHalted && !isDead && !isCompleted)
    body->SetLinearVelocity(b2Vec2(kRunSpeed, body->GetLinearVelocity().y));
  // Both flags may be set in one frame; killChar returns at once when the character is already
  // dead, so the death plays once.
  if (isHitWall) killChar();
  if (isHitFatal) killChar();
}

void GameScene::completeGame() {
  if (isCompleted) return;
  if (!isMuted) {
    zd::AudioEngine* audio = zd::AudioEngine::getInstance();
    audio->stopBackgroundMusic(false);
    audio->stopAllEffects();
    playEffect("raw/220181_beep1.wav");
  }
  zd::log("complete game");
  // Set before the sequence starts: it stops the auto-run from overriding the slow drift of 3 m/s
  // below, and it makes progressPercent give 100 by the time endGame reads it.
  isCompleted = true;
  mainChar->runAction(zd::FadeOut::create(0.2f));
  mainChar->body->SetLinearVelocity(b2Vec2(3, 0));
  // The sequence runs on this layer, not on the character, so the character's stopAllActions
  // inside it does not cut it off. The update stays scheduled for these 2 seconds, and endGame
  // stops it.
  runAction(zd::Sequence::create({zd::DelayTime::create(2.f), zd::CallFunc::create([this] {
                                    mainChar->body->SetLinearVelocity(b2Vec2(0, 0));
                                    mainChar->stopAllActions();
                                    mainChar->setSpriteFrame("char_run1.png");
                                    if (controlLayer) controlLayer->setTut("LEVEL COMPLETED");
                                    endGame();
                                  })}));
}

void GameScene::leave(const std::function<void()>& next) {
  if (isLeft_) return;
  // Set before anything else so that a second call does not run `next` again. Stopping the layer's
  // actions also drops a pending completion or death sequence, whose last step would call endGame.
  isLeft_ = true;
  unscheduleUpdate();
  stopAllActions();
  if (controlLayer) controlLayer->disableTouch();
  if (next) next();
}

// Finds the run's length in pixels, from the player's start in the first chunk to the EndPoint of
// the first final chunk. With a first chunk 3200 wide, a start at 200 and an EndPoint at 1500 in
// the second, it is 3200 + 1500 - 200 = 4500. Without a final chunk the length stays 0, and
// progress shows 0 until completion.
void GameScene::measureLevel() {
  progressStartX_ = 0;
  levelLength_ = 0;
  auto characterPoint = [](const zd::TMXMapInfo& info, const char* name) -> const zd::ValueMap* {
    for (const zd::TMXObjectGroupInfo& g : info.objectGroups) {
      if (g.name != "Character") continue;
      for (const zd::ValueMap& o : g.objects)
        if (stringOf(o, "name") == name) return &o;
      return nullptr;
    }
    return nullptr;
  };
  float origin = 0;
  for (size_t k = 0; k < mapList.size(); ++k) {
    auto it = chunkInfo_.find(mapList[k]);
    // A chunk that cannot be read ends the run there (loadTilemaps says why): no length to show.
    if (it == chunkInfo_.end() || !it->second) return;
    const zd::TMXMapInfo& info = *it->second;
    const zd::ValueMap* start = characterPoint(info, "PlayerShowUpPoint");
    if (k == 0 && start) progressStartX_ = pointOf(*start).x;
    if (start && intOf(*start, "maptype") == -1) {
      const zd::ValueMap* end = characterPoint(info, "EndPoint");
      const float length = origin + (end ? pointOf(*end).x : 0.f) - progressStartX_;
      if (length > 0) levelLength_ = length;
      return;
    }
    // Chunk widths are summed because loadNextMap sets each chunk at the right edge of the one
    // before; the two must agree or the percentage drifts from the real position.
    origin += static_cast<float>(info.width) * static_cast<float>(info.tileWidth);
  }
}

int GameScene::progressPercent() const {
  if (isCompleted) return 100;
  if (!mainChar || !(levelLength_ > 0)) return 0;
  // With a start of 200 and a length of 4500, x = 2450 gives 0.5 and so 50 percent. A character
  // behind the start gives a negative part, which the clamp turns into 0.
  const float part = (mainChar->getPositionX() - progressStartX_) / levelLength_;
  // Whole percents run down: 100 is for a completed run only.
  return std::clamp(static_cast<int>(std::floor(part * 100.f)), 0, 99);
}

void GameScene::showProgress() {
  const int percent = progressPercent();
  // This is called every frame, so the HUD is touched only when the whole percent changes.
  if (percent == shownProgress_) return;
  shownProgress_ = percent;
  if (controlLayer) controlLayer->setProcess(percent);
}

void GameScene::endGame() {
  // A run ends once: a death during the completion sequence does not add a second result, and a
  // run the player left ends no more.
  if (isEnded()) return;
  isEnded_ = true;
  unscheduleUpdate();
  // A run paused during its death or completion sequence ends under its result: the pause
  // overlay's buttons lie under the result's and must not act through it.
  if (zd::Node* parent = getParent()) {
    if (auto* pause = dynamic_cast<PauseLayer*>(parent->getChildByTag(5)))
      pause->setButtonsEnabled(false);
  }
  // The result starts transparent and fades in over 1.2 seconds. If it cannot be created, the run
  // still counts as ended and the ad test below still happens.
  if (ResultLayer* result = ResultLayer::create()) {
    if (getParent()) getParent()->addChild(result, 3, 4);
    result->setOpacity(0);
    result->runAction(zd::FadeIn::create(1.2f));
    showProgress();
    result->setProgress(progressPercent(), levelNumber());
    result->setCoin(coinCount);
    result->setTitle(isCompleted ? "COMPLETE LEVEL" : "TRY HARDER");
    result->musicName = musicName;
  }
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  int ngame = store->getInt("ngame");
  zd::log("ngame %d", ngame);
  // The remainder test picks the 2nd, 6th, 10th and so on of the counted games. Owners of
  // item4owned are left out.
  if (ngame % 4 == 2 && !store->getBool("item4owned")) {
    zd::log("load ad");
    zd::ads::AdMob::show("gameover");
  }
}

// The flag also keeps updateMap from asking for the next chunk again while the death sequence
// plays. With a character the result comes through killChar and its delays; without one it comes
// at once.
void GameScene::failRun() {
  isChainBroken_ = true;
  if (mainChar) killChar();
  else endGame();
}

// ---- Level chain and TMX loading ----

void GameScene::readLevel() {
  // Without a renderer the maps are still parsed, since the run needs their objects, but no
  // pictures are gathered or preloaded.
  const bool renders = zd::Director::getInstance()->getRenderer() != nullptr;
  std::vector<std::string> pictures;
  for (const std::string& name : mapList) {
    // A chunk may appear several times in the chain; it is parsed once and its information is
    // shared by each use.
    if (chunkInfo_.count(name)) continue;
    auto info = std::make_shared<zd::TMXMapInfo>();
    if (!zd::TMXMapInfo::parseFile(name, *info)) {
      // A null entry records a file that failed to parse. measureLevel stops there, and
      // loadTilemaps treats it as a failed chunk instead of trying the file again.
      chunkInfo_[name] = nullptr;
      continue;
    }
    if (renders) {
      // Only what the layers draw from, and nothing of a map too large to be made.
      for (std::string& picture : zd::TMXTiledMap::picturesInUse(*info)) pictures.push_back(std::move(picture));
      for (const zd::TMXObjectGroupInfo& g : info->objectGroups) {
        if (g.name != "Character") continue;
        for (const zd::ValueMap& o : g.objects) {
          if (stringOf(o, "name") != "BackgroundLoadPoint") continue;
          for (std::string& picture : backgroundPictures(o, name))
            pictures.push_back(std::move(picture));
          break;
        }
      }
    }
    // Moved in last, because the picture search above still reads from `info`.
    chunkInfo_[name] = std::move(info);
  }
  if (!renders) return;
  pictures.push_back(ResultLayer::backdropFile());
  // The main menu's backdrop, for the home buttons of the result and the pause overlay.
  pictures.push_back(MenuScene::backdropFile());
  // The pictures of the scene's own overlays (the pause backdrop shows only once paused).
  std::vector<zd::Node*> nodes{getParent() ? getParent() : this};
  // Walks the tree with an explicit stack. Starting from the parent takes in the sibling layers as
  // well; a game layer without a parent covers only its own children.
  while (!nodes.empty()) {
    zd::Node* n = nodes.back();
    nodes.pop_back();
    if (auto* sprite = dynamic_cast<zd::Sprite*>(n))
      if (sprite->getTexture() && !sprite->getTexture()->getPath().empty())
        pictures.push_back(sprite->getTexture()->getPath());
    nodes.insert(nodes.end(), n->getChildren().begin(), n->getChildren().end());
  }
  for (const std::string& p : pictures)
    if (!p.empty())
      if (zd::Texture2D* t = zd::TextureCache::getInstance()->preloadImage(p)) levelPictures_.emplace_back(t);
}

// Loads one chunk at `origin` and queues its objects. An unknown name is read from file, a parsed
// one reuses its information, and a null entry fails. Failure is reported through isChainBroken_
// alone, with newestMap and headMapType left as they were, so callers must test that flag. Moving
// headMap on is also left to the caller.
void GameScene::loadTilemaps(const std::string& name, const zd::Vec2& origin) {
  auto known = chunkInfo_.find(name);
  zd::TMXTiledMap* map = known == chunkInfo_.end() ? zd::TMXTiledMap::create(name)
                         : known->second ? zd::TMXTiledMap::createWithInfo(known->second, name)
                                         : nullptr;
  if (!map) {
    zd::log("loadTilemaps: chunk %s cannot be loaded; the run ends here", name.c_str());
    isChainBroken_ = true;
    return;
  }
  // Tested before the map is added to the layer, so a chunk without a Character group never shows
  // or queues anything.
  zd::TMXObjectGroup* character = map->getObjectGroup("Character");
  if (!character) {
    zd::log("loadTilemaps: chunk %s has no Character group; the run ends here", name.c_str());
    isChainBroken_ = true;
    return;
  }
  // Must come before the tileMapLoad_ calls below, which read their groups from newestMap.
  newestMap = map;
  map->setPosition(origin);
  addChild(map, -1);
  headMapType = intOf(character->getObject("PlayerShowUpPoint"), "maptype");
  // EndPoint is relative to its chunk; adding the origin makes it comparable with the character's
  // position in the layer.
  if (headMapType == -1) endPointX = pointOf(character->getObject("EndPoint")).x + origin.x;
  tileMapLoad_Obstacle(origin);
  tileMapLoad_Coin(origin);
  tileMapLoad_Fatal(origin);
  tileMapLoad_FatalObject(origin, "FatalObject");
  tileMapLoad_FatalObject(origin, "FatalObject1");
  // The whole queue is sorted again because objects of the previous chunk may still be waiting in
  // it. The smallest left edge ends up at the back, where updateMap takes it off.
  std::sort(pendingMapObjects.begin(), pendingMapObjects.end(), compareMapObject);
}

namespace {
// Queues every rectangle of `group` as a description of `kind`.
void queueRectangles(GameScene* scene, zd::TMXObjectGroup* group, const zd::Vec2& origin, int kind,
                     bool withParent) {
  // Each description is allocated here and owned by the scene's queue, which frees it after
  // deployment or in the scene's destructor.
  for (const zd::ValueMap& o : group->getObjects()) {
    zd::Vec2 p(intOf(o, "x") + origin.x, intOf(o, "y") + origin.y);
    zd::Size s(static_cast<float>(intOf(o, "width")), static_cast<float>(intOf(o, "height")));
    auto* d = new MapObject(scene->world, p, s);
    d->setType(kind);
    if (withParent) d->setParent(scene);
    scene->pendingMapObjects.push_back(d);
  }
}
}  // namespace

// A missing group is only logged and the chunk plays without such objects, unlike a missing
// Character group, which ends the run.
void GameScene::tileMapLoad_Obstacle(const zd::Vec2& origin) {
  zd::TMXObjectGroup* g = newestMap->getObjectGroup("Obstacle");
  if (!g) {
    zd::log("ogObstacle NULL");
    return;
  }
  queueRectangles(this, g, origin, Obstacle, false);
}

void GameScene::tileMapLoad_Coin(const zd::Vec2& origin) {
  zd::TMXObjectGroup* g = newestMap->getObjectGroup("Coin");
  if (!g) {
    zd::log("ogCoin NULL");
    return;
  }
  queueRectangles(this, g, origin, Coin, true);
}

void GameScene::tileMapLoad_Fatal(const zd::Vec2& origin) {
  zd::TMXObjectGroup* g = newestMap->getObjectGroup("Fatal");
  if (!g) {
    zd::log("ogFatal NULL");
    return;
  }
  queueRectangles(this, g, origin, Spike, false);
}

void GameScene::tileMapLoad_FatalObject(const zd::Vec2& origin, const std::string& groupName) {
  zd::TMXObjectGroup* g = newestMap->getObjectGroup(groupName);
  if (!g) {
    zd::log("ogFO NULL");
    return;
  }
  // These entries are read as points, without a width or height of their own. The type decides
  // which further fields are read: the two FatalObject kinds take a sheet, frame name and frame
  // numbers, and only the dynamic one takes velocities.
  for (const zd::ValueMap& o : g->getObjects()) {
    auto* d = new MapObject(world, pointOf(o) + origin);
    int type = intOf(o, "type");
    if (type == Saw) {
      d->setType(Saw);
    } else if (type == StaticFatalObject || type == DynamicFatalObject) {
      d->setType(type);
      d->setFrameName(stringOf(o, "framename"));
      d->setSSName(stringOf(o, "ssname"));
      d->setFrameNumber(intOf(o, "ai"), intOf(o, "aj"));
      if (type == DynamicFatalObject) {
        d->setLinearVel(zd::Vec2(floatOf(o, "velx"), floatOf(o, "vely")));
        d->setAngularVel(floatOf(o, "avel"));
      }
    }
    d->setParent(this);
    pendingMapObjects.push_back(d);
  }
}

void GameScene::loadPlayer() {
  const zd::ValueMap& p = characterObject(newestMap, "PlayerShowUpPoint");
  // No origin is added because the player is loaded from the first chunk, which lies at (0, 0).
  mainChar = MainChar::create(world, pointOf(p));
  if (mainChar) addChild(mainChar, 3);
}

void GameScene::loadBackground(bool first) {
  const zd::ValueMap& point = characterObject(newestMap, "BackgroundLoadPoint");
  const int x = static_cast<int>(pointOf(point).x);
  const int type = intOf(point, "type");
  if (type == 2 || type == 4) {
    const zd::ValueMap& offset = characterObject(newestMap, "mapS1offsetX");
    // The distance from the marked point to the chunk's right edge: a chunk 3200 wide with the
    // point at 2900 gives 300. Type 4 updates this value without loading a picture.
    mapS1offsetX = static_cast<int>(newestMap->getContentSize().width - pointOf(offset).x);
    zd::log("mapS1offsetX %d", mapS1offsetX);
  }
  // A screen position. A following chunk is loaded when the character is about 1.5 widths before
  // it, and the character stands at the anchor, so the chunk begins at 1.5 widths plus the anchor.
  // For a width of 800 and an anchor of 160 that is 1360, well off the right side.
  const float p = first ? 0.f : x + 1.5f * visibleSize.width + viewAnchor.x;
  if (!backgroundLayer) return;
  const std::vector<std::string> pictures = backgroundPictures(point, newestMap->getFileName());
  if (type == 1) {
    backgroundLayer->loadS1Background(p, pictures[0], pictures[1], pictures[2]);
    backgroundLayer->bringToFront(1);
  } else if (type == 2) {
    // A chunk that goes on in the world already in front (the same single picture) keeps it going:
    // loading it again would jump it back and leave the screen's left part bare.
    if (backgroundLayer->isShowingS2(pictures[0])) return;
    backgroundLayer->loadS2Background(p, pictures[0]);
    backgroundLayer->bringToFront(2);
    backgroundLayer->setMapS1offsetX(mapS1offsetX);
  }
}

void GameScene::loadMapItem(const zd::Vec2& origin) {
  const zd::ValueMap& point = characterObject(newestMap, "ItemPoint");
  const int type = intOf(point, "type");
  // The range test relies on the item codes from AirJump to Jet being consecutive. startGame does
  // not call this method, so the first chunk gets no item from it.
  if (type < AirJump || type > Jet) return;
  AbilityItem* item = AbilityItem::create(world, pointOf(point) + origin);
  if (!item) return;
  item->setType(type);
  addChild(item, 3);
}

void GameScene::loadNextMap() {
  if (mapIndex + 1 >= static_cast<int>(mapList.size())) {
    zd::log("loadNextMap: %s is the last chunk of the level but not a final chunk (maptype %d); "
            "the run ends here",
            mapList[mapIndex].c_str(), headMapType);
    failRun();
    return;
  }
  // Saved before loadTilemaps overwrites headMapType; updateMap compares the two to see when a
  // special chunk gives way to a plain one.
  previousMapType = headMapType;
  mapIndex = mapIndex + 1;
  // Uses the old headMap, which is why headMap moves on only at the end of this method. A head
  // chunk at 3200 that is 3200 wide puts the next one at 6400.
  zd::Vec2 origin(headMap->getPositionX() + headMap->getContentSize().width, 0);
  loadTilemaps(mapList[mapIndex], origin);
  if (isChainBroken_) {
    failRun();
    return;
  }
  loadMapItem(origin);
  loadBackground(false);
  previousMap = headMap;
  headMap = newestMap;
}

// ---- Streaming, physics and camera ----

void GameScene::updateMap() {
  const float W = visibleSize.width;
  // The back of the queue has the smallest left edge, so the loop can stop at the first object
  // still too far away. With a width of 800 and the character at 1000 the limit is 2200: an object
  // at 2300 that is 300 wide has its edge at 2150 and is deployed.
  while (!pendingMapObjects.empty()) {
    MapObject* d = pendingMapObjects.back();
    if (d->position.x - d->size.width / 2 < mainChar->getPositionX() + 1.5f * W) {
      d->deloyObject();
      delete d;
      pendingMapObjects.pop_back();
    } else {
      break;
    }
  }
  // Loads ahead of the screen so that the new chunk is in place before its edge is visible. Its
  // objects are queued after the loop above has run, so they are deployed from the next frame on.
  if (mainChar->getPositionX() > headMap->getPositionX() + headMap->getContentSize().width - 1.5f * W &&
      headMapType != -1 && !isChainBroken_)
    loadNextMap();
  // While the camera follows, the screen's left side is 0.8 widths past the old chunk's end at
  // this point, so its removal cannot be seen.
  if (mainChar->getPositionX() > headMap->getPositionX() + W && previousMap) {
    previousMap->removeFromParent();
    previousMap = nullptr;
  }
  // Waits until the character is four tiles into the plain chunk before taking the ability away,
  // so the change does not happen right on the seam.
  if (mainChar->getPositionX() > headMap->getPositionX() + 4 * headMap->getTileSize().width &&
      previousMapType > 0 && headMapType == 0 && ability != 0)
    removeAbility();
}

bool GameScene::compareMapObject(const MapObject* a, const MapObject* b) {
  // Descending by left edge. The comparison must stay strict, because std::sort needs equal
  // elements to compare false both ways.
  return a->position.x - a->size.width / 2 > b->position.x - b->size.width / 2;
}

namespace {
// Moves a body's node (its user data, if any) onto the body.
void syncNode(const b2Body* b) {
  if (zd::Node* node = b2a::userNode(b)) {
    const b2Vec2 pos = b->GetPosition();
    node->setPosition(pos.x * PTM, pos.y * PTM);
    // Box2D angles are radians counter-clockwise; the node takes degrees with the opposite sign,
    // so 0.5 rad becomes about -28.6.
    node->setRotation(-(b->GetAngle() * kRadToDeg));
  }
}

// The x a static body's right edge has, plus half the visible width: the body is behind the
// character once the character's x is past it. A box's first vertex is its lower-left corner; a
// circle (a coin) reaches its radius to the right.
float staticTrashEdge(const b2Body* b, float W) {
  // The box's first vertex has a negative x, so subtracting it moves right: a centre at 10 m and a
  // vertex at -1 m give an edge at 11 m. A body without a fixture, or with another shape, is
  // judged by its centre. The extra half width exceeds the 0.2 widths between the screen's left
  // side and the character.
  const b2Vec2 pos = b->GetPosition();
  float right = pos.x * PTM;
  if (const b2Fixture* f = b->GetFixtureList()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_polygon)
      right = pos.x * PTM - static_cast<const b2PolygonShape*>(shape)->m_vertices[0].x * PTM;
    else if (shape->GetType() == b2Shape::e_circle)
      right = pos.x * PTM + shape->m_radius * PTM;
  }
  return right + W / 2;
}
}  // namespace

void GameScene::registerNewBodies() {
  const float W = visibleSize.width;
  const size_t known = movingBodies_.size();
  // Box2D puts new bodies at the head of its list, so walking until the remembered head visits
  // just the bodies added since the last call. Static bodies do not move on their own, so placing
  // their nodes once here is enough, and only their smallest trash edge is kept.
  for (b2Body* b = world->GetBodyList(); b && b != syncedHead_; b = b->GetNext()) {
    if (b->GetType() == b2_staticBody) {
      syncNode(b);
      staticTrashEdge_ = std::min(staticTrashEdge_, staticTrashEdge(b, W));
    } else {
      movingBodies_.push_back(b);
    }
  }
  // The list runs newest first; the moving bodies are kept oldest first.
  std::reverse(movingBodies_.begin() + static_cast<std::ptrdiff_t>(known), movingBodies_.end());
  syncedHead_ = world->GetBodyList();
}

void GameScene::updatePhysic(float dt) {
  // T as a float widened to double: a frame of exactly T leaves the accumulator at T, which is
  // not greater than T, so the first such frame steps nothing.
  const double T = static_cast<double>(kStepLength);
  // The unused remainder carries over to the next frame. If T were 1/60 s, a frame of 0.04 s would
  // run two steps and leave about 0.0067 s.
  physicsTimeAccumulator += dt;
  int steps = 0;
  while (physicsTimeAccumulator > T) {
    physicsTimeAccumulator -= T;
    world->Step(kStepLength, kVelocityIterations, kPositionIterations);
    ++physicsStepCount;
    ++steps;
  }
  // Every body's node follows its body, and bodies behind the character go to the trash in the
  // world's body-list order (after those the contact listener queued).
  const float W = visibleSize.width;
  const float x = mainChar->getPositionX();
  // A body may already be queued, and destroying it twice would corrupt the world, so duplicates
  // are dropped here.
  auto trash = [this](b2Body* b) {
    if (std::find(trashBodies.begin(), trashBodies.end(), b) == trashBodies.end())
      trashBodies.push_back(b);
  };
  // Has to run before the test below, which needs staticTrashEdge_ to cover the newest static
  // bodies as well.
  registerNewBodies();
  // staticTrashEdge_ is the smallest edge of the static bodies. As long as the character has not
  // passed it, none of them can be behind, and the frame skips them all.
  if (staticTrashEdge_ < x) {
    // Some static body may be behind: test every body, in list order.
    staticTrashEdge_ = std::numeric_limits<float>::infinity();
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() == b2_staticBody) {
        const float edge = staticTrashEdge(b, W);
        if (edge < x) trash(b);
        else staticTrashEdge_ = std::min(staticTrashEdge_, edge);
      } else {
        syncNode(b);
        if (b->GetPosition().x * PTM < x - W) trash(b);
      }
    }
  } else {
    // Only moving bodies can be behind; newest first, as the body list has them.
    for (auto it = movingBodies_.rbegin(); it != movingBodies_.rend(); ++it) {
      syncNode(*it);
      if ((*it)->GetPosition().x * PTM < x - W) trash(*it);
    }
  }
  // Box2D clears the forces at the end of every step; a frame without a step clears them here.
  if (steps == 0) world->ClearForces();
  // Box2D does not allow bodies to be destroyed during a step or its contact callbacks, so the
  // queue is emptied only now.
  deleteTrash();
}

void GameScene::deleteTrash() {
  for (b2Body* b : trashBodies) {
    // Read before DestroyBody, after which the body's memory must not be touched.
    zd::Node* node = b2a::userNode(b);
    // Moves the marker to the next older body; otherwise registerNewBodies would look for a
    // destroyed body as its stopping point.
    if (b == syncedHead_) syncedHead_ = b->GetNext();
    if (b->GetType() != b2_staticBody) {
      auto it = std::find(movingBodies_.rbegin(), movingBodies_.rend(), b);
      // A reverse iterator's base() points one element further on, so it is advanced first to
      // erase the element that was found.
      if (it != movingBodies_.rend()) movingBodies_.erase(std::next(it).base());
    }
    world->DestroyBody(b);
    if (node) node->removeFromParent();
  }
  trashBodies.clear();
}

void GameScene::setViewPointCenter() {
  if (isViewFrozen) return;
  // Moves the layer left by as much as the character is past the anchor: an anchor of 160 and the
  // character at 1000 give -840. Before the anchor is reached the layer stays put, so nothing left
  // of the level's start is shown.
  const float d = viewAnchor.x - mainChar->getPositionX();
  if (!(d > 0)) setPositionX(d);
}

// ---- Items, abilities, input and death ----

void GameScene::eatCoin() {
  coinCount = saturatingAdd(coinCount, 1);
  if (controlLayer) controlLayer->setCoin(coinCount);
}

void GameScene::eatItem(int code) {
  zd::log("eatitem %d", code);
  ability = code;
  // While halted, the character is neither set back to running speed by updateGameCondition nor
  // moved by touches. Without the flag the stop below would be undone in the next condition check.
  mainChar->isHalted = true;
  if (const char* text = abilityText(code))
    if (controlLayer) controlLayer->setTut(text);
  mainChar->body->SetLinearVelocity(b2Vec2(0, 0));
  mainChar->stopAllActions();
  mainChar->isRunning = false;
  runAction(zd::Sequence::create({zd::DelayTime::create(0.7f), zd::CallFunc::create([this] {
                                    mainChar->body->SetLinearVelocity(b2Vec2(kRunSpeed, 0));
                                    mainChar->isHalted = false;
                                    mainChar->runAnimationRun();
                                  })}));
}

void GameScene::removeAbility() {
  zd::log("remove ability");
  // Must run while `ability` still holds the old code, because releaseChar uses it to choose what
  // to undo. lastAbility is likewise saved before the reset, since popItem gives the thrown item
  // that type.
  releaseChar();
  lastAbility = ability;
  ability = Jump;
  mainChar->isHalted = true;
  mainChar->body->SetLinearVelocity(b2Vec2(0, 0));
  // Holds the character where it is, even in mid-air, for the 0.3 second pause; the callback
  // restores the gravity scale.
  mainChar->body->SetGravityScale(0);
  mainChar->stopAllActions();
  mainChar->isRunning = false;
  popItem();
  runAction(zd::Sequence::create({zd::DelayTime::create(0.3f), zd::CallFunc::create([this] {
                                    zd::log("resume");
                                    mainChar->body->SetGravityScale(10);
                                    mainChar->body->SetLinearVelocity(b2Vec2(kRunSpeed, 0));
                                    mainChar->isHalted = false;
                                    mainChar->runAnimationRun();
                                  })}));
}

void GameScene::popItem() {
  zd::log("pop item");
  AbilityItem* item = AbilityItem::create(world, mainChar->getPosition());
  if (!item) return;
  item->setType(lastAbility);
  addChild(item, 4);
  setMaskOfCategory(item->body, ItemBit, EjectedItemMask);
  // Throws the item up and back, against the running direction, while the character stands halted.
  item->body->SetLinearVelocity(b2Vec2(-5, 12));
}

void GameScene::touchChar(const zd::Vec2& point) {
  if (!mainChar || mainChar->isHalted) return;
  const char* effect = nullptr;
  switch (ability) {
    case Jump:
      mainChar->jump();
      effect = "raw/187025_jump1.wav";
      break;
    case AirJump:
      mainChar->airjump();
      effect = "raw/187024_jump2.wav";
      break;
    case GravityFlip:
      mainChar->changeGravity();
      effect = "raw/220181_beep1.wav";
      break;
    case Fade:
      mainChar->fadeIn();
      break;
    case Blink:
      // Turns the touch's screen x into a layer x by undoing the camera shift: a touch at 500 with
      // the character at 1000 and an anchor of 160 gives 1340.
      mainChar->setBlink(zd::Vec2(point.x + mainChar->getPositionX() - viewAnchor.x, point.y));
      break;
    case Jet:
      mainChar->jetStart();
      effect = "raw/88461_jet.wav";
      break;
    default:
      break;
  }
  if (effect && !isMuted) playEffect(effect);
}

void GameScene::releaseChar() {
  zd::AudioEngine::getInstance()->stopAllEffects();
  if (!mainChar) return;
  switch (ability) {
    case GravityFlip:
      // The sprite's vertical flip serves as the record of turned gravity. Calling changeGravity
      // without this test would turn a normal character over instead of setting it upright.
      if (mainChar->isFlippedY()) mainChar->changeGravity();
      break;
    case Fade:
      mainChar->fadeOut();
      break;
    case Jet:
      mainChar->jetStop();
      break;
    default:
      break;
  }
}

void GameScene::killChar() {
  if (isDead || !mainChar) return;
  if (!isMuted) {
    zd::AudioEngine* audio = zd::AudioEngine::getInstance();
    audio->stopBackgroundMusic(false);
    audio->stopAllEffects();
    playEffect("raw/333785_failure.wav");
  }
  // Set early so that further calls return at the top and updateGameCondition leaves the zero
  // speed below alone.
  isDead = true;
  mainChar->isDead = true;
  if (getParent())
    if (auto* hud = dynamic_cast<ControlLayer*>(getParent()->getChildByTag(3))) hud->disableTouch();
  // The jet and the fade are ended whatever the current ability is, before the gravity scale is
  // set to 0 for the pause.
  mainChar->jetStop();
  mainChar->fadeOut();
  mainChar->unscheduleUpdate();
  mainChar->stopAllActions();
  mainChar->setSpriteFrame("char_die.png");
  mainChar->body->SetLinearVelocity(b2Vec2(0, 0));
  mainChar->body->SetGravityScale(0);
  // The character hangs for 0.8 seconds, is then thrown upwards at 30 m/s with gravity back on,
  // and the result appears 1.5 seconds later, 2.3 in all. The scene's update stays scheduled
  // meanwhile, so the physics plays the fall.
  runAction(zd::Sequence::create({zd::DelayTime::create(0.8f), zd::CallFunc::create([this] {
                                    mainChar->body->SetGravityScale(10);
                                    mainChar->body->SetLinearVelocity(b2Vec2(0, 30));
                                  }),
                                  zd::DelayTime::create(1.5f),
                                  zd::CallFunc::create([this] { endGame(); })}));
}
