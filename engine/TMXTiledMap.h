#pragma once
// A TMX tile map as a node: its content size is the map's size in pixels, its anchor the
// lower-left corner. Tile layers are child nodes drawn from their tilesets; object groups are data.
#include <memory>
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
  // The group `info`, a part of `source` (shared, not copied).
  static TMXObjectGroup* create(std::shared_ptr<const TMXMapInfo> source, const TMXObjectGroupInfo& info);
  const std::string& getGroupName() const { return info_->name; }
  const std::vector<ValueMap>& getObjects() const { return info_->objects; }
  // The first object with this "name", or an empty dictionary.
  const ValueMap& getObject(const std::string& name) const;
  const ValueMap& getProperties() const { return info_->properties; }

 private:
  TMXObjectGroup() = default;
  std::shared_ptr<const TMXMapInfo> source_;
  const TMXObjectGroupInfo* info_ = nullptr;
};

// One tile layer, drawn from the map's tilesets (flip flags honoured).
class TMXLayer : public Node {
 public:
  // The layer `layer` of `map` (shared, not copied).
  static TMXLayer* create(std::shared_ptr<const TMXMapInfo> map, const TMXLayerInfo& layer);
  ~TMXLayer() override;
  const std::string& getLayerName() const { return info_->name; }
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
  std::shared_ptr<const TMXMapInfo> source_;
  const TMXLayerInfo* info_ = nullptr;
  int tileWidth_ = 0, tileHeight_ = 0;
  std::vector<Tileset> tilesets_;
};

class TMXTiledMap : public Node {
 public:
  // The map of the asset `tmxFile`, or null (logged) when it cannot be read.
  static TMXTiledMap* create(const std::string& tmxFile);
  static TMXTiledMap* createWithInfo(const TMXMapInfo& info, const std::string& name);
  // The same from a read map that several nodes may share (nothing of it is copied).
  static TMXTiledMap* createWithInfo(std::shared_ptr<const TMXMapInfo> info, const std::string& name);
  ~TMXTiledMap() override;
  // The pictures of the tilesets the map's layers draw from (a tileset no layer uses is left
  // out), their sizes read from the files' heads; empty with *tooLarge set when they hold more
  // than TMXMapInfo::kMaxTilesetPixelsPerMap pixels together (such a map is not made).
  static std::vector<std::string> picturesInUse(const TMXMapInfo& info, bool* tooLarge = nullptr);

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
