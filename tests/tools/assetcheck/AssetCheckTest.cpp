// The asset check: the scanner on small C++ texts (kinds from the calls, patterns and their
// ranges, comments and literals that must not mislead it), and the built zd_assetcheck run on the
// real asset tree and on copies of it with one asset taken away, which must name exactly what
// went missing and who asks for it.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/assetcheck/AssetCheck.h"

namespace fs = std::filesystem;
using assetcheck::Kind;

namespace {

// ---------------------------------------------------------------------------------------------
// The scanner

struct Found {
  // Only kind and name are compared. The line a name stands on is left out here and tested
  // separately in ScannerLines.
  Kind kind;
  std::string name;
  bool operator==(const Found& o) const { return kind == o.kind && name == o.name; }
};

// GoogleTest finds this operator through the namespace of Found and uses it to print both lists
// when a comparison fails. Without it, a failure would show raw bytes instead of kinds and names.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << assetcheck::kindName(f.kind) << " '" << f.name << "'";
}

// Scans a text the way the tool scans the game: frame helpers are learned from it first.
std::vector<Found> namesOf(const std::string& text) {
  // The whole text is read for helpers before any call is scanned, so a helper counts wherever in
  // the text it is declared.
  assetcheck::FrameFunctions helpers;
  assetcheck::learnFrameFunctions(text, helpers);
  std::vector<Found> out;
  // Binding the loop to the names member keeps the whole temporary ScanResult alive until the loop
  // ends. Names are copied in the order scanned and duplicates stay, so an expected list has to
  // match in both order and number.
  for (const assetcheck::SourceName& n : assetcheck::scanSource(text, helpers).names)
    out.push_back({n.kind, n.name});
  return out;
}

// One row of the scanner table: `what` labels the row in test output, `code` is the text to scan,
// and `expected` lists the names in the order the scanner reports them. An empty list means that
// no literal in the text may count as an asset.
struct ScanCase {
  const char* what;
  const char* code;
  std::vector<Found> expected;
};

// Makes GoogleTest show the row's label as the parameter; a struct without a printer is shown as
// bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.what; }

class Scanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, FindsTheNamesWithTheirKinds) {
  const ScanCase& c = GetParam();
  // The scanned text is streamed into the message, so a failing row can be understood without
  // looking it up in the table.
  EXPECT_EQ(namesOf(c.code), c.expected) << c.code;
}

// The innermost call still open around a literal decides its kind: createWithSpriteFrameName gives
// Frame, Sprite::create gives Picture, and a literal with no telling call around it gives
// FrameOrPicture. Fonts, sounds, maps and sheets go by extension instead. A pattern becomes one
// name per number in its range: "bat%d.png" in a loop from 2 while i < 5 gives bat2, bat3 and
// bat4, while n <= 2 from 1 gives glow1 and glow2. Rows with brackets, quotes or comments inside
// the text check that these do not upset the tracking of open calls.
const ScanCase kScanCases[] = {
    {"frame call", R"(auto* s = zd::Sprite::createWithSpriteFrameName("coin.png");)",
     {{Kind::Frame, "coin.png"}}},
    {"member frame call", R"(mainChar->setSpriteFrame("char_die.png");)",
     {{Kind::Frame, "char_die.png"}}},
    {"game helpers taking frames",
     R"(initObject(w, "item.png"); setCardImages(card, "map2.png", "map2_d.png");)",
     {{Kind::Frame, "item.png"}, {Kind::Frame, "map2.png"}, {Kind::Frame, "map2_d.png"}}},
    {"game helper with a frame parameter",
     "b2Body* deloyCircle(const char* frameName, b2BodyType type);\n"
     "void MapObject::deloyCoin() { deloyCircle(\"coin.png\", b2_staticBody); }",
     {{Kind::Frame, "coin.png"}}},
    {"only the frame arguments of a helper",
     "void show(int n, const std::string& frame, const char* title = \"x.png\");\n"
     "void f() { show(1, \"a.png\", \"t.png\"); }",
     {{Kind::FrameOrPicture, "x.png"}, {Kind::Frame, "a.png"}, {Kind::FrameOrPicture, "t.png"}}},
    {"picture call", R"(zd::Sprite* b = zd::Sprite::create("bg_pause_layer.png");)",
     {{Kind::Picture, "bg_pause_layer.png"}}},
    {"sheet texture", R"(addChild(zd::SpriteBatchNode::create("ss.png", 29), 0);)",
     {{Kind::Picture, "ss.png"}}},
    {"picture decoded ahead", R"(cache->decodeAhead("bg_lvlselect.png");)",
     {{Kind::Picture, "bg_lvlselect.png"}}},
    {"innermost call decides",
     R"(zd::MenuItemSprite::create(zd::Sprite::createWithSpriteFrameName("a.png"),
                                   zd::Sprite::create("b.png"));)",
     {{Kind::Frame, "a.png"}, {Kind::Picture, "b.png"}}},
    {"both sides of a choice",
     R"(muteButton = createFrameButton(isMuted ? "m_bt_muteon.png" : "m_bt_muteoff.png",
                                    bind(&MenuScene::menuMuteCallback));)",
     {{Kind::Frame, "m_bt_muteon.png"}, {Kind::Frame, "m_bt_muteoff.png"}}},
    {"call on the line before",
     "auto* retry = MenuScene::createFrameButton(\n    \"rl_playbt.png\", [this](zd::Ref* s) { "
     "menuRetryCallback(s); });",
     {{Kind::Frame, "rl_playbt.png"}}},
    {"lambda body inside a frame call",
     R"(createFrameButton("bt_home.png", [this](zd::Ref*) { show(zd::Sprite::create("p.png")); });)",
     {{Kind::Frame, "bt_home.png"}, {Kind::Picture, "p.png"}}},
    {"table entry: either", R"(static const Item items[] = {{"m_sl_lvbundle1.png", 0.81f, "x"}};)",
     {{Kind::FrameOrPicture, "m_sl_lvbundle1.png"}}},
    {"after a closed call: either", R"(f(g(1)); const char* frame = flag ? "a.png" : "b.png";)",
     {{Kind::FrameOrPicture, "a.png"}, {Kind::FrameOrPicture, "b.png"}}},
    {"brackets inside literals do not count",
     R"zd(setSpriteFrame(flag ? ")" : "f.png"); setSpriteFrame(c == '(' ? "g.png" : "h.png");)zd",
     {{Kind::Frame, "f.png"}, {Kind::Frame, "g.png"}, {Kind::Frame, "h.png"}}},
    {"escaped quote", R"(log("say \"(\""); zd::Sprite::create("q.png");)",
     {{Kind::Picture, "q.png"}}},
    {"comments are skipped",
     "// shows \"old.png\"\n/* \"older.png\" and \"fonts/x.ttf\" */ setSpriteFrame(\"new.png\");",
     {{Kind::Frame, "new.png"}}},
    {"fonts, sounds, maps, sheets by extension",
     R"(zd::Label::createWithTTF("23", "fonts/arial.ttf", 38);
        audio->playEffect("raw/88461_jet.wav");
        zd::TMXTiledMap::create("map_menu.tmx");
        cache->addSpriteFramesWithFile("ss.plist");)",
     {{Kind::Font, "fonts/arial.ttf"},
      {Kind::Sound, "raw/88461_jet.wav"},
      {Kind::Map, "map_menu.tmx"},
      {Kind::Sheet, "ss.plist"}}},
    {"pattern with its range as arguments",
     R"(runAnimation = makeAnimation("char_run%d.png", 1, 3, 0.15f);)",
     {{Kind::Frame, "char_run1.png"}, {Kind::Frame, "char_run2.png"},
      {Kind::Frame, "char_run3.png"}}},
    {"pattern in a counted loop",
     R"(for (int i = 2; i < 5; ++i) frames.push_back(getSpriteFrameByName(format("bat%d.png", i)));)",
     {{Kind::FrameOrPicture, "bat2.png"}, {Kind::FrameOrPicture, "bat3.png"},
      {Kind::FrameOrPicture, "bat4.png"}}},
    {"pattern in an inclusive loop",
     "for (int n = 1; n <= 2; ++n) {\n  snprintf(buf, sizeof buf, \"glow%d.png\", n);\n}",
     {{Kind::FrameOrPicture, "glow1.png"}, {Kind::FrameOrPicture, "glow2.png"}}},
    {"pattern from the table",
     R"(const char* aura = "charge%d.png"; play(aura);)",
     {{Kind::FrameOrPicture, "charge1.png"}, {Kind::FrameOrPicture, "charge2.png"},
      {Kind::FrameOrPicture, "charge3.png"}, {Kind::FrameOrPicture, "charge4.png"},
      {Kind::FrameOrPicture, "charge5.png"}, {Kind::FrameOrPicture, "charge6.png"},
      {Kind::FrameOrPicture, "charge7.png"}, {Kind::FrameOrPicture, "charge8.png"},
      {Kind::FrameOrPicture, "charge9.png"}}},
    {"names built from data are not names",
     R"zd(getSpriteFrameByName(prefix + std::to_string(n) + ".png"); sprintf(b, "%s%d.png", p, n);
        createWithTTF("Level Bundle 1 (%dc)", "fonts/arial.ttf", 20);)zd",
     {{Kind::Font, "fonts/arial.ttf"}}},
    {"other literals are ignored", R"(log("ogCoin NULL"); key("item1owned"); f("png");)", {}},
};

// Each row becomes a test numbered by its position in the table, so a row inserted in the middle
// shifts the numbers after it, along with any filter that uses them.
INSTANTIATE_TEST_SUITE_P(Texts, Scanner, ::testing::ValuesIn(kScanCases));

TEST(ScannerHelpers, LearnsOnlyTextParametersNamedForFrames) {
  assetcheck::FrameFunctions learned;
  // Each line of the text tests one condition. draw takes a Sprite pointer, not text; pick only
  // uses a variable called frameName; title takes text under a name that does not speak of frames.
  // Only put and the Card constructor meet all the conditions.
  assetcheck::learnFrameFunctions(R"(
    void draw(const zd::Sprite* frameSprite);      // not a name
    void pick() { use(frameName); }                // a call, not a declaration
    void put(int z, std::string frame) const {}
    Card::Card(const char* disabledFrame) : base(disabledFrame) {}
    void title(const std::string& text);
  )", learned);
  // Positions count from 0: put takes its frame second, hence 1, and Card takes it first, hence 0.
  // The qualified Card::Card is stored under its last part, the name a caller writes.
  assetcheck::FrameFunctions expected = {{"put", {1}}, {"Card", {0}}};
  EXPECT_EQ(learned, expected);
}

TEST(ScannerHelpers, ATreeLearnsHelpersFromItsHeaders) {
  // The helper is declared in a header; the source that calls it does not say what it takes.
  const fs::path root = fs::temp_directory_path() / ("zd_assetcheck_tree_" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running side by side apart. Clearing the
  // folder first removes what an earlier process with the same id may have left.
  fs::remove_all(root);
  fs::create_directories(root / "Classes");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tree is scanned. The same holds for the two files below.
  std::ofstream(root / "Classes" / "Obj.h") << "struct Obj { void deploy(const char* frameName); };\n";
  std::ofstream(root / "Classes" / "Zone.cpp") << "void Zone::f() { obj->deploy(\"coin.png\"); }\n"
                                                   "void Zone::g() { keep(\"other.png\"); }\n";
  // A bait: if the scan read files that are not sources, ignored.png would turn up as a further
  // request and the file count would be 3.
  std::ofstream(root / "Classes" / "notes.txt") << "setSpriteFrame(\"ignored.png\");\n";
  assetcheck::Checker checker;
  // The two files are Obj.h and Zone.cpp. The header counts as scanned although it asks for no
  // asset itself.
  EXPECT_EQ(assetcheck::scanSourceTree(root.string(), checker), 2);
  ASSERT_EQ(checker.requests().size(), 2u);
  // This kind proves that the header was learned from: without deploy's declaration the name would
  // come out as FrameOrPicture, as other.png does below, because nothing declares what keep takes.
  EXPECT_EQ(checker.requests()[0].kind, Kind::Frame);
  EXPECT_EQ(checker.requests()[0].name, "coin.png");
  // Askers are given relative to the root, so the expected text does not depend on where the
  // temporary folder lies.
  EXPECT_EQ(checker.requests()[0].askers, std::vector<std::string>{"Classes/Zone.cpp"});
  EXPECT_EQ(checker.requests()[1].kind, Kind::FrameOrPicture);
  EXPECT_EQ(checker.requests()[1].name, "other.png");
  fs::remove_all(root);
}

TEST(ScannerPatterns, ALoopClosedBeforeTheLiteralDoesNotGiveItsRange) {
  // The loop's block ends before the pattern, so its bounds are not the pattern's.
  assetcheck::ScanResult r =
      assetcheck::scanSource("for (int i = 1; i <= 5; ++i) { tick(i); }\nshow(\"spark%d.png\");");
  // A pattern whose range cannot be told is reported in `unexpanded` and adds no names. Had the
  // closed loop still counted, spark1.png to spark5.png would appear here.
  EXPECT_TRUE(r.names.empty());
  ASSERT_EQ(r.unexpanded.size(), 1u);
  EXPECT_EQ(r.unexpanded[0].pattern, "spark%d.png");
  EXPECT_EQ(r.unexpanded[0].line, 2);
}

TEST(ScannerPatterns, AHugeRangeIsCutLikeTheGameCutsIt) {
  assetcheck::ScanResult r = assetcheck::scanSource(R"(makeAnimation("f%d.png", 1, 100000, 1);)");
  // The call asks for 1 to 100000, but expansion stops after 256 names. As the range starts at 1,
  // the last name kept is f256.png.
  ASSERT_EQ(r.names.size(), 256u);
  EXPECT_EQ(r.names.back().name, "f256.png");
}

TEST(ScannerLines, EachNameKeepsTheLineOfItsLiteral) {
  assetcheck::ScanResult r = assetcheck::scanSource(
      "/* two\nlines */\nsetSpriteFrame(\"a.png\");\n\nzd::Sprite::create(\n  \"b.png\");\n");
  ASSERT_EQ(r.names.size(), 2u);
  EXPECT_EQ(r.names[0].line, 3);
  EXPECT_EQ(r.names[1].line, 6);
}

// ---------------------------------------------------------------------------------------------
// The tool on asset trees

struct RunResult {
  // The tool's exit status: these tests expect 0 for no problems, 1 for problems found and 2 for a
  // refused call. It stays -1 when the command could not be started or was ended by a signal.
  int status = -1;
  std::vector<std::string> lines;  // standard output, one problem a line
};

// Single quotes keep spaces and other special characters of a path from being read by the shell.
// The text itself must not hold a single quote, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

RunResult runTool(const std::string& args) {
  RunResult r;
  // The arguments go into a shell command as they are, so callers quote their paths. Only standard
  // output comes back through the pipe; standard error goes wherever the test's own does.
  std::string cmd = quoted(ZD_ASSETCHECK_EXE) + " " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked before it can
  // be compared with 1 or 2. If the shell cannot find the program, it exits with 127, which no
  // test here accepts.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) r.lines.push_back(line);
  return r;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "  " + l + "\n";
  return s;
}

fs::path builtAssets() {
  const char* env = std::getenv("ZD_ASSETS");
  // The environment variable wins over the build folder, so the tests can be pointed at another
  // asset tree without being rebuilt.
  return env ? fs::path(env) : fs::path(ZD_BINARY_DIR) / "assets";
}

void writeFile(const fs::path& path, const std::string& text) {
  // Parent folders are made when missing. A file already there is replaced whole, which the row
  // that breaks fixture_a.tmx relies on.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Removes the frame `name` from the sheet description, or renames it when `newName` is given.
// False when the sheet has no such frame.
bool editSheetFrame(const fs::path& plist, const std::string& name, const std::string& newName = "") {
  pugi::xml_document doc;
  if (!doc.load_file(plist.c_str())) return false;
  // In a plist, a dict holds its keys and values as alternating siblings, so a value is reached by
  // stepping from its key to the next element. A missing node gives an empty handle that can still
  // be queried, so an unexpected layout ends in false instead of a crash.
  pugi::xml_node root = doc.child("plist").child("dict");
  pugi::xml_node frames;
  for (pugi::xml_node key = root.child("key"); key; key = key.next_sibling("key"))
    if (std::string(key.text().get()) == "frames") frames = key.next_sibling("dict");
  for (pugi::xml_node key = frames.child("key"); key; key = key.next_sibling("key")) {
    // Frame names are compared whole, so "flame1.png" does not match "flame10.png".
    if (name != key.text().get()) continue;
    if (!newName.empty()) {
      // Only the key's text changes; the frame's data stays behind it, so the same piece of the
      // sheet is now found under the new name.
      key.text().set(newName.c_str());
    } else {
      // The value goes first because it is reached through its key. Both have to go: a value left
      // alone would upset the pairing of keys and values for the frames after it.
      frames.remove_child(key.next_sibling("dict"));
      frames.remove_child(key);
    }
    // Leaves right after the edit, as a removed key can no longer lead to the next one. The result
    // is that of writing the file, so a failed save also counts as false.
    return doc.save_file(plist.c_str());
  }
  return false;
}

// A chunk in the shape of the shipped ones, naming a tileset picture, backgrounds and hazards.
std::string fixtureMap(const std::string& tiles, const std::string& background,
                       const std::string& hazards) {
  // The pieces are pasted in as raw XML. `tiles` fills an attribute, `background` holds objects
  // that go inside the Character group, and `hazards` has to bring its own complete objectgroup,
  // since it is placed beside that group.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="4" height="2" tilewidth="34" tileheight="34">
 <tileset firstgid="1" name="tiles" tilewidth="34" tileheight="34" tilecount="40" columns="8">
  <image source=")" + tiles + R"(" width="272" height="170"/>
 </tileset>
 <layer id="1" name="ground" width="4" height="2"><data encoding="csv">0,0,0,0,2,2,2,2</data></layer>
 <objectgroup id="2" name="Character">
  <object id="1" name="PlayerShowUpPoint" x="10" y="10"><properties><property name="maptype" value="0"/></properties></object>
  )" + background + R"(
 </objectgroup>
 )" + hazards + R"(
</map>
)";
}

// The fixture game: one source naming the sheet and three maps, two of them good chunks.
const char* kFixtureSource = R"(// A stand-in for the game's sources.
void load() {
  zd::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("ss.plist");
  zd::TMXTiledMap::create("fixture_a.tmx");
  zd::TMXTiledMap::create("fixture_b.tmx");
}
)";

// Asks for tiles.png, three background pictures and the flame frames 1 to 4, which come from
// ssname with ai and aj. Two names are bait: the second BackgroundLoadPoint's not_read.png and the
// not_a_hazard.png of the object whose type is 3. Neither may be asked for; a request for one
// would put fixture_a.tmx into a problem line and fail TheGoodFixtureChunksPass.
const std::string kFixtureA = fixtureMap(
    "tiles.png",
    R"(<object id="2" name="BackgroundLoadPoint" x="0" y="0"><properties><property name="type" value="1"/><property name="mapname1" value="bg1_far.png"/><property name="mapname2" value="bg1_mid.png"/><property name="mapname3" value="bg1_near.png"/></properties></object>
  <object id="3" name="BackgroundLoadPoint" x="0" y="0"><properties><property name="type" value="2"/><property name="mapname" value="not_read.png"/></properties></object>)",
    R"(<objectgroup id="3" name="FatalObject">
  <object id="4" x="40" y="20"><properties><property name="type" value="7"/><property name="framename" value="flame1.png"/><property name="ssname" value="flame"/><property name="ai" value="1"/><property name="aj" value="4"/></properties></object>
  <object id="5" x="60" y="20"><properties><property name="type" value="3"/><property name="framename" value="not_a_hazard.png"/></properties></object>
 </objectgroup>)");

// Covers the other forms: one background under mapname instead of three numbered ones, a group
// called FatalObject1, and a framename unrelated to its range. It asks for bg2.png, bat1.png and
// spikeball2.png to spikeball4.png, but not spikeball1.png, as ai is 2.
const std::string kFixtureB = fixtureMap(
    "tiles.png",
    R"(<object id="2" name="BackgroundLoadPoint" x="0" y="0"><properties><property name="type" value="2"/><property name="mapname" value="bg2.png"/></properties></object>)",
    R"(<objectgroup id="3" name="FatalObject1">
  <object id="4" x="40" y="20"><properties><property name="type" value="8"/><property name="framename" value="bat1.png"/><property name="ssname" value="spikeball"/><property name="ai" value="2"/><property name="aj" value="4"/><property name="velx" value="-60"/></properties></object>
 </objectgroup>)");

// One expected problem line: "<head> (<askers>)<tail>". The askers listed must all be there
// (others may ask too); a tail of "*" stands for any explanation after a colon.
struct Expected {
  // The text before the bracket, compared whole: the problem, the kind of asset and its quoted
  // name.
  std::string head;
  std::vector<std::string> askers;
  std::string tail;
};

struct Removal {
  const char* what;
  bool fixture;  // checks the fixture game instead of the real one
  // Runs on a copy made for this one test, so it may delete or rewrite what it likes without
  // touching the built assets.
  std::function<void(const fs::path&)> remove;  // takes assets away from the copied tree
  std::vector<Expected> expected;  // the problem lines that appear, and no others
  bool onlyThese = true;           // false: these appear among more (a whole sheet gone)
};

void PrintTo(const Removal& r, std::ostream* os) { *os << r.what; }

std::function<void(const fs::path&)> dropFrame(const std::string& name) {
  // The name is captured by value, because the function is kept in the table long after the
  // argument is gone.
  return [name](const fs::path& tree) {
    // An ASSERT can only return from the function it stands in, here the lambda, so the test has
    // to check for a fatal failure after calling it. Without the check, a frame that is not in the
    // sheet would leave the tree unchanged and the row would test nothing.
    ASSERT_TRUE(editSheetFrame(tree / "ss.plist", name)) << "no frame " << name << " in the sheet";
  };
}

std::function<void(const fs::path&)> dropFiles(std::vector<std::string> names) {
  return [names](const fs::path& tree) {
    // fs::remove returns false for a file that does not exist, so a wrong or outdated name in a
    // row is reported by name.
    for (const std::string& n : names) ASSERT_TRUE(fs::remove(tree / n)) << n << " not in the tree";
  };
}

// Splits "missing frame 'x' (A, B): hint" into head, askers and tail.
bool parseLine(const std::string& line, std::string& head, std::vector<std::string>& askers,
               std::string& tail) {
  // For "missing picture 'ss.png' (Classes/MenuScene.cpp, ss.plist)" the head is "missing picture
  // 'ss.png'", the askers are the two files and the tail is empty. The split is at the first " (",
  // so a head must not contain one.
  size_t open = line.find(" (");
  size_t close = line.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return false;
  head = line.substr(0, open);
  tail = line.substr(close + 1);
  askers.clear();
  std::string list = line.substr(open + 2, close - open - 2);
  for (size_t start = 0;;) {
    size_t comma = list.find(", ", start);
    // With no further comma the rest of the list is the last asker, so a list of one gives exactly
    // one entry.
    askers.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return true;
}

bool matches(const std::string& line, const Expected& e) {
  std::string head, tail;
  std::vector<std::string> askers;
  if (!parseLine(line, head, askers, tail) || head != e.head) return false;
  // Each expected asker is looked up on its own, so their order in the line does not matter.
  for (const std::string& a : e.askers)
    if (std::find(askers.begin(), askers.end(), a) == askers.end()) return false;
  // For "*" the tail has to begin with a colon and a space and hold more text after them, so a
  // bare ": " fails. Otherwise the tail must match exactly, and a hint where none is expected is a
  // mismatch.
  return e.tail == "*" ? tail.rfind(": ", 0) == 0 && tail.size() > 2 : tail == e.tail;
}

class AssetTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id gives each test process its own folder, which matters when a test runner
    // starts the tests of this suite in parallel processes.
    scratch_ = fs::temp_directory_path() / ("zd_assetcheck_test_" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    // The fixture source is written once for the suite, since the tests only read it; the asset
    // trees they change are copied for each test.
    writeFile(scratch_ / "fixture_src" / "Classes" / "Fixture.cpp", kFixtureSource);
  }
  static void TearDownTestSuite() { fs::remove_all(scratch_); }

  // A copy of the built tree (without the build system's files) with the fixture chunks added.
  static fs::path copyTree(const std::string& name) {
    fs::path dst = scratch_ / name;
    // Clears an earlier copy of the same name, so assets taken away in a previous run are back and
    // files added then are gone.
    fs::remove_all(dst);
    fs::create_directories(dst);
    for (const fs::directory_entry& e : fs::directory_iterator(builtAssets())) {
      const std::string n = e.path().filename().string();
      if (n == "CMakeFiles" || n == "cmake_install.cmake") continue;
      // Without a symlink option, a linked top-level entry is copied as what it points to, so
      // deleting from the copy leaves the built tree as it is.
      fs::copy(e.path(), dst / n, fs::copy_options::recursive);
    }
    writeFile(dst / "fixture_a.tmx", kFixtureA);
    writeFile(dst / "fixture_b.tmx", kFixtureB);
    return dst;
  }

  static std::string sourceFor(bool fixture) {
    // The scanner reads either the one fixture file or the real game's sources; the copied asset
    // tree has the same make-up in both cases.
    return fixture ? (scratch_ / "fixture_src").string() : std::string(ZD_SOURCE_DIR);
  }

  static RunResult check(const fs::path& tree, bool fixture) {
    return runTool("--assets " + quoted(tree.string()) + " --source " + quoted(sourceFor(fixture)));
  }

  static fs::path scratch_;
};

// The static member needs this one definition outside the class. It is static because the suite's
// set-up and tear-down run without a test object.
fs::path AssetTree::scratch_;

TEST_F(AssetTree, TheBuiltTreeHoldsEveryAssetTheGameNames) {
  // Checked first, so a tree that was not built stops here with a hint on what to build instead of
  // a long list of missing assets.
  ASSERT_TRUE(fs::exists(builtAssets() / "ss.plist"))
      << builtAssets() << " has no sheet: build the zd_assets target";
  RunResult r = runTool("--assets " + quoted(builtAssets().string()) + " --source " +
                        quoted(ZD_SOURCE_DIR));
  EXPECT_EQ(r.status, 0) << "missing from the built tree:\n" << joinLines(r.lines);
  EXPECT_TRUE(r.lines.empty()) << joinLines(r.lines);
}

TEST_F(AssetTree, TheGoodFixtureChunksPass) {
  // The fixture game's own names are all in a copy of the tree: only level chunks that are not
  // built yet may be reported, never anything a fixture chunk or the fixture source names.
  RunResult r = check(copyTree("fixture_good"), true);
  // The exit status is not tested, because chunks the build has not made yet may be reported and
  // would turn it into 1.
  for (const std::string& line : r.lines) {
    EXPECT_EQ(line.find("fixture"), std::string::npos) << line;
    // Needed beside the check above: the search is case-sensitive, so "fixture" does not find the
    // capital F of the source file's name.
    EXPECT_EQ(line.find("Fixture.cpp"), std::string::npos) << line;
  }
}

// AssetTree already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Removals : public AssetTree, public ::testing::WithParamInterface<Removal> {};

TEST_P(Removals, NameWhatIsMissingAndWhoAsksForIt) {
  const Removal& c = GetParam();
  std::string name = c.what;
  // Labels hold spaces and colons, which become underscores in the folder name: "fixture: chunk"
  // turns into "fixture__chunk".
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
  fs::path tree = copyTree(name);
  // Problems the tree has before the removal are recorded first, so the test judges only what the
  // removal changes.
  RunResult before = check(tree, c.fixture);
  c.remove(tree);
  // A failed ASSERT inside c.remove only ended that function. The removal did not happen as
  // planned, so a second run would tell nothing.
  if (HasFatalFailure()) return;
  RunResult after = check(tree, c.fixture);

  EXPECT_EQ(after.status, 1) << joinLines(after.lines);
  // Whole lines are compared. If a removal merely changed the askers of an earlier problem, its
  // new line would count as added and its old one as lost.
  std::set<std::string> old(before.lines.begin(), before.lines.end());
  std::vector<std::string> added;
  for (const std::string& line : after.lines)
    if (!old.count(line)) added.push_back(line);
  // Taking assets away may only add problems, so each line of the first run has to appear again in
  // the second.
  for (const std::string& line : before.lines)
    EXPECT_NE(std::find(after.lines.begin(), after.lines.end(), line), after.lines.end())
        << "a removal hid an earlier problem: " << line;

  for (const Expected& e : c.expected) {
    auto hit = std::find_if(added.begin(), added.end(),
                            [&](const std::string& l) { return matches(l, e); });
    EXPECT_NE(hit, added.end()) << "expected a line '" << e.head << " (...)" << e.tail
                                << "'; new lines:\n" << joinLines(added);
  }
  if (c.onlyThese) {
    // Each expected line was looked for above, so with distinct heads an equal count means that no
    // other problem appeared. The whole-sheet row skips this, as it lists just two of the frames
    // that go missing.
    EXPECT_EQ(added.size(), c.expected.size()) << joinLines(added);
  }
}

// The first rows check the real game, the ones labelled "fixture" the small one. Names such as
// char_run2.png and charge9.png come from expanding a pattern, so those rows show that its middle
// and its last number are asked for. Askers need not be source files: level music also names
// levels, and ss.png is asked for by ss.plist as well.
const Removal kRemovals[] = {
    {"frame coin", false, dropFrame("coin.png"),
     {{"missing frame 'coin.png'", {"Classes/MapObject.cpp"}, ""}}},
    {"frame of the run cycle pattern", false, dropFrame("char_run2.png"),
     {{"missing frame 'char_run2.png'", {"Classes/MainChar.cpp"}, ""}}},
    {"last frame of the fade aura pattern", false, dropFrame("charge9.png"),
     {{"missing frame 'charge9.png'", {"Classes/MainChar.cpp"}, ""}}},
    {"frame of the jet pattern", false, dropFrame("char_jet2.png"),
     {{"missing frame 'char_jet2.png'", {"Classes/MainChar.cpp"}, ""}}},
    {"button frame of several screens", false, dropFrame("bt_home.png"),
     {{"missing frame 'bt_home.png'", {"Classes/PauseLayer.cpp", "Classes/StoreLayer.cpp"}, ""}}},
    {"store item from a table", false, dropFrame("m_sl_lvbundle1.png"),
     {{"missing frame or picture 'm_sl_lvbundle1.png'", {"Classes/StoreLayer.cpp"}, ""}}},
    {"sound effect", false, dropFiles({"raw/220182_beep2.wav"}),
     {{"missing sound 'raw/220182_beep2.wav'", {"Classes/MenuScene.cpp"}, ""}}},
    {"level music", false, dropFiles({"raw/329591_bgmusic6.wav"}),
     {{"missing sound 'raw/329591_bgmusic6.wav'", {"Classes/LevelList.cpp", "level 3", "level 4"},
       ""}}},
    {"a sound and a picture", false, dropFiles({"raw/107788_hit1.wav", "bg_pause_layer.png"}),
     {{"missing sound 'raw/107788_hit1.wav'", {"Classes/MenuScene.cpp"}, ""},
      {"missing picture 'bg_pause_layer.png'", {"Classes/PauseLayer.cpp"}, ""}}},
    {"font", false, dropFiles({"fonts/ariblk.ttf"}),
     {{"missing font 'fonts/ariblk.ttf'", {"Classes/ResultLayer.cpp"}, ""}}},
    {"sheet texture", false, dropFiles({"ss.png"}),
     {{"missing picture 'ss.png'", {"Classes/MenuScene.cpp", "ss.plist"}, ""}}},
    {"whole sheet", false, dropFiles({"ss.plist"}),
     {{"missing sheet 'ss.plist'", {"Classes/MenuScene.cpp"}, ""},
      {"missing frame 'coin.png'", {"Classes/MapObject.cpp"}, ""},
      {"missing frame 'ui_info.png'", {"Classes/ControlLayer.cpp"}, ""}},
     false},
    {"frame moved to a picture's name", false,
     [](const fs::path& tree) {
       // After both steps rl_bg.png exists only as a frame and saw.png not at all. That gives two
       // problems, and the one about the picture carries a hint that a frame of the same name is
       // there.
       ASSERT_TRUE(editSheetFrame(tree / "ss.plist", "saw.png", "rl_bg.png"));
       ASSERT_TRUE(fs::remove(tree / "rl_bg.png"));
     },
     {{"missing frame 'saw.png'", {"Classes/MapObject.cpp"}, ""},
      {"missing picture 'rl_bg.png'", {"Classes/ResultLayer.cpp"},
       ": a frame of that name exists, not a picture file"}}},
    {"tileset picture of the shipped chunks", false, dropFiles({"tiles.png"}),
     {{"missing picture 'tiles.png'", {"map_menu.tmx", "maps1_99.tmx"}, ""}}},

    {"fixture: tileset picture", true, dropFiles({"tiles.png"}),
     {{"missing picture 'tiles.png'", {"fixture_a.tmx", "fixture_b.tmx"}, ""}}},
    {"fixture: background layer", true, dropFiles({"bg1_mid.png"}),
     {{"missing picture 'bg1_mid.png'", {"fixture_a.tmx"}, ""}}},
    {"fixture: single background", true, dropFiles({"bg2.png"}),
     {{"missing picture 'bg2.png'", {"fixture_b.tmx"}, ""}}},
    {"fixture: frame of a hazard range", true, dropFrame("flame3.png"),
     {{"missing frame 'flame3.png'", {"fixture_a.tmx"}, ""}}},
    {"fixture: first frame of a hazard", true, dropFrame("flame1.png"),
     {{"missing frame 'flame1.png'", {"fixture_a.tmx"}, ""}}},
    {"fixture: frame of a moving hazard", true, dropFrame("bat1.png"),
     {{"missing frame 'bat1.png'", {"fixture_b.tmx"}, ""}}},
    {"fixture: last frame of a moving hazard's range", true, dropFrame("spikeball4.png"),
     {{"missing frame 'spikeball4.png'", {"fixture_b.tmx"}, ""}}},
    {"fixture: chunk", true, dropFiles({"fixture_b.tmx"}),
     {{"missing map 'fixture_b.tmx'", {"Classes/Fixture.cpp"}, ""}}},
    {"fixture: chunk no longer a map", true,
     [](const fs::path& tree) { writeFile(tree / "fixture_a.tmx", "<map width=\"4\""); },
     {{"bad map 'fixture_a.tmx'", {"Classes/Fixture.cpp"}, "*"}}},
};

// Each row copies the tree afresh, so the rows do not affect one another and can run alone or in
// any order.
INSTANTIATE_TEST_SUITE_P(FromACopy, Removals, ::testing::ValuesIn(kRemovals));

TEST_F(AssetTree, FramesOutsideTheRangesAndUnreadObjectsAreNotAsked) {
  // The fixture names frames the game never shows: a second background point, a saw's
  // framename, numbers past a hazard's range. Taking them away changes nothing.
  fs::path tree = copyTree("unasked");
  // The shipped chunks may use these frames; only what the fixture chunks ask for counts here.
  auto fixtureLines = [](const RunResult& r) {
    std::vector<std::string> out;
    // Matches the file names fixture_a.tmx and fixture_b.tmx, whether a line names them as the
    // asker or as the missing map.
    for (const std::string& l : r.lines)
      if (l.find("fixture_") != std::string::npos) out.push_back(l);
    return out;
  };
  // The edit has to succeed for the test to mean anything: it proves that the frame was in the
  // sheet and is now gone.
  ASSERT_TRUE(editSheetFrame(tree / "ss.plist", "spikeball1.png"));  // range is 2..4
  ASSERT_TRUE(editSheetFrame(tree / "ss.plist", "bat2.png"));        // only bat1 is named
  EXPECT_EQ(fixtureLines(check(tree, true)), std::vector<std::string>{});
  // The same removal on a frame the fixture does ask for is seen (the filter lets it through).
  ASSERT_TRUE(editSheetFrame(tree / "ss.plist", "spikeball2.png"));
  // The counterpart to the empty result above: spikeball2.png is the first number of fixture_b's
  // range, so exactly one line must appear. A filter that dropped every line would fail here.
  EXPECT_EQ(fixtureLines(check(tree, true)).size(), 1u);
}

TEST(AssetCheckUsage, RefusesToCheckWithoutAssetsOrSources) {
  // Status 2 keeps a refused call apart from 1, which means that the check ran and found problems.
  // The three calls have no arguments, an option without its value, and a folder that does not
  // exist.
  EXPECT_EQ(runTool("").status, 2);
  EXPECT_EQ(runTool("--assets").status, 2);
  EXPECT_EQ(runTool("--assets /nonexistent/zd_assets").status, 2);
  // A source folder without game sources would find no names and pass: refused instead.
  const fs::path empty = fs::temp_directory_path() / ("zd_assetcheck_empty_" + std::to_string(::getpid()));
  // Classes exists but is empty, so the refusal comes from the lack of sources and not from a
  // missing folder.
  fs::create_directories(empty / "Classes");
  EXPECT_EQ(runTool("--assets " + quoted(builtAssets().string()) + " --source " + quoted(empty.string())).status, 2);
  fs::remove_all(empty);
}

}  // namespace
