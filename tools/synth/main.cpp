// zd_synth: renders a sound recipe (text) into a 16-bit PCM WAV file at 44100 Hz.
//
//   zd_synth [--stats] RECIPE OUT.wav
//
// On success it writes OUT.wav (and with --stats prints one line of measurements). On any fault
// it prints one line "zd_synth: error: RECIPE:LINE: what is wrong", writes nothing and exits 1.
// The same recipe always gives the same bytes: noise comes from fixed-seed generators.
//
// RECIPE FORMAT
//
// Line based. Words are separated by spaces. '#' at the start of a line or after a space starts
// a comment ('#' inside a word is a sharp: C#4). A line "[name ...]" starts a section; any other
// line is "setting value value ...". Times are in seconds, frequencies in Hz, pitches in
// semitones unless said otherwise. A recipe is either an [effect] or a [song].
//
// Effect (mono):
//   [effect]                     length S (optional: default = until the last layer ends),
//                                gain G (default 1),
//                                normalize P (scale so the peak is P, 0..1); every sound that
//                                does not loop ends with a 5 ms fade
//   [layer]                      one sound generator, all layers are mixed; settings below
//
// Layer settings (in [layer], and in [instrument] for its first layer):
//   wave sine|square|triangle|saw|noise|pnoise
//                                noise is white; pnoise is sample-and-hold noise at freq (retro
//                                metallic noise); square and saw are band-limited
//   duty D                       square pulse width 0.01..0.99 (default 0.5)
//   freq HZ | note C#4           pitch of an effect layer or of an "x" hit (default 440)
//   fixed yes|no                 always play freq, whatever note is played (drums)
//   transpose SEMIS, detune CENTS
//   sweep SEMIS TIME [linear|fast]
//                                pitch slide of SEMIS over TIME, then stays; fast = eases out
//   vibrato RATE_HZ DEPTH_SEMIS [DELAY]
//   pwm RATE_HZ DEPTH            pulse-width modulation of a square
//   adsr A D S R                 attack, decay, sustain level 0..1, release (default
//                                0.002 0.1 0.7 0.05; attack at least 1 ms, release 2 ms)
//   hold S                       time before the release starts; effect layers default to A+D,
//                                instrument layers to the note's length
//   start S                      delay after the effect (or note) start
//   amp A                        level (default 1)
//   filter lowpass|highpass|bandpass|none CUTOFF [Q]
//                                state-variable filter (Q default 0.707)
//   filter_sweep CUTOFF TIME     cutoff moves exponentially to CUTOFF over TIME
//   drive AMOUNT                 tanh saturation before the filter
//   unison VOICES CENTS          detuned copies spread over +-CENTS
//
// Song:
//   [song]                       tempo BPM (120), steps_per_beat N (4), beats_per_bar N (4),
//                                bars N (default: the longest track), loop yes|no (yes),
//                                channels 1|2 (1), swing 0..0.5 (delay of odd steps, in steps),
//                                tail S (extra time after a non-looping song), gain, normalize,
//                                track ITEM ITEM ...   (one line per track, all start at step 0)
//     ITEM is PATTERN, PATTERN*REPEAT, PATTERN^SEMIS or PATTERN^SEMIS*REPEAT; '|' is ignored.
//     A looping song is a whole number of bars long; notes and echoes that run past the end
//     wrap round onto the start, so the last sample flows into the first.
//   [instrument NAME]            layer settings for its first layer, [layer] for more, plus
//                                volume V, pan -1..1 (stereo songs), gate 0.01..1 (fraction of
//                                the note length held before release), echo STEPS FEEDBACK MIX
//                                [LOWPASS_HZ] (feedback delay on this instrument)
//   [pattern NAME]               instrument NAME, transpose SEMIS, notes STEP STEP ...
//     (several notes lines are joined). A STEP is one grid step: a note C4 / F#5 / Bb3, a chord
//     C4+E4+G4, x (a hit at the instrument's own freq), . (rest), - (hold the previous note one
//     more step); a sounding step may end in /N, N = 1..9, for velocity N/9. On a notes line
//     '|' marks bars: then every bar between marks must hold exactly one bar of steps.
//
// Limits keep every recipe's output bounded: at most 300 s of sound, 64 layers or instruments,
// 16 layers per instrument, 4096 steps per pattern.
#include "Synth.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "zd_synth: error: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool stats = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--stats") == 0) {
        stats = true;
        first = 2;
    }
    if (argc - first != 2) return fail("usage: zd_synth [--stats] RECIPE OUT.wav");
    const std::string recipePath = argv[first];
    const std::string outPath = argv[first + 1];

    std::ifstream in(recipePath, std::ios::binary);
    if (!in) return fail(recipePath + ": cannot open the recipe");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(recipePath + ": cannot read the recipe");
    if (text.size() > (1u << 20)) return fail(recipePath + ": recipe is larger than 1 MiB");

    zd::synth::Audio audio;
    try {
        audio = zd::synth::renderRecipe(text, recipePath);
    } catch (const zd::synth::RecipeError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(recipePath + ": " + e.what());
    }

    std::vector<uint8_t> wav = zd::synth::encodeWav(audio);
    const std::string tmp = outPath + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(outPath + ": cannot write the output");
        out.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            return fail(outPath + ": cannot write the output");
        }
    }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::remove(tmp.c_str());
        return fail(outPath + ": cannot write the output");
    }

    if (audio.clippedSamples > 0)
        std::fprintf(stderr, "zd_synth: warning: %s: %d samples clipped at full scale (lower gain or use normalize)\n",
                     recipePath.c_str(), audio.clippedSamples);
    if (stats) {
        zd::synth::Stats s = zd::synth::measure(audio);
        std::printf("%s: %.3f s, %d ch, peak %.3f, dc %.5f, seam %.4f (steps beside it %.4f, "
                    "step99 %.4f)%s\n",
                    outPath.c_str(), s.seconds, audio.channels, s.peak, s.dcOffset, s.seamJump,
                    s.seamNeighbourStep, s.typicalStep, audio.looped ? ", loop" : "");
    }
    return 0;
}
