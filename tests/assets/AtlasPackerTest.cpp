// Runs the built zd_atlas on small generated PNGs and checks the sheet it writes against the
// sources: every plist rect must hold exactly its frame's pixels, rects must keep apart, edges
// must be extruded, trimming must describe the cut, and bad input must fail with a message.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pixels lie row by row with four bytes each and no gap between rows, so pixel (3, 2) of a 12 px
// wide image starts at byte (2 * 12 + 3) * 4 = 108. at() does not check its arguments, and its
// pointer goes stale once rgba is assigned again.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
  unsigned char* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

struct IRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// readPlist stores a frame only after counting its parsed fields, so these starting values do not
// reach a test. rotated starts as true, so a frame can pass as upright only because the plist was
// read and says so.
struct PlistFrame {
  IRect frame, colorRect;
  int offX = 0, offY = 0, srcW = 0, srcH = 0;
  bool rotated = true;
};

// The map sorts by name and would hide the sequence in the file, so order records it separately
// for the check that the packer sorts its output.
struct Plist {
  std::vector<std::string> order;  // frame names in file order
  std::map<std::string, PlistFrame> frames;
  int format = 0;
  std::string texture;
  int sheetW = 0, sheetH = 0;
};

// How a generated frame looks.
enum class Fill { Opaque, Border, Holes, Empty };

struct FrameSpec {
  std::string name;
  int w, h;
  Fill fill;
  int border;  // transparent margin for Fill::Border (left, top); right and bottom get border+1
};

// The pixels depend only on the spec and the seed, so a repeated call makes the same image. The
// generator relies on unsigned arithmetic wrapping around.
Image makeImage(const FrameSpec& s, unsigned seed) {
  Image img;
  img.w = s.w;
  img.h = s.h;
  img.rgba.assign(static_cast<size_t>(s.w) * s.h * 4, 0);
  unsigned state = seed * 2654435761u + 12345u;
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of a generator with a power-of-two modulus
    // repeat after a short cycle.
    return static_cast<unsigned char>((state >> 16) & 0xff);
  };
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      unsigned char* p = img.at(x, y);
      bool visible = true;
      if (s.fill == Fill::Empty) visible = false;
      // The extra -1 makes the margins uneven. A 30 px wide frame with border 4 is visible for x =
      // 4 to 24: 21 columns, with 4 clear ones on the left and 5 on the right.
      if (s.fill == Fill::Border)
        visible = x >= s.border && y >= s.border && x < s.w - s.border - 1 && y < s.h - s.border - 1;
      // Clears one pixel in five along a row and shifts the pattern from row to row: x = 0, 5, 10
      // in row 0 and x = 1, 6, 11 in row 1.
      if (s.fill == Fill::Holes) visible = ((x * 7 + y * 3) % 5) != 0;
      // Transparent pixels get a random colour as well, so the sources carry hidden colour that
      // the packer may replace.
      p[0] = next();
      p[1] = next();
      p[2] = next();
      // The value lies between 1 and 255, so a visible pixel cannot end up with alpha 0 and be
      // taken for a transparent one.
      p[3] = visible ? static_cast<unsigned char>(1 + next() % 255) : 0;
    }
  return img;
}

bool writePng(const fs::path& path, const Image& img) {
  return stbi_write_png(path.c_str(), img.w, img.h, 4, img.rgba.data(), img.w * 4) != 0;
}

// Asking for four channels makes the decoded buffer w * h * 4 bytes whatever the file stores. The
// pixels are copied out so that the decoder's own buffer can be released here.
bool readPng(const fs::path& path, Image& img) {
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &channels, 4);
  if (!data) return false;
  img.rgba.assign(data, data + static_cast<size_t>(img.w) * img.h * 4);
  stbi_image_free(data);
  return true;
}

// sscanf returns how many numbers it stored, so "{{3,3},{17,9}}" gives 4 and succeeds. A text that
// breaks off earlier gives less and leaves r partly filled, so callers must not use r after a
// false result.
bool parseRect(const std::string& s, IRect& r) {
  return std::sscanf(s.c_str(), "{{%d,%d},{%d,%d}}", &r.x, &r.y, &r.w, &r.h) == 4;
}

bool parsePair(const std::string& s, int& a, int& b) {
  return std::sscanf(s.c_str(), "{%d,%d}", &a, &b) == 2;
}

// Reads the plist into `out`; returns an empty string on success, else what is wrong.
std::string readPlist(const fs::path& path, Plist& out) {
  // In a plist dict, keys and values are siblings that take turns, so each lookup below walks the
  // key elements and takes the next sibling as the value. Missing nodes are null nodes in pugixml:
  // they test false and have an empty name, so the checks need no special case.
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return "not XML";
  pugi::xml_node root = doc.child("plist").child("dict");
  if (!root) return "no plist/dict";
  pugi::xml_node frames, metadata;
  for (pugi::xml_node k = root.child("key"); k; k = k.next_sibling("key")) {
    std::string key = k.text().get();
    if (key == "frames") frames = k.next_sibling();
    if (key == "metadata") metadata = k.next_sibling();
  }
  if (!frames || std::string(frames.name()) != "dict") return "no frames dict";
  if (!metadata || std::string(metadata.name()) != "dict") return "no metadata dict";
  for (pugi::xml_node k = frames.child("key"); k; k = k.next_sibling("key")) {
    std::string name = k.text().get();
    pugi::xml_node d = k.next_sibling();
    if (std::string(d.name()) != "dict") return "frame " + name + " has no dict";
    PlistFrame f;
    // Each parser result adds 1 or 0, so a frame with its four coordinate fields and the rotated
    // flag reaches 5. One malformed rect leaves 4 and rejects the plist.
    int fields = 0;
    for (pugi::xml_node fk = d.child("key"); fk; fk = fk.next_sibling("key")) {
      std::string field = fk.text().get();
      pugi::xml_node v = fk.next_sibling();
      std::string text = v.text().get();
      if (field == "frame") fields += parseRect(text, f.frame);
      else if (field == "sourceColorRect") fields += parseRect(text, f.colorRect);
      else if (field == "offset") fields += parsePair(text, f.offX, f.offY);
      else if (field == "sourceSize") fields += parsePair(text, f.srcW, f.srcH);
      else if (field == "rotated") {
        // A plist boolean is the element itself, <true/> or <false/>, so its name is compared and
        // not its text.
        f.rotated = std::string(v.name()) == "true";
        ++fields;
      }
    }
    if (fields != 5) return "frame " + name + " lacks fields or has malformed values";
    out.order.push_back(name);
    out.frames[name] = f;
  }
  for (pugi::xml_node k = metadata.child("key"); k; k = k.next_sibling("key")) {
    std::string key = k.text().get();
    pugi::xml_node v = k.next_sibling();
    if (key == "format") out.format = v.text().as_int();
    if (key == "textureFileName") out.texture = v.text().get();
    // A missing size key is not reported here: the sheet stays 0 by 0, and expectApart then fails
    // for the frames on it.
    if (key == "size" && !parsePair(v.text().get(), out.sheetW, out.sheetH)) return "bad size";
  }
  return "";
}

class AtlasPacker : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer,
    // and dir can only be set afterwards.
    std::string pattern = (fs::temp_directory_path() / "zd_atlas_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Writes the frames as PNGs; returns the "name=file" arguments in the given order.
  std::vector<std::string> writeFrames(const std::vector<FrameSpec>& specs) {
    std::vector<std::string> args;
    for (size_t i = 0; i < specs.size(); ++i) {
      // The seed is the position plus one, so frames of the same size still differ in their pixels
      // and a swapped pair would be noticed. The file is named by position too, which keeps the
      // name given to the packer independent of the file's name.
      Image img = makeImage(specs[i], static_cast<unsigned>(i + 1));
      fs::path file = dir / ("src_" + std::to_string(i) + ".png");
      EXPECT_TRUE(writePng(file, img));
      sources[specs[i].name] = img;
      args.push_back(specs[i].name + "=" + file.string());
    }
    return args;
  }

  // Runs the packer; returns its exit status and keeps its standard error in `errors`.
  int run(const std::vector<std::string>& args) {
    // Single quotes carry names with spaces, such as "Big Name.png", through the shell as one
    // argument. An argument must therefore not contain a single quote itself.
    std::string cmd = std::string("'") + ZD_ATLAS_EXE + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    fs::path errFile = dir / "stderr.txt";
    cmd += " 2>'" + errFile.string() + "'";
    int status = std::system(cmd.c_str());
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    errors = ss.str();
    // system() returns a wait status, not an exit code. An end by signal becomes -1, which no exit
    // code from 0 to 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> outputArgs() const {
    return {"--out-png", (dir / "ss.png").string(), "--out-plist", (dir / "ss.plist").string()};
  }

  fs::path dir;
  std::map<std::string, Image> sources;
  std::string errors;
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The names are listed out of order, so sorted output can't come from keeping the input order. The
// sizes run from a single pixel to long thin strips in both directions, and one name has a space
// and capitals.
const std::vector<FrameSpec> kMixedFrames = {
    {"zeta.png", 17, 9, Fill::Opaque, 0},    {"alpha.png", 1, 1, Fill::Opaque, 0},
    {"coin.png", 30, 30, Fill::Border, 4},   {"bar.png", 61, 3, Fill::Opaque, 0},
    {"holes.png", 12, 20, Fill::Holes, 0},   {"tall.png", 5, 47, Fill::Opaque, 0},
    {"Big Name.png", 33, 31, Fill::Border, 0}, {"mid.png", 24, 24, Fill::Opaque, 0},
};

// Checks that every content keeps `padding` + `extrude` pixels from the sheet's edges and that
// any two contents are at least 2 * `extrude` + `padding` pixels apart on one axis.
void expectApart(const Plist& plist, int padding, int extrude) {
  // Each content carries its own extruded ring, so two rings and one padding lie between
  // neighbours but just one ring and one padding at the sheet's edge. Padding 2 and extrude 1 give
  // a gap of 4 and a margin of 3.
  const int gap = padding + 2 * extrude, margin = padding + extrude;
  std::vector<std::pair<std::string, IRect>> rects;
  for (const auto& [name, f] : plist.frames) rects.emplace_back(name, f.frame);
  for (const auto& [name, r] : rects) {
    EXPECT_GE(r.x, margin) << name;
    EXPECT_GE(r.y, margin) << name;
    EXPECT_LE(r.x + r.w + margin, plist.sheetW) << name;
    EXPECT_LE(r.y + r.h + margin, plist.sheetH) << name;
  }
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const IRect& a = rects[i].second;
      const IRect& b = rects[j].second;
      // A gap on one axis is enough, since rects collide only if they are close on both. With gap
      // 4, a rect at x = 3 and 17 px wide needs its right neighbour at x = 24 or later.
      bool apart = a.x + a.w + gap <= b.x || b.x + b.w + gap <= a.x || a.y + a.h + gap <= b.y ||
                   b.y + b.h + gap <= a.y;
      EXPECT_TRUE(apart) << rects[i].first << " and " << rects[j].first << " are closer than "
                         << gap << " px";
    }
}

TEST_F(AtlasPacker, EveryRectHoldsItsFramesPixelsAndRectsKeepApart) {
  struct Case {
    int padding, extrude;
  };
  // Padding 0 with extrude 0 lets rects touch but not overlap, and the last case tests padding
  // without extrusion. Trimming is off in this test, so each frame rect must have the full source
  // size and a zero offset.
  for (Case c : {Case{2, 1}, Case{0, 0}, Case{3, 2}, Case{1, 0}}) {
    SCOPED_TRACE("padding " + std::to_string(c.padding) + " extrude " + std::to_string(c.extrude));
    sources.clear();
    std::vector<std::string> args = concat(outputArgs(), writeFrames(kMixedFrames));
    args = concat(args, {"--padding", std::to_string(c.padding), "--extrude",
                         std::to_string(c.extrude)});
    ASSERT_EQ(run(args), 0) << errors;

    Plist plist;
    ASSERT_EQ(readPlist(dir / "ss.plist", plist), "");
    Image sheet;
    ASSERT_TRUE(readPng(dir / "ss.png", sheet));
    EXPECT_EQ(plist.format, 2);
    EXPECT_EQ(plist.texture, "ss.png");
    EXPECT_EQ(plist.sheetW, sheet.w);
    EXPECT_EQ(plist.sheetH, sheet.h);
    ASSERT_EQ(plist.frames.size(), kMixedFrames.size());

    std::vector<std::string> sorted = plist.order;
    // The comparison is by bytes, so capitals come first: "Big Name.png" is expected before
    // "alpha.png".
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(plist.order, sorted) << "frames are not sorted by name";

    for (const auto& [name, src] : sources) {
      ASSERT_EQ(plist.frames.count(name), 1u) << name;
      const PlistFrame& f = plist.frames.at(name);
      EXPECT_FALSE(f.rotated) << name;
      EXPECT_EQ(f.frame.w, src.w) << name;
      EXPECT_EQ(f.frame.h, src.h) << name;
      EXPECT_EQ(f.srcW, src.w) << name;
      EXPECT_EQ(f.srcH, src.h) << name;
      EXPECT_EQ(f.offX, 0) << name;
      EXPECT_EQ(f.offY, 0) << name;
      EXPECT_EQ(f.colorRect.x, 0) << name;
      EXPECT_EQ(f.colorRect.y, 0) << name;
      EXPECT_EQ(f.colorRect.w, src.w) << name;
      EXPECT_EQ(f.colorRect.h, src.h) << name;
      // These two checks are fatal because the pixel loop below would otherwise read past the end
      // of the sheet.
      ASSERT_LE(f.frame.x + f.frame.w, sheet.w) << name;
      ASSERT_LE(f.frame.y + f.frame.h, sheet.h) << name;
      int wrong = 0;
      for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
          const unsigned char* s = src.at(x, y);
          const unsigned char* d = sheet.at(f.frame.x + x, f.frame.y + y);
          // Colour under fully transparent pixels is free (the packer bleeds it).
          bool same = s[3] == d[3] && (s[3] == 0 || (s[0] == d[0] && s[1] == d[1] && s[2] == d[2]));
          wrong += !same;
        }
      EXPECT_EQ(wrong, 0) << name << " differs from its source in " << wrong << " pixels";
    }
    expectApart(plist, c.padding, c.extrude);
  }
}

TEST_F(AtlasPacker, EdgesAreExtrudedSoFilteringReadsTheFrameItself) {
  std::vector<std::string> args =
      concat(outputArgs(), writeFrames({{"a.png", 9, 7, Fill::Opaque, 0},
                                        {"b.png", 13, 5, Fill::Opaque, 0},
                                        {"c.png", 6, 6, Fill::Opaque, 0}}));
  args = concat(args, {"--extrude", "2", "--padding", "1"});
  ASSERT_EQ(run(args), 0) << errors;
  Plist plist;
  ASSERT_EQ(readPlist(dir / "ss.plist", plist), "");
  Image sheet;
  ASSERT_TRUE(readPng(dir / "ss.png", sheet));
  expectApart(plist, 1, 2);
  for (const auto& [name, src] : sources) {
    const IRect r = plist.frames.at(name).frame;
    ASSERT_GE(r.x, 2);
    ASSERT_GE(r.y, 2);
    int wrong = 0;
    // Walks the frame and a ring two pixels wide around it, then skips the inside. For the 9 by 7
    // frame that leaves 13 * 11 - 63 = 80 pixels to compare.
    for (int y = -2; y < r.h + 2; ++y)
      for (int x = -2; x < r.w + 2; ++x) {
        if (x >= 0 && y >= 0 && x < r.w && y < r.h) continue;
        // Clamping names the nearest source pixel: (-2, -1) maps to (0, 0), so a corner of the
        // ring repeats the corner pixel. Alpha is compared as well, since the extruded ring must
        // look exactly like the edge.
        const unsigned char* s = src.at(std::clamp(x, 0, r.w - 1), std::clamp(y, 0, r.h - 1));
        const unsigned char* d = sheet.at(r.x + x, r.y + y);
        wrong += std::memcmp(s, d, 4) != 0;
      }
    EXPECT_EQ(wrong, 0) << name << ": " << wrong << " extruded pixels differ from the edge";
  }
}

TEST_F(AtlasPacker, TransparentPixelsTakeTheirNeighboursColour) {
  // A red square inside a transparent margin: filtering at its edge must not pull in black.
  Image img;
  img.w = img.h = 12;
  img.rgba.assign(12 * 12 * 4, 0);
  for (int y = 3; y < 9; ++y)
    for (int x = 3; x < 9; ++x) {
      unsigned char* p = img.at(x, y);
      p[0] = 220, p[1] = 40, p[2] = 30, p[3] = 255;
    }
  ASSERT_TRUE(writePng(dir / "red.png", img));
  ASSERT_EQ(run(concat(outputArgs(), {"red.png=" + (dir / "red.png").string()})), 0) << errors;
  Plist plist;
  ASSERT_EQ(readPlist(dir / "ss.plist", plist), "");
  Image sheet;
  ASSERT_TRUE(readPng(dir / "ss.png", sheet));
  const IRect r = plist.frames.at("red.png").frame;
  // The whole frame is read, margin included: red and green must have reached the corners three
  // pixels away from the square, while alpha must still be the source's.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const unsigned char* d = sheet.at(r.x + x, r.y + y);
      EXPECT_EQ(d[0], 220) << x << "," << y;
      EXPECT_EQ(d[1], 40) << x << "," << y;
      EXPECT_EQ(d[3], img.at(x, y)[3]) << x << "," << y;
    }
}

TEST_F(AtlasPacker, TrimmedFramesDescribeTheCut) {
  // The uneven borders matter for the offset. In "border.png" 21 of 30 columns are visible,
  // starting at 4, so their centre is 14.5 against 15. A whole offset needs one more column: 4 to
  // 25 gives 0, and 3 to 24 gives -1.
  const std::vector<FrameSpec> specs = {
      {"border.png", 30, 30, Fill::Border, 4},  {"odd.png", 17, 22, Fill::Border, 3},
      {"wide.png", 44, 10, Fill::Border, 1},    {"full.png", 8, 8, Fill::Opaque, 0},
      {"empty.png", 10, 14, Fill::Empty, 0},    {"holes.png", 12, 20, Fill::Holes, 0},
  };
  std::vector<std::string> args = concat(outputArgs(), writeFrames(specs));
  args.push_back("--trim");
  ASSERT_EQ(run(args), 0) << errors;
  Plist plist;
  ASSERT_EQ(readPlist(dir / "ss.plist", plist), "");
  Image sheet;
  ASSERT_TRUE(readPng(dir / "ss.png", sheet));
  for (const auto& [name, src] : sources) {
    SCOPED_TRACE(name);
    const PlistFrame& f = plist.frames.at(name);
    EXPECT_EQ(f.srcW, src.w);
    EXPECT_EQ(f.srcH, src.h);
    EXPECT_EQ(f.frame.w, f.colorRect.w);
    EXPECT_EQ(f.frame.h, f.colorRect.h);
    const IRect& c = f.colorRect;
    ASSERT_GE(c.x, 0);
    ASSERT_GE(c.y, 0);
    ASSERT_LE(c.x + c.w, src.w);
    ASSERT_LE(c.y + c.h, src.h);
    // The visible bounding box, found here independently.
    int x0 = src.w, y0 = src.h, x1 = 0, y1 = 0;
    // x1 and y1 are exclusive ends, so x1 - x0 is the visible width. Without a visible pixel the
    // starting values stay and x0 is greater than x1, which picks the empty branch below.
    for (int y = 0; y < src.h; ++y)
      for (int x = 0; x < src.w; ++x)
        if (src.at(x, y)[3]) {
          x0 = std::min(x0, x), y0 = std::min(y0, y);
          x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    if (x0 < x1) {
      EXPECT_LE(c.x, x0);
      EXPECT_LE(c.y, y0);
      EXPECT_GE(c.x + c.w, x1);
      EXPECT_GE(c.y + c.h, y1);
      // At most one extra pixel per axis (kept so the offset stays whole).
      EXPECT_LE(c.w - (x1 - x0), 1);
      EXPECT_LE(c.h - (y1 - y0), 1);
    } else {
      // The source is 10 by 14, so a rect with a whole offset needs even sides. The smallest one
      // that isn't empty is 2 by 2, which is where the limit of 4 comes from.
      EXPECT_LE(c.w * c.h, 4) << "an empty frame keeps a tiny rect";
    }
    // Offset: the kept rect's centre minus the source's centre, y up.
    EXPECT_DOUBLE_EQ(f.offX, (c.x + c.w / 2.0) - src.w / 2.0);
    // Image rows count downwards while the offset counts upwards, so the terms are swapped
    // compared with x: a kept rect above the source's centre gives a positive offset.
    EXPECT_DOUBLE_EQ(f.offY, src.h / 2.0 - (c.y + c.h / 2.0));
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const unsigned char* s = src.at(c.x + x, c.y + y);
        const unsigned char* d = sheet.at(f.frame.x + x, f.frame.y + y);
        wrong += !(s[3] == d[3] && (s[3] == 0 || std::memcmp(s, d, 3) == 0));
      }
    EXPECT_EQ(wrong, 0);
  }
  expectApart(plist, 2, 1);
  // "border.png" has 4 px margins left/top and 5 px right/bottom: the cut must show it.
  EXPECT_LT(plist.frames.at("border.png").frame.w, 30);
}

TEST_F(AtlasPacker, BadInputFailsWithAClearMessageAndWritesNothing) {
  // These two frames pack without trouble on their own, as the last run of this test shows, so the
  // one addition in most cases below is what makes the packer fail.
  std::vector<std::string> good = writeFrames({{"big.png", 40, 40, Fill::Opaque, 0},
                                                {"small.png", 4, 4, Fill::Opaque, 0}});
  {
    // The block closes the stream, so the text is on disk before the packer opens the file.
    std::ofstream txt(dir / "notpng.png");
    txt << "this is not a PNG\n";
  }
  struct Case {
    std::string what;
    std::vector<std::string> args;
    // Status 1 is expected when frames can't be read or placed, and status 2 when the command line
    // itself is wrong.
    int status;
    std::string mustMention;
  };
  // With a limit of 40 the 40 px frame would fit bare, but the default padding 2 and extrude 1
  // need 3 px on each side, 46 in total. That case must name the frame, not just say that things
  // do not fit.
  const std::vector<Case> cases = {
      {"missing file", concat(good, {"gone.png=" + (dir / "gone.png").string()}), 1, "gone.png"},
      {"not a PNG", concat(good, {"bad.png=" + (dir / "notpng.png").string()}), 1, "notpng.png"},
      {"does not fit", concat(good, {"--max-size", "32"}), 1, "do not fit"},
      {"frame larger than the sheet alone", concat(good, {"--max-size", "40"}), 1, "big.png"},
      {"duplicate name", concat(good, {good[0]}), 2, "big.png"},
      {"argument without =", concat(good, {"justaname"}), 2, "justaname"},
      {"bad padding", concat(good, {"--padding", "-1"}), 2, "--padding"},
      {"no frames", {}, 2, "no frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Outputs are removed before each run, so a file found afterwards can only come from the run
    // that failed.
    fs::remove(dir / "ss.png");
    fs::remove(dir / "ss.plist");
    EXPECT_EQ(run(concat(outputArgs(), c.args)), c.status);
    EXPECT_NE(errors.find(c.mustMention), std::string::npos) << "stderr was: " << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n') >= 1, true);
    EXPECT_FALSE(fs::exists(dir / "ss.png"));
    EXPECT_FALSE(fs::exists(dir / "ss.plist"));
  }
  // The same good frames pack when the sheet may grow.
  EXPECT_EQ(run(concat(outputArgs(), good)), 0) << errors;
}

TEST_F(AtlasPacker, ManyFramesPickASmallSheetWithinTheLimit) {
  std::vector<FrameSpec> specs;
  long area = 0;
  for (int i = 0; i < 40; ++i) {
    // Widths run from 5 to 41 and heights from 4 to 32 in a scattered order, so the packer can't
    // rely on equal or presorted sizes.
    int w = 5 + (i * 13) % 37, h = 4 + (i * 7) % 29;
    specs.push_back({"f" + std::to_string(100 + i) + ".png", w, h, Fill::Opaque, 0});
    // The 4 added per axis is the default padding 2 plus an extruded pixel on both sides.
    area += static_cast<long>(w + 4) * (h + 4);
  }
  ASSERT_EQ(run(concat(concat(outputArgs(), writeFrames(specs)), {"--max-size", "512"})), 0)
      << errors;
  Plist plist;
  ASSERT_EQ(readPlist(dir / "ss.plist", plist), "");
  EXPECT_EQ(plist.frames.size(), specs.size());
  EXPECT_LE(plist.sheetW, 512);
  EXPECT_LE(plist.sheetH, 512);
  // Not wasteful: the sheet is less than four times the area the padded frames need.
  EXPECT_LT(static_cast<long>(plist.sheetW) * plist.sheetH, 4 * area);
  expectApart(plist, 2, 1);
}

}  // namespace
