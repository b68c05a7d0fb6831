#include "Classes/LevelList.h"

#include "Classes/GameScene.h"
#include "engine/Director.h"

const LevelDefinition* levelDefinition(int level) {
  static const LevelDefinition levels[4] = {
      {{"maps1_99.tmx", "maps2_99.tmx", "maps1_98.tmx", "maps6_00.tmx", "maps1_97s.tmx",
        "maps1_end.tmx"},
       "raw/335361_bgmusic3.wav"},
      {{"maps1_2_00.tmx", "maps3_00.tmx", "maps1_2_01.tmx", "maps2_2_00.tmx", "maps1_2_02s.tmx",
        "maps1_2_end.tmx"},
       "raw/162064_bgmusic4.wav"},
      {{"maps1_3_00.tmx", "maps6_00.tmx", "maps1_3_01s.tmx", "maps2_01.tmx", "maps1_3_02.tmx",
        "maps3_01.tmx", "maps1_3_end.tmx"},
       "raw/329591_bgmusic6.wav"},
      {{"mapcoin_00.tmx", "maps1_end.tmx"}, "raw/329591_bgmusic6.wav"},
  };
  if (level < 1 || level > 4) return nullptr;
  return &levels[level - 1];
}

void startLevel(int level) {
  const LevelDefinition* def = levelDefinition(level);
  if (!def) return;
  zd::Scene* scene = GameScene::createScene();
  zd::Director::getInstance()->replaceScene(scene);
  auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  if (!game) return;
  game->setMapList(def->maps);
  game->startGame();
  game->playMusic(def->music);
}
