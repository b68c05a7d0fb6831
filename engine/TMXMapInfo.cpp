/*
 * Turns the text of a Tiled TMX map into a TMXMapInfo, refusing the map at the first value that is
 * malformed or over a limit. Control runs from parseFile through parseText to readMap, which reads
 * the map's own size first and then hands its child elements to readTileset, readLayer and
 * readObjectGroup. One MapBudget and one Templates cache live for the whole read and are shared by
 * reference, so limits and templates cover the map rather than one layer. Checks that need every
 * tileset run last. Faults go through fail, and the code after such a call relies on control not
 * coming back.
 */
#include "engine/TMXMapInfo.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

#include "engine/DataFault.h"
#include "engine/NumberText.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace {

using data::fail;
using data::shown;

// Limits past which a map is taken as broken rather than merely large.
constexpr long long kMaxTilesPerSide = TMXMapInfo::kMaxTilesPerSide;
// Cells in one layer, and in the map's own width times height: 4,194,304, so 2048 x 2048 still
// passes.
constexpr long long kMaxTiles = 4ll << 20;
constexpr long long kMaxTilePixels = TMXMapInfo::kMaxTilePixels;
// Longest side of a tileset picture, 65,536 pixels; the columns attribute is held to the same
// bound.
constexpr long long kMaxImagePixels = 1 << 16;
constexpr double kMaxCoordinate = TMXMapInfo::kMaxNumber;
// With the byte limit below, the template text read for one map stays within 256 files of 1 MiB
// each.
constexpr size_t kMaxTemplates = 256;
constexpr size_t kMaxTemplateBytes = 1u << 20;
// Limits for a map as a whole (every layer and group together), each far above the largest
// shipped chunk: they bound the bodies, the memory and the drawing one file can ask for.
constexpr long long kMaxObjectsPerMap = TMXMapInfo::kMaxObjectsPerMap;
constexpr long long kMaxTilesPerMap = TMXMapInfo::kMaxTilesPerMap;
constexpr long long kMaxDrawnPixelsPerMap = TMXMapInfo::kMaxDrawnPixelsPerMap;
constexpr long long kMaxTilePixelsPerMap = TMXMapInfo::kMaxTilePixelsPerMap;
constexpr long long kMaxPropertiesPerMap = TMXMapInfo::kMaxPropertiesPerMap;
constexpr long long kMaxPropertyBytesPerMap = TMXMapInfo::kMaxPropertyBytesPerMap;
constexpr long long kMinTilePixels = TMXMapInfo::kMinTilePixels;

bool parseInt(const char* s, long long& v) { return parseInteger(std::string_view(s), v); }

bool parseWholeDouble(const char* s, double& v) {
  const char* end = s + std::strlen(s);
  // The parse must stop exactly at the end of the text, so trailing characters as in "12px" refuse
  // the value instead of being dropped. The comparison comes first because isfinite reads the v
  // that the call has just written.
  return zd::parseDouble(s, end, v) == end && std::isfinite(v);
}

// Integer attribute in [lo, hi]; `def` when absent unless `required`.
long long intAttr(const std::string& what, pugi::xml_node n, const char* name, long long lo,
                  long long hi, long long def, bool required = false) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) {
    if (required) fail(what + " has no " + name);
    // The default is returned without a range check, so it may lie outside [lo, hi]. tileSide
    // passes 0 with a range that starts at 1, which works because `required` keeps that default
    // from being used.
    return def;
  }
  long long v = 0;
  if (!parseInt(a.value(), v) || v < lo || v > hi)
    fail(what + " has bad " + name + " " + shown(a.value()));
  return v;
}

// Decimal attribute in [lo, hi]; `def` when absent.
double numAttr(const std::string& what, pugi::xml_node n, const char* name, double def,
               double lo = -kMaxCoordinate, double hi = kMaxCoordinate) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return def;
  double v = 0;
  if (!parseWholeDouble(a.value(), v) || v < lo || v > hi)
    fail(what + " has bad " + name + " " + shown(a.value()));
  return v;
}

// A tile side in pixels: required, at most kMaxTilePixels, and not below the smallest tile a
// map may use (tiny tiles make a map cost millions of draws).
int tileSide(const std::string& what, pugi::xml_node n, const char* name) {
  // The lower bound here is 1, not kMinTilePixels, so that a small but positive side gets past
  // intAttr and reaches the message below that names the limit.
  long long v = intAttr(what, n, name, 1, kMaxTilePixels, 0, true);
  if (v < kMinTilePixels)
    fail(what + " has " + name + " " + std::to_string(v) + ", below the smallest tile of " +
         std::to_string(kMinTilePixels) + " pixels");
  return static_cast<int>(v);
}

// What a whole map has asked for so far, checked against the per-map limits before the memory
// or the bodies are spent.
struct MapBudget {
  // Running totals that only grow. drawnPixels counts every cell at the map's grid size, empty
  // ones included; checkDrawnPixels does a separate count of the tiles actually placed, at their
  // tilesets' sizes.
  long long objects = 0, tiles = 0, drawnPixels = 0, properties = 0, propertyBytes = 0;

  // Counted as each property is copied, a template's once for every object made from it, so a
  // large template used many times is refused before it is copied many times.
  void addProperty(const std::string& what, size_t bytes) {
    propertyBytes += static_cast<long long>(bytes);
    if (++properties > kMaxPropertiesPerMap)
      fail(what + " brings the map to more than " + std::to_string(kMaxPropertiesPerMap) +
           " properties (the limit per map, templates' properties counted for each object)");
    if (propertyBytes > kMaxPropertyBytesPerMap)
      fail(what + " brings the map to more than " + std::to_string(kMaxPropertyBytesPerMap) +
           " bytes of property names and values (the limit per map, templates' properties "
           "counted for each object)");
  }

  void addObject() {
    if (++objects > kMaxObjectsPerMap)
      fail("map has more than " + std::to_string(kMaxObjectsPerMap) +
           " objects (the limit per map)");
  }
  void addLayer(const std::string& what, long long cells, long long tilePixels) {
    // A 100 x 50 layer on a 32 x 32 grid adds 5,000 tiles and 5,120,000 pixels. The totals carry
    // over from earlier layers, so a layer that is modest by itself can still be the one refused.
    tiles += cells;
    drawnPixels += cells * tilePixels;
    if (tiles > kMaxTilesPerMap)
      fail(what + " brings the map to " + std::to_string(tiles) + " tiles, more than the limit of " +
           std::to_string(kMaxTilesPerMap) + " per map");
    if (drawnPixels > kMaxDrawnPixelsPerMap)
      fail(what + " brings the map to " + std::to_string(drawnPixels) +
           " pixels to draw, more than the limit of " + std::to_string(kMaxDrawnPixelsPerMap) +
           " per map");
  }
};

// A computed coordinate as text: enough digits that 120.75 stays 120.75, no float noise.
std::string formatNumber(double v) {
  // Negative zero compares equal to 0 and is replaced by plain 0.0, so the text cannot come out as
  // "-0".
  return zd::formatDouble(v == 0 ? 0.0 : v, 9);
}

// A property Tiled typed as a number must be one; any property whose whole text reads as a number
// (the game reads such texts as numbers) must be finite and in range: "nan", "inf" or "1e39"
// would otherwise reach the physics as a velocity or a size.
void checkNumber(const std::string& what, const std::string& type, const char* text) {
  const char* end = text + std::strlen(text);
  double v = 0;
  bool outOfRange = false;
  // Empty text does not count as a number: it passes for an untyped property and fails for one
  // typed int or float.
  bool whole = end != text && zd::parseDouble(text, end, v, &outOfRange) == end;
  bool typed = type == "int" || type == "float";
  // Untyped text such as "12px" or "door" is left alone here; the same text typed as int or float
  // goes on to the failure below.
  if (!whole && !typed) return;
  if (!whole || outOfRange || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate)
    fail(what + " is not a number in range: " + shown(text));
}

// <properties><property name= value=/></properties>; the text content holds multi-line values.
void readProperties(const std::string& what, pugi::xml_node n, ValueMap& out, MapBudget& budget,
                    std::map<std::string, std::string>* types = nullptr) {
  for (pugi::xml_node p : n.child("properties").children("property")) {
    const char* name = p.attribute("name").value();
    // pugixml gives "" for an absent attribute, so a missing name and an empty one are both
    // refused here.
    if (!*name) fail(what + " has a property without a name");
    pugi::xml_attribute value = p.attribute("value");
    // A value attribute wins even when it is empty; the element's text is used only when the
    // attribute is absent.
    const char* text = value ? value.value() : p.text().get();
    // Charged before the copy into `out`, so the limits stop the map before the memory is used.
    budget.addProperty(what, std::strlen(name) + std::strlen(text));
    checkNumber(what + " property " + shown(name), p.attribute("type").value(), text);
    // Assignment, not insertion: a later property replaces an earlier one of the same name.
    // readObjectGroup depends on this to let an object override its template.
    out[name] = Value(text);
    if (types) (*types)[name] = p.attribute("type").as_string("string");
  }
}

void loadXml(pugi::xml_document& doc, const std::string& text, const std::string& what) {
  // load_buffer works on its own copy of the text, so the caller's string may go away. Nodes are
  // only handles into `doc`, which must outlive each node taken from it.
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
  if (!r)
    fail(what + "bad XML (" + r.description() + " at offset " + std::to_string(r.offset) + ")");
}

// Strict base64: whitespace between characters is allowed, anything else must be exact.
bool decodeBase64(const char* s, std::vector<uint8_t>& out) {
  // Maps a character to its 6-bit value, or -1 outside the alphabet. '=' is also -1, so padding
  // anywhere but at the end of the last group is refused by the lookup. Built once, on the first
  // call.
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::string clean;
  for (; *s; ++s)
    if (!std::strchr(" \t\r\n", *s)) clean += *s;
  // Padding is compulsory, since the length must be a multiple of 4. Empty text passes and gives
  // no bytes; the gid count in readData deals with that case.
  if (clean.size() % 4) return false;
  out.clear();
  for (size_t i = 0; i < clean.size(); i += 4) {
    bool last = i + 4 == clean.size();
    int pad = last ? (clean[i + 3] == '=') + (clean[i + 2] == '=' && clean[i + 3] == '=') : 0;
    uint32_t bits = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      int v = table[static_cast<uint8_t>(clean[i + k])];
      if (v < 0) return false;
      // The first character lands in the top 6 of 24 bits. "QUI=" has the values 16, 20 and 8,
      // which make 0x414200; with one pad character the bytes 0x41 and 0x42 are written.
      bits |= static_cast<uint32_t>(v) << (18 - 6 * k);
    }
    // The bits that padding leaves over must be zero, so each byte string has one accepted
    // spelling: "QQ==" gives 0x41, while "QR==" leaves 0x1000 behind and is refused.
    if ((pad == 1 && (bits & 0xFF)) || (pad == 2 && (bits & 0xFFFF))) return false;  // stray bits
    out.push_back(static_cast<uint8_t>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(bits));
  }
  return true;
}

// Inflates zlib or gzip data (detected from the header) into at most `limit` bytes.
enum class Inflated { Ok, Bad, TooLong };
Inflated inflateData(const std::vector<uint8_t>& in, size_t limit, std::vector<uint8_t>& out) {
  z_stream zs{};
  // 15 is the largest window, and adding 32 makes zlib recognise a zlib or gzip header by itself.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return Inflated::Bad;
  // next_in is not declared const in a default zlib build, but inflate only reads from it.
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  out.clear();
  uint8_t buf[16384];
  int rc = Z_OK;
  // The size is tested between chunks, so output passes `limit` by at most one 16,384-byte buffer
  // before the loop stops, however far the data would expand. Truncated input ends the loop too:
  // inflate reports an error once it can make no progress.
  while (rc == Z_OK && out.size() <= limit) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_OK || rc == Z_STREAM_END)
      out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
  }
  bool trailing = zs.avail_in != 0;
  inflateEnd(&zs);
  // Tested before the return code, because a stream cut off at the limit still has rc == Z_OK and
  // would otherwise be called Bad.
  if (out.size() > limit) return Inflated::TooLong;
  // The stream must reach its own end and use up the input; bytes left after it make the data Bad.
  return rc == Z_STREAM_END && !trailing ? Inflated::Ok : Inflated::Bad;
}

// Comma-separated gids; whitespace around each one is allowed.
void parseCsv(const std::string& what, const char* s, std::vector<uint32_t>& gids) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (*s && space(*s)) ++s;
  // Blank text yields no gids and no fault here; readData then reports the wrong count.
  if (!*s) return;
  while (true) {
    while (space(*s)) ++s;
    const char* start = s;
    while (*s && *s != ',' && !space(*s)) ++s;
    uint32_t gid = 0;
    // start == s catches an empty entry, as in "1,,2" or after the last comma of "1,2,". The other
    // test requires the number to fill the entry, so "5x" is refused.
    if (start == s || readInteger(start, s, gid) != s)
      fail(what + " has a bad gid " + shown(std::string(start, s)) + " in its CSV data");
    gids.push_back(gid);
    while (space(*s)) ++s;
    if (!*s) return;
    // Only a comma may follow a gid and its whitespace: "1 2" stops at the 2 and is malformed. The
    // increment steps past the comma for the next round.
    if (*s++ != ',') fail(what + " has malformed CSV data");
  }
}

void readData(const std::string& what, pugi::xml_node data, size_t expected,
              std::vector<uint32_t>& gids) {
  // Whichever encoding is used, each branch only appends to `gids`; the comparison at the end is
  // what guarantees a layer exactly width x height of them.
  std::string encoding = data.attribute("encoding").value();
  std::string compression = data.attribute("compression").value();
  if (!compression.empty() && encoding != "base64")
    fail(what + " has compression " + shown(compression) + " without base64 encoding");
  if (encoding.empty()) {
    // One element per cell; a tile without a gid counts as 0, the empty cell. The range takes all
    // 32 bits because the flip flags sit above the tile id.
    for (pugi::xml_node tile : data.children("tile"))
      gids.push_back(static_cast<uint32_t>(intAttr(what, tile, "gid", 0, 0xFFFFFFFFll, 0)));
  } else if (encoding == "csv") {
    parseCsv(what, data.text().get(), gids);
  } else if (encoding == "base64") {
    std::vector<uint8_t> bytes;
    if (!decodeBase64(data.text().get(), bytes)) fail(what + " has bad base64 data");
    if (compression == "zlib" || compression == "gzip") {
      std::vector<uint8_t> raw;
      // Four bytes per gid: a 10 x 10 layer may inflate to 400 bytes, and more is refused without
      // inflating the rest.
      Inflated r = inflateData(bytes, expected * 4, raw);
      if (r == Inflated::Bad) fail(what + " has bad " + compression + " data");
      if (r == Inflated::TooLong)
        fail(what + " has more than " + std::to_string(expected) + " gids");
      // From here inflated and uncompressed data share one path, with the plain bytes in `bytes`.
      bytes.swap(raw);
    } else if (!compression.empty()) {
      fail(what + " has unsupported compression " + shown(compression));
    }
    if (bytes.size() % 4)
      fail(what + " has " + std::to_string(bytes.size()) + " bytes of data, not whole gids");
    // Gids are little-endian: the bytes 2A 01 00 00 give 0x12A, or 298. The top byte is cast
    // before its shift because, with a flip flag set, shifting it as an int would run into the
    // sign bit.
    for (size_t i = 0; i < bytes.size(); i += 4)
      gids.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                     static_cast<uint32_t>(bytes[i + 3]) << 24);
  } else {
    fail(what + " has unsupported encoding " + shown(encoding));
  }
  if (gids.size() != expected)
    fail(what + " has " + std::to_string(gids.size()) + " gids, expected " +
         std::to_string(expected));
}

// Reads an embedded tileset, or the external one it names (beside `mapFile`, the TMX file).
TMXTilesetInfo readTileset(pugi::xml_node ts, const std::string& mapFile) {
  TMXTilesetInfo t;
  // Read from the map's own element before `ts` may be switched to an external file, since the
  // first gid belongs to the map and not to the tileset.
  t.firstGid = static_cast<uint32_t>(intAttr("tileset", ts, "firstgid", 1, kTMXGidMask, 1, true));
  // Declared outside the branch below because `ts` may come to point into it and is used until the
  // function returns.
  pugi::xml_document tsx;
  std::string baseFile = mapFile;
  std::string what = "tileset " + shown(ts.attribute("name").value());
  FileUtils* files = FileUtils::getInstance();
  if (pugi::xml_attribute source = ts.attribute("source")) {
    std::string path = files->resolveBeside(mapFile, source.value());
    if (path.empty()) fail("unsafe tileset path " + shown(source.value()));
    what = "tileset " + shown(path);
    std::string text;
    std::string why;
    if (!files->readText(path, text, 64u << 20, &why))
      fail(what + (why == "missing" ? " is missing" : " cannot be read: " + why));
    loadXml(tsx, text, what + ": ");
    ts = tsx.child("tileset");
    if (!ts) fail(what + " is not a tileset");
    // An external tileset names its picture relative to itself, so the image path is resolved from
    // the tileset file and not from the map.
    baseFile = path;
  }
  t.name = ts.attribute("name").value();
  t.tileWidth = tileSide(what, ts, "tilewidth");
  t.tileHeight = tileSide(what, ts, "tileheight");
  t.spacing = static_cast<int>(intAttr(what, ts, "spacing", 0, kMaxTilePixels, 0));
  t.margin = static_cast<int>(intAttr(what, ts, "margin", 0, kMaxTilePixels, 0));
  long long columns = intAttr(what, ts, "columns", 0, kMaxImagePixels, 0);
  long long count = intAttr(what, ts, "tilecount", 0, kTMXGidMask, 0);
  if (pugi::xml_node image = ts.child("image")) {
    const char* source = image.attribute("source").value();
    t.imageSource = files->resolveBeside(baseFile, source);
    if (t.imageSource.empty()) fail(what + " has an unsafe image path " + shown(source));
    t.imageWidth = static_cast<int>(intAttr(what, image, "width", 0, kMaxImagePixels, 0));
    t.imageHeight = static_cast<int>(intAttr(what, image, "height", 0, kMaxImagePixels, 0));
  }
  auto fit = [&](long long image, long long tile) {
    // The last tile has no spacing after it, so one spacing is added before dividing. With margin
    // 1, spacing 2 and 32-pixel tiles, a 136-pixel side gives (136 - 2 + 2) / 34 = 4. The max
    // keeps an image smaller than its margins from giving a negative count.
    return std::max(0ll, (image - 2ll * t.margin + t.spacing) / (tile + t.spacing));
  };
  // Zero means the attribute was absent or 0, and the value is worked out from the image. Without
  // an image size either, the result is 0 tiles. Columns come first because the count is built
  // from them.
  if (columns == 0) columns = fit(t.imageWidth, t.tileWidth);
  if (count == 0) count = columns * fit(t.imageHeight, t.tileHeight);
  // Computed as long long, and checked before the values are narrowed to int. The last gid must
  // leave the flag bits free.
  if (t.firstGid + count - 1 > kTMXGidMask) fail(what + " has too many tiles");
  t.columns = static_cast<int>(columns);
  t.tileCount = static_cast<int>(count);
  return t;
}

TMXLayerInfo readLayer(pugi::xml_node n, const TMXMapInfo& map, MapBudget& budget) {
  TMXLayerInfo l;
  l.name = n.attribute("name").value();
  std::string what = "layer " + shown(l.name);
  l.width = static_cast<int>(intAttr(what, n, "width", 1, kMaxTilesPerSide, map.width));
  l.height = static_cast<int>(intAttr(what, n, "height", 1, kMaxTilesPerSide, map.height));
  // Widened before multiplying so that the product cannot overflow an int. This and the budget
  // check come before readData, so an oversized layer is refused before its gids are decoded.
  if (static_cast<long long>(l.width) * l.height > kMaxTiles) fail(what + " has too many tiles");
  budget.addLayer(what, static_cast<long long>(l.width) * l.height,
                  static_cast<long long>(map.tileWidth) * map.tileHeight);
  l.visible = intAttr(what, n, "visible", 0, 1, 1) != 0;
  l.opacity = static_cast<float>(numAttr(what, n, "opacity", 1.0, 0.0, 1.0));
  l.offset = Vec2(static_cast<float>(numAttr(what, n, "offsetx", 0)),
                  static_cast<float>(numAttr(what, n, "offsety", 0)));
  readProperties(what, n, l.properties, budget);
  pugi::xml_node data = n.child("data");
  if (!data) fail(what + " has no data");
  readData(what, data, static_cast<size_t>(l.width) * l.height, l.gids);
  return l;
}

// The templates one map uses, each read once.
class Templates {
 public:
  explicit Templates(const std::string& mapFile) : mapFile_(mapFile) {}
  // The <object> of the template `name` (relative to the map's folder, else the asset root).
  pugi::xml_node object(const std::string& what, const std::string& name) {
    // Keyed by the name as written in the map, so two spellings of one path are read and counted
    // separately. A cached document already passed the checks below when it was first read.
    auto it = docs_.find(name);
    if (it != docs_.end()) return it->second.child("template").child("object");
    if (docs_.size() >= kMaxTemplates) fail("uses more than " + std::to_string(kMaxTemplates) + " templates");
    FileUtils* files = FileUtils::getInstance();
    std::string path = files->resolveBeside(mapFile_, name);
    if (path.empty())
      fail(what + " has an unsafe template path " + shown(name) +
           " (keep templates beside the map or in the asset tree)");
    std::string text, why;
    if (!files->readText(path, text, kMaxTemplateBytes, &why)) {
      if (why == "missing")
        fail(what + ": template " + shown(name) + " is missing (neither beside the map nor in the asset tree)");
      fail(what + ": template " + shown(path) + " cannot be read: " + why);
    }
    // Parsed in place inside the map, because an xml_document cannot be copied. Adding entries to
    // a std::map does not move the others, so nodes handed out earlier stay valid while this
    // object lives.
    pugi::xml_document& doc = docs_[name];
    loadXml(doc, text, "template " + shown(path) + ": ");
    pugi::xml_node o = doc.child("template").child("object");
    if (!o) fail("template " + shown(path) + " holds no object");
    return o;
  }

 private:
  std::string mapFile_;
  std::map<std::string, pugi::xml_document> docs_;
};

TMXObjectGroupInfo readObjectGroup(pugi::xml_node n, double mapHeight, Templates& templates,
                                   MapBudget& budget) {
  TMXObjectGroupInfo g;
  g.name = n.attribute("name").value();
  std::string what = "object group " + shown(g.name);
  // Kept as doubles because the offset is also added into every object's coordinates below;
  // g.offset records the same shift and must not be applied to them again.
  double ox = numAttr(what, n, "offsetx", 0), oy = numAttr(what, n, "offsety", 0);
  g.offset = Vec2(static_cast<float>(ox), static_cast<float>(oy));
  readProperties(what, n, g.properties, budget);
  for (pugi::xml_node o : n.children("object")) {
    budget.addObject();
    TMXObjectSource src;
    src.id = static_cast<int>(intAttr(what + " object", o, "id", 0, 1ll << 30, 0));
    // One-based position in the group, used in messages until a non-empty name is found.
    std::string index = "#" + std::to_string(g.objects.size() + 1);
    std::string owhat = what + " object " + index;
    pugi::xml_node t;  // the template's object, or none
    if (pugi::xml_attribute tmpl = o.attribute("template")) {
      src.templateFile = tmpl.value();
      t = templates.object(owhat, src.templateFile);
    }
    // The instance's own attribute, else its template's.
    auto attr = [&](const char* key) {
      // When neither node has the key this gives an empty attribute, whose value() is "", so
      // callers need no extra test.
      pugi::xml_attribute a = o.attribute(key);
      return a || !t ? a : t.attribute(key);
    };
    std::string name = attr("name").value();
    if (!name.empty()) owhat = what + " object " + shown(name);
    ValueMap m;
    m["name"] = Value(name);
    pugi::xml_attribute type = attr("type");
    const char* typeText = (type ? type : attr("class")).value();
    // The empty type name means the text need not be a number, but if it reads as one it must be
    // in range.
    checkNumber(owhat + " type", "", typeText);
    m["type"] = Value(typeText);
    // Position comes from the instance alone; a template's x and y are not consulted.
    double x = numAttr(owhat, o, "x", 0), y = numAttr(owhat, o, "y", 0);
    // Picks the node that holds the height, so that numAttr can both range-check it and supply the
    // default. Negative sizes are refused.
    pugi::xml_node sized = o.attribute("height") || !t ? o : t;
    double h = numAttr(owhat, sized, "height", 0, 0);
    // Called for its check alone; the width is stored further down as its original text.
    numAttr(owhat, o.attribute("width") || !t ? o : t, "width", 0, 0);
    if (pugi::xml_attribute gid = attr("gid")) {
      pugi::xml_node holder = o.attribute("gid") || !t ? o : t;
      src.gid = static_cast<uint32_t>(intAttr(owhat, holder, "gid", 1, 0xFFFFFFFFll, 0));
      // Flip flags with no tile id under them pass the range check above and are refused here.
      if (!(src.gid & kTMXGidMask)) fail(owhat + " has bad gid " + shown(gid.value()));
    }
    if (src.gid) m["gid"] = Value(std::to_string(src.gid));
    // Tiled's y runs down and the result's runs up, so the group's offset is added to x but
    // subtracted in y. On a map 320 pixels high, a 32-pixel-high rectangle at y 64 gives 320 - 64
    // - 32 = 224; a tile object at y 96 gives 320 - 96 = 224. Both are the bottom edge.
    m["x"] = Value(formatNumber(x + ox));
    // Tiled keeps a tile object's y at its picture's bottom edge, every other object's at its top.
    m["y"] = Value(formatNumber(mapHeight - y - (src.gid ? 0 : h) - oy));
    m["width"] = Value(attr("width").as_string("0"));
    m["height"] = Value(attr("height").as_string("0"));
    // The template goes first so that the instance's own properties, read next, replace those of
    // the same name in both the values and the recorded types.
    if (t) readProperties(owhat, t, m, budget, &src.propertyTypes);
    readProperties(owhat, o, m, budget, &src.propertyTypes);
    src.isPoint = o.child("point") || (t && t.child("point"));
    // objects and sources grow together, so one index finds an object's values and its source
    // record.
    g.objects.push_back(std::move(m));
    g.sources.push_back(std::move(src));
  }
  return g;
}

// A tile is drawn at its tileset's tile size, which may be far larger than the map's grid: the
// pixels the tiles draw, each at its own size, are what the renderer fills, limited per map.
void checkDrawnPixels(const TMXMapInfo& map) {
  std::vector<std::pair<uint32_t, long long>> sizes;  // first gid, tile area; highest gid first
  for (const TMXTilesetInfo& t : map.tilesets)
    sizes.emplace_back(t.firstGid, static_cast<long long>(t.tileWidth) * t.tileHeight);
  // With the highest first gid in front, the first entry not above a gid is its tileset. For first
  // gids 101 and 1, gid 150 takes the 101 entry and gid 57 skips it for the other.
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  long long drawn = 0;
  for (const TMXLayerInfo& l : map.layers) {
    for (uint32_t raw : l.gids) {
      uint32_t gid = raw & kTMXGidMask;
      if (gid == 0) continue;
      for (const auto& [first, area] : sizes) {
        if (gid < first) continue;
        drawn += area;
        break;
      }
    }
    // The total runs across layers and is tested after each, so the message names the layer that
    // crossed the limit.
    if (drawn > kMaxTilePixelsPerMap)
      fail("layer " + shown(l.name) + " brings the map to " + std::to_string(drawn) +
           " pixels drawn at its tiles' sizes, more than the limit of " +
           std::to_string(kMaxTilePixelsPerMap) + " per map");
  }
}

TMXMapInfo readMap(const std::string& text, const std::string& sourceName) {
  pugi::xml_document doc;
  loadXml(doc, text, "");
  pugi::xml_node root = doc.child("map");
  if (!root) fail("not a TMX map (no <map> element)");
  TMXMapInfo map;
  map.orientation = root.attribute("orientation").as_string("orthogonal");
  if (intAttr("map", root, "infinite", 0, 1, 0)) fail("infinite maps are not supported");
  // The size and tile size must be set before the children are read: layers take them as defaults
  // and for the budget, and object groups need the height in pixels.
  map.width = static_cast<int>(intAttr("map", root, "width", 1, kMaxTilesPerSide, 0, true));
  map.height = static_cast<int>(intAttr("map", root, "height", 1, kMaxTilesPerSide, 0, true));
  map.tileWidth = tileSide("map", root, "tilewidth");
  map.tileHeight = tileSide("map", root, "tileheight");
  if (static_cast<long long>(map.width) * map.height > kMaxTiles) fail("map has too many tiles");
  MapBudget budget;
  readProperties("map", root, map.properties, budget);
  Templates templates(sourceName);
  double heightPx = static_cast<double>(map.height) * map.tileHeight;
  // Only direct children with these three names are read; other elements are passed over. Each
  // list keeps the file's order.
  for (pugi::xml_node n : root.children()) {
    if (!std::strcmp(n.name(), "tileset"))
      map.tilesets.push_back(readTileset(n, sourceName));
    else if (!std::strcmp(n.name(), "layer"))
      map.layers.push_back(readLayer(n, map, budget));
    else if (!std::strcmp(n.name(), "objectgroup"))
      map.objectGroups.push_back(readObjectGroup(n, heightPx, templates, budget));
  }
  // Every tile id (flip flags masked off) must fall within the tilesets' range.
  uint64_t lastGid = 0;
  // Without tilesets lastGid stays 0, so only empty cells pass the check below. The sum is made in
  // 64 bits so that it cannot wrap.
  for (const TMXTilesetInfo& t : map.tilesets)
    lastGid = std::max<uint64_t>(lastGid, uint64_t{t.firstGid} + t.tileCount - 1);
  for (const TMXLayerInfo& l : map.layers)
    for (uint32_t gid : l.gids)
      if ((gid & kTMXGidMask) > lastGid)
        fail("layer " + shown(l.name) + " has gid " + std::to_string(gid & kTMXGidMask) +
             " beyond the tilesets (last gid " + std::to_string(lastGid) + ")");
  checkDrawnPixels(map);
  return map;
}

}  // namespace

Vec2 tmxObjectPoint(const ValueMap& object) {
  auto number = [&](const char* key) {
    auto it = object.find(key);
    return it == object.end() ? 0.f : it->second.asFloat();
  };
  // An object with a gid is a picture and gives its middle; any other gives its stored x and y. A
  // 32 x 32 tile object at (100, 224) gives (116, 240). Absent keys count as 0.
  if (!object.count("gid")) return Vec2(number("x"), number("y"));
  return Vec2(number("x") + number("width") / 2, number("y") + number("height") / 2);
}

bool TMXMapInfo::parseFile(const std::string& assetPath, TMXMapInfo& out) {
  // Cleared first so that a file that cannot be read leaves no earlier map in `out`.
  out = TMXMapInfo();
  std::string text;
  if (!FileUtils::getInstance()->readText(assetPath, text)) return false;  // already logged
  return parseText(text, assetPath, out);
}

bool TMXMapInfo::parseText(const std::string& text, const std::string& sourceName,
                           TMXMapInfo& out) {
  // sourceName is more than a label for messages: readMap also resolves external tilesets, images
  // and templates beside it, so text that did not come from a file still needs a suitable asset
  // path.
  return data::readLogged(sourceName, out, [&] { return readMap(text, sourceName); });
}

}  // namespace zd
