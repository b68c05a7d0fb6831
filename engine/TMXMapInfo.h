#pragma once
// The contents of a TMX tile map, read with pugixml: map geometry, tilesets, tile layers and
// object groups. Pure data: the tile-map node builds on it and the renderer draws its layers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Types.h"
#include "engine/Value.h"

namespace zd {

// Flip flags in the top bits of a layer gid, as Tiled writes them.
constexpr uint32_t kTMXFlippedHorizontally = 0x80000000u;
constexpr uint32_t kTMXFlippedVertically = 0x40000000u;
constexpr uint32_t kTMXFlippedDiagonally = 0x20000000u;
constexpr uint32_t kTMXGidMask = 0x1FFFFFFFu;

struct TMXTilesetInfo {
  std::string name;
  uint32_t firstGid = 1;
  int tileWidth = 0, tileHeight = 0;
  int spacing = 0, margin = 0;
  int columns = 0;    // tiles per row of the image (computed from the image size when absent)
  int tileCount = 0;  // number of tiles (computed when absent)
  std::string imageSource;  // asset path of the tileset picture, resolved from the TMX/TSX folder
  int imageWidth = 0, imageHeight = 0;
};

struct TMXLayerInfo {
  std::string name;
  int width = 0, height = 0;  // in tiles
  // width * height gids, row by row from the top row, flip flags kept in the top bits; 0 = empty.
  std::vector<uint32_t> gids;
  bool visible = true;
  float opacity = 1.f;
  Vec2 offset;  // pixels, as written (y down)
  ValueMap properties;
};

// What the file says about an object beyond its dictionary: for tools that report on maps.
struct TMXObjectSource {
  int id = 0;                 // Tiled's object id (0 when absent)
  bool isPoint = false;       // a point object (<point/>, its own or its template's)
  // A tile object's tile (its own gid or its template's, flip flags in the top bits); 0 for
  // any other object. The gid counts in the tilesets of the file that holds it (the template's
  // own tileset for a template's tile).
  uint32_t gid = 0;
  std::string templateFile;   // the template it was made from, as read ("" when none)
  std::map<std::string, std::string> propertyTypes;  // custom property -> Tiled type
};

struct TMXObjectGroupInfo {
  std::string name;
  Vec2 offset;  // the group's offsetx/offsety as written
  // One dictionary per object, in file order. Entries: "name", "type", "x" (TMX x + group x
  // offset), "y" (the lower edge, measured upward: map height in pixels - TMX y - TMX height -
  // group y offset for a rectangle or a point, whose TMX y is its top; map height - TMX y -
  // group y offset for a tile object, whose TMX y is its bottom, as Tiled places it), "width",
  // "height" (0 for points), "gid" for a tile object only (as its file writes it, flip flags
  // included), and every custom property as text; a custom property overrides an attribute of
  // the same name.
  // An object made from a template (template="file.tx") takes the template's name, type, size,
  // shape and properties where it has none of its own; its own properties override by name.
  std::vector<ValueMap> objects;
  std::vector<TMXObjectSource> sources;  // one per object, same order
  ValueMap properties;
};

struct TMXMapInfo {
  // Limits for one map file as a whole; a map over any of them is refused (one line naming the
  // file and the limit). Objects in all groups together:
  static constexpr long long kMaxObjectsPerMap = 5000;
  // Tiles of all layers together (empty cells count: they are stored and walked):
  static constexpr long long kMaxTilesPerMap = 131072;
  // Pixels the layers cover together (tiles x the map's tile size):
  static constexpr long long kMaxDrawnPixelsPerMap = 134217728;
  // Pixels the tiles draw together, each at its tileset's tile size (empty cells draw nothing):
  // what the renderer fills. A chunk as large as the largest shipped one, every cell of both its
  // layers filled with its 34 px tiles, stays below it.
  static constexpr long long kMaxTilePixelsPerMap = 16777216;
  // Properties of the map, its layers, groups and objects together, once the templates are
  // applied (a template's properties count once for every object made from it), and the bytes
  // of their names and values:
  static constexpr long long kMaxPropertiesPerMap = 16384;
  static constexpr long long kMaxPropertyBytesPerMap = 262144;
  // Pixels of the tileset pictures a map's layers use, together (what decoding them costs; a
  // tileset no layer uses is not decoded at all):
  static constexpr long long kMaxTilesetPixelsPerMap = 16777216;
  // The smallest tile side, in pixels, of the map grid and of every tileset, the largest, and
  // the most tiles on a side of the map:
  static constexpr long long kMinTilePixels = 3;
  static constexpr long long kMaxTilePixels = 1024;
  static constexpr long long kMaxTilesPerSide = 4096;
  // The largest magnitude of a coordinate, a size or a numeric property (more than any map can
  // span: 4096 tiles of 1024 px):
  static constexpr double kMaxNumber = 1e7;

  std::string orientation;  // "orthogonal" is the only one drawn
  int width = 0, height = 0;          // in tiles
  int tileWidth = 0, tileHeight = 0;  // in pixels
  std::vector<TMXTilesetInfo> tilesets;
  std::vector<TMXLayerInfo> layers;
  std::vector<TMXObjectGroupInfo> objectGroups;
  ValueMap properties;

  // Reads the asset `assetPath` (external tilesets are read relative to it). On any fault logs one
  // line naming the file and the fault and returns false, leaving `out` empty.
  static bool parseFile(const std::string& assetPath, TMXMapInfo& out);
  // Reads TMX text; `sourceName` names it in log lines and is the base for external tilesets.
  static bool parseText(const std::string& text, const std::string& sourceName, TMXMapInfo& out);
};

// Where an object the game takes as a point stands (a control point, a hazard, an item), in the
// dictionary's frame (pixels, y up): the centre of a tile object's picture, so that it lands
// where the editor shows it; the position as read ("x", "y") for any other object.
Vec2 tmxObjectPoint(const ValueMap& object);

}  // namespace zd
