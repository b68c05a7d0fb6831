/*
 * Turns a read TMX map into nodes that draw it: each tile layer becomes a child node with its own
 * tileset textures, while object groups become data objects held beside the children. Creation
 * reads the file, measures the pictures in use against the per-map limit, then builds the layers
 * and groups. Layers and groups point straight into the shared map, and the shared pointer each
 * holds keeps it alive. Drawing walks the cells in reach of the view, finds each gid's tileset,
 * works out its texture rectangle and flips, and sends one quad per tile.
 */
#include "engine/TMXTiledMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Texture2D.h"

namespace zd {
namespace {

// Which of the map's tilesets (by index) the cells of `gids` use: the tileset with the highest
// first gid at or below each cell's tile.
std::vector<bool> tilesetsUsedBy(const TMXMapInfo& map, const std::vector<uint32_t>& gids,
                                 std::vector<bool> used = {}) {
  // Flags already set in `used` survive, so picturesInUse can pass one vector through all layers
  // and collect their union.
  used.resize(map.tilesets.size(), false);
  std::vector<std::pair<uint32_t, size_t>> firsts;  // first gid, index; ascending
  for (size_t i = 0; i < map.tilesets.size(); ++i) firsts.emplace_back(map.tilesets[i].firstGid, i);
  std::sort(firsts.begin(), firsts.end());
  for (uint32_t raw : gids) {
    uint32_t gid = raw & kTMXGidMask;
    if (gid == 0) continue;
    // SIZE_MAX makes the key sort after an entry whose first gid equals `gid`, so the entry before
    // the result is the wanted tileset. With first gids 1 and 101, gid 100 finds the first tileset
    // and gid 101 the second. A gid below the lowest first gid marks nothing.
    auto it = std::upper_bound(firsts.begin(), firsts.end(), std::make_pair(gid, SIZE_MAX));
    if (it != firsts.begin()) used[std::prev(it)->second] = true;
  }
  return used;
}

}  // namespace

TMXObjectGroup* TMXObjectGroup::create(std::shared_ptr<const TMXMapInfo> source,
                                       const TMXObjectGroupInfo& info) {
  auto* g = new TMXObjectGroup();
  // `info` must be a part of `source`: the group keeps a bare pointer to it, valid as long as
  // source_ holds the map.
  g->source_ = std::move(source);
  g->info_ = &info;
  g->autorelease();
  return g;
}

const ValueMap& TMXObjectGroup::getObject(const std::string& name) const {
  // The result is a reference, so a miss needs an object that outlives the call.
  static const ValueMap kNone;
  for (const ValueMap& o : info_->objects) {
    auto it = o.find("name");
    if (it != o.end() && it->second.asString() == name) return o;
  }
  return kNone;
}

TMXLayer* TMXLayer::create(std::shared_ptr<const TMXMapInfo> source, const TMXLayerInfo& layer) {
  auto* l = new TMXLayer();
  // Taken before `source` is moved from; the reference stays good because l->source_ then owns the
  // same map.
  const TMXMapInfo& map = *source;
  l->source_ = std::move(source);
  l->info_ = &layer;
  l->tileWidth_ = map.tileWidth;
  l->tileHeight_ = map.tileHeight;
  // Only the pictures of the tilesets this layer draws from are read and decoded.
  const std::vector<bool> used = tilesetsUsedBy(map, layer.gids);
  // `used` is indexed in the map's tileset order, so the textures are picked before the list is
  // sorted below.
  for (size_t i = 0; i < map.tilesets.size(); ++i) {
    const TMXTilesetInfo& ts = map.tilesets[i];
    Tileset t;
    t.info = ts;
    t.texture = ts.imageSource.empty() || !used[i]
                    ? nullptr
                    : TextureCache::getInstance()->preloadImage(ts.imageSource);
    // One reference per entry, given back in the destructor.
    if (t.texture) t.texture->retain();
    l->tilesets_.push_back(t);
  }
  // Highest first gid first, so the first match is the tile's tileset.
  std::sort(l->tilesets_.begin(), l->tilesets_.end(),
            [](const Tileset& a, const Tileset& b) { return a.info.firstGid > b.info.firstGid; });
  l->setAnchorPoint(Vec2());
  l->setContentSize(Size(static_cast<float>(layer.width * map.tileWidth),
                         static_cast<float>(layer.height * map.tileHeight)));
  l->setVisible(layer.visible);
  // Rounds to the nearest step: opacity 0.5 gives 127.5 + 0.5 = 128. The clamp keeps the cast
  // within 0 to 255.
  l->setOpacity(static_cast<uint8_t>(std::clamp(layer.opacity, 0.f, 1.f) * 255.f + 0.5f));
  // TMX offsets count downward and node positions upward, hence the sign change.
  l->setPosition(Vec2(layer.offset.x, -layer.offset.y));
  l->autorelease();
  return l;
}

TMXLayer::~TMXLayer() {
  for (auto& t : tilesets_)
    if (t.texture) t.texture->release();
}

// The flip flags are still in the result; mask it with kTMXGidMask before comparing it with a
// tileset's first gid.
uint32_t TMXLayer::getTileGIDAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= info_->width || y >= info_->height) return 0;
  return info_->gids[static_cast<size_t>(y) * info_->width + x];
}

void TMXLayer::draw(Renderer* renderer, const Mat4& transform) {
  if (!renderer || tilesets_.empty()) return;
  uint8_t alpha = getDisplayedOpacity();
  if (alpha == 0) return;
  // Only the tiles that can reach the view (the design area) are sent. A tileset's tiles may be
  // larger than the map's cells; they grow right and up from their cell.
  int firstCol = 0, lastCol = info_->width - 1, firstRow = 0, lastRow = info_->height - 1;
  const Size view = Director::getInstance()->getWinSize();
  const float sx = transform.m[0], sy = transform.m[5];
  // The cell range below is worked out from scale and translation alone. With rotation, skew or
  // mirroring it would not hold, so the whole layer is walked then.
  const bool axisAligned = transform.m[1] == 0 && transform.m[4] == 0 && sx > 0 && sy > 0;
  if (axisAligned && view.width > 0 && view.height > 0 && tileWidth_ > 0 && tileHeight_ > 0) {
    int reachX = 0, reachY = 0;  // extra cells a large tile covers
    for (const Tileset& t : tilesets_) {
      // Tile size in cells, rounded up: a 34 px tile on a 32 px grid gives (34 + 31) / 32 = 2, so
      // the walk starts one column further left to catch tiles reaching into view.
      reachX = std::max(reachX, (t.info.tileWidth + tileWidth_ - 1) / tileWidth_);
      reachY = std::max(reachY, (t.info.tileHeight + tileHeight_ - 1) / tileHeight_);
    }
    const float cellW = sx * static_cast<float>(tileWidth_), cellH = sy * static_cast<float>(tileHeight_);
    const float tx = transform.m[12], ty = transform.m[13];
    // Columns: x = col * tileWidth; rows count from the top, y = (height - 1 - row) * tileHeight.
    // The first cell whose tile reaches past the left edge, the last that starts before the right.
    firstCol = std::max(firstCol, static_cast<int>(std::floor(-tx / cellW)) - (reachX - 1));
    // With tx = -100, 32 px cells, a reach of 2 and a view 480 wide, the columns run from 3 - 1 =
    // 2 to floor(580 / 32) = 18, cut to the layer's own columns.
    lastCol = std::min(lastCol, static_cast<int>(std::floor((view.width - tx) / cellW)));
    const int lowCell = static_cast<int>(std::floor(-ty / cellH)) - (reachY - 1);
    const int highCell = static_cast<int>(std::floor((view.height - ty) / cellH));
    // Cells count up from the bottom but rows down from the top, so the highest cell gives the
    // first row: in a layer 10 rows high, cells 0 to 4 are rows 9 to 5.
    firstRow = std::max(firstRow, info_->height - 1 - highCell);
    lastRow = std::min(lastRow, info_->height - 1 - lowCell);
  }
  Color4B c(color_.r, color_.g, color_.b, alpha);
  float tw = static_cast<float>(tileWidth_), th = static_cast<float>(tileHeight_);
  // Unless a texel lands exactly on a screen pixel, filtering at a tile's edge would blend in the
  // neighbouring tile of the sheet (a seam line between rows of ground): sample the tile's
  // picture from the centres of its edge texels instead.
  float inset = 0.5f;
  if (GLView* glView = Director::getInstance()->getOpenGLView()) {
    const float px = sx * glView->getScaleX(), py = sy * glView->getScaleY();
    if (axisAligned && std::fabs(px - 1) < 1e-4f && std::fabs(py - 1) < 1e-4f) inset = 0;
  }
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int col = firstCol; col <= lastCol; ++col) {
      uint32_t raw = info_->gids[static_cast<size_t>(row) * info_->width + col];
      uint32_t gid = raw & kTMXGidMask;
      if (gid == 0) continue;
      const Tileset* ts = nullptr;
      // Relies on create having sorted tilesets_ by descending first gid.
      for (const Tileset& t : tilesets_)
        if (gid >= t.info.firstGid) { ts = &t; break; }
      // Skips tiles whose tileset has no picture loaded, and keeps a zero column count out of the
      // division below.
      if (!ts || !ts->texture || ts->info.columns <= 0) continue;
      uint32_t id = gid - ts->info.firstGid;
      // For first gid 101 and 10 columns, gid 113 has id 12, so column 2, row 1. With 32 px tiles,
      // margin 1 and spacing 2 its picture starts at px = 1 + 2 * 34 = 69, py = 1 + 34 = 35.
      int tcol = static_cast<int>(id % static_cast<uint32_t>(ts->info.columns));
      int trow = static_cast<int>(id / static_cast<uint32_t>(ts->info.columns));
      float sw = static_cast<float>(ts->info.tileWidth), sh = static_cast<float>(ts->info.tileHeight);
      float px = static_cast<float>(ts->info.margin) + tcol * (sw + ts->info.spacing);
      float py = static_cast<float>(ts->info.margin) + trow * (sh + ts->info.spacing);
      float W = static_cast<float>(ts->texture->getPixelsWide());
      float H = static_cast<float>(ts->texture->getPixelsHigh());
      // Corner UVs of the tile picture: tl, tr, bl, br.
      float u0 = (px + inset) / W, u1 = (px + sw - inset) / W;
      float v0 = (py + inset) / H, v1 = (py + sh - inset) / H;
      float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
      // The transpose must come before the two mirrorings, since the order changes the result.
      // Diagonal plus horizontal puts the picture's bottom-left corner at the top left, a quarter
      // turn clockwise.
      if (raw & kTMXFlippedDiagonally) {  // transpose: swap tr and bl
        std::swap(uv[1][0], uv[2][0]);
        std::swap(uv[1][1], uv[2][1]);
      }
      if (raw & kTMXFlippedHorizontally) {
        std::swap(uv[0][0], uv[1][0]); std::swap(uv[0][1], uv[1][1]);
        std::swap(uv[2][0], uv[3][0]); std::swap(uv[2][1], uv[3][1]);
      }
      if (raw & kTMXFlippedVertically) {
        std::swap(uv[0][0], uv[2][0]); std::swap(uv[0][1], uv[2][1]);
        std::swap(uv[1][0], uv[3][0]); std::swap(uv[1][1], uv[3][1]);
      }
      float x = col * tw;
      // The cell's lower edge: row 0 of 10 rows of 32 px lies at 288. The quad takes the tileset's
      // tile size from there, not the cell's.
      float y = (info_->height - 1 - row) * th;
      Quad q;
      q.tl = {transform.transformPoint({x, y + sh}), c, uv[0][0], uv[0][1]};
      q.tr = {transform.transformPoint({x + sw, y + sh}), c, uv[1][0], uv[1][1]};
      q.bl = {transform.transformPoint({x, y}), c, uv[2][0], uv[2][1]};
      q.br = {transform.transformPoint({x + sw, y}), c, uv[3][0], uv[3][1]};
      renderer->addQuad(ts->texture, q, BlendMode::Alpha);
    }
  }
}

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile) {
  auto info = std::make_shared<TMXMapInfo>();
  if (!TMXMapInfo::parseFile(tmxFile, *info)) return nullptr;
  return createWithInfo(std::shared_ptr<const TMXMapInfo>(std::move(info)), tmxFile);
}

// Copies the map, so the caller's `info` need not outlive the node.
TMXTiledMap* TMXTiledMap::createWithInfo(const TMXMapInfo& info, const std::string& name) {
  return createWithInfo(std::make_shared<const TMXMapInfo>(info), name);
}

TMXTiledMap* TMXTiledMap::createWithInfo(std::shared_ptr<const TMXMapInfo> shared, const std::string& name) {
  const TMXMapInfo& info = *shared;
  // The pictures the layers draw from, within the limit per map before any is decoded.
  bool tooLarge = false;
  // Runs before the node is allocated, so a refusal has nothing to undo.
  picturesInUse(info, &tooLarge);
  if (tooLarge) {
    engineLog("%s: the tileset pictures its layers use hold more than %lld pixels (the limit per "
              "map); the map is not loaded",
              name.c_str(), TMXMapInfo::kMaxTilesetPixelsPerMap);
    return nullptr;
  }
  auto* m = new TMXTiledMap();
  m->fileName_ = name;
  m->mapSize_ = Size(static_cast<float>(info.width), static_cast<float>(info.height));
  m->tileSize_ = Size(static_cast<float>(info.tileWidth), static_cast<float>(info.tileHeight));
  m->properties_ = info.properties;
  m->setAnchorPoint(Vec2());
  m->setContentSize(Size(m->mapSize_.width * m->tileSize_.width, m->mapSize_.height * m->tileSize_.height));
  // z follows file order, one step per layer.
  int z = 0;
  for (const TMXLayerInfo& l : info.layers) m->addChild(TMXLayer::create(shared, l), z++);
  for (const TMXObjectGroupInfo& g : info.objectGroups) {
    TMXObjectGroup* group = TMXObjectGroup::create(shared, g);
    // Groups are not child nodes, so the map holds its own reference to each until its destructor.
    group->retain();
    m->groups_.push_back(group);
  }
  m->autorelease();
  return m;
}

std::vector<std::string> TMXTiledMap::picturesInUse(const TMXMapInfo& info, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::vector<bool> used;
  for (const TMXLayerInfo& l : info.layers) used = tilesetsUsedBy(info, l.gids, std::move(used));
  // A map without layers leaves `used` empty; this gives it one flag per tileset before it is
  // indexed.
  used.resize(info.tilesets.size(), false);
  std::vector<std::string> pictures;
  long long pixels = 0;
  for (size_t i = 0; i < info.tilesets.size(); ++i) {
    if (!used[i] || info.tilesets[i].imageSource.empty()) continue;
    Texture2D* t = TextureCache::getInstance()->addImage(info.tilesets[i].imageSource);
    // A picture that yields no texture is left out of both the sum and the list.
    if (!t) continue;
    // Widened before multiplying, so the product is not computed in int. Four 2048 x 2048 pictures
    // make 16777216, exactly the limit, and still pass.
    pixels += static_cast<long long>(t->getPixelsWide()) * t->getPixelsHigh();
    if (pixels > TMXMapInfo::kMaxTilesetPixelsPerMap) {
      if (tooLarge) *tooLarge = true;
      return {};
    }
    pictures.push_back(info.tilesets[i].imageSource);
  }
  return pictures;
}

TMXTiledMap::~TMXTiledMap() {
  for (auto* g : groups_) g->release();
}

// The first match in file order wins. The map keeps its reference, so a caller that needs the
// group for longer must retain it.
TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& name) const {
  for (auto* g : groups_)
    if (g->getGroupName() == name) return g;
  return nullptr;
}

TMXLayer* TMXTiledMap::getLayer(const std::string& name) const {
  // Children of other kinds may be attached to the map; the cast passes over them.
  for (Node* c : children_)
    if (auto* l = dynamic_cast<TMXLayer*>(c))
      if (l->getLayerName() == name) return l;
  return nullptr;
}

}  // namespace zd
