// The sound synthesiser behind zd_synth: turns a text recipe into PCM audio.
// The recipe format is described at the top of main.cpp and in assets/sounds/README.md.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zd::synth {

// Output sample rate of every rendered sound, in Hz.
constexpr int kSampleRate = 44100;

// A rendered sound: interleaved float samples in [-1, 1], channels 1 or 2, at kSampleRate.
struct Audio {
    int channels = 1;
    std::vector<float> samples;  // interleaved; frames() * channels values
    bool looped = false;         // true when the end joins seamlessly onto the start
    int clippedSamples = 0;      // samples that had to be clamped to full scale

    // Number of sample frames (samples per channel).
    size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    // Length in seconds.
    double seconds() const { return double(frames()) / kSampleRate; }
};

// A recipe that cannot be rendered. what() is one line: "SOURCE:LINE: message"
// (LINE is left out when the fault is not tied to one line).
class RecipeError : public std::runtime_error {
public:
    RecipeError(const std::string& source, int line, const std::string& message);
    // 1-based line of the fault, 0 when it concerns the whole recipe.
    int line() const { return line_; }

private:
    int line_;
};

// Parses and renders a recipe. sourceName is only used in error messages.
// Throws RecipeError on any fault in the text; the same text always gives the same samples.
Audio renderRecipe(const std::string& text, const std::string& sourceName);

// Encodes audio as a 16-bit PCM RIFF/WAVE file at kSampleRate (44-byte header, then data).
std::vector<uint8_t> encodeWav(const Audio& audio);

// Numbers that describe a rendered sound, for checks and the --stats option.
struct Stats {
    double seconds = 0;
    double peak = 0;        // largest |sample|, 1.0 = full scale
    double dcOffset = 0;    // mean sample value per channel, largest |mean|
    double seamJump = 0;    // |last sample - first sample|, largest over channels
    double seamNeighbourStep = 0;  // largest |step| among the 8 steps either side of the seam
    double typicalStep = 0; // 99th percentile of |sample[i+1] - sample[i]| over the sound
};

// Measures a rendered sound.
Stats measure(const Audio& audio);

}  // namespace zd::synth
