#pragma once
// GameScene: the layer that runs one level. It owns the Box2D world and the chain of TMX chunks,
// streams map objects in ahead of the character, steps the physics at a fixed 60 Hz, keeps the
// camera on the character and decides every frame whether the run goes on, is completed or has
// failed. Its scene factory builds the in-game scene around it (background, HUD, pause overlay).
#include <box2d/box2d.h>

#include <functional>
#include <list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Scene.h"
#include "engine/TMXTiledMap.h"
#include "engine/Texture2D.h"

class ControlLayer;
class BackgroundLayer;
class MainChar;
class MapObject;
class ZPDContactListener;
class B2DebugDrawLayer;

class GameScene : public zd::Layer {
 public:
  // The in-game scene: BackgroundLayer (z 0, tag 2), GameScene (z 1, tag 1), ControlLayer
  // (z 2, tag 3) and a hidden PauseLayer (z 3, tag 5). Marked for deferred release.
  static zd::Scene* createScene();
  // The layer alone, or null when it cannot be built.
  static GameScene* create();
  ~GameScene() override;

  // Run set-up, in this order: setMapList, startGame, playMusic.
  void setMapList(std::vector<std::string> maps);
  void startGame();
  void playMusic(const std::string& musicFile);

  // The per-frame step: updateMap, updatePhysic, setViewPointCenter, the background's
  // setViewPoint, updateGameCondition.
  void update(float dt) override;
  void updateGameCondition();
  void completeGame();
  void endGame();
  // The run's progress in whole percent, 0 to 100: the distance run from the first chunk's start
  // point over the distance to the final chunk's end point (100 once completed; 0 when the level's
  // length is unknown).
  int progressPercent() const;
  // The level this run plays, 1 to 4, for its saved best: the level whose chunk list it is (set
  // as the run starts, kept by retries); a chain of other chunks (a --maps session's) plays as
  // level 1's card plays it.
  int levelNumber() const { return level_ ? level_ : 1; }
  // The level this run plays (0: none, a chain of other chunks).
  void setLevel(int level) { level_ = level; }
  int getLevel() const { return level_; }

  // True once the run is over: endGame has shown its result, or the player left the run for
  // another scene (leave). Its step stays stopped for good.
  bool isEnded() const { return isEnded_ || isLeft_; }
  // The one way out of a run to another scene (home, retry, restart): stops the run's step, its
  // timed sequences (a death or completion still pending would otherwise end the abandoned run
  // during the fade: save its coins, show an advert, log the next run's count) and its input,
  // then calls `next`, which replaces the scene. Only a run's first call acts.
  void leave(const std::function<void()>& next);

  // Level chain and TMX loading.
  void loadTilemaps(const std::string& name, const zd::Vec2& origin);
  void tileMapLoad_Obstacle(const zd::Vec2& origin);
  void tileMapLoad_Coin(const zd::Vec2& origin);
  void tileMapLoad_Fatal(const zd::Vec2& origin);
  void tileMapLoad_FatalObject(const zd::Vec2& origin, const std::string& groupName);
  void loadPlayer();
  void loadBackground(bool first);
  void loadMapItem(const zd::Vec2& origin);
  void loadNextMap();

  // Streaming, physics and camera.
  void updateMap();
  static bool compareMapObject(const MapObject* a, const MapObject* b);
  void updatePhysic(float dt);
  void deleteTrash();
  void setViewPointCenter();

  // Items, abilities, input and death.
  void eatItem(int code);
  void eatCoin();
  void removeAbility();
  void popItem();
  void killChar();
  // A touch at `point` in the HUD layer's (the view's) coordinates.
  void touchChar(const zd::Vec2& point);
  void releaseChar();

  const char* getClassName() const override { return "GameScene"; }

  // Fields read and written by the contact listener, the HUD, the pause and result overlays.
  ControlLayer* controlLayer = nullptr;        // not owned
  BackgroundLayer* backgroundLayer = nullptr;  // not owned
  bool isDead = false;
  bool isHitFatal = false;
  bool isHitWall = false;
  MainChar* mainChar = nullptr;  // a child of this layer
  // Bodies to destroy after the current physics step (each at most once).
  std::vector<b2Body*> trashBodies;
  std::vector<std::string> mapList;
  bool isMuted = false;
  b2World* world = nullptr;  // owned
  zd::Size visibleSize;
  std::string musicName;
  int coinCount = 0;
  float endPointX = 0;
  int mapS1offsetX = 0;
  bool isEndReached = false;
  bool isCompleted = false;
  bool isViewFrozen = false;
  double physicsTimeAccumulator = 0;
  zd::Vec2 viewAnchor;
  // Deferred map objects, sorted so that the next to deploy is last. Owned.
  std::vector<MapObject*> pendingMapObjects;
  zd::TMXTiledMap* newestMap = nullptr;
  zd::TMXTiledMap* headMap = nullptr;
  zd::TMXTiledMap* previousMap = nullptr;
  int mapIndex = 0;
  int ability = 0;
  int headMapType = 0;
  int previousMapType = 0;
  int lastAbility = 0;
  // Number of fixed physics steps taken since the scene was built (for tests and benchmarks).
  long long physicsStepCount = 0;

 protected:
  GameScene() = default;
  bool init() override;
  void getGameData();

 private:
  int level_ = 0;  // see setLevel
  ZPDContactListener* contactListener_ = nullptr;  // owned
  B2DebugDrawLayer* debugLayer_ = nullptr;         // child at z 99
  bool isEnded_ = false;                           // endGame has shown the result
  bool isLeft_ = false;                            // leave has asked for another scene
  bool isChainBroken_ = false;  // a chunk could not be chained: no further chaining
  // Stops the run as a failed one when the level data cannot go on (logged by the caller).
  void failRun();
  // Reads every chunk of `mapList` and, when something renders, has every picture the level can
  // show (tiles, backgrounds, the result and pause backdrops) decoded and uploaded at the start of
  // the next frame, so that no later frame of the run waits for a file or a decoder.
  void readLevel();
  // Measures the level for its progress from the chunks readLevel read: the start point's x and
  // the distance to the end point, the chunks' widths laid end to end up to the final one.
  void measureLevel();
  // Shows the progress in the HUD when its whole percent changed.
  void showProgress();
  float progressStartX_ = 0;
  float levelLength_ = 0;  // 0: unknown
  int shownProgress_ = -1;

  // What the per-frame sync and behind-the-character test keep between frames, so that a frame
  // visits only the bodies that can move rather than every body of the world. Box2D links a new
  // body in front of its body list, so the bodies ahead of `syncedHead_` (the newest body the
  // last frame saw) are the ones created since. Static bodies never move: their node is placed
  // once, in the frame after they are made, and `staticTrashEdge_` is the smallest
  // "right edge + W / 2" among them, so that while the character is not past it no static body
  // can be behind. Relies on bodies being destroyed in deleteTrash only.
  void registerNewBodies();
  b2Body* syncedHead_ = nullptr;
  std::vector<b2Body*> movingBodies_;  // kinematic and dynamic bodies, oldest first
  float staticTrashEdge_ = std::numeric_limits<float>::infinity();

  // The chunks of the level as read by readLevel, by file name; null for one that cannot be read.
  std::map<std::string, std::shared_ptr<const zd::TMXMapInfo>> chunkInfo_;
  // The level's pictures, held for the run (a scene change does not drop them).
  std::vector<zd::RefPtr<zd::Texture2D>> levelPictures_;
};
