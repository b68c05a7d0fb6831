// The sprite-sheet plist reader against real plist files in tests/fixtures/formats/sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"

namespace zd {
namespace {

// Points the asset root at the fixture folder and records every log line of the test.
class SpriteSheetInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths in the tests are relative to this folder, so "sheets/format2.plist" is looked up
    // beneath it.
    FileUtils::getInstance()->setAssetRoot(std::string(ZD_SOURCE_DIR) +
                                           "/tests/fixtures/formats");
    // The sink captures this fixture, so TearDown clears it before the fixture goes away.
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { setLogSink(nullptr); }

  // For sheets that must parse without any log line. It uses EXPECT because ASSERT can only return
  // from a void function, so after a failure the caller still gets the sheet and has to check the
  // frame count before indexing. Lines are not cleared here, so one left by an earlier load in the
  // same test fails this one too.
  SpriteSheetInfo load(const std::string& path) {
    SpriteSheetInfo sheet;
    EXPECT_TRUE(SpriteSheetInfo::parseFile(path, sheet)) << path;
    EXPECT_TRUE(lines.empty()) << path << ": " << (lines.empty() ? "" : lines[0]);
    return sheet;
  }

  std::vector<std::string> lines;
};

void expectFrame(const SpriteFrameInfo& f, const std::string& name, Rect rect, bool rotated,
                 Vec2 offset, Size source) {
  // Adds the frame name to each failure below, since several frames are checked through this one
  // function.
  SCOPED_TRACE(name);
  EXPECT_EQ(f.name, name);
  EXPECT_EQ(f.rect, rect);
  EXPECT_EQ(f.rotated, rotated);
  EXPECT_EQ(f.offset, offset);
  EXPECT_EQ(f.sourceSize, source);
}

// Formats 2 and 3 describe the same sheet under different key names.
TEST_F(SpriteSheetInfoTest, Formats2And3GiveTheSameFrames) {
  struct Case {
    const char* file;
    const char* texture;
  };
  // The two sheets name textures in different folders, so each case carries its own expected path,
  // while the size and frames are compared with the same values.
  for (Case c : {Case{"sheets/format2.plist", "textures/atlas.png"},
                 Case{"sheets/format3.plist", "sheets/format3.png"}}) {
    SCOPED_TRACE(c.file);
    SpriteSheetInfo sheet = load(c.file);
    EXPECT_EQ(sheet.textureFile, c.texture);
    EXPECT_EQ(sheet.textureSize, Size(128, 64));
    ASSERT_EQ(sheet.frames.size(), 3u);
    expectFrame(sheet.frames[0], "hero.png", Rect(2, 2, 30, 40), false, Vec2(1, -2), Size(34, 46));
    // The rotated frame keeps its rect as 20 by 10, the same way round as its source size; the
    // turn is told only by the flag.
    expectFrame(sheet.frames[1], "coin.png", Rect(34, 2, 20, 10), true, Vec2(0, 0), Size(20, 10));
    expectFrame(sheet.frames[2], "spike_01.png", Rect(56, 4, 8, 8), false, Vec2(0.5f, 0),
                Size(9, 8));
  }
}

TEST_F(SpriteSheetInfoTest, Format0ReadsNumbersAndRealTextureName) {
  SpriteSheetInfo sheet = load("sheets/format0.plist");
  EXPECT_EQ(sheet.textureFile, "sheets/atlas0.png");
  // The texture size is expected to stay 0 by 0 here, so code that uses it must not take it as
  // always known.
  EXPECT_EQ(sheet.textureSize, Size(0, 0));
  ASSERT_EQ(sheet.frames.size(), 2u);
  expectFrame(sheet.frames[0], "hero.png", Rect(2, 2, 30, 40), false, Vec2(1, -2), Size(34, 46));
  expectFrame(sheet.frames[1], "spike_01.png", Rect(56, 4, 8, 8), false, Vec2(0.5f, 0), Size(9, 8));
}

TEST_F(SpriteSheetInfoTest, ParseTextDefaultsTextureToThePlistName) {
  // This metadata names no texture, so the name has to come from the path given to parseText. Only
  // the last extension is replaced and the folder is kept: "ui/menu.sheet.plist" becomes
  // "ui/menu.sheet.png".
  const std::string text =
      "<plist><dict><key>frames</key><dict><key>a</key><dict>"
      "<key>frame</key><string>{{0,0},{4,5}}</string></dict></dict>"
      "<key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>";
  SpriteSheetInfo sheet;
  ASSERT_TRUE(SpriteSheetInfo::parseText(text, "ui/menu.sheet.plist", sheet));
  EXPECT_EQ(sheet.textureFile, "ui/menu.sheet.png");
  ASSERT_EQ(sheet.frames.size(), 1u);
  // Without offset and source size: no offset, untrimmed.
  expectFrame(sheet.frames[0], "a", Rect(0, 0, 4, 5), false, Vec2(0, 0), Size(4, 5));
}

struct BadSheet {
  const char* file;
  const char* fault;  // part of the log line after the file name
};

TEST_F(SpriteSheetInfoTest, BrokenSheetsFailWithOneLineNamingTheFile) {
  // Some faults quote the offending text in full and others give only a fragment, because the
  // check below is a substring search. Each file is looked up under sheets/bad/.
  const BadSheet cases[] = {
      {"truncated.plist", "bad XML"},
      {"not_a_dict.plist", "not a plist with a top-level <dict>"},
      {"no_frames.plist", "no frames <dict>"},
      {"bad_rect.plist", "frame 'hero.png' frame is not a rect {{x,y},{w,h}}: '{{2,2},{30}}'"},
      {"rect_trailing.plist", "is not a rect"},
      {"bad_offset.plist", "frame 'hero.png' offset is not a pair {a,b}: '{1;-2}'"},
      {"negative_size.plist", "frame 'hero.png' frame is out of range"},
      {"absurd_source.plist", "frame 'hero.png' sourceSize is out of range: '{99999,46}'"},
      {"bad_rotated.plist", "frame 'hero.png' rotated is not <true/> or <false/>"},
      {"missing_frame.plist", "frame 'hero.png' has no frame"},
      {"key_without_value.plist", "frame 'hero.png' has key 'rotated' without a value"},
      {"unsupported_format.plist", "unsupported format '4'"},
      {"unsafe_texture.plist", "unsafe texture name '../../../secret.png'"},
      {"negative_texture_size.plist", "metadata size is negative"},
      {"format0_negative.plist", "frame 'hero.png' has a negative original size"},
      {"format0_text_number.plist", "frame 'hero.png' x is not a number"},
      {"format0_nan.plist", "frame 'hero.png' width is not a number in range: 'nan'"},
      {"format0_inf.plist", "frame 'hero.png' offsetY is not a number in range: '-inf'"},
  };
  for (const BadSheet& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case counts its own lines, so those of the previous sheet have to go first.
    lines.clear();
    SpriteSheetInfo sheet;
    // Filled beforehand to prove that a failed parse clears what the caller passed in, rather than
    // leaving old values behind.
    sheet.textureFile = "stale.png";
    std::string path = std::string("sheets/bad/") + c.file;
    EXPECT_FALSE(SpriteSheetInfo::parseFile(path, sheet));
    EXPECT_TRUE(sheet.textureFile.empty());
    EXPECT_TRUE(sheet.frames.empty());
    EXPECT_EQ(sheet.textureSize, Size(0, 0));
    // An assertion that stops the test, because the checks below index lines[0].
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 returns 0 only when the line starts with this prefix, for example
    // "engine: sheets/bad/truncated.plist: ".
    EXPECT_EQ(lines[0].rfind("engine: " + path + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.fault), std::string::npos) << lines[0];
  }
}

// A file that cannot be found must give one line in total, not one from the file reader and
// another from the parser.
TEST_F(SpriteSheetInfoTest, MissingFileIsReportedOnce) {
  SpriteSheetInfo sheet;
  EXPECT_FALSE(SpriteSheetInfo::parseFile("sheets/nowhere.plist", sheet));
  EXPECT_TRUE(sheet.frames.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("sheets/nowhere.plist"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace zd
