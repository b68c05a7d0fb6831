// zd_levelcheck: checks the level chunks and the menu map against what the game reads from them,
// and the four level lists against the rules our levels are designed to. Prints one line per
// fault, "FILE: OBJECT: what is wrong (and what to do)", objects named as Tiled shows them (group,
// id and name), and exits with 1 when there is any.
//
//   zd_levelcheck [--assets DIR]                  every chunk of the four levels, the menu map,
//                                                 and the level lists
//   zd_levelcheck [--assets DIR] FILE...          only these chunk files
//   zd_levelcheck [--assets DIR] --list A,B,...   these chunks as one level's list
//   zd_levelcheck [--assets DIR] --world F.world  the chunks a Tiled world file places, as one
//                                                 level (the shipped levels are level1.world ..
//                                                 level4.world of the asset tree)
//
// A FILE (or list entry) that exists on disk is read from there, wherever it is, as
// `zephyrdash --maps` reads it; any other name is a chunk of the asset tree. The chunks are read
// with the engine's TMX reader, as the game reads them (templates resolved); the raw XML is read
// too, for what the reader does not keep (layer encodings).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/LevelList.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"
#include "engine/TMXMapInfo.h"
#include "engine/TMXWorldInfo.h"

namespace {

constexpr int kTile = 34;
constexpr int kRows = 34;
constexpr float kViewWidth = 640;
constexpr float kViewHeight = 1136;
constexpr float kMinChunkWidth = 2.5f * kViewWidth;  // the chunk behind is always dropped
// The character: 44 x 64 px, its position is its centre.
constexpr float kCharHalfW = 22, kCharHalfH = 32;
// Blocks at a chunk's left edge may stand this much lower than drawn (see the seam rule).
constexpr int kSeamDropMax = 4;
// The end trigger fires this far into the final chunk; the camera stops there, so the end point
// must lie within the view that follows.
constexpr float kEndTrigger = 207 + 0.2f * kViewWidth;
// Tiles of a plain chunk after an ability chunk that must be flat and free of hazards: the
// ability ends four tiles in, the character hangs for 0.3 s and lands.
constexpr int kSafeRunIn = 16;
// A good run of the coin level earns several hundred coins.
constexpr int kCoinLevelMinCoins = 300;

// What each tile of tiles.png is (docs/ASSETS.md has the table): blocks, spikes pointing a way,
// or scenery.
enum class TileKind { Empty, Solid, SpikeUp, SpikeDown, SpikeLeft, SpikeRight, Scenery, Unknown };
TileKind kindOfGid(uint32_t gid) {
  gid &= zd::kTMXGidMask;
  if (gid == 0) return TileKind::Empty;
  if (gid <= 16 || (gid >= 21 && gid <= 24)) return TileKind::Solid;
  if (gid == 17) return TileKind::SpikeUp;
  if (gid == 18) return TileKind::SpikeDown;
  if (gid == 19) return TileKind::SpikeLeft;
  if (gid == 20) return TileKind::SpikeRight;
  if (gid <= 40) return TileKind::Scenery;
  return TileKind::Unknown;
}
bool isSpike(TileKind k) {
  return k == TileKind::SpikeUp || k == TileKind::SpikeDown || k == TileKind::SpikeLeft ||
         k == TileKind::SpikeRight;
}

// Hazard sprites by animation prefix: size in pixels and the frames the sheet holds.
struct HazardArt {
  float w, h;
  int frames;
};
const std::map<std::string, HazardArt>& hazardArt() {
  static const std::map<std::string, HazardArt> art = {
      {"flame", {34, 50, 4}}, {"bat", {50, 34, 4}}, {"spikeball", {40, 40, 4}}};
  return art;
}
constexpr float kSawRadius = 34;
// Spike rectangles: this far in from the ends of their run of spike tiles, this deep from the base.
constexpr float kSpikeInset = 3, kSpikeDepth = 26;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;  // lower-left corner, y up, pixels
  bool contains(float px, float py) const { return px > x && px < x + w && py > y && py < y + h; }
  bool overlaps(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

// One object as the game reads it, with what the XML says about it.
struct Object {
  std::string label;  // for fault lines: group, id and name as Tiled shows them
  zd::ValueMap values;
  std::map<std::string, std::string> propertyTypes;  // custom property -> Tiled type
  bool isPoint = false;
  bool isTile = false;  // a tile object: drawn in the editor as its picture
  Rect rect() const {
    auto get = [&](const char* k) {
      auto it = values.find(k);
      return it == values.end() ? 0.f : it->second.asFloat();
    };
    return {get("x"), get("y"), get("width"), get("height")};
  }
  bool has(const std::string& k) const { return values.count(k) != 0; }
  int asInt(const std::string& k) const {
    auto it = values.find(k);
    return it == values.end() ? 0 : it->second.asInt();
  }
  std::string text(const std::string& k) const {
    auto it = values.find(k);
    return it == values.end() ? std::string() : it->second.asString();
  }
};

// A chunk as the checks need it.
struct Chunk {
  std::string file;
  std::string path;  // the name it is read by (an asset name or a file in a map folder)
  bool ok = false;
  int width = 0;  // tiles
  float widthPx = 0;
  int maptype = 0;
  std::map<std::string, std::vector<Object>> groups;
  std::vector<std::vector<TileKind>> cells;  // [row from the top][column], the drawn kind
  std::vector<Rect> obstacles, spikes, coins, hazards;
  std::vector<std::string> obstacleLabels;  // the Obstacle objects behind `obstacles`
  std::vector<const Object*> spikeObjects;   // the Fatal objects behind `spikes`
  std::vector<int> itemTypes;
  int backgroundType = 0;

  const Object* character(const std::string& name) const {
    auto g = groups.find("Character");
    if (g == groups.end()) return nullptr;
    for (const Object& o : g->second)
      if (o.text("name") == name) return &o;
    return nullptr;
  }
  TileKind cell(int col, int row) const {
    if (row < 0 || row >= static_cast<int>(cells.size()) || col < 0 || col >= width)
      return TileKind::Empty;
    return cells[row][col];
  }
  // Top of the highest obstacle under (x, y): the ground a point would land on; -1 when none.
  float groundBelow(float x, float y) const {
    float best = -1;
    for (const Rect& r : obstacles)
      if (x >= r.x && x <= r.x + r.w && r.y + r.h <= y + 0.5f) best = std::max(best, r.y + r.h);
    return best;
  }
};

class Checker {
 public:
  int faults = 0;
  std::set<std::string> frames;  // sprite frames of the sheet, when it is there
  bool haveFrames = false;

  void fault(const std::string& file, const std::string& what, const std::string& why) {
    std::printf("%s: %s: %s\n", file.c_str(), what.c_str(), why.c_str());
    ++faults;
  }

  // Reads `path` (an asset name or a file in a map folder); fault lines name it `file`.
  bool load(const std::string& path, const std::string& file, Chunk& c);
  void checkChunk(Chunk& c, bool menu);
  void checkLevel(const std::string& name, const std::vector<const Chunk*>& chunks);
  void checkAcrossLevels(const std::vector<std::vector<const Chunk*>>& levels);

 private:
  void checkLayersAndTiles(Chunk& c, const pugi::xml_document& doc, const zd::TMXMapInfo& info);
  void checkCollision(Chunk& c);
  void checkSpikeInsets(const Chunk& c);
  void checkPickups(Chunk& c);
  void checkHazards(Chunk& c);
  void checkCharacter(Chunk& c, bool menu);
  void requireInt(const Chunk& c, const Object& o, const std::string& key);
  void requireNumber(const Chunk& c, const Object& o, const std::string& key);
  void requireText(const Chunk& c, const Object& o, const std::string& key);
};

std::string str(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// A coordinate as text without losing digits.
std::string exact(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

bool Checker::load(const std::string& path, const std::string& file, Chunk& c) {
  c.file = file;
  c.path = path;
  zd::TMXMapInfo info;
  std::string logged;
  bool parsed;
  {
    zd::LogCapture log;
    parsed = zd::TMXMapInfo::parseFile(path, info);
    logged = log.text();
  }
  if (!parsed) {
    fault(file, "map", "cannot be read (" + logged + ")");
    return false;
  }
  std::string text;
  zd::FileUtils::getInstance()->readText(path, text);
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());

  c.width = info.width;
  c.widthPx = static_cast<float>(info.width * info.tileWidth);
  if (info.orientation != "orthogonal")
    fault(file, "map", "orientation is '" + info.orientation + "', not orthogonal");
  if (info.tileWidth != kTile || info.tileHeight != kTile)
    fault(file, "map", "tiles are " + std::to_string(info.tileWidth) + " x " +
                           std::to_string(info.tileHeight) + ", not 34 x 34");
  if (info.height != kRows)
    fault(file, "map", std::to_string(info.height) + " tiles high, not 34 (1156 px)");

  // Objects, with the ids, shapes and property types the reader found (templates included).
  static const std::set<std::string> known = {"Character", "Obstacle", "Coin", "Fatal",
                                              "FatalObject", "FatalObject1"};
  static const std::set<std::string> pointGroups = {"Character", "FatalObject", "FatalObject1"};
  for (size_t gi = 0; gi < info.objectGroups.size(); ++gi) {
    const zd::TMXObjectGroupInfo& g = info.objectGroups[gi];
    if (!known.count(g.name)) fault(file, "object group '" + g.name + "'", "is not read by the game; rename it (Character, Obstacle, Coin, Fatal, FatalObject, "
                                   "FatalObject1) or delete it");
    if (c.groups.count(g.name)) fault(file, "object group '" + g.name + "'", "appears twice; merge the two layers");
    std::vector<Object>& objects = c.groups[g.name];
    for (size_t oi = 0; oi < g.objects.size(); ++oi) {
      Object o;
      o.values = g.objects[oi];
      std::string name = o.text("name");
      const zd::TMXObjectSource& src = g.sources[oi];
      o.label = g.name + " id " + std::to_string(src.id) + (name.empty() ? "" : " '" + name + "'");
      o.isPoint = src.isPoint;
      o.isTile = src.gid != 0;
      o.propertyTypes = src.propertyTypes;
      if (src.gid & ~zd::kTMXGidMask)
        fault(file, o.label, "is flipped; the game draws it as it stands, so unflip it");
      // The game takes these as points: a tile object stands at its picture's centre.
      if (pointGroups.count(g.name) && o.isTile) {
        zd::Vec2 centre = zd::tmxObjectPoint(o.values);
        o.values["x"] = zd::Value(exact(centre.x));
        o.values["y"] = zd::Value(exact(centre.y));
        o.values["width"] = zd::Value("0");
        o.values["height"] = zd::Value("0");
      }
      objects.push_back(o);
    }
  }
  checkLayersAndTiles(c, doc, info);
  c.ok = true;
  return true;
}

void Checker::checkLayersAndTiles(Chunk& c, const pugi::xml_document& doc,
                                  const zd::TMXMapInfo& info) {
  const std::string& file = c.file;
  // The tile picture, and at most the objects' pictures (a map whose template instances were
  // detached names the templates' tileset itself; only its objects draw from it).
  const zd::TMXTilesetInfo* tiles = nullptr;
  for (const zd::TMXTilesetInfo& t : info.tilesets) {
    if (t.firstGid == 1 && !tiles) tiles = &t;
    else if (t.name != "objects" || !t.imageSource.empty())
      fault(file, "tileset '" + t.name + "'", "is neither tiles.png nor the objects' pictures "
                                              "(templates/objects.tsx); remove it");
  }
  if (!tiles) {
    fault(file, "map", "has no tileset at firstgid 1; it draws with tiles.png");
  } else {
    const zd::TMXTilesetInfo& t = *tiles;
    // A chunk in a designer's folder may draw from a copy of tiles.png beside it.
    bool beside = !t.imageSource.empty() && t.imageSource[0] == '/' &&
                  t.imageSource.substr(t.imageSource.rfind('/') + 1) == "tiles.png";
    if (t.imageSource != "tiles.png" && !beside)
      fault(file, "tileset '" + t.name + "'", "image is '" + t.imageSource + "', not tiles.png");
    if (t.tileWidth != kTile || t.tileHeight != kTile || t.columns != 8)
      fault(file, "tileset '" + t.name + "'", "is not 34 x 34 tiles in 8 columns");
  }
  int layerIndex = 0;
  for (pugi::xml_node l : doc.child("map").children("layer")) {
    std::string name = l.attribute("name").value();
    pugi::xml_node data = l.child("data");
    if (std::string(data.attribute("encoding").value()) != "csv" || data.attribute("compression"))
      fault(file, "layer '" + name + "'", "is not stored as plain CSV; set the map's tile layer format to CSV");
    ++layerIndex;
  }
  if (layerIndex == 0) fault(file, "map", "has no tile layer");
  c.cells.assign(kRows, std::vector<TileKind>(std::max(0, c.width), TileKind::Empty));
  for (const zd::TMXLayerInfo& l : info.layers) {
    if (l.width != c.width || l.height != info.height) {
      fault(file, "layer '" + l.name + "'", "does not cover the map");
      continue;
    }
    for (int r = 0; r < l.height && r < kRows; ++r)
      for (int col = 0; col < l.width; ++col) {
        uint32_t gid = l.gids[static_cast<size_t>(r) * l.width + col];
        if (gid & ~zd::kTMXGidMask) {
          fault(file, "layer '" + l.name + "'",
                "tile at column " + std::to_string(col) + ", row " + std::to_string(r) +
                    " is flipped; every tile is drawn as it stands, so place it unflipped");
        }
        TileKind k = kindOfGid(gid);
        if (k == TileKind::Unknown) {
          fault(file, "layer '" + l.name + "'",
                "gid " + std::to_string(gid & zd::kTMXGidMask) + " at column " +
                    std::to_string(col) + ", row " + std::to_string(r) + " is not in tiles.png");
          continue;
        }
        if (k == TileKind::Empty) continue;
        TileKind& cell = c.cells[r][col];
        // Blocks and spikes win over scenery drawn in another layer.
        if (cell == TileKind::Empty || cell == TileKind::Scenery) cell = k;
      }
  }
}

void Checker::requireInt(const Chunk& c, const Object& o, const std::string& key) {
  auto t = o.propertyTypes.find(key);
  if (t == o.propertyTypes.end()) {
    fault(c.file, o.label, "has no \"" + key + "\" property; place the object from its template");
  } else if (t->second != "int") {
    fault(c.file, o.label, "\"" + key + "\" is of type " + t->second + ", not int; make it an int "
                           "property, as its template has it");
  }
}

void Checker::requireNumber(const Chunk& c, const Object& o, const std::string& key) {
  auto t = o.propertyTypes.find(key);
  if (t == o.propertyTypes.end()) {
    fault(c.file, o.label, "has no \"" + key + "\" property; place the object from its template");
  } else if (t->second != "float" && t->second != "int") {
    fault(c.file, o.label, "\"" + key + "\" is of type " + t->second + ", not a number");
  }
}

void Checker::requireText(const Chunk& c, const Object& o, const std::string& key) {
  auto t = o.propertyTypes.find(key);
  if (t == o.propertyTypes.end() || o.text(key).empty()) {
    fault(c.file, o.label, "has no \"" + key + "\" text");
  } else if (t->second != "string" && t->second != "file") {
    fault(c.file, o.label, "\"" + key + "\" is of type " + t->second + ", not string");
  }
}

// Cells count as covered by a rectangle when it holds their centre.
void Checker::checkCollision(Chunk& c) {
  const std::string& file = c.file;
  auto cellCentre = [&](int col, int row) {
    return std::pair<float, float>(col * kTile + kTile / 2.f, (kRows - 1 - row) * kTile + kTile / 2.f);
  };
  auto rectsOf = [&](const char* group, bool solid, std::vector<Rect>& out) {
    auto g = c.groups.find(group);
    if (g == c.groups.end()) return;
    for (const Object& o : g->second) {
      Rect r = o.rect();
      if (o.isPoint || r.w <= 0 || r.h <= 0) {
        fault(file, o.label, "is not a rectangle; draw it with the rectangle tool or its template");
        continue;
      }
      if (r.x < 0 || r.y < 0 || r.x + r.w > c.widthPx || r.y + r.h > kRows * kTile)
        fault(file, o.label, "reaches outside the map");
      out.push_back(r);
      if (solid) c.obstacleLabels.push_back(o.label);
      else c.spikeObjects.push_back(&o);
      // Every cell the rectangle holds must be drawn as a block (or, for spikes, a spike).
      int c0 = static_cast<int>(std::floor(r.x / kTile)), c1 = static_cast<int>(std::ceil((r.x + r.w) / kTile));
      int undrawn = 0;
      std::string firstUndrawn;
      for (int col = c0; col < c1; ++col)
        for (int row = 0; row < kRows; ++row) {
          auto [cx, cy] = cellCentre(col, row);
          if (!r.contains(cx, cy)) continue;
          TileKind k = c.cell(col, row);
          bool ok = solid ? k == TileKind::Solid : isSpike(k);
          if (!ok && !undrawn++)
            firstUndrawn = "column " + std::to_string(col) + ", row " + std::to_string(row);
        }
      if (undrawn)
        fault(file, o.label,
              std::string("covers ") + std::to_string(undrawn) + " cell(s) not drawn as " +
                  (solid ? "blocks" : "spikes") + ", first at " + firstUndrawn +
                  "; draw the tiles there or shrink the rectangle");
      if (solid) {
        // Edges on the tile grid, but for a top lowered at the chunk's left edge.
        auto offGrid = [](float v) { return std::fabs(v - std::round(v / kTile) * kTile); };
        float top = r.y + r.h;
        bool seamDrop = r.x == 0 && offGrid(top) <= kSeamDropMax && top < std::round(top / kTile) * kTile;
        if (offGrid(r.x) > 0 || offGrid(r.x + r.w) > 0 || offGrid(r.y) > 0 ||
            (offGrid(top) > 0 && !seamDrop))
          fault(file, o.label, "is off the tile grid (" + str(r.x) + ", " + str(r.y) + ", " +
                                   str(r.w) + " x " + str(r.h) + "); snap it to the 34 px grid");
      }
    }
  };
  rectsOf("Obstacle", true, c.obstacles);
  rectsOf("Fatal", false, c.spikes);
  checkSpikeInsets(c);
  // Every block tile lies under an obstacle, every spike tile under a spike rectangle.
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < c.width; ++col) {
      TileKind k = c.cell(col, row);
      if (k != TileKind::Solid && !isSpike(k)) continue;
      auto [cx, cy] = cellCentre(col, row);
      const std::vector<Rect>& rects = k == TileKind::Solid ? c.obstacles : c.spikes;
      bool covered = false;
      for (const Rect& r : rects) covered |= r.contains(cx, cy);
      if (!covered)
        fault(file, k == TileKind::Solid ? "Obstacle" : "Fatal",
              std::string(k == TileKind::Solid ? "block" : "spike") + " tile at column " +
                  std::to_string(col) + ", row " + std::to_string(row) + " has no " +
                  (k == TileKind::Solid ? "obstacle; cover it with an Obstacle rectangle"
                                         : "spike rectangle; cover it with a Spike rectangle"));
    }
  // A spike rectangle stays within its spike tiles.
  for (const Rect& r : c.spikes) {
    int c0 = static_cast<int>(r.x / kTile), c1 = static_cast<int>(std::ceil((r.x + r.w) / kTile));
    int r0 = kRows - static_cast<int>(std::ceil((r.y + r.h) / kTile));
    int r1 = kRows - static_cast<int>(r.y / kTile);
    for (int col = c0; col < c1; ++col)
      for (int row = r0; row < r1; ++row)
        if (!isSpike(c.cell(col, row))) {
          fault(file, "Fatal", "spike rectangle at (" + str(r.x) + ", " + str(r.y) +
                                   ") reaches past its spike tiles into column " +
                                   std::to_string(col) + ", row " + std::to_string(row));
          col = c1;
          break;
        }
  }
}

// A spike rectangle lies kSpikeInset px in from both ends of its run of spike tiles and
// kSpikeDepth px deep from their base, so that the tips and the gaps between them forgive a
// little: the rule the guide gives, measured on the tiles under it.
void Checker::checkSpikeInsets(const Chunk& c) {
  for (size_t i = 0; i < c.spikes.size(); ++i) {
    const Rect& r = c.spikes[i];
    int col = static_cast<int>(std::floor((r.x + r.w / 2) / kTile));
    int row = kRows - 1 - static_cast<int>(std::floor((r.y + r.h / 2) / kTile));
    TileKind k = c.cell(col, row);
    if (!isSpike(k)) continue;  // reported above
    // The run of tiles the rectangle spans (one tile across its points), and the rectangle the
    // rule asks for over it.
    bool across = k == TileKind::SpikeUp || k == TileKind::SpikeDown;  // points in a row
    float x0 = std::floor(r.x / kTile) * kTile, x1 = std::ceil((r.x + r.w) / kTile) * kTile;
    float y0 = std::floor(r.y / kTile) * kTile, y1 = std::ceil((r.y + r.h) / kTile) * kTile;
    if (across) y0 = (kRows - 1 - row) * kTile, y1 = y0 + kTile;
    else x0 = col * kTile, x1 = x0 + kTile;
    Rect want;
    if (across) {
      want.x = x0 + kSpikeInset;
      want.w = x1 - x0 - 2 * kSpikeInset;
      want.h = kSpikeDepth;
      want.y = k == TileKind::SpikeUp ? y0 : y1 - kSpikeDepth;
    } else {
      want.y = y0 + kSpikeInset;
      want.h = y1 - y0 - 2 * kSpikeInset;
      want.w = kSpikeDepth;
      want.x = k == TileKind::SpikeRight ? x0 : x1 - kSpikeDepth;
    }
    if (r.x == want.x && r.y == want.y && r.w == want.w && r.h == want.h) continue;
    const Object& o = *c.spikeObjects[i];
    // The fix in the editor's own numbers: its y is a tile object's bottom, a rectangle's top.
    float tiledY = kRows * kTile - want.y - (o.isTile ? 0 : want.h);
    const char* way = k == TileKind::SpikeUp ? "up" : k == TileKind::SpikeDown ? "down"
                      : k == TileKind::SpikeLeft ? "left" : "right";
    fault(c.file, o.label,
          "spike rectangle (" + str(r.x) + ", " + str(r.y) + ", " + str(r.w) + " x " + str(r.h) +
              ") is not 3 px in from the ends of its spikes and 26 px deep from their base; for "
              "spikes pointing " + way + " set x " + str(want.x) + ", y " + str(tiledY) +
              ", width " + str(want.w) + ", height " + str(want.h) + " (the Spike templates are "
              "made so)");
  }
}

void Checker::checkHazards(Chunk& c) {
  const std::string& file = c.file;
  for (const char* group : {"FatalObject", "FatalObject1"}) {
    auto g = c.groups.find(group);
    if (g == c.groups.end()) continue;
    for (const Object& o : g->second) {
      Rect r = o.rect();
      if (r.w > kTile || r.h > kTile)
        fault(file, o.label, "is a large rectangle; hazards are points (their centre)");
      requireInt(c, o, "type");
      int type = o.asInt("type");
      if (r.x < 0 || r.x > c.widthPx || r.y < 0 || r.y > kRows * kTile)
        fault(file, o.label, "lies outside the map");
      if (type == 3) {
        c.hazards.push_back({r.x - kSawRadius, r.y - kSawRadius, 2 * kSawRadius, 2 * kSawRadius});
        continue;
      }
      if (type != 7 && type != 8) {
        fault(file, o.label, "\"type\" " + std::to_string(type) + " deploys nothing; pick Saw, StaticFatalObject or DynamicFatalObject (3, 7 or 8)");
        continue;
      }
      requireText(c, o, "framename");
      requireText(c, o, "ssname");
      requireInt(c, o, "ai");
      requireInt(c, o, "aj");
      std::string ss = o.text("ssname");
      int ai = o.asInt("ai"), aj = o.asInt("aj");
      auto art = hazardArt().find(ss);
      if (art == hazardArt().end()) {
        fault(file, o.label, "\"ssname\" '" + ss + "' is not an animated hazard; pick flame, bat or spikeball");
        continue;
      }
      if (ai < 1 || aj < ai || aj > art->second.frames)
        fault(file, o.label, "frames " + std::to_string(ai) + ".." + std::to_string(aj) +
                                 " are not frames of '" + ss + "'");
      std::string frame = o.text("framename");
      if (frame.rfind(ss, 0) != 0) fault(file, o.label, "\"framename\" '" + frame + "' is not a '" + ss + "' frame");
      for (int k = ai; haveFrames && k <= aj; ++k)
        if (!frames.count(ss + std::to_string(k) + ".png"))
          fault(file, o.label, "frame '" + ss + std::to_string(k) + ".png' is not in ss.plist");
      if (haveFrames && !frames.count(frame))
        fault(file, o.label, "\"framename\" '" + frame + "' is not in ss.plist");
      if (type == 8) {
        requireNumber(c, o, "velx");
        requireNumber(c, o, "vely");
        requireNumber(c, o, "avel");
      }
      const HazardArt& a = art->second;
      c.hazards.push_back({r.x - a.w / 2, r.y - a.h / 2, a.w, a.h});
    }
  }
}

void Checker::checkPickups(Chunk& c) {
  const std::string& file = c.file;
  auto g = c.groups.find("Coin");
  if (g == c.groups.end()) return;
  for (const Object& o : g->second) {
    Rect r = o.rect();
    if (o.isPoint || r.w < 26 || r.w > 40 || r.h < 26 || r.h > 40) {
      fault(file, o.label, "is not a coin-sized rectangle (" + str(r.w) + " x " + str(r.h) + ")");
      continue;
    }
    c.coins.push_back(r);
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    Rect coin{cx - 15, cy - 15, 30, 30};
    for (const Rect& b : c.obstacles)
      if (b.contains(cx, cy)) {
        fault(file, o.label, "lies inside a block");
        break;
      }
    // Coins show the safe way: none on spikes or hazards.
    const Rect* hit = nullptr;
    for (const std::vector<Rect>* set : {&c.spikes, &c.hazards})
      for (const Rect& h : *set)
        if (!hit && coin.overlaps(h)) hit = &h;
    if (hit) fault(file, o.label, "lies on a hazard at (" + str(hit->x) + ", " + str(hit->y) + ")");
  }
}

void Checker::checkCharacter(Chunk& c, bool menu) {
  const std::string& file = c.file;
  if (!c.groups.count("Character")) {
    fault(file, "Character", "the group is missing; add an object layer named Character with a "
                             "PlayerShowUpPoint");
    return;
  }
  static const std::set<std::string> names = {"PlayerShowUpPoint", "EndPoint", "BackgroundLoadPoint",
                                              "mapS1offsetX", "ItemPoint"};
  std::map<std::string, int> seen;
  for (const Object& o : c.groups["Character"]) {
    if (!names.count(o.text("name"))) fault(file, o.label, "is not a control point the game reads");
    if (++seen[o.text("name")] == 2) fault(file, o.label, "appears twice; only the first counts");
  }
  const Object* start = c.character("PlayerShowUpPoint");
  if (!start) {
    fault(file, "Character", "has no PlayerShowUpPoint; place the PlayerShowUpPoint template");
    return;
  }
  if (menu) {
    Rect r = start->rect();
    float ground = c.groundBelow(r.x, r.y - kCharHalfH + 1);
    if (ground < 0 || std::fabs(r.y - kCharHalfH - ground) > 2)
      fault(file, start->label, "the character does not stand on a block (feet at " +
                                    str(r.y - kCharHalfH) + ")");
    if (r.x - kCharHalfW < 0 || r.x + kCharHalfW > kViewWidth || r.y + kCharHalfH > kViewHeight)
      fault(file, start->label, "the character is not inside the 640 x 1136 view");
    return;
  }
  requireInt(c, *start, "maptype");
  c.maptype = start->asInt("maptype");
  if (c.maptype != -1 && c.maptype != 0 && (c.maptype < 2 || c.maptype > 6))
    fault(file, start->label, "\"maptype\" " + std::to_string(c.maptype) +
                                  " is none of -1 (final), 0 (plain), 2..6 (ability); pick a MapType, or use "
                                  "the PlayerShowUpPoint_final template");
  const Object* end = c.character("EndPoint");
  if (c.maptype == -1) {
    if (!end) {
      fault(file, "Character", "a final chunk needs an EndPoint; place the EndPoint template");
    } else {
      Rect r = end->rect();
      if (r.x <= kEndTrigger || r.x > kEndTrigger + 0.8f * kViewWidth - kCharHalfW)
        fault(file, end->label, "x " + str(r.x) + " is not between the end trigger (" +
                                    str(kEndTrigger) + ") and the right edge of the view it freezes");
      for (const Rect& b : c.obstacles)
        if (b.x < r.x + kViewWidth && b.x + b.w > kEndTrigger && b.y + b.h > 3 * kTile + 1)
          fault(file, end->label, "a block above the ground stands in the run-out to the end");
    }
  } else if (end) {
    fault(file, end->label, "only a final chunk (maptype -1) has an end point");
  }
  if (const Object* bg = c.character("BackgroundLoadPoint")) {
    requireInt(c, *bg, "type");
    c.backgroundType = bg->asInt("type");
    auto picture = [&](const std::string& key) {
      requireText(c, *bg, key);
      std::string name = bg->text(key);
      // As the game loads it: beside the chunk, else from the asset tree.
      zd::FileUtils* files = zd::FileUtils::getInstance();
      std::string found = files->resolveBeside(c.path, name);
      if (!name.empty() && (found.empty() || !files->isFileExist(found)))
        fault(file, bg->label, "picture '" + name + "' (" + key + ") is not in the asset tree; pick "
                               "one from the drop-down");
    };
    if (c.backgroundType == 1) {
      for (const char* k : {"mapname1", "mapname2", "mapname3"}) picture(k);
    } else if (c.backgroundType == 2) {
      picture("mapname");
    } else if (c.backgroundType != 4) {
      fault(file, bg->label, "\"type\" " + std::to_string(c.backgroundType) + " changes nothing (1, 2 or 4)");
    }
    if (c.backgroundType == 2 || c.backgroundType == 4) {
      const Object* off = c.character("mapS1offsetX");
      if (!off) {
        fault(file, bg->label, "type 2 and 4 need a mapS1offsetX object (without it the next "
                               "first-style background loads a whole chunk to the left); place the mapS1offsetX "
                               "template");
      } else if (off->rect().x < 0 || off->rect().x > c.widthPx) {
        fault(file, off->label, "x lies outside the chunk");
      }
    }
    if (bg->rect().x < 0 || bg->rect().x > c.widthPx) fault(file, bg->label, "x lies outside the chunk");
  }
  if (const Object* item = c.character("ItemPoint")) {
    requireInt(c, *item, "type");
    int type = item->asInt("type");
    if (type < 2 || type > 6) fault(file, item->label, "\"type\" " + std::to_string(type) + " gives no item (2..6)");
    if (c.maptype <= 0) fault(file, item->label, "an item belongs in an ability chunk (maptype > 0); set the PlayerShowUpPoint's "
                                 "maptype to the item's ability");
    else if (type != c.maptype)
      fault(file, item->label, "gives ability " + std::to_string(type) + " in a chunk built for " +
                                   std::to_string(c.maptype));
    Rect r = item->rect();
    if (c.groundBelow(r.x, r.y) < 0) fault(file, item->label, "has no block below it to rest on");
    c.itemTypes.push_back(type);
  } else if (c.maptype > 0) {
    fault(file, "Character", "an ability chunk needs an ItemPoint; place the ItemPoint template");
  }
}

void Checker::checkChunk(Chunk& c, bool menu) {
  if (!menu && c.widthPx <= kMinChunkWidth)
    fault(c.file, "map", std::to_string(c.width) + " tiles (" + str(c.widthPx) +
                             " px) wide; a chunk must be wider than 1600 px");
  checkCollision(c);
  checkHazards(c);
  checkPickups(c);
  checkCharacter(c, menu);
}

// Ground height where a chunk meets its neighbour: the top of the highest obstacle touching the
// edge, below the character's running height range (ceilings are ignored); -1 when none. `box`
// receives that obstacle's index.
float edgeGround(const Chunk& c, bool right, bool drawn, int* box = nullptr) {
  float best = -1;
  for (size_t i = 0; i < c.obstacles.size(); ++i) {
    const Rect& r = c.obstacles[i];
    bool touches = right ? r.x + r.w >= c.widthPx : r.x <= 0;
    if (!touches || r.y > 0) continue;  // ground stands on the bottom of the map
    float top = drawn ? std::round((r.y + r.h) / kTile) * kTile : r.y + r.h;
    if (top > best && box) *box = static_cast<int>(i);
    best = std::max(best, top);
  }
  return best;
}

void Checker::checkLevel(const std::string& name, const std::vector<const Chunk*>& chunks) {
  if (chunks.empty()) {
    fault(name, "list", "is empty");
    return;
  }
  for (const Chunk* c : chunks)
    if (!c->ok) return;  // already reported
  const Chunk& first = *chunks.front();
  const Object* start = first.character("PlayerShowUpPoint");
  if (start) {
    Rect r = start->rect();
    if (!start->has("x") || !start->has("y")) fault(first.file, start->label, "first chunk: no start position");
    float ground = first.groundBelow(r.x, r.y);
    if (ground < 0 || r.y - kCharHalfH - ground < 0 || r.y - kCharHalfH - ground > 4)
      fault(first.file, start->label, "first chunk: the start (" + str(r.x) + ", " + str(r.y) +
                                          ") does not put the character on the ground");
  }
  // Fault lines name the object as Tiled shows it when there is one.
  auto labelOf = [](const Chunk& c, const char* object) {
    const Object* o = c.character(object);
    return o ? o->label : std::string("Character");
  };
  if (const Object* item = first.character("ItemPoint"))
    fault(first.file, item->label, "the first chunk of " + name + " has an item, which is never "
                                   "loaded; delete it, or move the chunk further down the list");
  if (first.maptype > 0)
    fault(first.file, labelOf(first, "PlayerShowUpPoint"),
          "the first chunk of " + name + " is an ability chunk, whose item is never loaded; set its "
          "maptype to Plain");
  if (first.backgroundType != 1 && first.backgroundType != 2)
    fault(first.file, labelOf(first, "BackgroundLoadPoint"),
          name + " does not open with a background; place the BackgroundLoadPoint_three or "
          "BackgroundLoadPoint_one template");
  std::set<int> styles;
  for (const Chunk* c : chunks)
    if (c->backgroundType == 1 || c->backgroundType == 2) styles.insert(c->backgroundType);
  if (styles.size() < 2)
    fault(name, "backgrounds", "the level never switches background style; give a later chunk a "
                               "BackgroundLoadPoint of the other style");
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Chunk& c = *chunks[k];
    bool last = k + 1 == chunks.size();
    if (last && c.maptype != -1)
      fault(c.file, labelOf(c, "PlayerShowUpPoint"), name + " ends on a chunk that is not final; end it "
                                                     "with a final chunk (PlayerShowUpPoint_final template)");
    if (!last && c.maptype == -1)
      fault(c.file, labelOf(c, "PlayerShowUpPoint"),
            name + ": a final chunk in the middle stops the chain; move it to the end of the list, or "
                   "start this chunk with the PlayerShowUpPoint template");
    if (last) break;
    const Chunk& n = *chunks[k + 1];
    // Seams: the same drawn ground height on both sides, and the next chunk's first block a
    // little lower than where the character runs off, so it never meets that block's corner.
    float leftDrawn = edgeGround(c, true, true), rightDrawn = edgeGround(n, false, true);
    int leftBox = -1, rightBox = -1;
    float leftTop = edgeGround(c, true, false, &leftBox), rightTop = edgeGround(n, false, false, &rightBox);
    std::string seam = c.file + " | " + n.file;
    if (leftDrawn != rightDrawn) {
      fault(name, "seam " + seam, "ground height " + str(leftDrawn) + " meets " + str(rightDrawn) +
                                      "; make both edges the same height");
    } else if (leftTop >= 0 && rightTop >= leftTop) {
      // Two boxes side by side at the same height catch the character on the second one's
      // corner: the next chunk's first block must stand a little lower.
      auto box = [](const Chunk& k, int i) {
        return k.file + " " + (i >= 0 && i < static_cast<int>(k.obstacleLabels.size()) ? k.obstacleLabels[i] : "Obstacle");
      };
      const Rect& r = n.obstacles[rightBox];
      float drop = rightTop - leftTop + 2;  // its top 2 px below the ground it continues
      float tiledY = kRows * kTile - (r.y + r.h);  // Tiled's y: the top edge, measured down
      char fix[160];
      std::snprintf(fix, sizeof fix, "lower its top by %g px (y %g -> %g, height %g -> %g)", drop,
                    tiledY, tiledY + drop, r.h, r.h - drop);
      fault(name, "seam " + seam, "the next chunk's first block " + box(n, rightBox) + " (top " +
                                      str(rightTop) + ") is not below the ground it continues, " +
                                      box(c, leftBox) + " (top " + str(leftTop) +
                                      "): the run catches on its corner; " + fix);
    }
    // Leaving an ability chunk for a plain one ends the ability four tiles in: the run-in must
    // be flat and safe.
    if (c.maptype > 0 && n.maptype == 0) {
      float x1 = kSafeRunIn * kTile;
      bool flat = true;
      for (int col = 0; col < kSafeRunIn && col < n.width; ++col) {
        float top = n.groundBelow(col * kTile + kTile / 2.f, kRows * kTile);
        if (std::round(top / kTile) * kTile != rightDrawn) flat = false;
      }
      bool hazard = false;
      for (const std::vector<Rect>* set : {&n.spikes, &n.hazards})
        for (const Rect& h : *set) hazard |= h.x < x1;
      if (!flat || hazard)
        fault(n.file, "run-in", "follows the ability chunk " + c.file + " in " + name +
                                    " but its first " + std::to_string(kSafeRunIn) +
                                    " tiles are not flat, safe ground; keep them level with the "
                                    "seam and free of spikes and hazards");
    }
  }
}

void Checker::checkAcrossLevels(const std::vector<std::vector<const Chunk*>>& levels) {
  std::set<int> abilities;
  for (const auto& level : levels)
    for (size_t k = 1; k < level.size(); ++k)
      for (int t : level[k]->itemTypes) abilities.insert(t);
  for (int a = 2; a <= 6; ++a)
    if (!abilities.count(a)) fault("levels", "abilities", "no level has an item of ability " + std::to_string(a));
  // Difficulty: hazards per view width rise from level 1 to level 3. Hazards that touch (a wall
  // of flames, a spike run next to a saw) count once together.
  auto density = [](const std::vector<const Chunk*>& level) {
    double width = 0, features = 0;
    for (const Chunk* c : level) {
      width += c->widthPx;
      std::vector<Rect> all = c->spikes;
      all.insert(all.end(), c->hazards.begin(), c->hazards.end());
      std::vector<int> group(all.size());
      for (size_t i = 0; i < all.size(); ++i) group[i] = static_cast<int>(i);
      std::function<int(int)> root = [&](int i) { return group[i] == i ? i : group[i] = root(group[i]); };
      for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
          Rect a = all[i];
          a.x -= 4, a.y -= 4, a.w += 8, a.h += 8;
          if (a.overlaps(all[j])) group[root(static_cast<int>(i))] = root(static_cast<int>(j));
        }
      for (size_t i = 0; i < all.size(); ++i) features += root(static_cast<int>(i)) == static_cast<int>(i);
    }
    return width > 0 ? features / width * kViewWidth : 0;
  };
  if (levels.size() >= 3) {
    double d1 = density(levels[0]), d2 = density(levels[1]), d3 = density(levels[2]);
    char buf[160];
    std::snprintf(buf, sizeof buf, "hazards per view width do not rise from level 1 to 3 (%.2f, %.2f, %.2f)", d1, d2, d3);
    if (!(d1 < d2 && d2 < d3)) fault("levels", "difficulty", buf);
  }
  if (levels.size() >= 4) {
    size_t coins = 0;
    for (const Chunk* c : levels[3]) coins += c->coins.size();
    if (coins < static_cast<size_t>(kCoinLevelMinCoins))
      fault("levels", "coin level", "holds only " + std::to_string(coins) + " coins");
  }
}

std::string defaultAssets() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string dir(buf, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* rel : {"/assets", "/../assets", "/../../assets"}) {
      std::string p = dir + rel;
      if (access((p + "/ss.plist").c_str(), R_OK) == 0) return p;
    }
  }
  return "build/assets";
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets;
  std::vector<std::string> files, list;
  std::string world;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (a == "--world" && i + 1 < argc) {
      world = argv[++i];
    } else if (a == "--list" && i + 1 < argc) {
      std::stringstream ss(argv[++i]);
      for (std::string f; std::getline(ss, f, ',');)
        if (!f.empty()) list.push_back(f);
      if (list.empty()) {
        std::fprintf(stderr, "zd_levelcheck: --list needs A.tmx,B.tmx,...\n");
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "usage: zd_levelcheck [--assets DIR] [--list A,B,... | --world F.world] [FILE...]\n");
      return 2;
    } else {
      files.push_back(a);
    }
  }
  zd::setLogToStdout(false);
  zd::FileUtils::getInstance()->setAssetRoot(assets.empty() ? defaultAssets() : assets);
  Checker checker;
  zd::SpriteSheetInfo sheet;
  if (zd::FileUtils::getInstance()->isFileExist("ss.plist") &&
      zd::SpriteSheetInfo::parseFile("ss.plist", sheet)) {
    checker.haveFrames = true;
    for (const auto& f : sheet.frames) checker.frames.insert(f.name);
  }
  std::map<std::string, Chunk> chunks;
  auto chunk = [&](const std::string& f) -> const Chunk* {
    auto it = chunks.find(f);
    if (it == chunks.end()) {
      Chunk& c = chunks[f];
      // A file on disk is read where it is, its folder allowed as zephyrdash --maps allows it;
      // any other name is a chunk of the asset tree.
      zd::FileUtils* files = zd::FileUtils::getInstance();
      std::string path = files->addMapFile(f);
      if (path.empty() && !(zd::FileUtils::isSafeRelativePath(f) && files->isFileExist(f))) {
        c.file = f;
        // What is there, when something is: a FIFO or a folder is not "missing".
        std::string what = zd::FileUtils::describe(f);
        checker.fault(f, "map", what == "no such file" && zd::FileUtils::isSafeRelativePath(f)
                                    ? "no such file, here or in the asset tree"
                                    : what);
        return &c;
      }
      if (path.empty()) path = f;
      if (checker.load(path, f, c)) checker.checkChunk(c, false);
      return &c;
    }
    return &it->second;
  };
  if (!world.empty()) {
    // A world file on disk is read where it is; any other name is a world of the asset tree.
    std::string error;
    bool ok = false;
    if (access(world.c_str(), F_OK) == 0) {
      ok = readWorldChain(world, list, error);
    } else {
      zd::LogCapture log;
      zd::TMXWorldInfo info;
      ok = zd::TMXWorldInfo::parseFile(world, info);
      list = info.chunkFiles();
      error = log.text();
    }
    if (!ok) {
      checker.fault(world, "world", error);
      std::fprintf(stderr, "levelcheck: 0 map(s), %d fault(s)\n", checker.faults);
      return 1;
    }
  }
  size_t checked = 0;
  if (!files.empty() || !list.empty()) {
    for (const std::string& f : files) chunk(f);
    if (!list.empty()) {
      std::vector<const Chunk*> level;
      for (const std::string& f : list) level.push_back(chunk(f));
      checker.checkLevel(world.empty() ? "list" : world, level);
    }
    checked = chunks.size();
  } else {
    std::vector<std::vector<const Chunk*>> levels;
    for (int n = 1; n <= 4; ++n) {
      std::vector<const Chunk*> level;
      std::string why;
      const LevelDefinition* def;
      {
        zd::LogCapture log;
        def = levelDefinition(n);
        why = log.text();
      }
      if (!def) {
        checker.fault(levelWorldFile(n), "world", why);
        levels.emplace_back();
        continue;
      }
      for (const std::string& f : def->maps) level.push_back(chunk(f));
      checker.checkLevel(n == 4 ? "coin level" : "level " + std::to_string(n), level);
      levels.push_back(level);
    }
    checker.checkAcrossLevels(levels);
    Chunk menu;
    if (checker.load("map_menu.tmx", "map_menu.tmx", menu)) checker.checkChunk(menu, true);
    checked = chunks.size() + 1;
  }
  std::fprintf(stderr, "levelcheck: %zu map(s), %d fault(s)\n", checked, checker.faults);
  return checker.faults ? 1 : 0;
}
