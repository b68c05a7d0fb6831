#pragma once
// The four levels: their chunk lists and music, and starting one the way its level card does.
#include <string>
#include <vector>

class GameScene;

struct LevelDefinition {
  std::vector<std::string> maps;  // TMX chunk files in chain order
  std::string music;              // background music file
};

// Level 1, 2, 3, or 4 (the coin level): its chunks are those its world file (levelWorldFile)
// places, left to right, read from the asset tree at each call. Null for any other number, and
// for a world file that cannot be read or does not lay its chunks end to end (one line logged).
// The pointer stays valid; the next call for the same level refreshes what it points to.
const LevelDefinition* levelDefinition(int level);

// The world file of a level in the asset tree: "level1.world" .. "level4.world".
std::string levelWorldFile(int level);

// The level whose chunk list `maps` is (its world files read again), or 0 for other chunks.
int levelOfChain(const std::vector<std::string>& maps);

// The chunk files a world file anywhere on disk places, in chain order, for --world: its folder
// becomes readable as a --maps chunk's folder does, and its chunks are read beside it, else from
// the asset tree. False with the one-line reason in `error`.
bool readWorldChain(const std::string& worldFile, std::vector<std::string>& maps, std::string& error);

// Replaces the running scene with a new game scene running `maps` with `music` (setMapList,
// startGame, playMusic): at once when `fade` is 0, else through a fade of `fade` seconds. `level`
// is the level card it plays (0: startGame finds it from `maps`). Returns the new GameScene
// layer, or null when the scene could not be built.
GameScene* startRun(std::vector<std::string> maps, const std::string& music, float fade,
                    int level = 0);

// Replaces the running scene at once with a new game scene running the level (its map list,
// startGame, its music). Does nothing for an unknown level.
void startLevel(int level);

// Starts a run of chunk files chosen by the designer, as level 1's card starts its level (level
// 1's music). While the application was launched with maps (--maps), R in any run restarts it as
// the result's retry does; chunk files and the pictures of their folders are read again from disk.
void startMapsRun(const std::vector<std::string>& maps);

// Checks a chain of chunk files before it is played: each must read as a TMX map, and the last
// must be final ("maptype" -1), as in every level list. False with a one-line reason.
bool checkMapChain(const std::vector<std::string>& maps, std::string& error);
