/*
 * Turns a level number, a world file or a hand-picked list of chunk files into a running game
 * scene. A level's chunks come from its world file at each request, its music from a fixed table.
 * Every start made here ends in startRun, which swaps the scene first and then sets up the new
 * layer in a fixed order. When the application was launched with maps, startRun also attaches a
 * key listener whose restart goes back through startRun, so each new run gets a listener of its
 * own.
 */
#include "Classes/LevelList.h"

#include "Classes/GameScene.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/TMXMapInfo.h"
#include "engine/TMXWorldInfo.h"
#include "engine/Texture2D.h"

namespace {
// The levels' music, by level.
std::string levelMusic(int level) {
  static const char* const music[4] = {"raw/335361_bgmusic3.wav", "raw/162064_bgmusic4.wav",
                                       "raw/329591_bgmusic6.wav", "raw/329591_bgmusic6.wav"};
  // `level` must be 1 to 4, as nothing is checked here: levelDefinition tests the range first and
  // startMapsRun passes 1.
  return music[level - 1];
}
}  // namespace

const LevelDefinition* levelDefinition(int level) {
  static LevelDefinition levels[4];
  if (level < 1 || level > 4) return nullptr;
  // The chunk list is the level's world file, read again each time so that an edited world counts.
  zd::TMXWorldInfo world;
  if (!zd::TMXWorldInfo::parseFile(levelWorldFile(level), world)) return nullptr;  // logged
  // Reached only after a successful parse, so a failed read leaves the entry from an earlier call
  // as it was.
  levels[level - 1] = {world.chunkFiles(), levelMusic(level)};
  return &levels[level - 1];
}

std::string levelWorldFile(int level) { return "level" + std::to_string(level) + ".world"; }

bool readWorldChain(const std::string& worldFile, std::vector<std::string>& maps, std::string& error) {
  // Cleared before anything can fail, so a false return leaves `maps` empty.
  maps.clear();
  std::string name = zd::FileUtils::getInstance()->addMapFile(worldFile);
  if (name.empty()) {
    error = worldFile + ": no such file";
    return false;
  }
  zd::TMXWorldInfo world;
  zd::LogCapture why;
  if (!zd::TMXWorldInfo::parseFile(name, world)) {
    error = why.text();
    return false;
  }
  maps = world.chunkFiles();
  return true;
}

// The match is exact, in files and order: a level's first two chunks out of three give 0. Each
// call may read up to four world files, and a level whose file cannot be read is passed over.
int levelOfChain(const std::vector<std::string>& maps) {
  for (int level = 1; level <= 4; ++level) {
    const LevelDefinition* def = levelDefinition(level);
    if (def && def->maps == maps) return level;
  }
  return 0;
}

namespace {
// Declared ahead because the calls form a circle: startRun, listenForRestart, restartRun,
// startRun.
void listenForRestart(GameScene* game);
}  // namespace

GameScene* startRun(std::vector<std::string> maps, const std::string& music, float fade, int level) {
  zd::Scene* scene = GameScene::createScene();
  if (!scene) return nullptr;
  zd::Director::getInstance()->replaceScene(fade > 0 ? zd::TransitionFade::create(fade, scene)
                                                     : scene);
  auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  if (!game) return nullptr;
  // Has to come before startGame, which looks the level up from the chunks when it is still 0.
  game->setLevel(level);
  game->setMapList(std::move(maps));
  game->startGame();
  game->playMusic(music);
  // Every run of a --maps session (retries and restarts included) restarts on R.
  zd::Application* app = zd::Application::getInstance();
  if (app && !app->getLaunchOptions().maps.empty()) listenForRestart(game);
  return game;
}

void startLevel(int level) {
  const LevelDefinition* def = levelDefinition(level);
  if (!def) return;
  startRun(def->maps, def->music, 0, level);
}

namespace {

void restartRun(GameScene* finished) {
  // The list and music are copied into the callback, so the new run does not depend on the old
  // layer's fields.
  finished->leave([maps = finished->mapList, music = finished->musicName] {
    // Pictures of the designer's folders may have changed with the chunks: drop them from the
    // cache so the new run reads them again (the chunks themselves are read at every start).
    zd::TextureCache::getInstance()->removeIf(
        [](const std::string& name) { return zd::FileUtils::getInstance()->isInMapRoot(name); });
    zd::log("restart");
    startRun(maps, music, 0.5f);
  });
}

void listenForRestart(GameScene* game) {
  auto* keys = zd::EventListenerKeyboard::create();
  keys->onKeyPressed = [game, keys](zd::KeyCode k, zd::Event*) {
    // One restart per run, and none while a fade to another scene plays.
    if (k != zd::KeyCode::KEY_R || !keys->isEnabled()) return;
    // Returns with the listener still enabled, so a press during a fade does not use up the run's
    // one restart.
    if (zd::Director::getInstance()->isTransitionRunning()) return;
    keys->setEnabled(false);
    restartRun(game);
  };
  zd::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, game);
}

}  // namespace

void startMapsRun(const std::vector<std::string>& maps) { startRun(maps, levelMusic(1), 0); }

bool checkMapChain(const std::vector<std::string>& maps, std::string& error) {
  if (maps.empty()) {
    error = "no chunk files";
    return false;
  }
  for (size_t k = 0; k < maps.size(); ++k) {
    const std::string& file = maps[k];
    zd::TMXMapInfo info;
    bool ok;
    std::string why;
    {
      zd::LogCapture log;
      ok = zd::TMXMapInfo::parseFile(file, info);
      why = log.text();
    }
    if (!ok) {
      error = file + " is not a TMX map the game can read (" + why + ")";
      return false;
    }
    // Only the last chunk goes on to the check below: of three, k = 0 and 1 stop here.
    if (k + 1 < maps.size()) continue;
    // Stays 0, and so fails the check, when the group, the start point or its "maptype" is absent.
    // Only the first "Character" group and its first PlayerShowUpPoint count.
    int maptype = 0;
    for (const zd::TMXObjectGroupInfo& g : info.objectGroups) {
      if (g.name != "Character") continue;
      for (const zd::ValueMap& o : g.objects) {
        auto name = o.find("name");
        if (name == o.end() || name->second.asString() != "PlayerShowUpPoint") continue;
        auto type = o.find("maptype");
        maptype = type == o.end() ? 0 : type->second.asInt();
        break;
      }
      break;
    }
    if (maptype != -1) {
      error = "the last chunk " + file + " is not final: its PlayerShowUpPoint needs \"maptype\" -1 "
              "(use the final start point template)";
      return false;
    }
  }
  return true;
}
