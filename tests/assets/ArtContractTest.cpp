// Checks the built art against what the game and the level chunks rely on: every listed frame
// is in the sheet with visible pixels, the frames the physics sizes follow have their exact
// sizes, the tile set keeps its layout and its tiles join without seams, and the backgrounds
// have the sizes, opacity and edges their scrolling needs; every PNG of the tree has exactly the
// pixels it was rendered with, in a smaller file. Reads the asset tree named by ZD_ASSETS (build
// the zd_assets target first), the frame lists under ZD_ART_SOURCE_DIR and the renders under
// ZD_ART_BUILD_DIR.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pixels lie row by row from the top, four bytes each in the order red, green, blue, alpha. at()
// returns a pointer to the first of the four, so index 3 is alpha; in a picture 100 wide, pixel
// (5, 2) starts at byte (2 * 100 + 5) * 4 = 820. It checks no bounds, so callers must stay inside
// w and h.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// An unset ZD_ASSETS gives an empty path, which ArtContract::SetUp reports as its own failure.
fs::path assetDir() {
  const char* dir = std::getenv("ZD_ASSETS");
  return dir ? fs::path(dir) : fs::path();
}

bool readPng(const fs::path& path, Image& img) {
  int channels = 0;
  // The final 4 asks for four channels whatever the file has, so a picture without alpha reads as
  // fully opaque. The decoder's buffer is copied and then released here.
  unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &channels, 4);
  if (!data) return false;
  img.rgba.assign(data, data + static_cast<size_t>(img.w) * img.h * 4);
  stbi_image_free(data);
  return true;
}

// The sheet's frames by name (frame rect in the texture and source size).
struct Sheet {
  std::map<std::string, std::pair<Rect, std::pair<int, int>>> frames;
  Image texture;
};

// A plist dictionary stores each key and its value as neighbouring elements, so the value is the
// node after the matching key. A missing key gives an empty node, whose children and text are
// empty too; that is why calls can be nested without checks in between.
pugi::xml_node dictValue(pugi::xml_node dict, const char* key) {
  for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
    if (std::strcmp(k.text().get(), key) == 0) return k.next_sibling();
  return {};
}

// The sheet is read once for the whole suite and shared by its tests, which only read it. Loading
// cannot fail a test by itself: it leaves the sheet empty, and SetUp then stops each test with the
// reason.
class ArtContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sheet_ = new Sheet;
    fs::path dir = assetDir();
    pugi::xml_document doc;
    if (dir.empty() || !doc.load_file((dir / "ss.plist").c_str())) return;
    pugi::xml_node root = doc.child("plist").child("dict");
    for (pugi::xml_node k = dictValue(root, "frames").child("key"); k; k = k.next_sibling("key")) {
      pugi::xml_node d = k.next_sibling();
      Rect r;
      int sw = 0, sh = 0;
      // "{{2,2},{44,64}}" gives x=2, y=2, w=44, h=64. If the text is missing nothing is read and
      // the zeros stay.
      std::sscanf(dictValue(d, "frame").text().get(), "{{%d,%d},{%d,%d}}", &r.x, &r.y, &r.w, &r.h);
      std::sscanf(dictValue(d, "sourceSize").text().get(), "{%d,%d}", &sw, &sh);
      sheet_->frames[k.text().get()] = {r, {sw, sh}};
    }
    // The sheet's own metadata names its texture, relative to the same folder.
    readPng(dir / dictValue(dictValue(root, "metadata"), "textureFileName").text().get(),
            sheet_->texture);
  }
  static void TearDownTestSuite() {
    delete sheet_;
    sheet_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(assetDir().empty()) << "ZD_ASSETS is not set";
    ASSERT_FALSE(sheet_->frames.empty())
        << "no frames read from " << (assetDir() / "ss.plist") << "; build the zd_assets target";
    ASSERT_GT(sheet_->texture.w, 0) << "the sheet texture cannot be read";
  }
  static Sheet* sheet_;
};

Sheet* ArtContract::sheet_ = nullptr;

// The names a frame list file sets, e.g. set(ZD_FRAMES_GAME a b c).
std::vector<std::string> listedNames(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  // Comments go first, or their words would be taken for frame names.
  std::string text = std::regex_replace(ss.str(), std::regex("#[^\n]*"), "");
  // The match refers to positions inside text, so text has to be a variable that lives as long as
  // m does.
  std::smatch m;
  std::vector<std::string> names;
  // The name part takes the rest of the variable's name and the group everything up to the closing
  // bracket, across lines: "set(ZD_FRAMES_GAME a b c)" leaves " a b c", three names. Only the
  // first such set() is used; with none, or an unreadable file, the list is empty.
  if (!std::regex_search(text, m, std::regex(R"(set\s*\(\s*ZD_FRAMES_\w+([^)]*)\))"))) return names;
  std::istringstream words(m[1].str());
  for (std::string w; words >> w;) names.push_back(w);
  return names;
}

TEST_F(ArtContract, EveryListedFrameIsInTheSheetWithVisiblePixels) {
  std::vector<std::string> names;
  for (const char* list : {"frames_game.cmake", "frames_ui.cmake"}) {
    fs::path file = fs::path(ZD_ART_SOURCE_DIR) / list;
    // A list that does not exist is skipped, but one that exists must name frames, and at least
    // one name must be found overall.
    if (!fs::exists(file)) continue;
    std::vector<std::string> more = listedNames(file);
    EXPECT_FALSE(more.empty()) << file << " lists no frames";
    names.insert(names.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(names.empty());
  const Image& tex = sheet_->texture;
  for (const std::string& n : names) {
    auto it = sheet_->frames.find(n + ".png");
    if (it == sheet_->frames.end()) {
      ADD_FAILURE() << "frame " << n << ".png is listed but not in the sheet";
      continue;
    }
    const Rect& r = it->second.first;
    // The frame must lie inside the texture before its pixels are read, because at() does not
    // check; hence an assertion that ends the test.
    ASSERT_LE(r.x + r.w, tex.w) << n;
    ASSERT_LE(r.y + r.h, tex.h) << n;
    long visible = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) visible += tex.at(x, y)[3] > 0;
    // More than a twentieth of the frame must show: a 44 by 64 frame has 2816 pixels, so at least
    // 141 of them need some alpha.
    EXPECT_GT(visible, static_cast<long>(r.w) * r.h / 20) << n << ".png is nearly empty";
  }
}

TEST_F(ArtContract, FramesThePhysicsFollowsHaveTheirExactSizes) {
  struct Want {
    const char* name;
    int w, h;
  };
  const std::vector<Want> wants = {
      {"char_run1.png", 44, 64}, {"char_run2.png", 44, 64}, {"char_run3.png", 44, 64},
      {"char_jump.png", 44, 64}, {"char_die.png", 44, 64},  {"char_jet1.png", 44, 64},
      {"char_jet2.png", 44, 64}, {"coin.png", 30, 30},      {"saw.png", 68, 68},
      {"item.png", 40, 40},      {"item2.png", 40, 40},     {"item3.png", 40, 40},
      {"item6.png", 40, 40},     {"flame1.png", 34, 50},    {"flame2.png", 34, 50},
      {"flame3.png", 34, 50},    {"flame4.png", 34, 50},    {"bat1.png", 50, 34},
      {"bat2.png", 50, 34},      {"bat3.png", 50, 34},      {"bat4.png", 50, 34},
      {"spikeball1.png", 40, 40}, {"spikeball2.png", 40, 40}, {"spikeball3.png", 40, 40},
      {"spikeball4.png", 40, 40},
  };
  for (const Want& w : wants) {
    auto it = sheet_->frames.find(w.name);
    ASSERT_NE(it, sheet_->frames.end()) << w.name;
    // Compares the source size and not the rectangle in the texture, which can be smaller when
    // transparent borders are trimmed in packing.
    EXPECT_EQ(it->second.second.first, w.w) << w.name;
    EXPECT_EQ(it->second.second.second, w.h) << w.name;
  }
  // A run cycle whose frames differ only in name would not animate.
  const Image& t = sheet_->texture;
  // Compares row by row, since a frame's rows are not adjacent in memory but a whole sheet width
  // apart. The first frame's size is used for both. A name missing from the sheet makes at()
  // throw, which fails the test.
  auto same = [&](const char* a, const char* b) {
    Rect ra = sheet_->frames.at(a).first, rb = sheet_->frames.at(b).first;
    for (int y = 0; y < ra.h; ++y)
      if (std::memcmp(t.at(ra.x, ra.y + y), t.at(rb.x, rb.y + y), ra.w * 4) != 0) return false;
    return true;
  };
  for (auto [a, b] : std::vector<std::pair<const char*, const char*>>{
           {"char_run1.png", "char_run2.png"}, {"char_run2.png", "char_run3.png"},
           {"char_jet1.png", "char_jet2.png"}, {"flame1.png", "flame2.png"},
           {"bat1.png", "bat3.png"}, {"spikeball1.png", "spikeball3.png"},
           {"charge1.png", "charge5.png"}})
    EXPECT_FALSE(same(a, b)) << a << " and " << b << " are identical";
}

// Tile ids the level chunks are built from (gid = index + 1), as docs/ASSETS.md lists them.
enum Gid {
  // Only the first value is written out; the others count up from it to Stalactite = 40, five rows
  // of eight. The order is therefore the layout of tiles.png, and inserting or moving a name
  // shifts every later id. The decoration test also relies on GrassTuft to Stalactite being one
  // unbroken range.
  GroundTopLeft = 1, GroundTop, GroundTopRight, GroundTopSingle,
  GroundFillLeft, GroundFill, GroundFillRight, GroundFillSingle,
  FloatSingle, FloatLeft, FloatMid, FloatRight,
  CeilingLeft, Ceiling, CeilingRight, CeilingSingle,
  SpikeUp, SpikeDown, SpikeLeft, SpikeRight,
  BrickColumnTop, BrickColumn, BrickWallTop, BrickWall,
  GrassTuft, Flowers, Rocks, Signpost, Mushroom, Bush, Fence, FinishFlag,
  Vines, Moss, Crystals, WarningSign, ArrowUpSign, Sunflower, Lantern, Stalactite,
};

class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(readPng(assetDir() / "tiles.png", img)) << "tiles.png cannot be read";
  }
  // Turns a gid and a position inside the tile into a sheet pixel. Gid 10 has index 9, so column 1
  // and row 1, and its top left pixel is (34, 34).
  const unsigned char* px(int gid, int x, int y) const {
    int i = gid - 1;
    return img.at((i % 8) * 34 + x, (i / 8) * 34 + y);
  }
  // Mean difference (0..255) between column ca of tile a and column cb of tile b.
  double colDiff(int a, int ca, int b, int cb) const {
    // Sums 34 rows of four channels, 136 differences, and divides by that number. Alpha counts
    // like a colour, so a jump from solid to clear shows up as well.
    double s = 0;
    for (int y = 0; y < 34; ++y)
      for (int k = 0; k < 4; ++k) s += std::abs(px(a, ca, y)[k] - px(b, cb, y)[k]);
    return s / (34 * 4);
  }
  // The same measure for pixel row ra of tile a against row rb of tile b.
  double rowDiff(int a, int ra, int b, int rb) const {
    double s = 0;
    for (int x = 0; x < 34; ++x)
      for (int k = 0; k < 4; ++k) s += std::abs(px(a, x, ra)[k] - px(b, x, rb)[k]);
    return s / (34 * 4);
  }
  Image img;
};

TEST_F(Tiles, LayoutIsEightColumnsOf34PixelTilesWithoutMargins) {
  EXPECT_EQ(img.w, 8 * 34);
  EXPECT_EQ(img.h % 34, 0);
  // Whole rows times eight must reach 40, so the picture needs at least five rows, 170 pixels
  // high.
  EXPECT_GE(img.h / 34 * 8, static_cast<int>(Stalactite));
}

TEST_F(Tiles, SolidTilesFillTheirCellAndDecorationsDoNot) {
  for (int gid : {GroundTop, GroundFill, GroundFillLeft, GroundFillRight, FloatMid, Ceiling,
                  BrickColumn, BrickWall, BrickWallTop}) {
    // Counts pixels with alpha below 250, so a solid tile may be a shade short of fully opaque but
    // no more.
    int clear = 0;
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 34; ++x) clear += px(gid, x, y)[3] < 250;
    EXPECT_EQ(clear, 0) << "solid tile gid " << gid << " has see-through pixels";
  }
  for (int gid = GrassTuft; gid <= Stalactite; ++gid) {
    int clear = 0;
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 34; ++x) clear += px(gid, x, y)[3] == 0;
    // More than 289 of the 1156 pixels must be completely transparent; faint ones do not count.
    EXPECT_GT(clear, 34 * 34 / 4) << "decoration gid " << gid << " covers its whole cell";
  }
  // Spike blocks point the way their names say: the base is solid, the tips are thin.
  auto opaqueInRow = [&](int gid, int y) {
    int n = 0;
    for (int x = 0; x < 34; ++x) n += px(gid, x, y)[3] > 128;
    return n;
  };
  auto opaqueInCol = [&](int gid, int x) {
    int n = 0;
    for (int y = 0; y < 34; ++y) n += px(gid, x, y)[3] > 128;
    return n;
  };
  // Row 32 is next to the base and row 6 near the tips: with 10 opaque pixels in row 6, row 32
  // needs at least 21. The downward block uses the mirrored rows 1 and 27, and the sideways ones
  // do the same with columns.
  EXPECT_GT(opaqueInRow(SpikeUp, 32), opaqueInRow(SpikeUp, 6) * 2);
  EXPECT_GT(opaqueInRow(SpikeDown, 1), opaqueInRow(SpikeDown, 27) * 2);
  EXPECT_GT(opaqueInCol(SpikeLeft, 32), opaqueInCol(SpikeLeft, 6) * 2);
  EXPECT_GT(opaqueInCol(SpikeRight, 1), opaqueInCol(SpikeRight, 27) * 2);
}

// Across a seam between two tiles that are meant to join, the change from one pixel column
// (or row) to the next is no larger than the largest change inside the tiles themselves (away
// from their edge pixels, so that a stray line along an edge does not excuse itself).
TEST_F(Tiles, TilesThatJoinShowNoSeam) {
  // Left tile first, then right. A tile paired with itself must be able to repeat in a row.
  const std::vector<std::pair<int, int>> sideBySide = {
      {GroundTopLeft, GroundTop}, {GroundTop, GroundTop}, {GroundTop, GroundTopRight},
      {GroundFillLeft, GroundFill}, {GroundFill, GroundFill}, {GroundFill, GroundFillRight},
      {FloatLeft, FloatMid}, {FloatMid, FloatMid}, {FloatMid, FloatRight},
      {CeilingLeft, Ceiling}, {Ceiling, Ceiling}, {Ceiling, CeilingRight},
      {SpikeUp, SpikeUp}, {SpikeDown, SpikeDown}, {BrickWallTop, BrickWallTop},
      {BrickWall, BrickWall}, {Fence, Fence},
  };
  for (auto [a, b] : sideBySide) {
    double inner = 0;
    // x runs from 1 to 31, so the pairs compared go from columns 1 and 2 to columns 31 and 32,
    // leaving out edge columns 0 and 33. The largest step found in either tile becomes the limit.
    for (int x = 1; x + 2 < 34; ++x)
      inner = std::max({inner, colDiff(a, x, a, x + 1), colDiff(b, x, b, x + 1)});
    // Compares the left tile's last column with the right tile's first. The extra 1.0 is one
    // colour level on average, so tiles with a flat colour inside are not held to an exact match.
    EXPECT_LE(colDiff(a, 33, b, 0), inner + 1.0) << "seam between gid " << a << " and " << b;
  }
  const std::vector<std::pair<int, int>> stacked = {  // (upper, lower)
      {GroundTop, GroundFill}, {GroundTopLeft, GroundFillLeft}, {GroundTopRight, GroundFillRight},
      {GroundTopSingle, GroundFillSingle}, {GroundFill, GroundFill}, {GroundFillLeft, GroundFillLeft},
      {GroundFill, Ceiling}, {GroundFillLeft, CeilingLeft}, {GroundFillRight, CeilingRight},
      {BrickColumnTop, BrickColumn}, {BrickColumn, BrickColumn}, {BrickWallTop, BrickWall},
      {BrickWall, BrickWall}, {SpikeLeft, SpikeLeft}, {SpikeRight, SpikeRight},
  };
  for (auto [a, b] : stacked) {
    double inner = 0;
    for (int y = 1; y + 2 < 34; ++y)
      inner = std::max({inner, rowDiff(a, y, a, y + 1), rowDiff(b, y, b, y + 1)});
    // The same rule turned by a quarter: the upper tile's last row against the lower tile's first.
    EXPECT_LE(rowDiff(a, 33, b, 0), inner + 1.0) << "seam between gid " << a << " above " << b;
  }
}

// Mean difference between two pixel columns of a picture.
double columnDiff(const Image& img, int a, int b) {
  double s = 0;
  for (int y = 0; y < img.h; ++y)
    for (int k = 0; k < 4; ++k) s += std::abs(img.at(a, y)[k] - img.at(b, y)[k]);
  return s / (img.h * 4.0);
}

TEST(Backgrounds, SizesOpacityAndEdgesSuitTheirScrolling) {
  struct Want {
    const char* name;
    int h;
    bool opaque;  // far layers and style-2 pictures cover the screen
    bool tiles;   // style 2: drawn twice side by side, not mirrored
  };
  const std::vector<Want> wants = {
      {"bg1_far.png", 1136, true, false}, {"bg1_mid.png", 700, false, false},
      {"bg1_near.png", 400, false, false}, {"bg3_far.png", 1136, true, false},
      {"bg3_mid.png", 700, false, false}, {"bg3_near.png", 400, false, false},
      {"bg2.png", 1136, true, true},       {"bg4.png", 1136, true, true},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    Image img;
    ASSERT_TRUE(readPng(assetDir() / w.name, img));
    // The width only has a minimum, while the height has to match exactly.
    EXPECT_GE(img.w, 960);
    EXPECT_EQ(img.h, w.h);
    // These count pixels that are not fully opaque, so alpha 254 already counts as clear.
    int clearTop = 0, clearBottom = 0, clearAll = 0;
    for (int x = 0; x < img.w; ++x) {
      clearTop += img.at(x, 0)[3] < 255;
      clearBottom += img.at(x, img.h - 1)[3] < 255;
    }
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) clearAll += img.at(x, y)[3] < 255;
    // Holds for every layer, see-through ones included: a gap in the bottom row would let whatever
    // is behind show through.
    EXPECT_EQ(clearBottom, 0) << "the layer must stand on the bottom edge of the screen";
    if (w.opaque) {
      EXPECT_EQ(clearAll, 0);
    } else {
      // Every pixel of the top row must be at least partly see-through, so scenery that reaches
      // the top with a single solid pixel fails.
      EXPECT_EQ(clearTop, img.w) << "a middle or near layer is transparent above its scenery";
    }
    if (w.tiles) {
      // Averages the change over all img.w - 1 pairs of neighbouring columns, then allows the wrap
      // from the last column to the first three times that plus 1. An average of 2 gives a limit
      // of 7. An average is used here, unlike the largest step in the tile test.
      double typical = 0;
      for (int x = 1; x < img.w; ++x) typical += columnDiff(img, x - 1, x);
      typical /= img.w - 1;
      EXPECT_LE(columnDiff(img, img.w - 1, 0), 3 * typical + 1.0)
          << "the right edge does not continue into the left edge";
    }
  }
}

// The asset build writes each rendered PNG into the tree through a lossless optimiser: same
// size, same RGBA values in every pixel (transparent ones included), never a larger file.
TEST(OptimisedPictures, KeepEveryPixelOfTheirRenderInASmallerFile) {
  const fs::path renders = ZD_ART_BUILD_DIR;
  std::vector<std::pair<fs::path, fs::path>> pairs = {{renders / "ss.png", assetDir() / "ss.png"}};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(renders / "pictures", ec))
    if (e.path().extension() == ".png") pairs.push_back({e.path(), assetDir() / e.path().filename()});
  ASSERT_GT(pairs.size(), 1u) << "no picture renders under " << renders / "pictures";
  uintmax_t renderedBytes = 0, shippedBytes = 0;
  for (const auto& [render, shipped] : pairs) {
    SCOPED_TRACE(shipped.filename().string());
    Image a, b;
    ASSERT_TRUE(readPng(render, a)) << render;
    ASSERT_TRUE(readPng(shipped, b)) << shipped;
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    size_t changed = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
      changed += std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0;
    EXPECT_EQ(changed, 0u) << "pixels differ from the render";
    EXPECT_LE(fs::file_size(shipped), fs::file_size(render));
    renderedBytes += fs::file_size(render);
    shippedBytes += fs::file_size(shipped);
  }
  EXPECT_LT(shippedBytes, renderedBytes) << "the optimiser saved nothing";
}

}  // namespace
