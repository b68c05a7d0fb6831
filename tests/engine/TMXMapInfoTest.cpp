// The TMX reader against real map files in tests/fixtures/formats.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/TMXMapInfo.h"
#include "engine/TMXTiledMap.h"
#include "engine/Texture2D.h"
#include "engine/TMXWorldInfo.h"
#include "support/TempDir.h"

namespace zd {
namespace {

// Points the asset root at the fixture folder and records every log line of the test.
class TMXMapInfoTest : public ::testing::Test {
 protected:
  // The root is set again before each test, so a test may point it at a folder of its own.
  void SetUp() override {
    FileUtils::getInstance()->setAssetRoot(std::string(ZD_SOURCE_DIR) +
                                           "/tests/fixtures/formats");
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  // The sink writes into this fixture's lines, so it is taken away before the fixture is
  // destroyed.
  void TearDown() override { setLogSink(nullptr); }

  // For maps that must read cleanly. It expects no line at all since the test began, so a test
  // that has already caused one has to clear lines first. ASSERT macros need a void function,
  // hence EXPECT: after a failure the map is still returned.
  TMXMapInfo load(const std::string& path) {
    TMXMapInfo map;
    EXPECT_TRUE(TMXMapInfo::parseFile(path, map)) << path;
    EXPECT_TRUE(lines.empty()) << path << ": " << (lines.empty() ? "" : lines[0]);
    return map;
  }
  // The result refers into the given map, which must outlive it. An unknown name fails the test
  // and gives an empty group, so a following objects.at(0) throws instead of reading a wrong
  // object.
  static const TMXObjectGroupInfo& group(const TMXMapInfo& map, const std::string& name) {
    for (const TMXObjectGroupInfo& g : map.objectGroups)
      if (g.name == name) return g;
    ADD_FAILURE() << "no object group " << name;
    static const TMXObjectGroupInfo none;
    return none;
  }

  std::vector<std::string> lines;
};

TEST_F(TMXMapInfoTest, ReadsMapGeometryLayerAndProperties) {
  TMXMapInfo map = load("maps/objects.tmx");
  EXPECT_EQ(map.orientation, "orthogonal");
  EXPECT_EQ(map.width, 20);
  EXPECT_EQ(map.height, 10);
  EXPECT_EQ(map.tileWidth, 32);
  EXPECT_EQ(map.tileHeight, 32);
  EXPECT_EQ(map.properties["chunk"].asString(), "plain");
  ASSERT_EQ(map.layers.size(), 1u);
  const TMXLayerInfo& ground = map.layers[0];
  EXPECT_EQ(ground.name, "ground");
  EXPECT_FALSE(ground.visible);
  EXPECT_FLOAT_EQ(ground.opacity, 0.5f);
  EXPECT_EQ(ground.offset, Vec2(3, -2));
  EXPECT_EQ(ground.properties.at("depth").asInt(), 2);
  // One gid per cell, 20 x 10, row by row from the top: row 9, the last, starts at 9 * 20 = 180,
  // and index 199 is its last cell.
  ASSERT_EQ(ground.gids.size(), 200u);
  EXPECT_EQ(ground.gids[179], 0u);
  EXPECT_EQ(ground.gids[180], 1u);  // first cell of the bottom row
  EXPECT_EQ(ground.gids[199], 4u);
  ASSERT_EQ(map.tilesets.size(), 1u);
  EXPECT_EQ(map.tilesets[0].imageSource, "maps/tiles.png");  // relative to the map's folder
  EXPECT_EQ(map.objectGroups.size(), 4u);
}

TEST_F(TMXMapInfoTest, ObjectYIsTheLowerEdgeMeasuredUpFromTheMapBottom) {
  TMXMapInfo map = load("maps/objects.tmx");  // 10 tiles of 32 px: 320 px high
  // Copied out because operator[] can insert a missing key and so cannot be used on the const
  // group.
  ValueMap coin = group(map, "Coin").objects.at(0);
  // TMX y 40.5 and height 16: 320 - 40.5 - 16.
  EXPECT_EQ(coin["y"].asString(), "263.5");
  // A whole number reads back as a text without decimals, while the y above keeps its fraction.
  EXPECT_EQ(coin["width"].asString(), "16");
  EXPECT_EQ(coin["height"].asInt(), 16);
  ValueMap end = group(map, "Character").objects.at(1);
  EXPECT_EQ(end["name"].asString(), "EndPoint");
  EXPECT_EQ(end["x"].asInt(), 600);
  EXPECT_EQ(end["y"].asInt(), 0);  // spans the whole height
}

TEST_F(TMXMapInfoTest, FractionalCoordinatesSurviveAndTruncateTowardZero) {
  TMXMapInfo map = load("maps/objects.tmx");
  const auto& coins = group(map, "Coin").objects;
  ValueMap first = coins.at(0), second = coins.at(1);
  // The text form and asDouble keep the fraction; only asInt drops it, 120.75 becoming 120 and not
  // 121.
  EXPECT_EQ(first["x"].asString(), "120.75");
  EXPECT_EQ(first["x"].asInt(), 120);
  EXPECT_DOUBLE_EQ(first["x"].asDouble(), 120.75);
  EXPECT_EQ(second["x"].asInt(), 64);
  EXPECT_EQ(second["y"].asInt(), 294);  // 320 - 10 - 16
  EXPECT_EQ(second["name"].asString(), "");
}

TEST_F(TMXMapInfoTest, GroupOffsetsShiftObjects) {
  TMXMapInfo map = load("maps/objects.tmx");
  const TMXObjectGroupInfo& obstacles = group(map, "Obstacle");
  // The group's offset is kept as the file gives it, with y pointing down. That is why it is added
  // to an object's x but taken away from the y that has been turned to point up.
  EXPECT_EQ(obstacles.offset, Vec2(8, 4));
  EXPECT_EQ(obstacles.properties.at("solid").asString(), "true");
  ValueMap block = obstacles.objects.at(0);
  EXPECT_EQ(block["x"].asInt(), 40);   // 32 + 8
  EXPECT_EQ(block["y"].asInt(), 196);  // 320 - 100 - 20 - 4
  EXPECT_EQ(block["width"].asInt(), 64);
  EXPECT_EQ(block["height"].asInt(), 20);
}

TEST_F(TMXMapInfoTest, PointObjectHasZeroSizeAndItsOwnY) {
  TMXMapInfo map = load("maps/objects.tmx");
  ValueMap start = group(map, "Character").objects.at(0);
  EXPECT_EQ(start["name"].asString(), "PlayerShowUpPoint");
  EXPECT_EQ(start["x"].asInt(), 64);
  // The usual formula with a height of 0: nothing more is taken off than the point's own y.
  EXPECT_EQ(start["y"].asInt(), 120);  // 320 - 200
  EXPECT_EQ(start["width"].asInt(), 0);
  EXPECT_EQ(start["height"].asInt(), 0);
  // Custom properties lie in the same map as the object's attributes and are read the same way.
  EXPECT_EQ(start["maptype"].asInt(), -1);
  // A key the object does not have gives a null value, which callers can tell apart from a written
  // 0 or an empty text.
  EXPECT_TRUE(start["missing"].isNull());
}

TEST_F(TMXMapInfoTest, PropertiesOverrideAttributesAndClassStandsForType) {
  TMXMapInfo map = load("maps/objects.tmx");
  const auto& objects = group(map, "FatalObject").objects;
  ASSERT_EQ(objects.size(), 3u);
  ValueMap saw = objects[0], newer = objects[1], note = objects[2];
  // Attributes and properties share one set of keys, so the order in which they are stored
  // matters: the property has to win. The name below follows the same rule.
  EXPECT_EQ(saw["type"].asInt(), 7);  // attribute 3, property 7
  EXPECT_EQ(saw["name"].asString(), "renamed");
  EXPECT_EQ(saw["framename"].asString(), "spike_%02d.png");
  EXPECT_FLOAT_EQ(saw["velx"].asFloat(), -1.5f);
  EXPECT_EQ(saw["x"].asInt(), 200);
  EXPECT_EQ(newer["type"].asInt(), 8);  // written as class="8" by newer Tiled
  EXPECT_EQ(note["text"].asString(), "first line\nsecond line");
}

// The same layer written in every encoding TMX allows.
TEST_F(TMXMapInfoTest, EveryLayerEncodingGivesTheSameGids) {
  // Twelve gids for 4 x 3 cells, row by row. The flip flags are part of the stored gid, so a
  // reader that stripped or misread the high bits in one encoding would fail here.
  const std::vector<uint32_t> expected = {
      1,
      2,
      3,
      0,
      4 | kTMXFlippedHorizontally,
      5 | kTMXFlippedVertically,
      6 | kTMXFlippedDiagonally,
      0,
      8,
      7,
      1 | kTMXFlippedHorizontally | kTMXFlippedVertically | kTMXFlippedDiagonally,
      0};
  for (const char* file : {"maps/layers_csv.tmx", "maps/layers_base64.tmx", "maps/layers_zlib.tmx",
                           "maps/layers_gzip.tmx", "maps/layers_xml.tmx"}) {
    SCOPED_TRACE(file);
    // load also checks that nothing was logged, so an encoding that is read only with a complaint
    // fails too.
    TMXMapInfo map = load(file);
    ASSERT_EQ(map.layers.size(), 1u);
    EXPECT_EQ(map.layers[0].width, 4);
    EXPECT_EQ(map.layers[0].height, 3);
    EXPECT_EQ(map.layers[0].gids, expected);
    ASSERT_EQ(map.tilesets.size(), 1u);
    // Counted from the 64 x 32 picture of 16 px tiles.
    EXPECT_EQ(map.tilesets[0].columns, 4);
    // 64 / 16 = 4 columns and 32 / 16 = 2 rows make 8 tiles.
    EXPECT_EQ(map.tilesets[0].tileCount, 8);
    // The picture lies outside the maps folder; the stored path starts at the asset root and
    // carries no trace of the map's own folder.
    EXPECT_EQ(map.tilesets[0].imageSource, "images/tiles.png");
  }
}

TEST_F(TMXMapInfoTest, FlipFlagsAreKeptAndMaskToTheTileId) {
  TMXMapInfo map = load("maps/layers_zlib.tmx");
  // Index 10 is row 2, column 2 of the 4 x 3 layer, the cell that has all three flags set at once
  // on tile 1.
  uint32_t gid = map.layers.at(0).gids.at(10);
  EXPECT_TRUE(gid & kTMXFlippedHorizontally);
  EXPECT_TRUE(gid & kTMXFlippedVertically);
  EXPECT_TRUE(gid & kTMXFlippedDiagonally);
  // Code that looks up a tile has to apply this mask first; the unmasked gid is far beyond any
  // tileset.
  EXPECT_EQ(gid & kTMXGidMask, 1u);
}

TEST_F(TMXMapInfoTest, ExternalTilesetIsReadRelativeToTheMap) {
  TMXMapInfo map = load("maps/external.tmx");
  ASSERT_EQ(map.tilesets.size(), 2u);
  const TMXTilesetInfo& terrain = map.tilesets[0];
  EXPECT_EQ(terrain.name, "terrain");
  EXPECT_EQ(terrain.firstGid, 1u);
  EXPECT_EQ(terrain.tileWidth, 16);
  EXPECT_EQ(terrain.tileHeight, 16);
  EXPECT_EQ(terrain.spacing, 2);
  EXPECT_EQ(terrain.margin, 1);
  EXPECT_EQ(terrain.columns, 3);
  EXPECT_EQ(terrain.tileCount, 6);
  EXPECT_EQ(terrain.imageSource, "tilesets/terrain.png");  // relative to the tileset's folder
  // Room for 3 columns and 2 rows: 2 * 1 + 3 * (16 + 2) = 56 wide and 2 * 1 + 2 * (16 + 2) = 38
  // high, from the margin, tile size and spacing above.
  EXPECT_EQ(terrain.imageWidth, 56);
  EXPECT_EQ(terrain.imageHeight, 38);
  EXPECT_EQ(map.tilesets[1].name, "props");
  // The six terrain tiles take gids 1 to 6, so the next tileset begins at 7.
  EXPECT_EQ(map.tilesets[1].firstGid, 7u);
  EXPECT_EQ(map.tilesets[1].imageSource, "maps/props.png");
  // Gids 1, 2 and 6 fall in the first tileset, 7 and 8 in the second, and 0 is an empty cell.
  EXPECT_EQ(map.layers.at(0).gids, (std::vector<uint32_t>{1, 6, 7, 8, 0, 2}));
}

TEST_F(TMXMapInfoTest, ATilesetLinkedOutOfTheAssetRootIsNotOpened) {
  // An asset tree with a folder linked to the system's configuration folder: the name is a
  // clean relative path, only its real path shows it leaves the root.
  char tmpl[] = "/tmp/zd-tmxlink-XXXXXX";
  // mkdtemp fills in the X characters in place, so the template has to be a writable array.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  ASSERT_EQ(symlink("/etc", (root + "/ext").c_str()), 0);
  FileUtils::getInstance()->setAssetRoot(root);
  TMXMapInfo map;
  // The map's name has no folder, so the tileset is looked up from the root itself as ext/passwd.
  // That file exists on the system, so the refusal cannot be mistaken for a missing file.
  EXPECT_FALSE(TMXMapInfo::parseText(
      "<map width=\"1\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">"
      "<tileset firstgid=\"1\" source=\"ext/passwd\"/></map>",
      "linked.tmx", map));
  // rm removes the link ext itself and does not go through it into the folder it names.
  std::system(("rm -rf '" + root + "'").c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "engine: linked.tmx: tileset 'ext/passwd' cannot be read: outside the asset "
                      "root (reached through a link)");
}

// A template or tileset beside a map in a map folder that is not a readable file of its own (a
// link out of the roots, a FIFO, a folder, a device) is named with the reason it is refused;
// the asset tree's file of the same name never stands in for it.
TEST_F(TMXMapInfoTest, AFileBesideAMapThatIsRefusedIsNamedAndNotReplaced) {
  // Three separate trees: the asset root, a map root, and a folder that belongs to neither.
  TempDir assets, maps, outside;
  FileUtils* files = FileUtils::getInstance();
  files->setAssetRoot(assets.path());
  // The maps below are opened by their full path in this folder, which lies outside the asset
  // root.
  files->addMapRoot(maps.path());
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  const std::string tx = "<template><object name=\"c\" width=\"10\" height=\"10\"/></template>";
  const std::string tsx = "<tileset name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"1\" "
                          "columns=\"1\"><image source=\"t.png\" width=\"16\" height=\"16\"/></tileset>";
  // Both trees get good copies. If the reader fell back to the asset tree, or followed the link to
  // the outside folder, the map would parse and the test would fail; so the refusal can only come
  // from what stands beside the map.
  for (const std::string& dir : {assets.path(), outside.path()}) {
    write(dir + "/coin.tx", tx);
    write(dir + "/t.tsx", tsx);
  }
  write(maps.path() + "/templated.tmx",
        "<map width=\"2\" height=\"2\" tilewidth=\"16\" tileheight=\"16\"><objectgroup name=\"Coin\">"
        "<object id=\"1\" template=\"coin.tx\" x=\"1\" y=\"1\"/></objectgroup></map>");
  write(maps.path() + "/tiled.tmx",
        "<map width=\"2\" height=\"2\" tilewidth=\"16\" tileheight=\"16\">"
        "<tileset firstgid=\"1\" source=\"t.tsx\"/></map>");
  struct Case {
    const char* kind;
    // Puts the unusable thing at the full path `at`; `name` is the bare file name, needed to find
    // its counterpart in the outside folder. It is a std::function because one of the lambdas
    // captures, which a plain function pointer cannot hold.
    std::function<void(const std::string& at, const std::string& name)> plant;
    const char* why;
  };
  const Case cases[] = {
      {"a link out of the roots",
       [&](const std::string& at, const std::string& name) {
         ASSERT_EQ(symlink((outside.path() + "/" + name).c_str(), at.c_str()), 0);
       },
       "outside the asset root (reached through a link)"},
      {"a FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
       "unreadable (not a regular file)"},
      {"a folder", [](const std::string& at, const std::string&) { ASSERT_EQ(mkdir(at.c_str(), 0755), 0); },
       "unreadable (a folder, not a file)"},
      {"a device",
       [](const std::string& at, const std::string&) { ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0); },
       "outside the asset root (reached through a link)"},
  };
  // Four kinds of obstacle, each tried once as an object template and once as a tileset, since
  // both are files a map refers to by name.
  for (const Case& c : cases) {
    // The third text is what the log line has just before the path. It ends with the opening
    // quote, so the path and a closing quote can be joined to it for the search below.
    for (const auto& [map, name, what] : {std::tuple<std::string, std::string, std::string>{
                                              "templated.tmx", "coin.tx", "object #1: template '"},
                                          {"tiled.tmx", "t.tsx", "tileset '"}}) {
      SCOPED_TRACE(std::string(c.kind) + " as " + name);
      const std::string at = maps.path() + "/" + name;
      // The path must be free first: symlink, mkfifo and mkdir all fail when something already
      // stands there.
      std::system(("rm -rf '" + at + "'").c_str());
      c.plant(at, name);
      lines.clear();
      TMXMapInfo info;
      EXPECT_FALSE(TMXMapInfo::parseFile(maps.path() + "/" + map, info));
      ASSERT_EQ(lines.size(), 1u);
      // Only a part is searched for, as the line begins with the map's name. For the template it
      // contains: object #1: template '<path>' cannot be read: <reason>.
      EXPECT_NE(lines[0].find(what + at + "' cannot be read: " + c.why), std::string::npos) << lines[0];
      // Takes away the planted thing only; for a link, its target stays, so the outside copies
      // serve the later cases.
      std::system(("rm -rf '" + at + "'").c_str());
    }
  }
}

// A template's properties count for every object made from it: a large template used by many
// objects is refused after the limit, never copied into every object first.
TEST_F(TMXMapInfoTest, PropertiesAreLimitedPerMapOnceTemplatesAreApplied) {
  TempDir assets;
  FileUtils::getInstance()->setAssetRoot(assets.path());
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  struct Case {
    int properties;     // in the template
    size_t valueBytes;  // each property's value
    int objects;        // made from it
    const char* limit;  // what the line names; "" for a map within the limits
  };
  // Traced: 100 x 100 = 10000 properties of a few bytes each pass both limits. 2000 x 10 = 20000
  // properties are too many, though their names and values stay near 169000 bytes. With 4 values
  // of 70000 bytes a single object already brings 280000 bytes, while all four objects have only
  // 16 properties.
  const Case cases[] = {
      {100, 4, 100, ""},
      {2000, 4, 10, "more than 16384 properties"},
      {4, 70000, 4, "more than 262144 bytes of property names and values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // The template is small in number of objects but large in properties; what counts is this size
    // times the objects made from it.
    std::string tx = "<template><object name=\"c\" width=\"10\" height=\"10\"><properties>";
    for (int i = 0; i < c.properties; ++i)
      tx += "<property name=\"p" + std::to_string(i) + "\" value=\"" + std::string(c.valueBytes, 'v') + "\"/>";
    write(assets.path() + "/big.tx", tx + "</properties></object></template>");
    std::string tmx = "<map width=\"2\" height=\"2\" tilewidth=\"16\" tileheight=\"16\"><objectgroup name=\"Coin\">";
    // The objects have no properties of their own, so the whole count comes from the template.
    for (int i = 0; i < c.objects; ++i)
      tmx += "<object id=\"" + std::to_string(i + 1) + "\" template=\"big.tx\" x=\"1\" y=\"1\"/>";
    write(assets.path() + "/many.tmx", tmx + "</objectgroup></map>");
    lines.clear();
    TMXMapInfo info;
    // An empty limit text begins with the null character, so this expects success exactly for the
    // case that names no limit.
    EXPECT_EQ(TMXMapInfo::parseFile("many.tmx", info), !*c.limit);
    if (!*c.limit) continue;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.limit), std::string::npos) << lines[0];
    // The fault is reported under the map's name, even though the properties were written in the
    // template.
    EXPECT_EQ(lines[0].rfind("engine: many.tmx: ", 0), 0u) << lines[0];
  }
}

// The head of a PNG file of the given size (what the map's loader reads to learn it; a picture
// that is never decoded needs no more).
std::string pngHead(uint32_t w, uint32_t h) {
  // The fixed signature every PNG file starts with.
  std::string s("\x89PNG\r\n\x1a\n", 8);
  // PNG numbers are stored high byte first, the reverse of WAV, so the shift runs from 24 down to
  // 0.
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  };
  // The length of the header data that follows its name: 4 bytes of width, 4 of height and the 5
  // added below.
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  // Eight bits per channel, RGBA. The explicit length keeps the three zero bytes, at which a plain
  // C string would end.
  s += std::string("\x08\x06\x00\x00\x00", 5);
  // The place of the checksum, filled with zero and not computed.
  be32(0);
  return s;
}

// The pictures of tilesets no layer uses are never read, and those a map's layers use are
// limited together by their pixels before any is decoded.
TEST_F(TMXMapInfoTest, OnlyTheTilesetPicturesTheLayersUseAreLoadedWithinALimit) {
  TempDir assets;
  FileUtils::getInstance()->setAssetRoot(assets.path());
  // Written by length in binary mode, because the picture heads contain zero bytes that fputs
  // would stop at.
  auto write = [](const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write(assets.path() + "/small.png", pngHead(64, 64));
  // Each one declares 8192 * 8192 = 67108864 pixels, four times the limit per map, so even one
  // that is counted is too much.
  for (int i = 0; i < 12; ++i) write(assets.path() + "/huge" + std::to_string(i) + ".png", pngHead(8192, 8192));
  // Builds a map with thirteen tilesets whose layer holds only gids 1 and 2. Both belong to the
  // first tileset, the one with the given picture; the twelve others begin at gid 100 and above
  // and are used by no cell.
  auto map = [](const std::string& usedPicture) {
    std::string m = "<map width=\"2\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">"
                    "<tileset firstgid=\"1\" name=\"used\" tilewidth=\"16\" tileheight=\"16\">"
                    "<image source=\"" + usedPicture + "\" width=\"64\" height=\"64\"/></tileset>";
    for (int i = 0; i < 12; ++i)
      m += "<tileset firstgid=\"" + std::to_string(100 + i * 100) + "\" name=\"u" + std::to_string(i) +
           "\" tilewidth=\"16\" tileheight=\"16\"><image source=\"huge" + std::to_string(i) +
           ".png\" width=\"8192\" height=\"8192\"/></tileset>";
    return m + "<layer name=\"l\" width=\"2\" height=\"1\"><data encoding=\"csv\">1,2</data></layer></map>";
  };
  write(assets.path() + "/unused.tmx", map("small.png"));
  write(assets.path() + "/used.tmx", map("huge0.png"));
  TextureCache* cache = TextureCache::getInstance();
  // The cache is shared by the whole process. Emptying it first makes the lookups below tell only
  // what this test loaded.
  cache->removeAll();
  TMXTiledMap* tiled = TMXTiledMap::create("unused.tmx");
  ASSERT_NE(tiled, nullptr);
  // The streamed lines[0] is evaluated only when the expectation fails, which is when there is a
  // line to show.
  EXPECT_TRUE(lines.empty()) << lines[0];
  // The used picture is in the cache although its file is no more than a head; the loop below
  // shows that no unused one was entered.
  EXPECT_NE(cache->getTextureForKey("small.png"), nullptr);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(cache->getTextureForKey("huge" + std::to_string(i) + ".png"), nullptr) << i;
  lines.clear();
  // Here the layer's own tileset has a huge picture, so the limit is passed by one picture alone
  // and no map is made.
  EXPECT_EQ(TMXTiledMap::create("used.tmx"), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "engine: used.tmx: the tileset pictures its layers use hold more than 16777216 "
                      "pixels (the limit per map); the map is not loaded");
  // Objects waiting in the pool are released before the cache is emptied, so nothing of this test
  // is carried into the next.
  AutoreleasePool::getInstance()->drain();
  cache->removeAll();
}

TEST_F(TMXMapInfoTest, ParseTextNamesTheSourceInFaults) {
  TMXMapInfo map;
  // A value that is not the default, so that the 0 expected below proves the failed parse cleared
  // the map.
  map.width = 5;
  // The text breaks off inside its first tag. The name beside it only labels the source in the
  // log; no such file has to exist.
  EXPECT_FALSE(TMXMapInfo::parseText("<map width=\"2\"", "inline.tmx", map));
  EXPECT_EQ(map.width, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("engine: inline.tmx: bad XML", 0), 0u) << lines[0];
}

// The file name is taken relative to maps/bad, which the test puts in front of it.
struct BadMap {
  const char* file;
  const char* fault;  // part of the log line after the file name
};

TEST_F(TMXMapInfoTest, BrokenMapsFailWithOneLineNamingTheFile) {
  // Every fixture must lead to exactly one line, so reading stops at the first fault. A fault
  // inside a tileset file, such as broken.tsx, is still reported on the map's line, with the
  // tileset named after the map.
  const BadMap cases[] = {
      {"truncated.tmx", "bad XML"},
      {"not_a_map.tmx", "not a TMX map"},
      {"missing_width.tmx", "map has no width"},
      {"absurd_size.tmx", "map has bad width '100000'"},
      {"absurd_tile.tmx", "map has bad tilewidth '5000'"},
      {"gid_count.tmx", "layer 'ground' has 1155 gids, expected 1156"},
      {"bad_csv.tmx", "layer 'ground' has a bad gid 'x3'"},
      {"bad_base64.tmx", "layer 'ground' has bad base64 data"},
      {"bad_zlib.tmx", "layer 'ground' has bad zlib data"},
      {"zstd.tmx", "unsupported compression 'zstd'"},
      {"gid_range.tmx", "layer 'ground' has gid 9 beyond the tilesets (last gid 8)"},
      {"unsafe_tileset.tmx", "unsafe tileset path '../../../../etc/terrain.tsx'"},
      {"missing_tileset.tmx", "tileset 'tilesets/nowhere.tsx' is missing"},
      {"broken_tileset.tmx", "tileset 'tilesets/broken.tsx': bad XML"},
      {"bad_object_x.tmx", "object group 'Coin' object #1 has bad x '12,5'"},
      // Limits of a map as a whole: each layer here is small, the map is not.
      {"too_many_tiles.tmx",
       "layer 'b' brings the map to 153600 tiles, more than the limit of 131072 per map"},
      {"too_many_pixels.tmx", "more than the limit of 134217728 per map"},
      // Tiles are drawn at their tileset's size: a small grid does not make big tiles cheap.
      {"oversized_tiles.tmx", "layer 'big' brings the map to 17825792 pixels drawn at its tiles' "
                              "sizes, more than the limit of 16777216 per map"},
      {"tiny_tiles.tmx", "map has tilewidth 1, below the smallest tile of 3 pixels"},
      {"tiny_tileset.tmx", "tileset 'dots' has tilewidth 2, below the smallest tile of 3 pixels"},
      // Numbers the game reads from properties are finite and in range.
      {"nan_property.tmx", "property 'velx' is not a number in range: 'nan'"},
      {"huge_property.tmx", "property 'avel' is not a number in range: '1e39'"},
      {"typed_property.tmx", "property 'ai' is not a number in range: 'three'"},
  };
  for (const BadMap& c : cases) {
    SCOPED_TRACE(c.file);
    // Cleared for every case, so that the count below belongs to this file alone.
    lines.clear();
    TMXMapInfo map;
    std::string path = std::string("maps/bad/") + c.file;
    EXPECT_FALSE(TMXMapInfo::parseFile(path, map));
    // A refused map comes back empty in every part, also when the fault lies in a late element and
    // earlier ones had been read well.
    EXPECT_EQ(map.width, 0);
    EXPECT_TRUE(map.tilesets.empty());
    EXPECT_TRUE(map.layers.empty());
    EXPECT_TRUE(map.objectGroups.empty());
    EXPECT_TRUE(map.properties.empty());
    ASSERT_EQ(lines.size(), 1u);
    // The start of the line is checked on its own, so the file is named first; the fault may stand
    // anywhere after it.
    EXPECT_EQ(lines[0].rfind("engine: " + path + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.fault), std::string::npos) << lines[0];
  }
}

// A map of `groups` object groups of `perGroup` point objects each.
std::string mapWithObjects(int groups, int perGroup) {
  // The map has neither tilesets nor layers, so objects are the only thing here that can grow past
  // a limit. Without width and height each of them is a point.
  std::string text = "<map width=\"4\" height=\"4\" tilewidth=\"16\" tileheight=\"16\">";
  for (int g = 0; g < groups; ++g) {
    text += "<objectgroup name=\"g" + std::to_string(g) + "\">";
    for (int i = 0; i < perGroup; ++i) text += "<object x=\"1\" y=\"1\"/>";
    text += "</objectgroup>";
  }
  return text + "</map>";
}

TEST_F(TMXMapInfoTest, ObjectsAreLimitedPerMapNotOnlyPerGroup) {
  const long long limit = TMXMapInfo::kMaxObjectsPerMap;
  struct Case {
    int groups, perGroup;
    bool ok;
  };
  // The exact limit must pass and one more must fail. In the last case the division drops at most
  // 4, and one extra in each of 5 groups adds 5, so the total is always above the limit: a limit
  // of 12 would give 5 * 3 = 15.
  const Case cases[] = {
      {1, static_cast<int>(limit), true},
      {1, static_cast<int>(limit) + 1, false},
      {5, static_cast<int>(limit / 5) + 1, false},  // no group over the limit, the map is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.groups) + " x " + std::to_string(c.perGroup));
    lines.clear();
    TMXMapInfo map;
    EXPECT_EQ(TMXMapInfo::parseText(mapWithObjects(c.groups, c.perGroup), "maps/many.tmx", map),
              c.ok);
    if (c.ok) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // The groups read before the limit was reached are dropped as well.
    EXPECT_TRUE(map.objectGroups.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "engine: maps/many.tmx: map has more than " + std::to_string(limit) +
                            " objects (the limit per map)");
  }
}

TEST_F(TMXMapInfoTest, NumbersThatAreNotNumbersStayTexts) {
  TMXMapInfo map;
  ASSERT_TRUE(TMXMapInfo::parseText(
      "<map width=\"1\" height=\"1\" tilewidth=\"16\" tileheight=\"16\"><objectgroup name=\"g\">"
      "<object x=\"1\" y=\"1\"><properties><property name=\"framename\" value=\"bat1.png\"/>"
      "<property name=\"velx\" value=\"-120.5\"/><property name=\"note\" value=\"12 px\"/>"
      "</properties></object></objectgroup></map>",
      "maps/texts.tmx", map));
  // The other side of the property cases among the broken maps: velx reads as a number, while
  // texts under framename and note are kept whole, so '12 px' is neither refused nor cut down to
  // 12.
  const ValueMap& o = map.objectGroups.at(0).objects.at(0);
  EXPECT_EQ(o.at("framename").asString(), "bat1.png");
  EXPECT_FLOAT_EQ(o.at("velx").asFloat(), -120.5f);
  EXPECT_EQ(o.at("note").asString(), "12 px");
}

TEST_F(TMXMapInfoTest, FailureClearsAPreviouslyFilledMap) {
  TMXMapInfo map = load("maps/objects.tmx");
  // Without something in the map beforehand, the emptiness checked below would prove nothing.
  ASSERT_FALSE(map.objectGroups.empty());
  // The same map object is used again on purpose: nothing of the good map may remain when the
  // second one is refused.
  EXPECT_FALSE(TMXMapInfo::parseFile("maps/bad/gid_count.tmx", map));
  EXPECT_TRUE(map.objectGroups.empty());
  EXPECT_TRUE(map.layers.empty());
  EXPECT_EQ(map.orientation, "");
}

// Tiled places a tile object by its picture's bottom-left corner and a rectangle by its top-left:
// a coin drawn over the same pixels reads the same either way, and a point the game takes at a
// tile object's centre lands where the picture shows.
TEST_F(TMXMapInfoTest, TileObjectsArePlacedByTheBottomLeftCornerOfTheirPicture) {
  TMXMapInfo map;
  // Objects 1 to 3 cover the same pixels. The rectangle has its top at 100 and is 20 high, so its
  // bottom is at 120, which is the y written for both tile objects. The third gid, 2147483651, is
  // tile 3 with the highest bit set as a flip flag.
  ASSERT_TRUE(TMXMapInfo::parseText(
      "<map width=\"20\" height=\"10\" tilewidth=\"32\" tileheight=\"32\">"
      "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"4\" columns=\"4\"/>"
      "<objectgroup name=\"Coin\" offsety=\"4\">"
      "<object id=\"1\" x=\"40\" y=\"100\" width=\"30\" height=\"20\"/>"
      "<object id=\"2\" gid=\"3\" x=\"40\" y=\"120\" width=\"30\" height=\"20\"/>"
      "<object id=\"3\" gid=\"2147483651\" x=\"40\" y=\"120\" width=\"30\" height=\"20\"/>"
      "</objectgroup>"
      "<objectgroup name=\"FatalObject\">"
      "<object id=\"4\" x=\"134\" y=\"166\"><point/></object>"
      "<object id=\"5\" gid=\"2\" x=\"100\" y=\"200\" width=\"68\" height=\"68\"/>"
      "</objectgroup></map>",
      "tiles.tmx", map))
      << (lines.empty() ? "" : lines[0]);
  const TMXObjectGroupInfo& coins = group(map, "Coin");
  ASSERT_EQ(coins.objects.size(), 3u);
  const ValueMap& rect = coins.objects[0];
  // Both tile objects, plain and flipped, must match the rectangle: 320 - 120 - 4 = 196, with no
  // height taken off since their y is already the lower edge.
  for (size_t k : {1u, 2u}) {
    SCOPED_TRACE(k);
    const ValueMap& tile = coins.objects[k];
    for (const char* key : {"x", "y", "width", "height"}) EXPECT_EQ(tile.at(key).asString(), rect.at(key).asString()) << key;
    // sources runs parallel to objects: entry k tells how object k was written in the file.
    EXPECT_FALSE(coins.sources[k].isPoint);
  }
  EXPECT_EQ(rect.at("y").asString(), "196");  // 320 - 100 - 20 - 4
  // A rectangle has no gid key at all, and its source holds 0, so either can be used to tell it
  // from a tile object.
  EXPECT_EQ(rect.count("gid"), 0u);
  EXPECT_EQ(coins.sources[0].gid, 0u);
  EXPECT_EQ(coins.sources[1].gid, 3u);
  EXPECT_EQ(coins.objects[1].at("gid").asString(), "3");
  EXPECT_EQ(coins.sources[2].gid, 0x80000003u) << "flip flags kept, as written";
  const TMXObjectGroupInfo& hazards = group(map, "FatalObject");
  ASSERT_EQ(hazards.objects.size(), 2u);
  // A point is its own centre: 320 - 166 = 154.
  EXPECT_EQ(tmxObjectPoint(hazards.objects[0]), Vec2(134, 154));
  // The lower-left corner is at (100, 320 - 200 = 120), and half of 68 is 34, which gives (134,
  // 154), the same place as the point object above.
  EXPECT_EQ(tmxObjectPoint(hazards.objects[1]), Vec2(134, 154)) << "the saw's picture centred on the point";
}

TEST_F(TMXMapInfoTest, ATileObjectWithoutATileIsRefused) {
  TMXMapInfo map;
  // 2147483648 is a flip flag with nothing under it: masked, it leaves tile id 0, which means no
  // tile. Since this object has a name, the line calls it by that and not by its number.
  EXPECT_FALSE(TMXMapInfo::parseText(
      "<map width=\"20\" height=\"10\" tilewidth=\"32\" tileheight=\"32\"><objectgroup name=\"Coin\">"
      "<object id=\"1\" name=\"c\" gid=\"2147483648\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></objectgroup></map>",
      "nogid.tmx", map));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("nogid.tmx: object group 'Coin' object 'c' has bad gid '2147483648'"), std::string::npos) << lines[0];
}

// A level's world file: its chunks laid end to end from x 0 at y 0, in order of x.
class TMXWorldInfoTest : public ::testing::Test {
 protected:
  // The chunks are real files because a world's chunks are opened and measured. They hold only a
  // size, with no layers or tilesets.
  void SetUp() override {
    FileUtils::getInstance()->setAssetRoot(dir.path());
    // Chunks 10, 20 and 5 tiles of 32 px wide.
    for (auto [name, tiles] : {std::pair{"a.tmx", 10}, {"b.tmx", 20}, {"c.tmx", 5}})
      write(name, "<map width=\"" + std::to_string(tiles) + "\" height=\"10\" tilewidth=\"32\" tileheight=\"32\"/>");
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { setLogSink(nullptr); }
  void write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((dir.path() + "/" + name).c_str(), "wb");
    // On failure this leaves only write, not the test that called it; the test goes on and is
    // marked as failed.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // A world placing (file, x, y) entries in the order given.
  std::string world(const std::vector<std::tuple<std::string, long, long>>& maps) {
    // Builds the JSON by hand, with no escaping, so names must not contain quotes or backslashes.
    // Every entry claims a width and height of 320, whatever the map's real size is.
    std::string s = "{\"maps\": [";
    for (size_t k = 0; k < maps.size(); ++k)
      s += std::string(k ? "," : "") + "{\"fileName\": \"" + std::get<0>(maps[k]) + "\", \"x\": " +
           std::to_string(std::get<1>(maps[k])) + ", \"y\": " + std::to_string(std::get<2>(maps[k])) +
           ", \"width\": 320, \"height\": 320}";
    return s + "], \"onlyShowAdjacentMaps\": false, \"type\": \"world\"}";
  }
  TempDir dir;
  std::vector<std::string> lines;
};

TEST_F(TMXWorldInfoTest, ChunksChainLeftToRightWhateverTheListOrder) {
  // The chunks fit without gaps once sorted: a.tmx ends at 10 * 32 = 320, b.tmx at 320 + 20 * 32 =
  // 960, where c.tmx starts. The list names the last one first.
  write("level.world", world({{"c.tmx", 960, 0}, {"a.tmx", 0, 0}, {"b.tmx", 320, 0}}));
  TMXWorldInfo w;
  ASSERT_TRUE(TMXWorldInfo::parseFile("level.world", w)) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(w.chunkFiles(), (std::vector<std::string>{"a.tmx", "b.tmx", "c.tmx"}));
  ASSERT_EQ(w.chunks.size(), 3u);
  EXPECT_EQ(w.chunks[1].x, 320);
  // 20 tiles of 32 px. The world file says 320 for this chunk, so the width must come from the map
  // itself.
  EXPECT_EQ(w.chunks[1].width, 640);
  EXPECT_TRUE(lines.empty());
}

// The text is a std::string because most cases build it with world() at run time.
struct BadWorld {
  const char* what;
  std::string text;
  const char* logged;  // the one line names the chunk and the fix
};

TEST_F(TMXWorldInfoTest, AWorldNotLaidEndToEndIsOneLineNamingTheChunkAndTheFix) {
  // Most cases break one rule in a world that is otherwise good. The 'fraction' case edits
  // finished text: the pattern ends with the closing bracket of the list, so it matches only the
  // last chunk, and the 6 characters replaced are its \"x\": 0. The 'not a map' case lets the
  // world name itself as a chunk, a file that exists but holds JSON.
  const std::vector<BadWorld> cases = {
      {"gap", world({{"a.tmx", 0, 0}, {"b.tmx", 330, 0}}),
       "level.world: chunk 'b.tmx' starts at x 330 but 'a.tmx' before it ends at x 320: a gap of 10 px; move it to x 320"},
      {"overlap", world({{"a.tmx", 0, 0}, {"b.tmx", 300, 0}}),
       "level.world: chunk 'b.tmx' starts at x 300 but 'a.tmx' before it ends at x 320: an overlap of 20 px; move it to x 320"},
      {"first off 0", world({{"a.tmx", 34, 0}}), "level.world: chunk 'a.tmx', the first, starts at x 34; move it to x 0"},
      {"off y 0", world({{"a.tmx", 0, 0}, {"b.tmx", 320, -34}}), "level.world: chunk 'b.tmx' is at y -34; move it to y 0"},
      {"missing", world({{"a.tmx", 0, 0}, {"gone.tmx", 320, 0}}),
       "level.world: chunk 'gone.tmx' is missing (neither beside the world file nor in the asset tree); add the file or correct its name"},
      {"twice", world({{"a.tmx", 0, 0}, {"a.tmx", 320, 0}}), "level.world: chunk 'a.tmx' is placed twice"},
      {"unsafe", world({{"../a.tmx", 0, 0}}), "level.world: chunk '../a.tmx' is not a safe name"},
      {"fraction", world({{"a.tmx", 0, 0}, {"b.tmx", 0, 0}}).replace(world({{"a.tmx", 0, 0}, {"b.tmx", 0, 0}}).find("\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 320}]"), 6, "\"x\": 0.5"),
       "level.world: chunk 'b.tmx' has \"x\" 0.5; give it a whole number of pixels"},
      {"empty", world({}), "level.world: places no chunks"},
      {"patterns", "{\"patterns\": [{\"regexp\": \"m(\\\\d+).tmx\"}], \"type\": \"world\"}", "level.world: finds its maps by patterns"},
      {"not json", "maps1_99.tmx,maps1_end.tmx", "level.world: is not a Tiled world file (not JSON)"},
      {"not a map", world({{"level.world", 0, 0}}), "level.world: chunk 'level.world' is not a TMX map"},
  };
  for (const BadWorld& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    // The same file is overwritten for each case, so every expected line can start with
    // level.world.
    write("level.world", c.text);
    TMXWorldInfo w;
    EXPECT_FALSE(TMXWorldInfo::parseFile("level.world", w));
    // Chunks placed correctly before the faulty one are not handed out either.
    EXPECT_TRUE(w.chunks.empty());
    ASSERT_EQ(lines.size(), 1u);
    // Searched for as a part, since the line has a prefix before the file name; the single line
    // must carry both the chunk and, where there is one, the position to move it to.
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace zd
