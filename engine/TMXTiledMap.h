#pragma once
// A TMX tile map as a node: its content size is the map's size in pixels, its anchor the
// lower-left corner. Tile layers are child nodes drawn from their tilesets; object groups are data.
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/TMXMapInfo.h"
#include "engine/Value.h"

namespace zd {

class Texture2D;

// The objects of one object group, in file order, with the coordinates of TMXMapInfo.
class TMXObjectGroup : public Ref {
 public:
  static TMXObjectGroup* create(const TMXObjectGroupInfo& info);
  const std::string& getGroupName() const { return name_; }
  const std::vector<ValueMap>& getObjects() const { return objects_; }
  // The first object with this "name", or an empty dictionary.
  ValueMap getObject(const std::string& name) const;
  const ValueMap& getProperties() const { return properties_; }

 private:
  TMXObjectGroup() = default;
  std::string name_;
  std::vector<ValueMap> objects_;
  ValueMap properties_;
};

// One tile layer, drawn from the map's tilesets (flip flags honoured).
class TMXLayer : public Node {
 public:
  static TMXLayer* create(const TMXMapInfo& map, const TMXLayerInfo& layer);
  ~TMXLayer() override;
  const std::string& getLayerName() const { return info_.name; }
  // The gid at tile (x, y), y counted from the top row; 0 when empty or outside.
  uint32_t getTileGIDAt(int x, int y) const;
  void draw(Renderer* renderer, const Mat4& transform) override;
  const char* getClassName() const override { return "TMXLayer"; }

 private:
  TMXLayer() = default;
  struct Tileset {
    TMXTilesetInfo info;
    Texture2D* texture = nullptr;
  };
  TMXLayerInfo info_;
  int tileWidth_ = 0, tileHeight_ = 0;
  std::vector<Tileset> tilesets_;
};

class TMXTiledMap : public Node {
 public:
  // The map of the asset `tmxFile`, or null (logged) when it cannot be read.
  static TMXTiledMap* create(const std::string& tmxFile);
  static TMXTiledMap* createWithInfo(const TMXMapInfo& info, const std::string& name);
  ~TMXTiledMap() override;

  // The group named `name`, or null.
  TMXObjectGroup* getObjectGroup(const std::string& name) const;
  const std::vector<TMXObjectGroup*>& getObjectGroups() const { return groups_; }
  TMXLayer* getLayer(const std::string& name) const;
  Size getMapSize() const { return mapSize_; }    // in tiles
  Size getTileSize() const { return tileSize_; }  // in pixels
  const std::string& getFileName() const { return fileName_; }
  const ValueMap& getProperties() const { return properties_; }
  const char* getClassName() const override { return "TMXTiledMap"; }

 private:
  TMXTiledMap() = default;
  std::string fileName_;
  Size mapSize_, tileSize_;
  std::vector<TMXObjectGroup*> groups_;
  ValueMap properties_;
};

}  // namespace zd
