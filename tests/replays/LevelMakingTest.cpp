// The designer's loop, tested through the real tools: the Tiled project's property types and the
// object templates against what the game reads; chunks made only from the templates, exported
// by Tiled's own command line and read back by the game's reader; checked with zd_levelcheck,
// played with `zephyrdash --maps` and proven with `zd_autoplay --maps`; the --maps flag's
// refusals; and a changed chunk read again when the run restarts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/ResultLayer.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/TMXMapInfo.h"
#include "engine/Texture2D.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a command with its standard error in a file of `dir`.
Result run(const std::string& command, const std::string& dir) {
  Result r;
  std::string errFile = dir + "/stderr.txt";
  FILE* p = popen((command + " 2>'" + errFile + "'").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = readFile(errFile);
  return r;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string assets() {
  const char* v = std::getenv("ZD_ASSETS");
  return fs::absolute(v ? v : "build/assets").string();
}

const fs::path kSource = ZD_SOURCE_DIR;
const fs::path kMaps = kSource / "assets/maps";
const fs::path kTemplated = kSource / "tests/replays/fixtures/templated";

// Tiled's command line, headless. A machine without it fails here: install-deps installs it.
std::string tiled() { return "QT_QPA_PLATFORM=offscreen tiled"; }
bool haveTiled() { return std::system("command -v tiled >/dev/null 2>&1") == 0; }

// A designer's folder, as docs/LEVELS.md makes one: the templated chunks beside a copy of the
// built templates (with the objects' pictures) and of the tile picture.
void makeDesignerFolder(const std::string& dir) {
  for (const char* f : {"tpl_start.tmx", "tpl_end.tmx"}) fs::copy_file(kTemplated / f, fs::path(dir) / f);
  fs::copy(fs::path(assets()) / "templates", fs::path(dir) / "templates", fs::copy_options::recursive);
  fs::copy_file(fs::path(assets()) / "tiles.png", fs::path(dir) / "tiles.png");
}

// Exports `in` with Tiled, templates detached, to `out`.
Result exportDetached(const std::string& in, const std::string& out, const std::string& dir) {
  return run(tiled() + " --export-map tmx --detach-templates '" + in + "' '" + out + "'", dir);
}

// An object's dictionary as text: "|key=value" for each entry, in key order.
std::string asText(const zd::ValueMap& o) {
  std::string s;
  for (const auto& [k, v] : o) s += "|" + k + "=" + v.asString();
  return s;
}

// Every object of every group as the game reads it ("group|key=value|..."), in file order. A tile
// object's "gid" is left out: a copy with its templates detached counts it in the map's own
// tilesets instead of the template's.
std::vector<std::string> objectsAsRead(const std::string& file) {
  std::vector<std::string> out;
  std::string name = zd::FileUtils::getInstance()->addMapFile(file);
  zd::TMXMapInfo info;
  if (!zd::TMXMapInfo::parseFile(name, info)) return {"unreadable " + file};
  for (const zd::TMXObjectGroupInfo& g : info.objectGroups)
    for (zd::ValueMap o : g.objects) {
      o.erase("gid");
      out.push_back(g.name + asText(o));
    }
  return out;
}

// ---- The project and the templates against the contract ----

struct EnumCase {
  const char* name;
  const char* storage;
  // The values the contract gives a meaning, by the integer (for int enums: the index Tiled
  // stores) or the text the game reads.
  std::map<int, std::string> byCode;
  std::set<std::string> texts;
};

TEST(LevelMaking, ProjectPropertyTypesStoreTheValuesTheGameReads) {
  nlohmann::json project = nlohmann::json::parse(readFile(kMaps / "zephyrdash.tiled-project"));
  std::map<std::string, nlohmann::json> types;
  for (const auto& t : project.at("propertyTypes")) types[t.at("name")] = t;
  const std::vector<EnumCase> cases = {
      {"MapType", "int", {{0, "Plain"}, {2, "AirJump"}, {3, "GravityFlip"}, {4, "Fade"}, {5, "Blink"}, {6, "Jet"}}, {}},
      {"Ability", "int", {{2, "AirJump"}, {3, "GravityFlip"}, {4, "Fade"}, {5, "Blink"}, {6, "Jet"}}, {}},
      {"BackgroundType", "int", {{1, "ThreeLayers"}, {2, "OnePicture"}, {4, "OffsetOnly"}}, {}},
      {"FatalObjectType", "int", {{3, "Saw"}, {7, "StaticFatalObject"}, {8, "DynamicFatalObject"}}, {}},
      {"HazardArt", "string", {}, {"flame", "bat", "spikeball"}},
      {"FarPicture", "string", {}, {"bg1_far.png", "bg3_far.png"}},
      {"MidPicture", "string", {}, {"bg1_mid.png", "bg3_mid.png"}},
      {"NearPicture", "string", {}, {"bg1_near.png", "bg3_near.png"}},
      {"WidePicture", "string", {}, {"bg2.png", "bg4.png"}},
  };
  std::string sheet = readFile(fs::path(assets()) / "ss.plist");
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(types.count(c.name));
    const nlohmann::json& t = types[c.name];
    EXPECT_EQ(t.at("type"), "enum");
    EXPECT_EQ(t.at("storageType"), c.storage);
    EXPECT_FALSE(t.at("valuesAsFlags").get<bool>());
    std::vector<std::string> values = t.at("values");
    // An int enum stores the index of the value picked: the index must be the contract's code.
    for (const auto& [code, name] : c.byCode) {
      ASSERT_LT(static_cast<size_t>(code), values.size());
      EXPECT_EQ(values[code], name) << "code " << code;
    }
    if (!c.texts.empty()) {
      EXPECT_EQ(std::set<std::string>(values.begin(), values.end()), c.texts);
      for (const std::string& v : values) {
        if (v.find(".png") != std::string::npos)
          EXPECT_TRUE(fs::is_regular_file(fs::path(assets()) / v)) << v << " is not a built picture";
        else
          for (int k = 1; k <= 4; ++k)
            EXPECT_NE(sheet.find("<key>" + v + std::to_string(k) + ".png</key>"), std::string::npos)
                << v << k << ".png is not in the sprite sheet";
      }
    }
  }
}

// A template's object as the game reads it, through a one-object map that uses it, and the
// picture the editor shows for it: a tile of the objects' tileset the build makes from the game's
// art, at the size the game draws it (the Obstacle alone stays a rectangle to stretch over
// blocks).
struct TemplateCase {
  const char* file;
  const char* group;
  std::map<std::string, std::string> reads;  // entries the game reads, as it reads them
  const char* picture;                       // the tile's picture in templates/objects/, or ""
};

TEST(LevelMaking, EveryTemplateReadsAsTheContractsObject) {
  const std::map<std::string, std::string> item = {{"name", "ItemPoint"}, {"width", "40"}, {"height", "40"}};
  auto with = [](std::map<std::string, std::string> m, std::map<std::string, std::string> more) {
    m.insert(more.begin(), more.end());
    return m;
  };
  const std::vector<TemplateCase> cases = {
      {"PlayerShowUpPoint.tx", "Character", {{"name", "PlayerShowUpPoint"}, {"maptype", "0"}}, "char_run1.png"},
      {"PlayerShowUpPoint_final.tx", "Character", {{"name", "PlayerShowUpPoint"}, {"maptype", "-1"}}, "char_run1.png"},
      {"EndPoint.tx", "Character", {{"name", "EndPoint"}}, "finish_flag.png"},
      {"BackgroundLoadPoint_three.tx", "Character",
       {{"name", "BackgroundLoadPoint"}, {"type", "1"}, {"mapname1", "bg1_far.png"},
        {"mapname2", "bg1_mid.png"}, {"mapname3", "bg1_near.png"}}, "bg1_far.png"},
      {"BackgroundLoadPoint_one.tx", "Character",
       {{"name", "BackgroundLoadPoint"}, {"type", "2"}, {"mapname", "bg2.png"}}, "bg2.png"},
      {"mapS1offsetX.tx", "Character", {{"name", "mapS1offsetX"}}, "bg1_mid.png"},
      {"ItemPoint.tx", "Character", with(item, {{"type", "2"}}), "item2.png"},
      {"ItemPoint_GravityFlip.tx", "Character", with(item, {{"type", "3"}}), "item3.png"},
      {"ItemPoint_Fade.tx", "Character", with(item, {{"type", "4"}}), "item.png"},
      {"ItemPoint_Blink.tx", "Character", with(item, {{"type", "5"}}), "item.png"},
      {"ItemPoint_Jet.tx", "Character", with(item, {{"type", "6"}}), "item6.png"},
      {"Obstacle.tx", "Obstacle", {{"width", "34"}, {"height", "34"}}, ""},
      {"Coin.tx", "Coin", {{"width", "30"}, {"height", "30"}}, "coin.png"},
      // Spike rectangles 3 px in from the sides of their tile and 26 px deep from its base.
      {"Spike.tx", "Fatal", {{"width", "28"}, {"height", "26"}}, "spike_up.png"},
      {"SpikeDown.tx", "Fatal", {{"width", "28"}, {"height", "26"}}, "spike_down.png"},
      {"SpikeLeft.tx", "Fatal", {{"width", "26"}, {"height", "28"}}, "spike_left.png"},
      {"SpikeRight.tx", "Fatal", {{"width", "26"}, {"height", "28"}}, "spike_right.png"},
      // The saw's picture is its body: 68 px across, radius 34.
      {"Saw.tx", "FatalObject", {{"type", "3"}, {"width", "68"}, {"height", "68"}}, "saw.png"},
      {"Flame.tx", "FatalObject",
       {{"type", "7"}, {"framename", "flame1.png"}, {"ssname", "flame"}, {"ai", "1"}, {"aj", "4"}}, "flame1.png"},
      {"Bat.tx", "FatalObject1",
       {{"type", "8"}, {"framename", "bat1.png"}, {"ssname", "bat"}, {"ai", "1"}, {"aj", "4"},
        {"velx", "-60"}, {"vely", "0"}, {"avel", "0"}}, "bat1.png"},
      {"Spikeball.tx", "FatalObject1",
       {{"type", "8"}, {"framename", "spikeball1.png"}, {"ssname", "spikeball"}, {"ai", "1"},
        {"aj", "4"}, {"velx", "-100"}, {"vely", "0"}, {"avel", "-3"}}, "spikeball1.png"},
  };
  std::set<std::string> shipped;
  for (const auto& e : fs::directory_iterator(kMaps / "templates")) shipped.insert(e.path().filename());
  std::set<std::string> covered;
  for (const TemplateCase& c : cases) covered.insert(c.file);
  EXPECT_EQ(shipped, covered) << "every template needs its row here";

  // The objects' tileset of the built tree: tile id -> its picture's file and size.
  const fs::path built = fs::path(assets()) / "templates";
  std::string tsx = readFile(built / "objects.tsx");
  ASSERT_FALSE(tsx.empty()) << "the build wrote no " << (built / "objects.tsx");
  struct Tile {
    std::string source;
    int w, h;
  };
  std::map<int, Tile> tiles;
  std::regex tileRe(R"re(<tile id="(\d+)">\s*<image width="(\d+)" height="(\d+)" source="objects/([^"]+)"/>)re");
  for (std::sregex_iterator it(tsx.begin(), tsx.end(), tileRe), e; it != e; ++it)
    tiles[std::stoi((*it)[1])] = {(*it)[4], std::stoi((*it)[2]), std::stoi((*it)[3])};

  TempDir dir;
  fs::copy(kMaps / "templates", fs::path(dir.path()) / "templates");
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string map = dir.path() + "/one.tmx";
    std::string text = std::string("<map width=\"50\" height=\"34\" tilewidth=\"34\" tileheight=\"34\">") +
                       "<objectgroup name=\"" + c.group + "\"><object id=\"7\" template=\"templates/" +
                       c.file + "\" x=\"100\" y=\"200\"/></objectgroup></map>";
    std::ofstream(map) << text;
    std::string name = zd::FileUtils::getInstance()->addMapFile(map);
    zd::TMXMapInfo info, inTree;
    ASSERT_TRUE(zd::TMXMapInfo::parseFile(name, info));
    // A chunk of the asset tree finds the tree's copy of the templates.
    zd::FileUtils::getInstance()->setAssetRoot(assets());
    ASSERT_TRUE(zd::TMXMapInfo::parseText(text, "one.tmx", inTree));
    ASSERT_EQ(inTree.objectGroups.size(), 1u);
    ASSERT_EQ(inTree.objectGroups[0].objects.size(), 1u);
    EXPECT_EQ(asText(inTree.objectGroups[0].objects[0]), asText(info.objectGroups[0].objects[0]));
    ASSERT_EQ(info.objectGroups.size(), 1u);
    ASSERT_EQ(info.objectGroups[0].objects.size(), 1u);
    const zd::ValueMap& o = info.objectGroups[0].objects[0];
    for (const auto& [k, v] : c.reads) {
      auto it = o.find(k);
      ASSERT_NE(it, o.end()) << k;
      EXPECT_EQ(it->second.asString(), v) << k;
    }
    // Drawn as its picture: a tile of the objects' tileset, at the size its PNG has, shown by
    // Tiled at the instance's position as the picture's bottom-left corner.
    uint32_t gid = info.objectGroups[0].sources[0].gid;
    EXPECT_FALSE(info.objectGroups[0].sources[0].isPoint);
    if (!*c.picture) {
      EXPECT_EQ(gid, 0u);
    } else {
      ASSERT_NE(gid, 0u) << "not a tile object: Tiled draws it as an outline";
      ASSERT_TRUE(tiles.count(static_cast<int>(gid) - 1)) << gid;
      const Tile& t = tiles[static_cast<int>(gid) - 1];
      EXPECT_EQ(t.source, c.picture);
      std::string png = readFile(built / "objects" / t.source);
      ASSERT_GE(png.size(), 24u) << t.source;
      auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
      };
      EXPECT_EQ(be32(16), t.w);
      EXPECT_EQ(be32(20), t.h);
      EXPECT_EQ(o.at("width").asString(), std::to_string(t.w));
      EXPECT_EQ(o.at("height").asString(), std::to_string(t.h));
      EXPECT_EQ(o.at("y").asString(), "956") << "the bottom-left corner at Tiled's y 200";
    }
    EXPECT_EQ(info.objectGroups[0].sources[0].id, 7);
    // Integers the game reads are typed int in the template, so the checker accepts them.
    for (const char* k : {"maptype", "type", "ai", "aj"}) {
      if (c.reads.count(k)) {
        EXPECT_EQ(info.objectGroups[0].sources[0].propertyTypes.at(k), "int") << k;
      }
    }
  }
}

// A template is data too: it is read only from beside the map or from the asset tree, and a bad
// one is one logged line, the map refused.
struct BadTemplateCase {
  const char* reference;
  const char* logged;  // the reader's line contains this
};

TEST(LevelMaking, TemplatesOutsideTheMapsFolderOrMissingAreRefused) {
  TempDir dir;
  fs::create_directories(dir.path() + "/inner/templates");
  fs::copy_file(kMaps / "templates/Coin.tx", dir.path() + "/outside.tx");
  std::ofstream(dir.path() + "/inner/templates/empty.tx") << "<template/>";
  const std::vector<BadTemplateCase> cases = {
      {"../outside.tx", "unsafe template path '../outside.tx'"},
      {"/etc/passwd", "unsafe template path '/etc/passwd'"},
      {"templates/gone.tx", "template 'templates/gone.tx' is missing (neither beside the map nor in the asset tree)"},
      {"templates/empty.tx", "/inner/templates/empty.tx' holds no object"},
  };
  for (const BadTemplateCase& c : cases) {
    SCOPED_TRACE(c.reference);
    std::string map = dir.path() + "/inner/bad.tmx";
    std::ofstream(map) << "<map width=\"50\" height=\"34\" tilewidth=\"34\" tileheight=\"34\">"
                       << "<objectgroup name=\"Coin\"><object id=\"3\" template=\"" << c.reference
                       << "\" x=\"1\" y=\"2\"/></objectgroup></map>";
    std::vector<std::string> logged;
    zd::setLogSink([&](const std::string& line) { logged.push_back(line); });
    zd::TMXMapInfo info;
    bool ok = zd::TMXMapInfo::parseFile(zd::FileUtils::getInstance()->addMapFile(map), info);
    zd::setLogSink(nullptr);
    EXPECT_FALSE(ok);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
  }
}

// ---- Tiled's export against the game's reader ----

TEST(LevelMaking, TiledDetachedExportReadsBackAsTheTemplatedChunk) {
  ASSERT_TRUE(haveTiled()) << "tiled is not installed (scripts/install-deps installs it)";
  TempDir dir;
  makeDesignerFolder(dir.path());
  for (const char* f : {"tpl_start", "tpl_end"}) {
    SCOPED_TRACE(f);
    std::string in = dir.path() + "/" + f + ".tmx", out = dir.path() + "/" + f + "_x.tmx";
    Result r = exportDetached(in, out, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string exported = readFile(out);
    EXPECT_EQ(exported.find("template="), std::string::npos) << "Tiled left a template in";
    std::vector<std::string> ours = objectsAsRead(in), theirs = objectsAsRead(out);
    EXPECT_GT(ours.size(), 10u);
    EXPECT_EQ(ours, theirs);
  }
}

// The shipped chunks and the starters of assets/maps.
TEST(LevelMaking, ShippedChunksReadBackIdenticallyAfterATiledExport) {
  ASSERT_TRUE(haveTiled()) << "tiled is not installed (scripts/install-deps installs it)";
  TempDir dir;
  // Beside the built tile picture, as in the asset tree, so that Tiled finds the tileset's image.
  fs::copy_file(fs::path(assets()) / "tiles.png", fs::path(dir.path()) / "tiles.png");
  fs::copy(fs::path(assets()) / "templates", fs::path(dir.path()) / "templates", fs::copy_options::recursive);
  int checked = 0;
  for (const auto& e : fs::directory_iterator(kMaps)) {
    if (e.path().extension() != ".tmx") continue;
    SCOPED_TRACE(e.path().filename().string());
    fs::path in = fs::path(dir.path()) / e.path().filename();
    fs::copy_file(e.path(), in, fs::copy_options::overwrite_existing);
    std::string out = dir.path() + "/exported.tmx";
    Result r = exportDetached(in.string(), out, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(objectsAsRead(in.string()), objectsAsRead(out));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// ---- The whole loop ----

TEST(LevelMaking, TemplatedChunksExportedByTiledAreCheckedPlayedAndProven) {
  ASSERT_TRUE(haveTiled()) << "tiled is not installed (scripts/install-deps installs it)";
  TempDir dir;
  const std::string d = dir.path();
  makeDesignerFolder(d);
  std::string start = d + "/start.tmx", end = d + "/end.tmx";
  ASSERT_EQ(exportDetached(d + "/tpl_start.tmx", start, d).status, 0);
  ASSERT_EQ(exportDetached(d + "/tpl_end.tmx", end, d).status, 0);
  // Out of the asset tree: nothing of the tree is beside them but what they fall back on.
  const std::string a = " --assets '" + assets() + "'";

  Result check = run(std::string(ZD_LEVELCHECK_EXE) + a + " --list '" + start + "','" + end + "'", d);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");

  std::string script = d + "/proof.input";
  Result prove = run(std::string(ZD_AUTOPLAY_EXE) + a + " --maps '" + start + "','" + end +
                         "' --out '" + script + "' --quiet --jobs 4",
                     d);
  ASSERT_EQ(prove.status, 0) << prove.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(prove.err, m, std::regex(R"(\| completable +\| yes)"))) << prove.err;
  ASSERT_TRUE(std::regex_search(prove.err, m, std::regex(R"(\| smallest window +\| (\d+) frames)")))
      << prove.err;
  EXPECT_GE(std::stoi(m[1]), 4) << prove.err;
  EXPECT_TRUE(std::regex_search(prove.err, std::regex(R"(\| where +\| \w+ at frame \d+, .*start\.tmx col \d+)")))
      << prove.err;
  ASSERT_TRUE(std::regex_search(prove.err, m, std::regex(R"(COMPLETE LEVEL at frame \d+, coins (\d+))")));
  const std::string coins = m[1];

  Result play = run(std::string(ZD_EXE) + " --headless" + a + " --maps '" + start + "','" + end +
                        "' --input '" + script + "' --store '" + d + "/save.db' --dump-store",
                    d);
  ASSERT_EQ(play.status, 0) << play.err;
  EXPECT_NE(play.out.find("\nstore: ncoin=" + coins + "\n"), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("scene=GameScene result=COMPLETE LEVEL\n"), std::string::npos) << play.out;
}

// The prover says no when no input completes the chain: here the first chunk's far ground is
// gone, so every run falls into the void.
TEST(LevelMaking, AChainNoInputCompletesIsProvenNotCompletable) {
  TempDir dir;
  const std::string d = dir.path();
  makeDesignerFolder(d);
  std::string text = readFile(d + "/tpl_start.tmx");
  std::string cut = std::regex_replace(text, std::regex(R"(  <object id="4" template="templates/Obstacle\.tx"[^>]*/>\n)"), "");
  ASSERT_NE(cut, text);
  std::ofstream(d + "/tpl_start.tmx", std::ios::binary | std::ios::trunc) << cut;
  Result prove = run(std::string(ZD_AUTOPLAY_EXE) + " --assets '" + assets() + "' --maps '" + d +
                         "/tpl_start.tmx','" + d + "/tpl_end.tmx' --quiet --jobs 4",
                     d);
  EXPECT_EQ(prove.status, 1) << prove.err;
  EXPECT_TRUE(std::regex_search(prove.err, std::regex(R"(\| completable +\| no \(best try: \w+ at frame \d+)")))
      << prove.err;
  EXPECT_EQ(prove.err.find("| smallest window"), std::string::npos) << prove.err;
}

// docs/LEVELS.md's ten-minute path, steps 1 to 6, run as the guide writes them: its sh blocks,
// from the root of a tree whose build/ holds this build's programs and assets. Tiled's own save
// stands in for the designer's work in Tiled (steps 2 and 3): the starters are saved by Tiled's
// command line, which writes a map as the editor does, template references kept. The chain is
// then checked, played and proven with the guide's commands.
TEST(LevelMaking, TheGuidesTenMinutePathRunsAsWritten) {
  ASSERT_TRUE(haveTiled()) << "tiled is not installed (scripts/install-deps installs it)";
  std::ifstream doc(kSource / "docs/LEVELS.md");
  ASSERT_TRUE(doc) << "docs/LEVELS.md";
  std::string script = "set -euo pipefail\nexec 2>&1\n";
  const std::string save =
      "for f in \"$K/my_chunk.tmx\" \"$K/my_final.tmx\"; do\n"
      "  QT_QPA_PLATFORM=offscreen tiled --export-map tmx \"$f\" \"$K/saved.tmx\"\n"
      "  mv \"$K/saved.tmx\" \"$f\"\n"
      "done\n";
  bool inPath = false, inBlock = false;
  int step = 0;
  std::set<int> stepsRun;
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("## ", 0) == 0) inPath = line.find("ten minutes") != std::string::npos;
    if (!inPath) continue;
    std::smatch m;
    if (inBlock) {
      if (line == "```") {
        inBlock = false;
        if (step == 1) script += save;
      } else {
        script += line + "\n";
      }
    } else if (std::regex_search(line, m, std::regex(R"(^\*\*(\d+)\.)"))) {
      step = std::stoi(m[1]);
    } else if (line == "```sh" && step >= 1 && step <= 6) {
      inBlock = true;
      stepsRun.insert(step);
    }
  }
  EXPECT_EQ(stepsRun, (std::set<int>{1, 4, 5, 6})) << "the guide's command steps moved";

  TempDir dir;
  const fs::path t = dir.path();
  fs::create_directory_symlink(kSource / "assets", t / "assets");
  fs::create_directories(t / "build/tools/levelcheck");
  fs::create_directories(t / "build/tools/autoplay");
  fs::create_directories(t / "build/platform");
  fs::create_directories(t / "home");
  fs::create_directory_symlink(assets(), t / "build/assets");
  fs::create_symlink(ZD_LEVELCHECK_EXE, t / "build/tools/levelcheck/zd_levelcheck");
  fs::create_symlink(ZD_AUTOPLAY_EXE, t / "build/tools/autoplay/zd_autoplay");
  fs::create_symlink(ZD_EXE, t / "build/platform/zephyrdash");
  std::ofstream(t / "path.sh") << script;
  // No display: step 5's window falls back to a headless run, which ends with the run.
  Result r = run("cd '" + t.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" +
                     (t / "home").string() + "' bash path.sh",
                 t.string());
  ASSERT_EQ(r.status, 0) << script << r.out;
  const fs::path k = t / "home/zephyrdash-chunks";
  EXPECT_NE(readFile(k / "my_chunk.tmx").find("template=\"templates/"), std::string::npos)
      << "Tiled's save kept no template reference";
  EXPECT_NE(r.out.find("levelcheck: 2 map(s), 0 fault(s)"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\| completable +\| yes)"))) << r.out;
  EXPECT_TRUE(fs::is_regular_file(k / "my_level.input"));
  std::vector<std::string> out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(std::regex_match(out.back(), std::regex(R"(exit: frames=\d+ scene=GameScene result=COMPLETE LEVEL)")))
      << r.out;
}

// ---- Levels as Tiled worlds ----

// The four levels chain exactly these chunks, read from their world files in the built tree.
TEST(LevelMaking, TheFourLevelsChainTheChunksOfTheirWorldFiles) {
  zd::FileUtils::getInstance()->setAssetRoot(assets());
  const std::vector<std::vector<std::string>> lists = {
      {"maps1_99.tmx", "maps2_99.tmx", "maps1_98.tmx", "maps6_00.tmx", "maps1_97s.tmx", "maps1_end.tmx"},
      {"maps1_2_00.tmx", "maps3_00.tmx", "maps1_2_01.tmx", "maps2_2_00.tmx", "maps1_2_02s.tmx", "maps1_2_end.tmx"},
      {"maps1_3_00.tmx", "maps6_00.tmx", "maps1_3_01s.tmx", "maps2_01.tmx", "maps1_3_02.tmx", "maps3_01.tmx",
       "maps1_3_end.tmx"},
      {"mapcoin_00.tmx", "maps1_end.tmx"},
  };
  const std::vector<std::string> music = {"raw/335361_bgmusic3.wav", "raw/162064_bgmusic4.wav",
                                          "raw/329591_bgmusic6.wav", "raw/329591_bgmusic6.wav"};
  for (int level = 1; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const LevelDefinition* def = levelDefinition(level);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->maps, lists[level - 1]);
    EXPECT_EQ(def->music, music[level - 1]);
    // The world file of the sources is the one the build copied.
    EXPECT_EQ(readFile(kMaps / levelWorldFile(level)), readFile(fs::path(assets()) / levelWorldFile(level)));
  }
}

// A level is what its world file says: moving chunks there changes the chain, with no rebuild of
// the game.
TEST(LevelMaking, EditingALevelsWorldFileChangesItsChain) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  nlohmann::json world = {{"type", "world"}, {"onlyShowAdjacentMaps", false},
                          {"maps", {{{"fileName", "tpl_end.tmx"}, {"x", 1700}, {"y", 0}},
                                    {{"fileName", "tpl_start.tmx"}, {"x", 0}, {"y", 0}}}}};
  std::ofstream(dir.path() + "/level1.world") << world.dump(4);
  zd::FileUtils::getInstance()->setAssetRoot(dir.path());
  std::vector<std::string> logged;
  zd::setLogSink([&](const std::string& line) { logged.push_back(line); });
  const LevelDefinition* def = levelDefinition(1);
  zd::setLogSink(nullptr);
  zd::FileUtils::getInstance()->setAssetRoot(assets());
  ASSERT_NE(def, nullptr) << (logged.empty() ? "" : logged[0]);
  EXPECT_EQ(def->maps, (std::vector<std::string>{"tpl_start.tmx", "tpl_end.tmx"}));
}

// Every object of a shipped chunk is an instance of a template (a template change reaches it),
// and reads where the game read it before: the replays pin the rest.
TEST(LevelMaking, ShippedChunksAreMadeOfTemplateInstances) {
  zd::FileUtils::getInstance()->setAssetRoot(assets());
  std::set<std::string> chunks;
  for (int level = 1; level <= 4; ++level)
    for (const std::string& f : levelDefinition(level)->maps) chunks.insert(f);
  EXPECT_EQ(chunks.size(), 19u);
  for (const std::string& f : chunks) {
    SCOPED_TRACE(f);
    zd::TMXMapInfo info;
    ASSERT_TRUE(zd::TMXMapInfo::parseFile(f, info));
    size_t objects = 0;
    for (const zd::TMXObjectGroupInfo& g : info.objectGroups)
      for (const zd::TMXObjectSource& src : g.sources) {
        ++objects;
        EXPECT_EQ(src.templateFile.rfind("templates/", 0), 0u) << g.name << " id " << src.id << " is a plain copy";
      }
    EXPECT_GT(objects, 3u);
  }
}

// The bodies of a run: each body's type, categories and centre, after the first frames.
std::vector<std::string> bodiesOf(const std::string& chunk, const std::string& final) {
  GameHarness::Options o;
  zd::FileUtils* files = zd::FileUtils::getInstance();
  o.maps = {files->addMapFile(chunk), files->addMapFile(final)};
  GameHarness h(o);
  h.step(3);
  std::vector<std::string> out;
  GameScene* game = h.game();
  if (!game) return {"no game"};
  for (b2Body* b = game->world->GetBodyList(); b; b = b->GetNext()) {
    char line[160];
    std::snprintf(line, sizeof line, "type %d bits %d at (%.3f, %.3f) r %.3f", static_cast<int>(b->GetType()),
                  b->GetFixtureList() ? b->GetFixtureList()->GetFilterData().categoryBits : 0,
                  b->GetPosition().x * 34, b->GetPosition().y * 34,
                  b->GetFixtureList() ? b->GetFixtureList()->GetShape()->m_radius * 34 : 0);
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same chunk drawn with rectangles and points, and with tile objects from the templates placed
// over the same pixels as Tiled places them (bottom-left corner), gives the same bodies.
TEST(LevelMaking, TileObjectsGiveTheBodiesOfTheRectanglesAndPointsTheyShow) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  const std::string head = "<map width=\"50\" height=\"34\" tilewidth=\"34\" tileheight=\"34\">"
                           "<objectgroup name=\"Obstacle\"><object id=\"1\" x=\"0\" y=\"1054\" width=\"1700\" height=\"102\"/></objectgroup>";
  const std::string plain =
      head +
      "<objectgroup name=\"Character\"><object id=\"2\" name=\"PlayerShowUpPoint\" x=\"119\" y=\"1021\">"
      "<properties><property name=\"maptype\" type=\"int\" value=\"0\"/></properties><point/></object></objectgroup>"
      "<objectgroup name=\"Coin\"><object id=\"3\" x=\"240\" y=\"900\" width=\"30\" height=\"30\"/></objectgroup>"
      "<objectgroup name=\"Fatal\"><object id=\"4\" x=\"403\" y=\"800\" width=\"28\" height=\"26\"/></objectgroup>"
      "<objectgroup name=\"FatalObject\"><object id=\"5\" x=\"600\" y=\"700\"><properties>"
      "<property name=\"type\" type=\"int\" value=\"3\"/></properties><point/></object>"
      "<object id=\"6\" x=\"700\" y=\"1029\"><properties><property name=\"type\" type=\"int\" value=\"7\"/>"
      "<property name=\"framename\" value=\"flame1.png\"/><property name=\"ssname\" value=\"flame\"/>"
      "<property name=\"ai\" type=\"int\" value=\"1\"/><property name=\"aj\" type=\"int\" value=\"4\"/>"
      "</properties><point/></object></objectgroup>"
      "<objectgroup name=\"FatalObject1\"><object id=\"7\" x=\"800\" y=\"600\"><properties>"
      "<property name=\"type\" type=\"int\" value=\"8\"/><property name=\"framename\" value=\"bat1.png\"/>"
      "<property name=\"ssname\" value=\"bat\"/><property name=\"ai\" type=\"int\" value=\"1\"/>"
      "<property name=\"aj\" type=\"int\" value=\"4\"/><property name=\"velx\" type=\"float\" value=\"-60\"/>"
      "<property name=\"vely\" type=\"float\" value=\"0\"/><property name=\"avel\" type=\"float\" value=\"0\"/>"
      "</properties><point/></object></objectgroup></map>";
  const std::string tiles =
      head +
      "<objectgroup name=\"Character\"><object id=\"2\" template=\"templates/PlayerShowUpPoint.tx\" x=\"97\" y=\"1053\"/></objectgroup>"
      "<objectgroup name=\"Coin\"><object id=\"3\" template=\"templates/Coin.tx\" x=\"240\" y=\"930\"/></objectgroup>"
      "<objectgroup name=\"Fatal\"><object id=\"4\" template=\"templates/Spike.tx\" x=\"403\" y=\"826\"/></objectgroup>"
      "<objectgroup name=\"FatalObject\"><object id=\"5\" template=\"templates/Saw.tx\" x=\"566\" y=\"734\"/>"
      "<object id=\"6\" template=\"templates/Flame.tx\" x=\"683\" y=\"1054\"/></objectgroup>"
      "<objectgroup name=\"FatalObject1\"><object id=\"7\" template=\"templates/Bat.tx\" x=\"775\" y=\"617\"/></objectgroup></map>";
  std::ofstream(dir.path() + "/plain.tmx") << plain;
  std::ofstream(dir.path() + "/tiles.tmx") << tiles;
  std::vector<std::string> a = bodiesOf(dir.path() + "/plain.tmx", dir.path() + "/tpl_end.tmx");
  std::vector<std::string> b = bodiesOf(dir.path() + "/tiles.tmx", dir.path() + "/tpl_end.tmx");
  EXPECT_EQ(a.size(), 7u) << "the character, the ground, a coin, a spike, a saw, a flame, a bat";
  EXPECT_EQ(a, b);
}

// --world plays the chunks a copy of a level's world file places, a new chunk added among them,
// as --maps plays the same list; a world whose chunks do not meet is one line and status 2.
TEST(LevelMaking, WorldPlaysACopyOfALevelsWorldWithANewChunk) {
  TempDir dir;
  const std::string d = dir.path();
  makeDesignerFolder(d);
  nlohmann::json world = nlohmann::json::parse(readFile(fs::path(assets()) / "level4.world"));
  ASSERT_EQ(world["maps"].size(), 2u);
  // The designer's chunk goes first; the coin level's two shipped chunks follow it.
  long long width = 0;
  {
    zd::TMXMapInfo info;
    ASSERT_TRUE(zd::TMXMapInfo::parseFile(zd::FileUtils::getInstance()->addMapFile(d + "/tpl_start.tmx"), info));
    width = static_cast<long long>(info.width) * info.tileWidth;
  }
  for (auto& m : world["maps"]) m["x"] = m["x"].get<long long>() + width;
  world["maps"].push_back({{"fileName", "tpl_start.tmx"}, {"x", 0}, {"y", 0}, {"width", width}, {"height", 1156}});
  std::ofstream(d + "/my_level.world") << world.dump(4);
  const std::string a = " --assets '" + assets() + "'";
  Result w = run(std::string(ZD_EXE) + " --headless" + a + " --world '" + d + "/my_level.world' --frames 200", d);
  Result m = run(std::string(ZD_EXE) + " --headless" + a + " --maps '" + d + "/tpl_start.tmx','" + assets() +
                     "/mapcoin_00.tmx','" + assets() + "/maps1_end.tmx' --frames 200",
                 d);
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.err, "");
  EXPECT_EQ(w.out, m.out);
  EXPECT_NE(w.out.find("exit: frames=200 scene=GameScene"), std::string::npos) << w.out;
  Result check = run(std::string(ZD_LEVELCHECK_EXE) + a + " --world '" + d + "/my_level.world'", d);
  EXPECT_NE(check.err.find("levelcheck: 3 map(s)"), std::string::npos) << check.out << check.err;

  world["maps"][0]["x"] = world["maps"][0]["x"].get<long long>() + 34;
  std::ofstream(d + "/my_level.world", std::ios::trunc) << world.dump(4);
  for (const std::string& tool : {std::string(ZD_EXE) + " --headless", std::string(ZD_AUTOPLAY_EXE)}) {
    SCOPED_TRACE(tool);
    Result bad = run(tool + a + " --world '" + d + "/my_level.world'", d);
    EXPECT_EQ(bad.status, 2);
    std::vector<std::string> err = lines(bad.err);
    ASSERT_EQ(err.size(), 1u) << bad.err;
    EXPECT_NE(err[0].find("--world: engine: " + d + "/my_level.world: chunk 'mapcoin_00.tmx' starts at x " +
                          std::to_string(width + 34) + " but 'tpl_start.tmx' before it ends at x " +
                          std::to_string(width) + ": a gap of 34 px; move it to x " + std::to_string(width)),
              std::string::npos)
        << err[0];
  }
}

// ---- --maps ----

// Level 1's chunks named as files play exactly as level 1's card: same replay, same result,
// level 1's music, and the player's own store untouched.
TEST(LevelMaking, MapsPlaysAChainAsItsLevelCardWithATemporaryStore) {
  TempDir dir;
  std::string list;
  for (const char* f : {"maps1_99.tmx", "maps2_99.tmx", "maps1_98.tmx", "maps6_00.tmx",
                        "maps1_97s.tmx", "maps1_end.tmx"})
    list += (list.empty() ? "" : ",") + (kMaps / f).string();
  const std::string replay = (kSource / "tests/replays/level1.input").string();
  const std::string home = "HOME='" + dir.path() + "' XDG_DATA_HOME='" + dir.path() + "/data' ";
  Result card = run(home + ZD_EXE + " --headless --assets '" + assets() + "' --level 1 --input '" +
                        replay + "' --store '" + dir.path() + "/card.db' --dump-store",
                    dir.path());
  Result maps = run(home + ZD_EXE + " --headless --trace --assets '" + assets() + "' --maps " + list +
                        " --input '" + replay + "' --dump-store",
                    dir.path());
  ASSERT_EQ(maps.status, 0) << maps.err;
  EXPECT_EQ(maps.err, "");
  EXPECT_NE(maps.out.find("\naudio: play-music raw/335361_bgmusic3.wav\n"), std::string::npos);
  auto tail = [](const std::string& out) {
    std::vector<std::string> v;
    for (const std::string& l : lines(out))
      if (l.rfind("store: ", 0) == 0 || l.rfind("exit: ", 0) == 0) v.push_back(l);
    return v;
  };
  EXPECT_EQ(tail(maps.out), tail(card.out));
  EXPECT_NE(maps.out.find("result=COMPLETE LEVEL"), std::string::npos) << maps.out;
  EXPECT_FALSE(fs::exists(dir.path() + "/data/zephyrdash")) << "--maps wrote the player's store";
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> files;  // relative to the test folder
  const char* says;                // the one line must contain this
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MapsRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MapsRefusal, OneLineAndStatusTwo) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  std::ofstream(dir.path() + "/notes.tmx") << "these are not the map you are looking for\n";
  std::string list;
  for (const std::string& f : GetParam().files) list += (list.empty() ? "" : ",") + dir.path() + "/" + f;
  Result r = run(std::string(ZD_EXE) + " --headless --assets '" + assets() + "' --maps " + list, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "") << "nothing ran";
  std::vector<std::string> err = lines(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_NE(err[0].find(GetParam().says), std::string::npos) << err[0];
}

INSTANTIATE_TEST_SUITE_P(
    Chains, MapsRefusal,
    ::testing::Values(
        RefusalCase{"LastChunkNotFinal", {"tpl_end.tmx", "tpl_start.tmx"}, "tpl_start.tmx is not final"},
        RefusalCase{"MissingFile", {"tpl_start.tmx", "gone.tmx", "tpl_end.tmx"}, "gone.tmx: no such file"},
        RefusalCase{"NotTMX", {"notes.tmx", "tpl_end.tmx"}, "notes.tmx is not a TMX map"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Pictures a chunk names are found beside it first. R in a --maps run (here through the harness,
// as the input script's "key-down r" does) starts the run again through the retry fade, and what
// the designer saved meanwhile is what it reads: the chunk file and the pictures beside it.
TEST(LevelMaking, RestartReadsTheChangedChunkAndItsPicturesAgain) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  const fs::path start = fs::path(dir.path()) / "tpl_start.tmx";
  const fs::path picture = fs::path(dir.path()) / "tiles.png";
  // The designer's own far background, beside the chunks; the other two come from the tree.
  fs::copy_file(fs::path(assets()) / "bg3_far.png", fs::path(dir.path()) / "bg1_far.png");
  zd::FileUtils* files = zd::FileUtils::getInstance();
  files->setAssetRoot(assets());
  GameHarness::Options o;
  o.maps = {files->addMapFile(start.string()), files->addMapFile(dir.path() + "/tpl_end.tmx")};
  GameHarness h(o);
  h.step(2);
  GameScene* first = h.game();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->headMap, nullptr);
  zd::TMXObjectGroup* coins = first->headMap->getObjectGroup("Coin");
  ASSERT_NE(coins, nullptr);
  EXPECT_EQ(coins->getObjects().size(), 12u);
  EXPECT_TRUE(h.hasLog("load map " + fs::canonical(dir.path()).string() + "/bg1_far.png bg1_mid.png bg1_near.png"));
  zd::Texture2D* before = zd::TextureCache::getInstance()->addImage(picture.string());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->getPixelsWide(), 272);

  // The designer empties the Coin layer and draws a wider tile picture, then presses R.
  std::string text = readFile(start);
  text = std::regex_replace(text, std::regex(R"(<object id="\d+" template="templates/Coin\.tx"[^>]*/>\n)"), "");
  std::ofstream(start, std::ios::binary | std::ios::trunc) << text;
  fs::copy_file(fs::path(assets()) / "bg2.png", picture, fs::copy_options::overwrite_existing);
  h.keyDown(zd::KeyCode::KEY_R);
  h.step();
  h.keyUp(zd::KeyCode::KEY_R);
  ASSERT_TRUE(h.stepUntil([&] { return h.game() && h.game() != first && !zd::Director::getInstance()->isTransitionRunning(); }, 120));
  EXPECT_EQ(h.countLog("restart"), 1);
  GameScene* second = h.game();
  ASSERT_NE(second->headMap, nullptr);
  ASSERT_NE(second->headMap->getObjectGroup("Coin"), nullptr);
  EXPECT_EQ(second->headMap->getObjectGroup("Coin")->getObjects().size(), 0u);
  EXPECT_EQ(second->mapList, o.maps);
  zd::Texture2D* after = zd::TextureCache::getInstance()->addImage(picture.string());
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->getPixelsWide(), 272) << "the picture came from the texture cache";

  // A second R restarts again; R in a run started by a level card does nothing.
  h.keyDown(zd::KeyCode::KEY_R);
  h.step();
  h.keyUp(zd::KeyCode::KEY_R);
  EXPECT_TRUE(h.stepUntil([&] { return h.game() != second; }, 60));
  EXPECT_EQ(h.countLog("restart"), 2);
}

TEST(LevelMaking, InputScriptRestartsAMapsRun) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  std::ofstream(dir.path() + "/r.input") << "20 key-down r\n21 key-up r\n";
  Result r = run(std::string(ZD_EXE) + " --headless --assets '" + assets() + "' --maps '" + dir.path() +
                     "/tpl_start.tmx','" + dir.path() + "/tpl_end.tmx' --input '" + dir.path() +
                     "/r.input' --frames 90",
                 dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out = lines(r.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), "restart"), 1) << r.out;
  EXPECT_EQ(out.back(), "exit: frames=90 scene=GameScene result=-");
}

// The result's retry in a --maps session starts a run that still restarts on R.
TEST(LevelMaking, RetryInAMapsRunKeepsTheRestartKey) {
  TempDir dir;
  makeDesignerFolder(dir.path());
  zd::FileUtils* files = zd::FileUtils::getInstance();
  files->setAssetRoot(assets());
  GameHarness::Options o;
  o.maps = {files->addMapFile(dir.path() + "/tpl_start.tmx"), files->addMapFile(dir.path() + "/tpl_end.tmx")};
  GameHarness h(o);
  // No taps: the run ends in the spiked pit and the result shows.
  ASSERT_TRUE(h.stepUntil([&] { return h.layerAs<ResultLayer>(4) != nullptr; }, 900));
  GameScene* died = h.game();
  h.layerAs<ResultLayer>(4)->menuRetryCallback(nullptr);
  ASSERT_TRUE(h.stepUntil([&] { return h.game() != died && !zd::Director::getInstance()->isTransitionRunning(); }, 120));
  GameScene* retried = h.game();
  h.keyDown(zd::KeyCode::KEY_R);
  h.step();
  h.keyUp(zd::KeyCode::KEY_R);
  EXPECT_TRUE(h.stepUntil([&] { return h.game() != retried; }, 60));
  EXPECT_EQ(h.countLog("restart"), 1);
}

TEST(LevelMaking, RInALevelCardsRunDoesNothing) {
  GameHarness::Options o;
  o.level = 1;
  GameHarness h(o);
  h.step(2);
  GameScene* game = h.game();
  ASSERT_NE(game, nullptr);
  h.keyDown(zd::KeyCode::KEY_R);
  h.step();
  h.keyUp(zd::KeyCode::KEY_R);
  h.step(60);
  EXPECT_EQ(h.game(), game);
  EXPECT_EQ(h.countLog("restart"), 0);
}

}  // namespace
