// Tests of the sound synthesiser: the WAV files it writes, its determinism, seamless loops, the
// pitch and timing of sequenced notes, its handling of bad recipes, and the game's own recipes.
#include "Synth.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zd::synth::Audio;
using zd::synth::RecipeError;
using zd::synth::renderRecipe;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

uint32_t u32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Result of one run of the zd_synth command.
struct ToolResult {
    int exitCode = -1;      // -1 when the process did not exit normally
    std::string stderrText;
};

// A scratch folder per test, removed afterwards.
class SynthTool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("zd_synth_test_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path recipe(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        writeFile(p, text);
        return p;
    }

    // Runs zd_synth with the given arguments; stdout is discarded, stderr captured.
    ToolResult run(const std::vector<std::string>& args) {
        std::string cmd = "'" + std::string(ZD_SYNTH_PATH) + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        fs::path err = dir_ / "stderr.txt";
        cmd += " >/dev/null 2>'" + err.string() + "'";
        int status = std::system(cmd.c_str());
        ToolResult r;
        if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        r.stderrText = readFile(err);
        return r;
    }

    fs::path dir_;
};

// Dominant frequency of a stretch of mono samples, from its rising zero crossings.
double zeroCrossingHz(const std::vector<float>& s, size_t from, size_t to) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(i - 1 + s[i - 1] / (s[i - 1] - s[i]));
    }
    if (crossings.size() < 3) return 0;
    return (crossings.size() - 1) * double(zd::synth::kSampleRate) / (crossings.back() - crossings.front());
}

// A loop seam is smooth when the step from the last sample to the first is no larger than the
// steps of the signal just beside it (a click stands out from its neighbours).
bool seamIsSmooth(const zd::synth::Stats& st) { return st.seamJump <= 1.5 * st.seamNeighbourStep + 1e-4; }

double rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// ---------------------------------------------------------------------------------------------
// WAV output of the command

const char* kBlip = R"(# a short blip
[effect]
length 0.25
[layer]
wave square
duty 0.3
freq 440
sweep 12 0.1
adsr 0.001 0.05 0.5 0.05
hold 0.1
[layer]
wave noise
filter bandpass 2000 1.5
adsr 0.001 0.05 0 0.02
amp 0.3
)";

TEST_F(SynthTool, WritesPcmWavHeaderAndExactLengthForAnEffect) {
    fs::path out = dir_ / "blip.wav";
    ToolResult r = run({recipe("blip.synth", kBlip).string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::string b = readFile(out);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);        // PCM
    EXPECT_EQ(u16(b, 22), 1u);        // mono
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 44100u * 2);
    EXPECT_EQ(u16(b, 32), 2u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    EXPECT_EQ((b.size() - 44) / 2, 11025u);  // 0.25 s
}

TEST_F(SynthTool, SongLengthIsItsBarsAndStereoHeaderHasTwoChannels) {
    // 2 bars of 4 beats at 120 bpm = 4 s exactly.
    const char* song = R"([song]
tempo 120
bars 2
channels 2
track p
[instrument i]
wave triangle
pan -0.5
[pattern p]
instrument i
notes | C4 - . . E4 - . . G4 - . . C5 - - - |
)";
    fs::path out = dir_ / "song.wav";
    ToolResult r = run({recipe("song.synth", song).string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::string b = readFile(out);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 28), 44100u * 4);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u32(b, 40), 4u * 44100u * 4u);  // 4 s, 2 channels, 2 bytes
    EXPECT_EQ(u32(b, 40), b.size() - 44);
}

TEST_F(SynthTool, SameRecipeGivesTheSameBytesEveryRun) {
    fs::path in = recipe("blip.synth", kBlip);
    fs::path a = dir_ / "a.wav", b = dir_ / "b.wav";
    ASSERT_EQ(run({in.string(), a.string()}).exitCode, 0);
    ASSERT_EQ(run({in.string(), b.string()}).exitCode, 0);
    std::string ba = readFile(a), bb = readFile(b);
    ASSERT_GT(ba.size(), 44u);
    EXPECT_EQ(ba, bb);
    // The noise layer really is in the output: without it the bytes differ.
    std::string quiet = kBlip;
    quiet.replace(quiet.find("amp 0.3"), 7, "amp 0.0");
    fs::path c = dir_ / "c.wav";
    ASSERT_EQ(run({recipe("quiet.synth", quiet).string(), c.string()}).exitCode, 0);
    EXPECT_NE(readFile(c), ba);
}

TEST(SynthRender, NoiseIsTheSameForTheSameRecipeAndDiffersBetweenLayers) {
    const char* twoNoises = R"([effect]
[layer]
wave noise
adsr 0.001 0.1 0 0.01
[layer]
wave noise
adsr 0.001 0.1 0 0.01
start 0.2
)";
    Audio a = renderRecipe(twoNoises, "n");
    Audio b = renderRecipe(twoNoises, "n");
    ASSERT_EQ(a.samples, b.samples);
    // The second layer is not a copy of the first (each layer has its own seed): the two bursts
    // are uncorrelated, where copies would correlate fully.
    size_t off = size_t(0.2 * 44100);
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 100; i < 4000; ++i) {
        double x = a.samples[i], y = a.samples[off + i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    ASSERT_GT(xx, 0.0);
    EXPECT_LT(std::fabs(xy / std::sqrt(xx * yy)), 0.2);
}

// ---------------------------------------------------------------------------------------------
// Loops

TEST(SynthRender, LoopTailsWrapToTheStartAndTheSeamIsSmooth) {
    // One long note on the very last step, with a long release and an echo: everything it
    // leaves after the loop end must come back at the start, so sample 0 follows the last one.
    const char* song = R"([song]
tempo 120
bars 1
track p
[instrument pad]
wave saw
unison 3 8
filter lowpass 2000
adsr 0.01 0.2 0.8 0.6
echo 3 0.5 0.4
[pattern p]
instrument pad
notes | . . . . . . . . . . . . . . . A3+C4+E4 |
)";
    Audio a = renderRecipe(song, "loop");
    ASSERT_TRUE(a.looped);
    ASSERT_EQ(a.frames(), size_t(2 * 44100));  // one bar at 120 bpm
    zd::synth::Stats st = zd::synth::measure(a);
    ASSERT_GT(st.seamNeighbourStep, 0.0);
    EXPECT_TRUE(seamIsSmooth(st)) << st.seamJump << " vs " << st.seamNeighbourStep;
    // The start carries the wrapped tail: far from silent although no note starts there.
    EXPECT_GT(rms(a.samples, 0, 4410), 0.05);
    EXPECT_LT(st.dcOffset, 0.005);
}

TEST(SynthRender, SeamCheckCatchesAClick) {
    // A sine cut off mid-period, as a loop that ignored its wrap-round would be.
    Audio a;
    a.looped = true;
    for (int i = 0; i < 10000; ++i) a.samples.push_back(float(0.8 * std::sin(2 * 3.14159265 * 440.0 * i / 44100.0)));
    zd::synth::Stats st = zd::synth::measure(a);
    EXPECT_FALSE(seamIsSmooth(st)) << st.seamJump << " vs " << st.seamNeighbourStep;
    EXPECT_GT(st.seamJump, st.typicalStep);
}

TEST(SynthRender, NonLoopingSongKeepsItsTailAndEndsOnSilence) {
    const char* song = R"([song]
tempo 120
bars 1
loop no
track p
[instrument i]
wave sine
adsr 0.01 0.1 0.8 0.5
[pattern p]
instrument i
notes | . . . . . . . . . . . . . . . A4 |
)";
    Audio a = renderRecipe(song, "open");
    EXPECT_FALSE(a.looped);
    // The last note is held to the bar's end (2 s); its 0.5 s release runs past the bar
    // instead of being cut or wrapped.
    EXPECT_GE(a.seconds(), 2.0 + 0.45);
    EXPECT_LT(rms(a.samples, 0, 44100), 1e-4);
    EXPECT_EQ(a.samples.back(), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Pitch and timing

TEST(SynthRender, NotesPlayAtTheirPitchAndStartOnTheirStep) {
    // 120 bpm, 4 steps a beat: a step is 0.125 s = 5512.5 samples.
    const char* song = R"([song]
tempo 120
bars 1
track p
[instrument s]
wave sine
adsr 0.001 0.01 1 0.01
[pattern p]
instrument s
notes | . . . . A4 - - - . . . . E5 - - - |
)";
    Audio a = renderRecipe(song, "pitch");
    const size_t step = 5512;
    // Silent before its step (after the 10 ms release of the last note, wrapped to the start).
    EXPECT_LT(rms(a.samples, 1000, 4 * step - 100), 1e-3);
    EXPECT_GT(rms(a.samples, 4 * step + 200, 8 * step - 200), 0.3);       // sounding on it
    EXPECT_NEAR(zeroCrossingHz(a.samples, 4 * step + 500, 8 * step - 500), 440.0, 2.0);
    EXPECT_NEAR(zeroCrossingHz(a.samples, 12 * step + 500, 16 * step - 500), 659.26, 3.0);
}

TEST(SynthRender, TrackTransposeAndSweepMovePitch) {
    const char* song = R"([song]
tempo 120
bars 1
track p^12
[instrument s]
wave sine
adsr 0.001 0.01 1 0.01
[pattern p]
instrument s
notes | A3 - - - - - - - - - - - - - - - |
)";
    Audio a = renderRecipe(song, "transpose");
    EXPECT_NEAR(zeroCrossingHz(a.samples, 2000, 60000), 440.0, 2.0);

    const char* sweep = R"([effect]
[layer]
wave sine
freq 200
sweep 12 0.1
adsr 0.001 0.1 1 0.01
hold 0.5
)";
    Audio b = renderRecipe(sweep, "sweep");
    EXPECT_NEAR(zeroCrossingHz(b.samples, 0, 1000), 217.0, 10.0);   // the first 23 ms
    EXPECT_NEAR(zeroCrossingHz(b.samples, 8820, 20000), 400.0, 2.0);  // after the sweep: an octave up
}

TEST(SynthRender, LowpassRemovesHighFrequencies) {
    auto noise = [](const std::string& filter) {
        std::string r = "[effect]\n[layer]\nwave noise\nadsr 0.001 0.1 1 0.01\nhold 0.3\n" + filter;
        Audio a = renderRecipe(r, "f");
        double diff = 0, level = 0;
        for (size_t i = 1000; i + 1 < 12000; ++i) {
            diff += std::pow(a.samples[i + 1] - a.samples[i], 2);
            level += std::pow(a.samples[i], 2);
        }
        return diff / level;  // high-frequency share
    };
    double open = noise("");
    double low = noise("filter lowpass 500\n");
    double high = noise("filter highpass 8000\n");
    EXPECT_LT(low, open * 0.05);
    EXPECT_GT(high, open);
}

TEST(SynthRender, NormalizeSetsThePeakAndLoudRecipesReportClipping) {
    Audio a = renderRecipe("[effect]\nnormalize 0.5\n[layer]\nwave square\nadsr 0.001 0.1 1 0.01\nhold 0.2\n", "n");
    EXPECT_NEAR(zd::synth::measure(a).peak, 0.5, 1e-6);
    EXPECT_EQ(a.clippedSamples, 0);
    Audio b = renderRecipe("[effect]\ngain 4\n[layer]\nwave square\nadsr 0.001 0.1 1 0.01\nhold 0.2\n", "g");
    EXPECT_GT(b.clippedSamples, 0);
    EXPECT_LE(zd::synth::measure(b).peak, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Bad recipes

struct BadRecipe {
    const char* name;
    const char* text;
    int line;            // line the error must name, 0 for none
    const char* words;   // must appear in the message
};

const BadRecipe kBadRecipes[] = {
    {"empty", "", 0, "no [effect] or [song]"},
    {"comment_only", "# nothing\n\n", 0, "no [effect] or [song]"},
    {"setting_first", "wave sine\n[effect]\n", 1, "before any section"},
    {"unknown_section", "[effect]\n[layers]\n", 2, "unknown section"},
    {"unclosed_header", "[effect\n", 1, "closing ']'"},
    {"not_a_number", "[effect]\n[layer]\nfreq fast\n", 3, "'fast' is not a number"},
    {"number_with_junk", "[effect]\n[layer]\nfreq 440hz\n", 3, "not a number"},
    {"infinite", "[effect]\n[layer]\namp inf\n", 3, "not a number"},
    {"out_of_range", "[effect]\n[layer]\nduty 1.5\n", 3, "outside"},
    {"unknown_wave", "[effect]\n[layer]\nwave sawtooth\n", 3, "wave 'sawtooth'"},
    {"wrong_count", "[effect]\n[layer]\nadsr 0.1 0.2\n", 3, "takes 4 values, got 2"},
    {"unknown_setting", "[effect]\n[layer]\ncolour red\n", 3, "unknown [layer] setting 'colour'"},
    {"layer_setting_in_effect", "[effect]\nfreq 440\n", 2, "put it under [layer]"},
    {"effect_without_layer", "[effect]\nlength 1\n", 0, "no [layer]"},
    {"too_long", "[effect]\nlength 1000\n", 2, "outside"},
    {"effect_and_song", "[effect]\n[layer]\n[song]\n", 3, "not both"},
    {"layer_in_song", "[song]\n[layer]\n", 2, "[layer] must follow"},
    {"song_without_track", "[song]\ntempo 100\n", 1, "no track"},
    {"unknown_pattern", "[song]\ntrack nope\n", 2, "unknown pattern 'nope'"},
    {"unknown_instrument",
     "[song]\ntrack p\n[pattern p]\ninstrument ghost\nnotes C4\n", 3, "unknown instrument 'ghost'"},
    {"notes_without_instrument", "[song]\ntrack p\n[pattern p]\nnotes C4 . . .\n", 3, "no instrument"},
    {"bad_note", "[song]\ntrack p\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C4 H4\n", 7,
     "step 'H4'"},
    {"bad_velocity", "[song]\ntrack p\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C4/0\n", 7,
     "velocity"},
    {"short_bar", "[song]\ntrack p\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes | C4 . . |\n", 7,
     "has 3 steps, a bar is 16"},
    {"not_whole_bars",
     "[song]\ntrack p\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C4 . . . . .\n", 1,
     "whole number of bars"},
    {"track_too_long",
     "[song]\nbars 1\ntrack p*2\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C4 . . . . . . . . . . . . . . .\n",
     3, "32 steps long but the song has 1 bars"},
    {"transpose_out_of_range",
     "[song]\ntrack p^48\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C9 . . . . . . . . . . . . . . .\n",
     2, "out of range"},
    {"duplicate_instrument", "[song]\n[instrument a]\nwave sine\n[instrument a]\n", 4, "defined twice"},
    {"empty_instrument", "[song]\ntrack p\n[instrument a]\n[pattern p]\nnotes . . . . . . . . . . . . . . . .\n", 3,
     "no sound settings"},
    {"high_byte_is_escaped",
     "[song]\ntrack p\n[instrument i]\nwave sine\n[pattern p]\ninstrument i\nnotes C4 F5\xe9" "G5\n", 7,
     "step 'F5\\xe9G5'"},
    {"too_much_rendering",
     // 16 steps x 8-note chords x 16 unison voices x 60 s releases: refused before rendering
     "[song]\nbars 1\ntrack p*16\n[instrument i]\nwave saw\nunison 16 20\nadsr 0 0 1 60\n[pattern p]\ninstrument i\n"
     "notes C4+E4+G4+B4+D5+F5+A5+C6\n",
     5, "too much rendering"},
    {"control_bytes", "[effect]\n[layer]\nwave \x01sine\n", 3, "control character"},
    {"nul_byte", "(the test puts a NUL byte on line 2)", 2, "control character"},
};

// The recipe text of a case; a NUL byte cannot live in a C string, so that case is built here.
std::string textOf(const BadRecipe& c) {
    if (std::string(c.name) == "nul_byte") return std::string("[effect]\n\0\n", 11);
    return c.text;
}

void PrintTo(const BadRecipe& c, std::ostream* os) { *os << c.name; }

class BadRecipes : public SynthTool, public ::testing::WithParamInterface<BadRecipe> {};

TEST_P(BadRecipes, ToolPrintsOneErrorLineNamingFileAndLineAndExitsNonZero) {
    const BadRecipe& c = GetParam();
    std::string text = textOf(c);
    fs::path in = recipe(std::string(c.name) + ".synth", text);
    fs::path out = dir_ / "out.wav";
    ToolResult r = run({in.string(), out.string()});
    EXPECT_EQ(r.exitCode, 1) << "not a clean failure exit (crash?): " << r.stderrText;
    std::string expectStart = "zd_synth: error: " + in.string() + (c.line > 0 ? ":" + std::to_string(c.line) + ":" : ":");
    EXPECT_EQ(r.stderrText.rfind(expectStart, 0), 0u) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.words), std::string::npos) << r.stderrText;
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "out.wav.part"));
}

TEST_P(BadRecipes, RendererThrowsRecipeErrorWithTheLine) {
    const BadRecipe& c = GetParam();
    std::string text = textOf(c);
    try {
        renderRecipe(text, "bad.synth");
        FAIL() << "no error for " << c.name;
    } catch (const RecipeError& e) {
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadRecipes, ::testing::ValuesIn(kBadRecipes),
                         [](const ::testing::TestParamInfo<BadRecipe>& i) { return std::string(i.param.name); });

TEST_F(SynthTool, MissingRecipeAndBadArgumentsFailCleanly) {
    fs::path out = dir_ / "x.wav";
    ToolResult missing = run({(dir_ / "nope.synth").string(), out.string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.stderrText.find("cannot open the recipe"), std::string::npos) << missing.stderrText;
    ToolResult usage = run({"only-one-argument"});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_NE(usage.stderrText.find("usage: zd_synth"), std::string::npos) << usage.stderrText;
    ToolResult unwritable = run({recipe("ok.synth", kBlip).string(), (dir_ / "no" / "such" / "dir.wav").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.stderrText.find("cannot write"), std::string::npos) << unwritable.stderrText;
    EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------------------------------------
// The game's sounds, from the committed recipes

// The committed recipes: under the source tree that ctest names, else the one built from.
fs::path soundsDir() {
    return fs::path(ZD_SOURCE_DIR) / "assets" / "sounds";
}

struct GameSound {
    const char* name;
    bool music;
    double minSeconds, maxSeconds;
};

const GameSound kGameSounds[] = {
    {"88461_jet", false, 0.2, 1.0},
    {"107788_hit1", false, 0.05, 1.0},
    {"146726_jump4", false, 0.05, 1.0},
    {"187024_jump2", false, 0.05, 1.0},
    {"187025_jump1", false, 0.05, 1.0},
    {"197164__sfx9", false, 0.05, 1.0},
    {"220181_beep1", false, 0.1, 1.0},
    {"220182_beep2", false, 0.05, 1.0},
    {"270320_jump3", false, 0.05, 1.0},
    {"333785_failure", false, 1.0, 2.0},
    {"335361_bgmusic3", true, 20.0, 60.0},
    {"162064_bgmusic4", true, 20.0, 60.0},
    {"329591_bgmusic6", true, 20.0, 60.0},
};

void PrintTo(const GameSound& g, std::ostream* os) { *os << g.name; }

class GameSounds : public ::testing::TestWithParam<GameSound> {};

TEST_P(GameSounds, RecipeRendersCleanly) {
    const GameSound& g = GetParam();
    fs::path p = soundsDir() / (std::string(g.name) + ".synth");
    ASSERT_TRUE(fs::exists(p)) << p;
    Audio a = renderRecipe(readFile(p), p.string());
    zd::synth::Stats st = zd::synth::measure(a);
    EXPECT_EQ(a.clippedSamples, 0);
    EXPECT_LT(st.peak, 0.95);    // headroom below full scale
    EXPECT_GT(st.peak, 0.3);     // and not near-silent
    EXPECT_LT(st.dcOffset, 0.005);
    EXPECT_GE(st.seconds, g.minSeconds);
    EXPECT_LE(st.seconds, g.maxSeconds);
    EXPECT_EQ(a.looped, g.music);
    if (g.music) {
        EXPECT_TRUE(seamIsSmooth(st)) << "loop seam clicks: " << st.seamJump << " vs " << st.seamNeighbourStep;
        EXPECT_LE(st.seamJump, st.typicalStep);
        EXPECT_EQ(a.channels, 1);
    } else {
        // Effects start and end on silence.
        EXPECT_LT(std::fabs(a.samples.front()), 0.01f);
        EXPECT_EQ(a.samples.back(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Committed, GameSounds, ::testing::ValuesIn(kGameSounds),
                         [](const ::testing::TestParamInfo<GameSound>& i) { return std::string(i.param.name); });

TEST(GameSoundsDistinct, JumpsAreNotBeeps) {
    // The jumps glide in pitch and the beeps hold theirs: compare the pitch early and late.
    fs::path dir = soundsDir();
    auto glide = [&](const char* name) {
        Audio a = renderRecipe(readFile(dir / (std::string(name) + ".synth")), name);
        double early = zeroCrossingHz(a.samples, 0, 1500);
        double late = zeroCrossingHz(a.samples, 3000, 4500);
        return late / early;
    };
    EXPECT_GT(glide("187025_jump1"), 1.5);
    EXPECT_NEAR(glide("220182_beep2"), 1.0, 0.1);
}

}  // namespace
