#pragma once
// The four levels: their chunk lists and music, and starting one the way its level card does.
#include <string>
#include <vector>

struct LevelDefinition {
  std::vector<std::string> maps;  // TMX chunk files in chain order
  std::string music;              // background music file
};

// Level 1, 2, 3, or 4 (the coin level); null for any other number.
const LevelDefinition* levelDefinition(int level);

// Replaces the running scene at once with a new game scene running the level (its map list,
// startGame, its music). Does nothing for an unknown level.
void startLevel(int level);
