// Runs zd_levelcheck over the shipped maps, which must pass, and over fixture chunks in
// tests/replays/fixtures, which must fail with exactly the fault lines listed here. The fixtures
// are checked inside a temporary asset tree that holds them beside the built pictures and sprite
// sheet, as the shipped chunks are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A status of -1 means the command did not start or did not exit normally. The tests here expect 0
// or 1, so neither case can be taken for a result of the tool.
struct Result {
  int status = -1;
  std::vector<std::string> lines;  // standard output
};

// The command goes through the shell, so callers quote their own paths and choose where standard
// error goes. Only standard output is captured here. The call blocks until the command has closed
// its output and ended.
Result run(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = pclose(p);
  // pclose returns a wait status, not the exit code itself, so it has to be unpacked before it can
  // be compared with 0 or 1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(out);
  // getline drops the newline and adds no empty entry after the last one: "a\nb\n" gives two
  // lines, and no output gives none, which is how the tests recognise a silent pass.
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  return r;
}

// The fallback serves only an unset variable; one that is set but empty comes back empty. The
// callers' fallbacks are relative paths, so without the variables the tests have to run from the
// source root.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// Used for failure messages, so that a mismatch shows the tool's whole output.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The fixtures beside links to the built pictures and sprite sheet.
class FixtureTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zdlevelcheck-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable buffer. A failure
    // leaves SetUp before root_ is set, and TearDown, which GoogleTest still calls, then has
    // nothing to remove.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::path fixtures = fs::path(env("ZD_SOURCE_DIR", ".")) / "tests/replays/fixtures";
    // The walk does not go into subfolders, and the chunks land directly in the root, so tests can
    // name them by bare file name.
    for (const auto& e : fs::directory_iterator(fixtures))
      if (e.path().extension() == ".tmx") fs::copy_file(e.path(), fs::path(root_) / e.path().filename());
    fs::path assets = fs::absolute(env("ZD_ASSETS", "build/assets"));
    // Hard links need the temporary folder and the built assets on the same file system. This
    // overload throws on failure, so a picture that was not built stops the test during set-up.
    for (const char* f : {"tiles.png", "bg1_far.png", "bg1_mid.png", "bg1_near.png", "bg2.png",
                          "ss.plist", "ss.png"})
      fs::create_hard_link(assets / f, fs::path(root_) / f);  // a link out would be refused
  }
  void TearDown() override {
    std::error_code ec;
    // Removing the tree drops only the extra names of the linked pictures; the built files stay.
    // The error code keeps a failed clean-up from failing the test.
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // Makes the temporary tree the tool's asset root. The arguments are pasted in as they are, so a
  // path in them needs its own quotes. Standard error, which carries the tool's summary line, is
  // dropped, and what remains to compare is the fault lines alone.
  Result check(const std::string& args) {
    return run(std::string(ZD_LEVELCHECK_EXE) + " --assets '" + root_ + "' " + args + " 2>/dev/null");
  }
  std::string root_;
};

TEST(LevelCheck, ShippedMapsAndLevelListsPass) {
  // With no chunk or list named, the tool checks what the asset tree holds. Standard error is
  // merged in because the summary, expected as the last line, is written there. The map count is
  // part of that text, so it has to follow when the number of checked maps changes.
  Result r = run(std::string(ZD_LEVELCHECK_EXE) + " --assets '" + env("ZD_ASSETS", "build/assets") +
              "' 2>&1");
  EXPECT_EQ(r.status, 0) << joined(r.lines);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "levelcheck: 20 map(s), 0 fault(s)") << joined(r.lines);
}

// Spike rectangles sit 3 px in from the ends of their spike tiles and 26 px deep from the base:
// a shipped chunk passes, and the same chunk with one spike changed is named with the fix in
// Tiled's numbers (a tile object's y is its bottom, a rectangle's its top).
struct SpikeCase {
  const char* what;
  const char* object;  // replaces the chunk's first spike, a tile over column 17 of the ground
  const char* says;    // "" when the chunk passes
};

TEST(LevelCheck, SpikeRectanglesKeepTheInsetTheGuideGives) {
  // Column 17 starts at 17 * 34 = 578, so the inset gives x 581 and width 34 - 6 = 28. With the
  // base at y 1054, a tile object keeps y 1054, while a plain rectangle has its top at 1054 - 26 =
  // 1028. The tool's messages give the rectangle's height above the map's bottom instead: 1156 -
  // 1054 = 102.
  const std::vector<SpikeCase> cases = {
      {"as shipped", R"(<object id="51" template="templates/Spike.tx" x="581" y="1054"/>)", ""},
      {"as a rectangle", R"(<object id="51" x="581" y="1028" width="28" height="26"/>)", ""},
      {"the whole tile", R"(<object id="51" template="templates/Spike.tx" x="578" y="1054" width="34" height="34"/>)",
       "Fatal id 51: spike rectangle (578, 102, 34 x 34) is not 3 px in from the ends of its spikes and 26 px "
       "deep from their base; for spikes pointing up set x 581, y 1054, width 28, height 26"},
      {"a whole-tile rectangle", R"(<object id="51" x="578" y="1020" width="34" height="34"/>)",
       "Fatal id 51: spike rectangle (578, 102, 34 x 34) is not 3 px in from the ends of its spikes and 26 px deep "
       "from their base; for spikes pointing up set x 581, y 1028, width 28, height 26"},
      {"too shallow", R"(<object id="51" template="templates/Spike.tx" x="581" y="1054" width="28" height="20"/>)",
       "for spikes pointing up set x 581, y 1054, width 28, height 26"},
      {"off the base", R"(<object id="51" template="templates/Spike.tx" x="581" y="1050"/>)",
       "for spikes pointing up set x 581, y 1054, width 28, height 26"},
      {"flipped", R"(<object id="51" template="templates/Spike.tx" gid="2147483659" x="581" y="1054"/>)",
       "Fatal id 51: is flipped; the game draws it as it stands, so unflip it"},
  };
  std::string tmpl = (fs::temp_directory_path() / "zdlevelcheck-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path assets = fs::absolute(env("ZD_ASSETS", "build/assets"));
  // The edited chunk lies outside the asset tree, so the templates it refers to by relative path
  // are put beside it.
  fs::copy(assets / "templates", dir / "templates", fs::copy_options::recursive);
  std::ifstream in(fs::path(env("ZD_SOURCE_DIR", ".")) / "assets/maps/maps1_99.tmx");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string shipped = ss.str();
  const std::string first = R"(<object id="51" template="templates/Spike.tx" x="581" y="1054"/>)";
  // The search text must match the shipped chunk to the letter, so moving or renumbering that
  // spike means changing it here too. Without this stop, the replace below would throw on a
  // position that was not found. An unreadable chunk ends here as well, as empty text.
  ASSERT_NE(shipped.find(first), std::string::npos);
  for (const SpikeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the shipped text, so only one spike differs at a time.
    std::string text = shipped;
    text.replace(text.find(first), first.size(), c.object);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the tool reads it.
    std::ofstream(dir / "chunk.tmx", std::ios::trunc) << text;
    Result r = run(std::string(ZD_LEVELCHECK_EXE) + " --assets '" + assets.string() + "' '" +
                   (dir / "chunk.tmx").string() + "' 2>/dev/null");
    if (!*c.says) {
      EXPECT_EQ(r.status, 0) << joined(r.lines);
      EXPECT_TRUE(r.lines.empty()) << joined(r.lines);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    // Exactly one line also shows that the changed spike sets off no second fault, and it guards
    // the index below.
    ASSERT_EQ(r.lines.size(), 1u) << joined(r.lines);
    EXPECT_NE(r.lines[0].find(c.says), std::string::npos) << r.lines[0];
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(FixtureTree, SoundChunksPassAsALevel) {
  // --list checks the chunks as one level, so their seam, backgrounds and final chunk count as
  // well as each map.
  Result r = check("--list good_start.tmx,good_end.tmx");
  EXPECT_EQ(r.status, 0) << joined(r.lines);
  EXPECT_TRUE(r.lines.empty()) << joined(r.lines);
}

TEST_F(FixtureTree, BrokenChunkGetsOneLinePerFault) {
  // The whole output is compared, so the order of these lines matters as much as their wording.
  // The width fault, for example, comes from 44 * 34 = 1496 px; 48 tiles, 1632 px, would be the
  // narrowest chunk to pass.
  const std::vector<std::string> expected = {
      "broken.tmx: object group 'Obstacles': is not read by the game; rename it (Character, "
      "Obstacle, Coin, Fatal, FatalObject, FatalObject1) or delete it",
      "broken.tmx: layer 'Deco': is not stored as plain CSV; set the map's tile layer format to CSV",
      "broken.tmx: layer 'Blocks': tile at column 40, row 31 is flipped; every tile is drawn as it "
      "stands, so place it unflipped",
      "broken.tmx: map: 44 tiles (1496 px) wide; a chunk must be wider than 1600 px",
      "broken.tmx: Obstacle id 901: covers 2 cell(s) not drawn as blocks, first at column 10, row 10; "
      "draw the tiles there or shrink the rectangle",
      "broken.tmx: Obstacle: block tile at column 5, row 20 has no obstacle; cover it with an Obstacle "
      "rectangle",
      "broken.tmx: FatalObject id 903: \"ssname\" 'ghost' is not an animated hazard; pick flame, bat or "
      "spikeball",
      "broken.tmx: FatalObject1 id 904: has no \"velx\" property; place the object from its template",
      "broken.tmx: Coin id 902: lies on a hazard at (513, 102)",
      "broken.tmx: Character id 1 'PlayerShowUpPoint': \"maptype\" is of type string, not int; make "
      "it an int property, as its template has it",
      "broken.tmx: Character id 2 'BackgroundLoadPoint': type 2 and 4 need a mapS1offsetX object "
      "(without it the next first-style background loads a whole chunk to the left); place the "
      "mapS1offsetX template",
      "broken.tmx: Character id 900 'ItemPoint': an item belongs in an ability chunk (maptype > 0); "
      "set the PlayerShowUpPoint's maptype to the item's ability",
  };
  Result r = check("broken.tmx");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines, expected) << joined(r.lines);
}

// A layer named "character" is not the "Character" group the game needs: without it the run
// would end at the chunk's start.
TEST_F(FixtureTree, MissingCharacterGroupIsNamedWithWhatToDo) {
  // One misnamed group gives two lines: the group that is not read, and the one that is missing
  // because of it.
  const std::vector<std::string> expected = {
      "no_character.tmx: object group 'character': is not read by the game; rename it (Character, "
      "Obstacle, Coin, Fatal, FatalObject, FatalObject1) or delete it",
      "no_character.tmx: Character: the group is missing; add an object layer named Character with a "
      "PlayerShowUpPoint",
  };
  Result r = check("no_character.tmx");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines, expected) << joined(r.lines);
}

TEST_F(FixtureTree, UnreadableChunkIsOneLineNotACrash) {
  // The sound chunk named second must add no line of its own.
  Result r = check("unreadable.tmx good_start.tmx");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 1u) << joined(r.lines);
  // A starts-with test: the reason inside the bracket is left open.
  EXPECT_EQ(r.lines[0].rfind("unreadable.tmx: map: cannot be read (", 0), 0u) << r.lines[0];
}

// A file named by a path that is not there is said to be missing, not an unsafe asset name.
TEST_F(FixtureTree, MissingFilesAreOneLineEach) {
  const std::string gone = root_ + "/designs/gone.tmx";
  // The missing path is given both as a map and inside the list, yet is reported once, and the
  // list adds no seam or background faults for it. The bare name gets a different message because
  // it is looked for in the asset tree too.
  Result r = check("'" + gone + "' gone.tmx --list good_start.tmx,'" + gone + "'");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> expected = {
      gone + ": map: no such file",
      "gone.tmx: map: no such file, here or in the asset tree",
  };
  EXPECT_EQ(r.lines, expected) << joined(r.lines);
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The list is passed to the shell unquoted.
struct ListCase {
  const char* name;
  const char* list;
  std::vector<std::string> expected;
};
// GoogleTest finds this by the argument's namespace and prints the list rather than the struct's
// raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.list; }

// FixtureTree already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base. Each case gets a fresh tree.
class LevelLists : public FixtureTree, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LevelLists, ReportTheirFaults) {
  Result r = check(std::string("--list ") + GetParam().list);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines, GetParam().expected) << joined(r.lines);
}

// Expected lines stand in the tool's output order. In GroundSteps, one chunk a tile higher (136 -
// 102 = 34) breaks the seams on both its sides. In the flush seam, the advice moves the top down
// by 2 px and takes 2 px off the height, so the block's bottom stays at 1054 + 102 = 1056 + 100 =
// 1156.
INSTANTIATE_TEST_SUITE_P(
    Faults, LevelLists,
    ::testing::Values(
        ListCase{"GroundSteps",
                 "good_start.tmx,high_ground.tmx,good_end.tmx",
                 {"list: seam good_start.tmx | high_ground.tmx: ground height 102 meets 136; make "
                  "both edges the same height",
                  "list: seam high_ground.tmx | good_end.tmx: ground height 136 meets 102; make "
                  "both edges the same height"}},
        ListCase{"FlushSeamNamesBothBoxesAndTheStepDown",
                 "good_start.tmx,flush_end.tmx",
                 {"list: seam good_start.tmx | flush_end.tmx: the next chunk's first block "
                  "flush_end.tmx Obstacle id 5 (top 102) is not below the ground it continues, "
                  "good_start.tmx Obstacle id 4 (top 102): the run catches on its corner; lower "
                  "its top by 2 px (y 1054 -> 1056, height 102 -> 100)"}},
        ListCase{"NoFinalChunkNoSecondBackground",
                 "good_start.tmx,good_start.tmx",
                 {"list: backgrounds: the level never switches background style; give a later "
                  "chunk a BackgroundLoadPoint of the other style",
                  "good_start.tmx: Character id 1 'PlayerShowUpPoint': list ends on a chunk that is "
                  "not final; end it with a final chunk (PlayerShowUpPoint_final template)"}},
        ListCase{"UnsafeRunInAfterAnAbility",
                 "good_start.tmx,ability_jet.tmx,spiky_start.tmx,good_end.tmx",
                 {"spiky_start.tmx: run-in: follows the ability chunk ability_jet.tmx in list but "
                  "its first 16 tiles are not flat, safe ground; keep them level with the seam and "
                  "free of spikes and hazards"}},
        ListCase{"AbilityChunkFirst",
                 "ability_jet.tmx,good_end.tmx",
                 {"ability_jet.tmx: Character id 2 'ItemPoint': the first chunk of list has an item, "
                  "which is never loaded; delete it, or move the chunk further down the list",
                  "ability_jet.tmx: Character id 1 'PlayerShowUpPoint': the first chunk of list is an "
                  "ability chunk, whose item is never loaded; set its maptype to Plain",
                  "ability_jet.tmx: Character: list does not open with a background; place the "
                  "BackgroundLoadPoint_three or BackgroundLoadPoint_one template",
                  "list: backgrounds: the level never switches background style; give a later "
                  "chunk a BackgroundLoadPoint of the other style"}}),
    [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

}  // namespace
