/*
 * These tests check how command-line arguments become a run configuration and how input-script
 * text becomes a list of timed events. The command-line half goes through one helper that builds
 * the argument array, then looks at the filled config or at the refusal message. The script half
 * parses text held in memory, checks the order and kind of the events, and formats them again,
 * since a recorded run has to be readable as a script. No files are opened and no state passes
 * between tests; each one makes its own config, event list and error string.
 */
#include <gtest/gtest.h>

#include "engine/EventDispatcher.h"
#include "platform/common/CommandLine.h"

namespace {

bool parse(std::vector<const char*> args, zd::RunConfig& config, std::string& error) {
  // A program name fills slot 0, as in a real argv, so the flags start at slot 1. The vector is a
  // by-value copy, so the insertion does not reach the caller's list, and args.size() below is
  // taken after it and counts the name.
  args.insert(args.begin(), "zephyrdash");
  return zd::parseCommandLine(static_cast<int>(args.size()), args.data(), config, error);
}

TEST(CommandLine, ReadsEveryFlag) {
  zd::RunConfig c;
  std::string error;
  ASSERT_TRUE(parse({"--offscreen", "--assets", "a", "--store", "s.db", "--frames", "90", "--input",
                     "in.txt", "--record", "out.txt", "--level", "4", "--screenshot", "10:x.png",
                     "--screenshot", "20:y.png", "--set", "ncoin=120", "--set", "muteon=true",
                     "--dump-store", "--trace", "--reward-amount", "7", "--no-debug-overlay"},
                    c, error))
      << error;
  EXPECT_EQ(c.mode, zd::RunConfig::Mode::Offscreen);
  EXPECT_EQ(c.assets, "a");
  EXPECT_EQ(c.store, "s.db");
  EXPECT_EQ(c.frames, 90);
  EXPECT_EQ(c.inputFile, "in.txt");
  EXPECT_EQ(c.recordFile, "out.txt");
  EXPECT_EQ(c.level, 4);
  // The ASSERT form ends the test here on a wrong count, so the indexing below cannot run past the
  // end. The size of 2 also shows that a repeated --screenshot adds to the list instead of
  // replacing the earlier one.
  ASSERT_EQ(c.screenshots.size(), 2u);
  EXPECT_EQ(c.screenshots[1].first, 20);
  EXPECT_EQ(c.screenshots[1].second, "y.png");
  ASSERT_EQ(c.settings.size(), 2u);
  // The type of a setting comes from its text: "120" gives isBool false with value 120, while
  // "true" gives isBool true with value 1. Both kinds share the one value field.
  EXPECT_FALSE(c.settings[0].isBool);
  EXPECT_EQ(c.settings[0].value, 120);
  EXPECT_TRUE(c.settings[1].isBool);
  EXPECT_EQ(c.settings[1].value, 1);
  EXPECT_TRUE(c.dumpStore);
  EXPECT_TRUE(c.trace);
  EXPECT_EQ(c.rewardAmount, 7);
  EXPECT_FALSE(c.isDebugOverlayShown);
  // A default config has the overlay on, which proves that the false just above came from
  // --no-debug-overlay.
  EXPECT_TRUE(zd::RunConfig().isDebugOverlayShown) << "the overlay draws unless asked not to";
}

TEST(CommandLine, ReadsTheMapsChainInOrder) {
  zd::RunConfig c;
  std::string error;
  // The list splits at commas only. Its four pieces are "/tmp/a.tmx", "b.tmx", an empty one and "c
  // d.tmx"; the empty piece is dropped and the space inside the last name is kept, which leaves
  // three.
  ASSERT_TRUE(parse({"--headless", "--maps", "/tmp/a.tmx,b.tmx,,c d.tmx"}, c, error)) << error;
  EXPECT_EQ(c.maps, (std::vector<std::string>{"/tmp/a.tmx", "b.tmx", "c d.tmx"}));
}

TEST(CommandLine, WorldNamesAWorldFile) {
  zd::RunConfig c;
  std::string error;
  ASSERT_TRUE(parse({"--headless", "--world", "/tmp/my level.world"}, c, error)) << error;
  EXPECT_EQ(c.world, "/tmp/my level.world");
  EXPECT_TRUE(c.maps.empty()) << "the world's chunks are read at start-up, not by the parser";
}

TEST(CommandLine, FrameTimesNamesAFile) {
  zd::RunConfig c;
  std::string error;
  ASSERT_TRUE(parse({"--offscreen", "--frame-times", "times.txt"}, c, error)) << error;
  EXPECT_EQ(c.frameTimesFile, "times.txt");
  // A flag that needs a value is refused when it is the last argument. The config is reused from
  // the parse above, so only the return value is checked here.
  EXPECT_FALSE(parse({"--frame-times"}, c, error));
}

TEST(CommandLine, RejectsBadArgumentsWithOneLineReason) {
  // Each row breaks one rule. 3000000000 is above 2147483647, the largest 32-bit signed int; "=1"
  // has no key and "muteon" no value; levels 0 and 5 lie just outside the accepted range, whose
  // upper end 4 is read in the first test; "3:" has a frame but no file; "," holds no map name at
  // all. --level, --maps and --world exclude one another, so each pair of them is refused.
  const std::vector<std::vector<const char*>> bad = {
      {"--set", "ncoin=lots"},   {"--set", "ncoin=3000000000"}, {"--set", "=1"},
      {"--set", "muteon"},       {"--level", "5"},              {"--level", "0"},
      {"--frames", "-3"},        {"--frames"},                  {"--screenshot", "x.png"},
      {"--screenshot", "3:"},    {"--reward-amount", "many"},   {"--bogus"},
      {"--maps", ","},           {"--maps"},                    {"--level", "1", "--maps", "a.tmx"},
      {"--world"},               {"--world", "a.world", "--maps", "a.tmx"},
      {"--level", "2", "--world", "a.world"},
  };
  for (const auto& args : bad) {
    // The config and the error are new for each row, so a message left by an earlier row cannot
    // satisfy the non-empty check.
    zd::RunConfig c;
    std::string error;
    EXPECT_FALSE(parse(args, c, error)) << args[0];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(InputScript, ParsesEventsInFrameOrderKeepingFileOrderWithinAFrame) {
  std::vector<zd::ScriptEvent> events;
  std::string error;
  // The eight lines hold a comment and a blank, so six events remain. Frame 10 is written after
  // the first frame 12 line and must move ahead of it, while the two frame 12 events keep their
  // file order: "up" stays before "key-down". An unstable sort by frame could swap those two.
  ASSERT_TRUE(zd::parseInputScript("# a comment\n"
                                   "12 up 300 500   # trailing comment\n"
                                   "10 down 300.5 500\n"
                                   "12 key-down space\n"
                                   "\n"
                                   "13 key-up space\n"
                                   "14 key-down escape\n"
                                   "15 key-up escape\n",
                                   "t.input", events, error))
      << error;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].frame, 10);
  EXPECT_EQ(events[0].event.kind, zd::InputEvent::Kind::TouchDown);
  EXPECT_FLOAT_EQ(events[0].event.location.x, 300.5f);
  EXPECT_EQ(events[1].event.kind, zd::InputEvent::Kind::TouchUp);
  EXPECT_EQ(events[2].event.kind, zd::InputEvent::Kind::KeyDown);
  EXPECT_EQ(events[2].event.key, static_cast<int>(zd::KeyCode::KEY_SPACE));
  EXPECT_EQ(events[3].frame, 13);
  // The recorder writes what the reader reads.
  EXPECT_EQ(zd::formatScriptEvent(events[0].frame, events[0].event), "10 down 300.5 500");
  EXPECT_EQ(zd::formatScriptEvent(13, events[3].event), "13 key-up space");
  // The pause key, as a window run records it.
  EXPECT_EQ(events[4].event.kind, zd::InputEvent::Kind::KeyDown);
  EXPECT_EQ(events[4].event.key, static_cast<int>(zd::KeyCode::KEY_ESCAPE));
  EXPECT_EQ(events[5].event.kind, zd::InputEvent::Kind::KeyUp);
  EXPECT_EQ(zd::formatScriptEvent(14, events[4].event), "14 key-down escape");
  EXPECT_EQ(zd::formatScriptEvent(15, events[5].event), "15 key-up escape");
  // A key scripts cannot name stays a comment, so a recorded file always reads back.
  zd::InputEvent other{zd::InputEvent::Kind::KeyDown, 0, zd::Vec2(), static_cast<int>(zd::KeyCode::KEY_ENTER)};
  std::vector<zd::ScriptEvent> none;
  // The formatter returns no line end, so one is added. The text for the enter key must parse
  // without an error and yet give no event.
  ASSERT_TRUE(zd::parseInputScript(zd::formatScriptEvent(3, other) + "\n", "c.input", none, error)) << error;
  EXPECT_TRUE(none.empty());
}

// "r" restarts a --maps run; it reads and writes like space.
TEST(InputScript, ReadsAndWritesTheRestartKey) {
  std::vector<zd::ScriptEvent> events;
  std::string error;
  ASSERT_TRUE(zd::parseInputScript("7 key-down r\n8 key-up r\n", "s.input", events, error)) << error;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event.key, static_cast<int>(zd::KeyCode::KEY_R));
  EXPECT_EQ(zd::formatScriptEvent(events[0].frame, events[0].event), "7 key-down r");
  EXPECT_EQ(zd::formatScriptEvent(events[1].frame, events[1].event), "8 key-up r");
}

// The app leaving the screen and coming back, as a window run records the platform's calls.
TEST(InputScript, ReadsAndWritesTheAppLeavingTheScreen) {
  std::vector<zd::ScriptEvent> events;
  std::string error;
  // Lifecycle lines are sorted together with the touches: 9, 7, 8 in the text come out as 7, 8, 9.
  ASSERT_TRUE(zd::parseInputScript("9 app-foreground\n7 app-background\n8 down 1 2\n", "l.input",
                                   events, error))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, zd::ScriptEvent::Kind::AppBackground);
  EXPECT_EQ(events[1].kind, zd::ScriptEvent::Kind::Input);
  EXPECT_EQ(events[2].kind, zd::ScriptEvent::Kind::AppForeground);
  // This overload takes the whole ScriptEvent, because the kind that tells a lifecycle call from
  // an input is held there and not in the inner event.
  EXPECT_EQ(zd::formatScriptEvent(events[0]), "7 app-background");
  EXPECT_EQ(zd::formatScriptEvent(events[1]), "8 down 1 2");
  EXPECT_EQ(zd::formatScriptEvent(events[2]), "9 app-foreground");
}

TEST(InputScript, NamesTheLineOfABadEvent) {
  // The refusals cover a frame that is no number, a missing Y, an unknown word, two key names that
  // scripts do not have, coordinates that are no numbers, a negative frame, and an extra word
  // after a lifecycle call.
  const std::vector<std::string> bad = {"x down 1 2", "5 down 1", "5 jump", "5 key-down enter", "5 key-up p",
                                        "5 up a b", "-1 down 1 2", "5 app-background 3"};
  for (const auto& line : bad) {
    std::vector<zd::ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(zd::parseInputScript("1 down 1 1\n" + line + "\n", "s.input", events, error)) << line;
    EXPECT_EQ(error.rfind("s.input:2: ", 0), 0u) << error;
  }
}

}  // namespace
