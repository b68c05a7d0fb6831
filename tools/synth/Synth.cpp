// Recipe parsing and rendering for zd_synth. The format is described in main.cpp.
#include "Synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace zd::synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSr = kSampleRate;
constexpr double kMaxSeconds = 300.0;    // longest sound a recipe may produce
constexpr double kMinAttack = 0.001;     // shortest attack, so no note starts with a click
constexpr double kMinRelease = 0.002;    // shortest release, so no note ends with a click
constexpr double kEndFade = 0.005;       // fade at the end of every sound that does not loop
constexpr double kDcCutoffHz = 8.0;      // corner of the DC blocker on the final mix
// Most oscillator samples one recipe may ask for (notes x layers x unison voices x length):
// several seconds of work; the game's longest tune needs a thirtieth of it.
constexpr double kMaxWork = 1.5e9;

// Builds the text a RecipeError shows, such as "song.txt:12: message". A line of 0 or less means
// the problem belongs to no single line, and the number is left out. Only the message is escaped;
// the source name goes in as given.
std::string describe(const std::string& source, int line, const std::string& message) {
    std::ostringstream s;
    s << source;
    if (line > 0) s << ':' << line;
    s << ": ";
    // Words quoted from a damaged recipe may hold any byte: keep the line printable ASCII.
    static const char* hex = "0123456789abcdef";
    // The unsigned type matters: a byte of 128 or more would be negative in a signed char, and the
    // shift would then index outside the hex table. Byte 0xE9 comes out as \xe9.
    for (unsigned char c : message) {
        if (c >= 32 && c < 127) s << char(c);
        else s << "\\x" << hex[c >> 4] << hex[c & 15];
    }
    return s.str();
}

// ---------------------------------------------------------------------------------------------
// The parsed recipe

enum class Wave { Sine, Square, Triangle, Saw, Noise, PNoise };
// None doubles as the "no filter" switch: renderLayer tests for it and then never touches its Svf.
enum class FilterMode { None, Lowpass, Highpass, Bandpass };

// One sound generator: oscillator -> drive -> filter -> envelope.
struct Layer {
    // The defaults make a usable layer by themselves, so a bare [layer] plays a 440 Hz sine. The
    // parser's ranges keep later divisions and logarithms defined, so a new way of filling these
    // fields must respect the same limits.
    Wave wave = Wave::Sine;
    double duty = 0.5;
    double freq = 440.0;        // Hz; the pitch of effects and of "x" hits
    // Only the starting pitch is fixed. Transpose, detune, sweep and vibrato still act on top of
    // freq.
    bool fixedPitch = false;    // ignore the note's pitch and always play freq
    double transpose = 0.0;     // semitones
    double detune = 0.0;        // cents
    // The pitch moves from 0 to sweepSemis over sweepTime and then stays there. A sweepTime of 0
    // means no sweep, which is why the parser asks for at least 0.0005.
    double sweepSemis = 0.0, sweepTime = 0.0;
    bool sweepFast = false;
    double vibRate = 0.0, vibDepth = 0.0, vibDelay = 0.0;
    double pwmRate = 0.0, pwmDepth = 0.0;
    double attack = 0.002, decay = 0.1, sustain = 0.7, release = 0.05;
    double hold = -1.0;         // seconds before release; < 0: from the note (or attack+decay)
    double start = 0.0;         // seconds of delay after the note or effect start
    double amp = 1.0;
    FilterMode filter = FilterMode::None;
    // A negative cutoffTarget means the cutoff stands still. With a target set, the cutoff glides
    // to it over cutoffTime and stays there.
    double cutoff = 1000.0, q = 0.707, cutoffTarget = -1.0, cutoffTime = 0.0;
    double drive = 0.0;
    int unison = 1;
    double unisonCents = 0.0;
    int line = 0;
};

// A named set of layers played by pattern notes, with its own mixer channel.
struct Instrument {
    std::string name;
    std::vector<Layer> layers;
    bool layerOpen = false;     // a [layer] or a layer key has started the current layer
    // volume is multiplied into each note's velocity before rendering, so the echo is scaled with
    // it. pan counts only with two output channels, and gate is the sounding fraction of a note's
    // length in steps.
    double volume = 1.0, pan = 0.0, gate = 1.0;
    // echoSteps is a delay in pattern steps, so the echo follows the tempo. With the default of 0
    // steps, applyEcho does nothing.
    double echoSteps = 0.0, echoFeedback = 0.0, echoMix = 0.0, echoLowpass = 6000.0;
    int line = 0;
    // Position in Recipe::instruments, and equally the number of this instrument's bus in
    // renderSong. It also goes into the noise seeds, so reordering instruments changes the noise
    // they make.
    int index = 0;
};

// One step of a pattern.
struct Step {
    // A Tie lengthens the Hit or Notes step before it within the same pattern. A Tie with no such
    // step before it, at the start of a pattern or after a Rest, is silent.
    enum Kind { Rest, Tie, Hit, Notes } kind = Rest;
    std::vector<int> midi;      // for Notes
    double velocity = 1.0;
};

struct Pattern {
    std::string name;
    std::string instrumentName;
    // Filled in by Parser::finish from instrumentName. It stays null only for a pattern of rests
    // and ties, so it may be followed for Hit and Notes steps.
    const Instrument* instrument = nullptr;
    int transpose = 0;
    std::vector<Step> steps;
    int line = 0;
};

// One entry of a track: a pattern played repeat times in a row. The transpose here comes on top of
// the pattern's own, which finish has already added to the stored notes.
struct TrackItem {
    const Pattern* pattern = nullptr;
    int transpose = 0;
    int repeat = 1;
};

struct Track {
    std::vector<TrackItem> items;
    int line = 0;
};

// The whole parsed recipe, filled by Parser and only read by the renderers. Either the effect
// fields or the song fields are used, depending on kind; gain and normalize serve both.
struct Recipe {
    enum Kind { Unknown, Effect, Song } kind = Unknown;
    // shared
    double gain = 1.0;
    // Target peak of the finished sound; a negative value leaves the level to gain alone.
    double normalize = -1.0;
    // effect
    double length = -1.0;
    std::vector<Layer> effectLayers;
    // song
    double tempo = 120.0;
    // bars of 0 means the song is as long as its longest track. When it is set, longer tracks are
    // refused and shorter ones are followed by silence.
    int stepsPerBeat = 4, beatsPerBar = 4, bars = 0;
    bool loop = true;
    int channels = 1;
    double swing = 0.0;
    // Least number of seconds kept after the last step of a song that does not loop. A looping
    // song ignores it, since what rings on wraps round to the start.
    double tail = 0.0;
    // Held by pointer because patterns and track items keep raw pointers to these objects. Those
    // pointers stay good when the vectors grow and when the Recipe is moved out of the parser.
    std::vector<std::unique_ptr<Instrument>> instruments;
    std::vector<std::unique_ptr<Pattern>> patterns;
    std::vector<Track> tracks;
    int songLine = 0;
};

// ---------------------------------------------------------------------------------------------
// Parsing

class Parser {
public:
    Parser(const std::string& text, const std::string& source) : text_(text), source_(source) {}

    // Reads the recipe line by line: a section header changes ctx_, and other lines go to key(),
    // which reads them by the current ctx_. Names are resolved only in finish(), so a song may use
    // patterns and instruments defined further down. The result is moved out of r_, so a Parser
    // serves for one call. The first error throws.
    Recipe parse() {
        std::istringstream in(text_);
        std::string raw;
        int no = 0;
        while (std::getline(in, raw)) {
            ++no;
            line_ = no;
            // Accepts files with Windows line ends. Only one trailing carriage return is dropped;
            // another one anywhere in the line fails the check below.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            for (char c : raw) {
                // This runs before comments are stripped, so a control character inside a comment
                // is refused too. Bytes of 128 and above pass, which allows UTF-8 text in
                // comments.
                if (c == '\0' || (static_cast<unsigned char>(c) < 32 && c != '\t'))
                    fail("unexpected control character");
            }
            std::vector<std::string> words = split(stripComment(raw));
            if (words.empty()) continue;
            if (words[0].front() == '[') {
                section(raw, words);
            } else {
                key(words);
            }
        }
        line_ = 0;
        finish();
        return std::move(r_);
    }

private:
    enum class Ctx { None, Effect, EffectLayer, Song, Instrument, Pattern };

    // Being noreturn lets callers such as flag() and the cases of key() end on a fail() without a
    // return or break after it.
    [[noreturn]] void fail(const std::string& message) const {
        throw RecipeError(source_, line_, message);
    }

    static std::string stripComment(const std::string& s) {
        // '#' starts a comment at the start of a line or after whitespace; inside a word it is
        // a sharp sign (C#4).
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1]))))
                return s.substr(0, i);
        }
        return s;
    }

    static std::vector<std::string> split(const std::string& s) {
        std::vector<std::string> out;
        std::istringstream in(s);
        std::string w;
        while (in >> w) out.push_back(w);
        return out;
    }

    // Takes the word only if strtod consumes it to the end, so "1e3" is 1000 while "12ms" is
    // refused. The finite test also catches "inf", "nan" and values that overflow. The limits lo
    // and hi are themselves allowed.
    double number(const std::string& word, double lo, double hi, const std::string& what) const {
        const char* b = word.c_str();
        char* e = nullptr;
        double v = std::strtod(b, &e);
        if (e == b || *e != '\0' || !std::isfinite(v))
            fail(what + ": '" + word + "' is not a number");
        if (v < lo || v > hi) {
            std::ostringstream s;
            s << what << ": " << word << " is outside " << lo << " .. " << hi;
            fail(s.str());
        }
        return v;
    }

    int integer(const std::string& word, int lo, int hi, const std::string& what) const {
        double v = number(word, lo, hi, what);
        // The range has been checked by now, so the cast below cannot overflow. "4.0" passes as 4
        // and "4.5" does not.
        if (v != std::floor(v)) fail(what + ": '" + word + "' is not a whole number");
        return static_cast<int>(v);
    }

    bool flag(const std::string& word, const std::string& what) const {
        if (word == "yes" || word == "on" || word == "true") return true;
        if (word == "no" || word == "off" || word == "false") return false;
        fail(what + ": '" + word + "' is not yes or no");
    }

    // Checks the number of values after the key, which is one less than w.size(). Callers with an
    // optional last value therefore test for size 4 after args(w, 2, 3), and for size 5 after
    // args(w, 3, 4).
    void args(const std::vector<std::string>& w, size_t lo, size_t hi) const {
        size_t n = w.size() - 1;
        if (n < lo || n > hi) {
            std::ostringstream s;
            s << "'" << w[0] << "' takes ";
            if (lo == hi) s << lo; else s << lo << " to " << hi;
            s << " value" << (hi == 1 ? "" : "s") << ", got " << n;
            fail(s.str());
        }
    }

    static bool validName(const std::string& n) {
        // The allowed characters leave out '*', '^' and '|', which have a meaning of their own in
        // a track line, so a name can never be mistaken for one of them.
        if (n.empty() || n.size() > 64) return false;
        for (char c : n)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
        return true;
    }

    void section(const std::string& raw, const std::vector<std::string>& words) {
        std::string joined;
        // The words are joined and split again so that spaces inside the brackets do not matter:
        // "[ pattern  lead ]" arrives as three or more words but yields the two parts "pattern"
        // and "lead".
        for (size_t i = 0; i < words.size(); ++i) joined += (i ? " " : "") + words[i];
        if (joined.back() != ']') fail("section header '" + joined + "' has no closing ']'");
        // The first character is known to be '[' and the last ']', so the text has at least two
        // characters and the length cannot go below zero.
        std::vector<std::string> parts = split(joined.substr(1, joined.size() - 2));
        if (parts.empty()) fail("empty section header");
        const std::string& kind = parts[0];
        auto wantName = [&](const char* what) -> std::string {
            if (parts.size() != 2) fail(std::string("[") + what + " NAME] needs exactly one name");
            if (!validName(parts[1]))
                fail("name '" + parts[1] + "' may only use letters, digits, '_' and '-'");
            return parts[1];
        };
        if (kind == "effect") {
            if (parts.size() != 1) fail("[effect] takes no name");
            setKind(Recipe::Effect, "[effect]");
            // Settings of the effect itself must come before its first [layer]: after that the
            // context is EffectLayer, and a second [effect] header is refused by setKind().
            ctx_ = Ctx::Effect;
        } else if (kind == "song") {
            if (parts.size() != 1) fail("[song] takes no name");
            setKind(Recipe::Song, "[song]");
            r_.songLine = line_;
            ctx_ = Ctx::Song;
        } else if (kind == "layer") {
            if (parts.size() != 1) fail("[layer] takes no name");
            if (ctx_ == Ctx::Effect || ctx_ == Ctx::EffectLayer) {
                if (r_.effectLayers.size() >= 64) fail("too many layers (at most 64)");
                r_.effectLayers.emplace_back();
                r_.effectLayers.back().line = line_;
                ctx_ = Ctx::EffectLayer;
            } else if (ctx_ == Ctx::Instrument) {
                // An instrument's first layer may be written without a header. If "wave saw" comes
                // straight after [instrument lead], key() has already made layer one, and this
                // [layer] starts layer two. If [layer] comes first, it makes layer one.
                Instrument& ins = *r_.instruments.back();
                if (ins.layerOpen || ins.layers.empty()) {
                    if (ins.layers.size() >= 16) fail("too many layers in one instrument (at most 16)");
                    ins.layers.emplace_back();
                    ins.layers.back().line = line_;
                }
                ins.layerOpen = true;
            } else {
                fail("[layer] must follow [effect] or an [instrument NAME]");
            }
        } else if (kind == "instrument") {
            std::string name = wantName("instrument");
            for (auto& i : r_.instruments)
                if (i->name == name) fail("instrument '" + name + "' is defined twice");
            if (r_.instruments.size() >= 64) fail("too many instruments (at most 64)");
            auto ins = std::make_unique<Instrument>();
            ins->name = name;
            ins->line = line_;
            ins->index = static_cast<int>(r_.instruments.size());
            r_.instruments.push_back(std::move(ins));
            ctx_ = Ctx::Instrument;
        } else if (kind == "pattern") {
            std::string name = wantName("pattern");
            for (auto& p : r_.patterns)
                if (p->name == name) fail("pattern '" + name + "' is defined twice");
            if (r_.patterns.size() >= 512) fail("too many patterns (at most 512)");
            auto p = std::make_unique<Pattern>();
            p->name = name;
            p->line = line_;
            r_.patterns.push_back(std::move(p));
            ctx_ = Ctx::Pattern;
        } else {
            fail("unknown section [" + kind + "] (expected effect, layer, song, instrument or pattern)");
        }
        (void)raw;
    }

    // Fixes the kind of the recipe once. Instruments and patterns are not checked here, since they
    // may come before the [song] header; finish() refuses them in an effect.
    void setKind(Recipe::Kind k, const char* header) {
        if (r_.kind == k) fail(std::string(header) + " appears twice");
        if (r_.kind != Recipe::Unknown) fail("a recipe is either an [effect] or a [song], not both");
        r_.kind = k;
    }

    // Hands a setting to the reader for the current section. The readers return false only for a
    // name they do not know, while a bad value throws inside them, so the "unknown setting"
    // messages never hide a wrong value.
    void key(const std::vector<std::string>& w) {
        switch (ctx_) {
        case Ctx::None:
            fail("'" + w[0] + "' before any section (start with [effect] or [song])");
        case Ctx::Effect:
            if (effectKey(w)) return;
            if (layerKeyName(w[0]))
                fail("'" + w[0] + "' is a layer setting: put it under [layer]");
            fail("unknown [effect] setting '" + w[0] + "'");
        case Ctx::EffectLayer:
            if (layerKey(r_.effectLayers.back(), w)) return;
            fail("unknown [layer] setting '" + w[0] + "'");
        case Ctx::Song:
            if (songKey(w)) return;
            fail("unknown [song] setting '" + w[0] + "'");
        case Ctx::Instrument: {
            Instrument& ins = *r_.instruments.back();
            if (instrumentKey(ins, w)) return;
            // A layer setting after the instrument's own ones goes to the latest layer, which is
            // created here if there is none. The name is tested first so that a misspelt word does
            // not create an empty layer.
            if (w[0] == "hold" || layerKeyName(w[0])) {
                if (ins.layers.empty()) {
                    ins.layers.emplace_back();
                    ins.layers.back().line = line_;
                }
                ins.layerOpen = true;
                if (layerKey(ins.layers.back(), w)) return;
            }
            fail("unknown [instrument] setting '" + w[0] + "'");
        }
        case Ctx::Pattern:
            patternKey(*r_.patterns.back(), w);
            return;
        }
    }

    bool effectKey(const std::vector<std::string>& w) {
        const std::string& k = w[0];
        if (k == "length") { args(w, 1, 1); r_.length = number(w[1], 0.001, kMaxSeconds, k); }
        else if (k == "gain") { args(w, 1, 1); r_.gain = number(w[1], 0, 16, k); }
        else if (k == "normalize") { args(w, 1, 1); r_.normalize = number(w[1], 0.01, 1.0, k); }
        else return false;
        return true;
    }

    // Must list the same names as layerKey(). A name missing here would be reported as unknown
    // when written directly under [instrument], although it works under an effect's [layer].
    static bool layerKeyName(const std::string& k) {
        static const char* names[] = {"wave", "duty", "freq", "note", "fixed", "transpose", "detune",
                                      "sweep", "vibrato", "pwm", "adsr", "hold", "start", "amp",
                                      "filter", "filter_sweep", "drive", "unison"};
        for (const char* n : names)
            if (k == n) return true;
        return false;
    }

    bool layerKey(Layer& L, const std::vector<std::string>& w) {
        const std::string& k = w[0];
        if (k == "wave") {
            args(w, 1, 1);
            const std::string& v = w[1];
            if (v == "sine") L.wave = Wave::Sine;
            else if (v == "square") L.wave = Wave::Square;
            else if (v == "triangle") L.wave = Wave::Triangle;
            else if (v == "saw") L.wave = Wave::Saw;
            else if (v == "noise") L.wave = Wave::Noise;
            else if (v == "pnoise") L.wave = Wave::PNoise;
            else fail("wave '" + v + "' is not one of sine, square, triangle, saw, noise, pnoise");
        } else if (k == "duty") { args(w, 1, 1); L.duty = number(w[1], 0.01, 0.99, k); }
        else if (k == "freq") { args(w, 1, 1); L.freq = number(w[1], 1, 20000, k); }
        else if (k == "note") {
            args(w, 1, 1);
            int m = noteNumber(w[1]);
            if (m < 0) fail("note: '" + w[1] + "' is not a note name like C4, F#5 or Bb3");
            // "note" is another way to write "freq": both set the same field, and the later line
            // wins. A4 gives 440 Hz.
            L.freq = midiFreq(m);
        } else if (k == "fixed") { args(w, 1, 1); L.fixedPitch = flag(w[1], k); }
        else if (k == "transpose") { args(w, 1, 1); L.transpose = number(w[1], -48, 48, k); }
        else if (k == "detune") { args(w, 1, 1); L.detune = number(w[1], -1200, 1200, k); }
        else if (k == "sweep") {
            args(w, 2, 3);
            L.sweepSemis = number(w[1], -96, 96, "sweep semitones");
            L.sweepTime = number(w[2], 0.0005, 60, "sweep time");
            L.sweepFast = false;
            if (w.size() == 4) {
                if (w[3] == "fast") L.sweepFast = true;
                else if (w[3] != "linear") fail("sweep shape '" + w[3] + "' is not linear or fast");
            }
        } else if (k == "vibrato") {
            args(w, 2, 3);
            L.vibRate = number(w[1], 0, 50, "vibrato rate");
            L.vibDepth = number(w[2], 0, 12, "vibrato depth");
            // An optional value left out is set back to its default here, so a repeated setting
            // replaces the earlier one completely instead of keeping its delay.
            L.vibDelay = w.size() == 4 ? number(w[3], 0, 60, "vibrato delay") : 0.0;
        } else if (k == "pwm") {
            args(w, 2, 2);
            L.pwmRate = number(w[1], 0, 50, "pwm rate");
            L.pwmDepth = number(w[2], 0, 0.49, "pwm depth");
        } else if (k == "adsr") {
            args(w, 4, 4);
            L.attack = number(w[1], 0, 60, "attack");
            L.decay = number(w[2], 0, 60, "decay");
            L.sustain = number(w[3], 0, 1, "sustain");
            L.release = number(w[4], 0, 60, "release");
        } else if (k == "hold") { args(w, 1, 1); L.hold = number(w[1], 0, 60, k); }
        else if (k == "start") { args(w, 1, 1); L.start = number(w[1], 0, 60, k); }
        else if (k == "amp") { args(w, 1, 1); L.amp = number(w[1], 0, 16, k); }
        else if (k == "filter") {
            args(w, 2, 3);
            const std::string& m = w[1];
            if (m == "lowpass") L.filter = FilterMode::Lowpass;
            else if (m == "highpass") L.filter = FilterMode::Highpass;
            else if (m == "bandpass") L.filter = FilterMode::Bandpass;
            else if (m == "none") L.filter = FilterMode::None;
            else fail("filter '" + m + "' is not lowpass, highpass, bandpass or none");
            // The cutoff is required for "none" as well, because args() asks for at least two
            // values whatever the mode.
            L.cutoff = number(w[2], 10, 20000, "filter cutoff");
            L.q = w.size() == 4 ? number(w[3], 0.1, 30, "filter q") : 0.707;
        } else if (k == "filter_sweep") {
            args(w, 2, 2);
            L.cutoffTarget = number(w[1], 10, 20000, "filter_sweep cutoff");
            L.cutoffTime = number(w[2], 0.0005, 60, "filter_sweep time");
        } else if (k == "drive") { args(w, 1, 1); L.drive = number(w[1], 0, 50, k); }
        else if (k == "unison") {
            args(w, 2, 2);
            L.unison = integer(w[1], 1, 16, "unison voices");
            L.unisonCents = number(w[2], 0, 100, "unison spread");
        } else {
            return false;
        }
        return true;
    }

    bool songKey(const std::vector<std::string>& w) {
        const std::string& k = w[0];
        if (k == "tempo") { args(w, 1, 1); r_.tempo = number(w[1], 20, 400, k); }
        else if (k == "steps_per_beat") { args(w, 1, 1); r_.stepsPerBeat = integer(w[1], 1, 16, k); }
        else if (k == "beats_per_bar") { args(w, 1, 1); r_.beatsPerBar = integer(w[1], 1, 16, k); }
        else if (k == "bars") { args(w, 1, 1); r_.bars = integer(w[1], 1, 1024, k); }
        else if (k == "loop") { args(w, 1, 1); r_.loop = flag(w[1], k); }
        else if (k == "channels") { args(w, 1, 1); r_.channels = integer(w[1], 1, 2, k); }
        else if (k == "swing") { args(w, 1, 1); r_.swing = number(w[1], 0, 0.5, k); }
        else if (k == "tail") { args(w, 1, 1); r_.tail = number(w[1], 0, 30, k); }
        else if (k == "gain") { args(w, 1, 1); r_.gain = number(w[1], 0, 16, k); }
        else if (k == "normalize") { args(w, 1, 1); r_.normalize = number(w[1], 0.01, 1.0, k); }
        else if (k == "track") {
            if (w.size() < 2) fail("'track' needs at least one pattern");
            if (r_.tracks.size() >= 64) fail("too many tracks (at most 64)");
            Track t;
            t.line = line_;
            // Tracks are kept as words until finish(), as the patterns they name may not have been
            // read yet. Each track adds one entry here and one to r_.tracks, and finish() pairs
            // the two by index.
            pendingTracks_.push_back({line_, std::vector<std::string>(w.begin() + 1, w.end())});
            r_.tracks.push_back(t);
        } else {
            return false;
        }
        return true;
    }

    bool instrumentKey(Instrument& ins, const std::vector<std::string>& w) {
        const std::string& k = w[0];
        if (k == "volume") { args(w, 1, 1); ins.volume = number(w[1], 0, 16, k); }
        else if (k == "pan") { args(w, 1, 1); ins.pan = number(w[1], -1, 1, k); }
        else if (k == "gate") { args(w, 1, 1); ins.gate = number(w[1], 0.01, 1, k); }
        else if (k == "echo") {
            args(w, 3, 4);
            ins.echoSteps = number(w[1], 0.25, 64, "echo steps");
            ins.echoFeedback = number(w[2], 0, 0.95, "echo feedback");
            ins.echoMix = number(w[3], 0, 1, "echo mix");
            if (w.size() == 5) ins.echoLowpass = number(w[4], 100, 20000, "echo lowpass");
        } else {
            return false;
        }
        return true;
    }

    void patternKey(Pattern& p, const std::vector<std::string>& w) {
        const std::string& k = w[0];
        if (k == "instrument") {
            args(w, 1, 1);
            p.instrumentName = w[1];
        } else if (k == "transpose") {
            args(w, 1, 1);
            p.transpose = integer(w[1], -48, 48, k);
        } else if (k == "notes") {
            // Bars are counted only on lines that contain a '|'. The loop goes one past the last
            // word to close the final bar, so "C4 . | x -" records two bars of 2 steps. Empty bars
            // are skipped, so leading, trailing and doubled marks do no harm. Each "notes" line
            // adds to the same pattern, but a bar cannot run on from one line to the next.
            bool marked = std::find(w.begin() + 1, w.end(), "|") != w.end();
            int run = 0;
            for (size_t i = 1; i <= w.size(); ++i) {
                if (i == w.size() || w[i] == "|") {
                    if (marked && run > 0) barChecks_.push_back({line_, run});
                    run = 0;
                    continue;
                }
                if (p.steps.size() >= 4096) fail("pattern is too long (at most 4096 steps)");
                p.steps.push_back(stepToken(w[i]));
                ++run;
            }
        } else {
            fail("unknown [pattern] setting '" + k + "' (expected instrument, transpose or notes)");
        }
    }

    // Reads one step such as "C4", "C4+E4+G4/5", "x/3", "." or "-". The velocity digit is divided
    // by 9, so /9 is 1.0, the same as no digit, and /5 is about 0.56. It applies to the whole
    // chord.
    Step stepToken(const std::string& tok) const {
        Step s;
        std::string body = tok;
        size_t slash = tok.find('/');
        if (slash != std::string::npos) {
            body = tok.substr(0, slash);
            std::string v = tok.substr(slash + 1);
            if (v.size() != 1 || v[0] < '1' || v[0] > '9')
                fail("step '" + tok + "': velocity after '/' must be one digit 1-9");
            s.velocity = (v[0] - '0') / 9.0;
        }
        if (body == "." || body == "-") {
            if (slash != std::string::npos) fail("step '" + tok + "': a rest or tie has no velocity");
            s.kind = body == "." ? Step::Rest : Step::Tie;
            return s;
        }
        if (body == "x") {
            s.kind = Step::Hit;
            return s;
        }
        s.kind = Step::Notes;
        size_t pos = 0;
        // The comparison is <= so that an empty name is still looked at: "C4+" leaves an empty
        // last part and "/5" an empty body. noteNumber() refuses both, which turns them into an
        // error instead of a missing note.
        while (pos <= body.size()) {
            size_t plus = body.find('+', pos);
            std::string n = body.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
            int m = noteNumber(n);
            if (m < 0)
                fail("step '" + tok + "' is not a note (C4, F#5, Bb3), a chord (C4+E4+G4), x, . or -");
            if (s.midi.size() >= 8) fail("step '" + tok + "': at most 8 notes in a chord");
            s.midi.push_back(m);
            if (plus == std::string::npos) break;
            pos = plus + 1;
        }
        return s;
    }

    // Checks that need the whole recipe, and the linking of names to objects. The order matters:
    // instruments are linked and patterns transposed before tracks are read, because trackItem()
    // tests its range on the transposed notes.
    void finish() {
        if (r_.kind == Recipe::Unknown) fail("the recipe has no [effect] or [song] section");
        if (r_.kind == Recipe::Effect) {
            if (r_.effectLayers.empty()) fail("the [effect] has no [layer]");
            if (!r_.instruments.empty() || !r_.patterns.empty())
                throw RecipeError(source_, r_.instruments.empty() ? r_.patterns[0]->line
                                                                  : r_.instruments[0]->line,
                                  "instruments and patterns belong to a [song], not an [effect]");
            return;
        }
        // The bar length is known only now, since steps_per_beat and beats_per_bar may follow the
        // patterns. The defaults of 4 and 4 give 16 steps.
        const int barSteps = r_.stepsPerBeat * r_.beatsPerBar;
        for (const auto& [line, steps] : barChecks_) {
            if (steps != barSteps) {
                std::ostringstream s;
                s << "a bar between '|' marks has " << steps << " steps, a bar is " << barSteps;
                throw RecipeError(source_, line, s.str());
            }
        }
        for (auto& ins : r_.instruments) {
            if (ins->layers.empty())
                throw RecipeError(source_, ins->line, "instrument '" + ins->name + "' has no sound settings");
        }
        for (auto& p : r_.patterns) {
            if (p->steps.empty())
                throw RecipeError(source_, p->line, "pattern '" + p->name + "' has no notes");
            bool sounds = false;
            for (auto& s : p->steps) sounds |= (s.kind == Step::Hit || s.kind == Step::Notes);
            if (p->instrumentName.empty()) {
                // A pattern of rests and ties needs no instrument and serves as a silent gap in a
                // track. Anything that sounds must have one, as renderSong() follows the pointer
                // without a test.
                if (sounds)
                    throw RecipeError(source_, p->line, "pattern '" + p->name + "' has notes but no instrument");
                continue;
            }
            for (auto& ins : r_.instruments)
                if (ins->name == p->instrumentName) p->instrument = ins.get();
            if (!p->instrument)
                throw RecipeError(source_, p->line, "pattern '" + p->name + "' uses unknown instrument '" +
                                                        p->instrumentName + "'");
            for (auto& s : p->steps)
                for (int& m : s.midi) {
                    // The pattern's transpose is added to the stored notes once and for good, so
                    // later code must not add it again. C4 is 60; with a transpose of 12 it is
                    // stored as 72.
                    m += p->transpose;
                    if (m < 0 || m > 127)
                        throw RecipeError(source_, p->line, "pattern '" + p->name + "': transposed note out of range");
                }
        }
        for (size_t t = 0; t < r_.tracks.size(); ++t) {
            // Points fail() at the line of the track while its items are read.
            line_ = pendingTracks_[t].first;
            for (const std::string& item : pendingTracks_[t].second) {
                if (item == "|") continue;
                r_.tracks[t].items.push_back(trackItem(item));
            }
        }
        line_ = 0;
        if (r_.tracks.empty()) throw RecipeError(source_, r_.songLine, "the [song] has no track");
    }

    TrackItem trackItem(const std::string& item) const {
        // NAME, NAME*REPEAT, NAME^TRANSPOSE, NAME^TRANSPOSE*REPEAT
        TrackItem ti;
        std::string name = item;
        // The repeat is cut off first, then the transpose. "lead^-12*4" gives repeat 4 and leaves
        // "lead^-12", which gives transpose -12 and the name "lead". In the other order,
        // "lead*4^-12", the repeat would be "4^-12", which is not a number, and the item is
        // refused.
        size_t star = name.find('*');
        if (star != std::string::npos) {
            ti.repeat = integer(name.substr(star + 1), 1, 1024, "repeat of '" + item + "'");
            name = name.substr(0, star);
        }
        size_t caret = name.find('^');
        if (caret != std::string::npos) {
            ti.transpose = integer(name.substr(caret + 1), -48, 48, "transpose of '" + item + "'");
            name = name.substr(0, caret);
        }
        for (auto& p : r_.patterns)
            if (p->name == name) ti.pattern = p.get();
        if (!ti.pattern) fail("track uses unknown pattern '" + name + "'");
        for (auto& s : ti.pattern->steps)
            for (int m : s.midi)
                if (m + ti.transpose < 0 || m + ti.transpose > 127)
                    fail("track item '" + item + "' transposes a note out of range");
        return ti;
    }

public:
    // MIDI note number of a name like C4, C#4, Db4 (A4 = 69); -1 if it is not one.
    static int noteNumber(const std::string& n) {
        if (n.size() < 2 || n.size() > 4) return -1;
        // Semitones above C, indexed from the letter A. A and B are 9 and 11 because octave
        // numbers change at C, not at A.
        static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
        if (letter < 'A' || letter > 'G') return -1;
        int pc = base[letter - 'A'];
        size_t i = 1;
        if (n[i] == '#') { ++pc; ++i; }
        else if (n[i] == 'b') { --pc; ++i; }
        if (i >= n.size()) return -1;
        bool neg = false;
        if (n[i] == '-') { neg = true; ++i; }
        if (i + 1 != n.size() || !std::isdigit(static_cast<unsigned char>(n[i]))) return -1;
        int oct = (n[i] - '0') * (neg ? -1 : 1);
        // Octave -1 starts at note 0, hence the added 1: C4 is 12 * 5 + 0 = 60 and A4 is 69. Names
        // beyond 0 to 127 are treated like words that are not notes.
        int m = 12 * (oct + 1) + pc;
        return (m < 0 || m > 127) ? -1 : m;
    }

    static double midiFreq(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

private:
    // Both strings are held by reference, so they must outlive the parser.
    const std::string& text_;
    const std::string& source_;
    Recipe r_;
    Ctx ctx_ = Ctx::None;
    int line_ = 0;
    std::vector<std::pair<int, std::vector<std::string>>> pendingTracks_;
    std::vector<std::pair<int, int>> barChecks_;  // (line, steps) of each '|'-marked bar
};

// ---------------------------------------------------------------------------------------------
// Rendering

// Fixed-seed xorshift32: the same seed always gives the same noise.
struct Rng {
    uint32_t s;
    // Xorshift can never leave a state of 0 and would return 0 for ever, so a zero seed is
    // replaced.
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Uniform in [-1, 1).
    double bipolar() { return (next() >> 8) * (2.0 / 16777216.0) - 1.0; }
};

// Blends two numbers into one seed, so that the layers of a note and the notes of a song get noise
// of their own while a recipe renders the same on each run.
uint32_t mixSeed(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x85EBCA6Bu ^ (b + 0x9E3779B9u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h ? h : 1u;
}

// Correction that removes most aliasing at a waveform step (t: phase in [0,1), dt: phase step).
double polyBlep(double t, double dt) {
    // Just after the step the result rises from -1 to 0 over one sample's worth of phase; the
    // branch below handles the last sample before it, rising from 0 to 1. The two ranges must not
    // overlap, which holds as long as dt is under 0.5; renderLayer caps it at 0.45.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Topology-preserving state-variable filter (stable under fast cutoff changes).
struct Svf {
    // ic1 and ic2 hold the signal state and the rest are coefficients. The coefficients are 0
    // until set() is called, so run() needs a set() before it.
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1.414;
    void set(double cutoff, double q) {
        // The tangent grows without bound towards half the sample rate, so the cutoff stops at
        // 0.45 of the rate. set() leaves ic1 and ic2 alone, which is what lets renderLayer call it
        // for each sample of a sweep without a click.
        cutoff = std::clamp(cutoff, 10.0, 0.45 * kSr);
        double g = std::tan(kPi * cutoff / kSr);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double run(double v0, FilterMode mode) {
        double v3 = v0 - ic2;
        // v1 is the bandpass and v2 the lowpass output; the highpass is what remains of the input
        // after both. The bandpass is not levelled, so at its centre it passes the input
        // multiplied by q.
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (mode) {
        case FilterMode::Lowpass: return v2;
        case FilterMode::Highpass: return v0 - k * v1 - v2;
        case FilterMode::Bandpass: return v1;
        case FilterMode::None: break;
        }
        return v0;
    }
};

// Linear-in-time ADSR value at t seconds with release starting at hold; shaped decay and release.
double envelope(const Layer& L, double t, double hold) {
    double a = std::max(L.attack, kMinAttack);
    // Level while the note is held. The decay follows a square curve: with a sustain of 0.5,
    // halfway through the decay gives 0.5 + 0.5 * 0.25 = 0.625.
    auto gateOn = [&](double x) {
        if (x < a) return x / a;
        double d = x - a;
        if (L.decay > 0 && d < L.decay) {
            double u = 1.0 - d / L.decay;
            return L.sustain + (1.0 - L.sustain) * u * u;
        }
        return L.sustain;
    };
    if (t < hold) return gateOn(t);
    double rel = std::max(L.release, kMinRelease);
    double u = (t - hold) / rel;
    if (u >= 1.0) return 0.0;
    double w = 1.0 - u;
    // The release starts from the level reached at hold, so letting go early does not jump. With
    // an attack of 0.1 s and a hold of 0.05 s the level is 0.5, and halfway through the release it
    // is 0.5 * 0.25 = 0.125. A hold of 0 gives silence, as the attack has not yet risen.
    return gateOn(hold) * w * w;
}

// Samples one layer of one note lasts: its hold (the layer's own, else the note's) and release.
size_t layerSamples(const Layer& L, double holdFromNote) {
    double hold = L.hold >= 0 ? L.hold : holdFromNote;
    return static_cast<size_t>(std::ceil((hold + std::max(L.release, kMinRelease)) * kSr));
}

// Noise waves ignore unison: PNoise keeps a single held value, which several voices would have to
// share.
int layerVoices(const Layer& L) { return (L.wave == Wave::Noise || L.wave == Wave::PNoise) ? 1 : L.unison; }

// Oscillator samples a recipe asks for, counted before rendering against kMaxWork.
struct Work {
    const std::string& source;
    double used = 0;
};

// Adds the cost of one layer of one note and throws as soon as the total passes the limit. The
// renderers call this for the whole recipe first, so an oversized one fails before any sample is
// computed. One second with 4 unison voices costs four times the sample rate.
void chargeLayer(const Layer& L, double holdFromNote, Work& work) {
    work.used += double(layerSamples(L, holdFromNote)) * layerVoices(L);
    if (work.used > kMaxWork)
        throw RecipeError(work.source, L.line,
                          "the recipe needs too much rendering (shorten notes and releases, or use fewer "
                          "layers, unison voices or chord notes)");
}

// Renders one layer of one note. noteFreq <= 0 means "play the layer's own freq".
// holdFromNote is the gate time the note asks for (used when the layer sets no hold).
std::vector<float> renderLayer(const Layer& L, double noteFreq, double holdFromNote, double velocity,
                               uint32_t seed) {
    double base = (L.fixedPitch || noteFreq <= 0) ? L.freq : noteFreq;
    double hold = L.hold >= 0 ? L.hold : holdFromNote;
    size_t n = layerSamples(L, holdFromNote);
    int voices = layerVoices(L);
    std::vector<float> out(n);
    std::vector<double> phase(voices), ratio(voices);
    for (int v = 0; v < voices; ++v) {
        // Unison voices start at evenly spaced phases, so they do not add up to one loud peak at
        // the start. Their tuning runs from -unisonCents to +unisonCents: 3 voices with 20 cents
        // play at -20, 0 and +20.
        phase[v] = voices > 1 ? double(v) / voices : 0.0;
        double cents = voices > 1 ? L.unisonCents * (2.0 * v / (voices - 1) - 1.0) : 0.0;
        ratio[v] = std::pow(2.0, cents / 1200.0);
    }
    // Detuned voices add up roughly by power, so the sum is divided by the square root of their
    // number: 4 voices are scaled by 0.5.
    double voiceNorm = 1.0 / std::sqrt(double(voices));
    Rng rng(seed);
    double held = rng.bipolar();
    Svf svf;
    bool filtering = L.filter != FilterMode::None;
    bool filterMoves = filtering && L.cutoffTarget > 0 && L.cutoffTime > 0;
    if (filtering) svf.set(L.cutoff, L.q);
    // tanh(drive) is what an input of 1 becomes, so dividing by it keeps full scale at full scale
    // however strong the drive.
    double driveNorm = L.drive > 0 ? 1.0 / std::tanh(L.drive) : 1.0;
    double baseSemis = L.transpose + L.detune / 100.0;
    double amp = L.amp * velocity;

    for (size_t i = 0; i < n; ++i) {
        double t = i / kSr;
        double semis = baseSemis;
        if (L.sweepTime > 0) {
            double u = std::min(t / L.sweepTime, 1.0);
            // Covers most of the way early: at half time the linear shape has done 0.5 of the
            // sweep and this one 1 - 0.125 = 0.875. A sweep of 24 semitones then stands at 21
            // instead of 12.
            if (L.sweepFast) u = 1.0 - (1.0 - u) * (1.0 - u) * (1.0 - u);
            semis += L.sweepSemis * u;
        }
        if (L.vibDepth > 0 && t > L.vibDelay) {
            // Vibrato time starts at the end of the delay, so the sine begins at 0, and the depth
            // grows over 0.08 s. The pitch therefore does not jump when the vibrato sets in.
            double vt = t - L.vibDelay;
            double ramp = std::min(vt / 0.08, 1.0);
            semis += L.vibDepth * ramp * std::sin(2 * kPi * L.vibRate * vt);
        }
        // The pitch is worked out anew for each sample and added up as phase below, so a changing
        // pitch bends the wave without breaking it. The cap stays under half the sample rate.
        double f = std::min(base * std::pow(2.0, semis / 12.0), 0.45 * kSr);
        double duty = L.duty;
        if (L.pwmDepth > 0) duty = std::clamp(duty + L.pwmDepth * std::sin(2 * kPi * L.pwmRate * t), 0.02, 0.98);

        double s = 0.0;
        for (int v = 0; v < voices; ++v) {
            // The cap is needed again, since a voice's detuning can lift it above the limit
            // already put on f. It also means that the phase passes 1 at most once per sample, so
            // a single subtraction wraps it.
            double dt = std::min(f * ratio[v] / kSr, 0.45);
            double p = phase[v];
            double x = 0.0;
            switch (L.wave) {
            case Wave::Sine: x = std::sin(2 * kPi * p); break;
            case Wave::Triangle: x = 1.0 - 4.0 * std::fabs(p - 0.5); break;
            // The saw drops from 1 to -1 when the phase wraps. Subtracting the correction brings
            // both sides of the drop to 0, so the step is spread over two samples.
            case Wave::Saw: x = 2.0 * p - 1.0 - polyBlep(p, dt); break;
            case Wave::Square: {
                // A pulse has two steps: up at phase 0, where the correction is added, and down at
                // duty, where it is subtracted. q is the phase counted from the falling edge,
                // wrapped into 0 to 1.
                x = p < duty ? 1.0 : -1.0;
                x += polyBlep(p, dt);
                double q = p - duty;
                if (q < 0) q += 1.0;
                x -= polyBlep(q, dt);
                break;
            }
            case Wave::Noise: x = rng.bipolar(); break;
            // A random value held for one whole cycle and replaced when the phase wraps below, so
            // the layer's frequency sets how often the noise changes. Noise instead draws a new
            // value per sample and does not depend on pitch.
            case Wave::PNoise: x = held; break;
            }
            p += dt;
            if (p >= 1.0) {
                p -= 1.0;
                if (L.wave == Wave::PNoise) held = rng.bipolar();
            }
            phase[v] = p;
            s += x;
        }
        s *= voiceNorm;
        // Drive comes before the filter, so the filter also shapes the overtones that the
        // distortion adds.
        if (L.drive > 0) s = std::tanh(L.drive * s) * driveNorm;
        if (filtering) {
            if (filterMoves) {
                double u = std::min(t / L.cutoffTime, 1.0);
                // The cutoff moves by equal ratios, which sounds even to the ear: from 200 to 3200
                // Hz it is at 800 Hz halfway. The parser's minimum of 10 Hz keeps the division
                // defined.
                svf.set(L.cutoff * std::pow(L.cutoffTarget / L.cutoff, u), L.q);
            }
            s = svf.run(s, L.filter);
        }
        out[i] = static_cast<float>(s * envelope(L, t, hold) * amp);
    }
    return out;
}

// A mono signal being built, either a loop (writes wrap round) or open-ended (grows).
struct Bus {
    std::vector<double> data;
    bool loop = false;

    void add(const std::vector<float>& v, size_t at) {
        if (loop) {
            size_t n = data.size();
            if (n == 0) return;
            // A sound that runs past the end continues at the start. In a loop of 1000 samples,
            // 100 samples written at 950 fill 950 to 999 and then 0 to 49. A sound longer than the
            // loop goes round again and adds to itself.
            size_t j = at % n;
            for (float x : v) {
                data[j] += x;
                if (++j == n) j = 0;
            }
        } else {
            // An open-ended bus grows with zeros to fit, so its final size is the end of the last
            // sound laid down.
            if (at + v.size() > data.size()) data.resize(at + v.size(), 0.0);
            for (size_t i = 0; i < v.size(); ++i) data[at + i] += v[i];
        }
    }
};

// Runs a stateful per-sample process over a signal. For a loop the signal is taken as periodic:
// the process runs over `passes` copies and the last copy is kept, so the state at the end
// matches the state at the start and the seam stays smooth.
template <class Fn>
void runProcess(std::vector<double>& x, bool loop, int passes, Fn&& step) {
    if (!loop || x.empty()) {
        for (double& v : x) v = step(v);
        return;
    }
    // Each pass must read the untouched input, so it is copied before x is overwritten. step keeps
    // its state between passes, and passes must be at least 1 or the signal stays unprocessed.
    std::vector<double> in = x;
    for (int p = 0; p < passes; ++p)
        for (size_t i = 0; i < in.size(); ++i) x[i] = step(in[i]);
}

// Feedback echo whose repeats get darker: out = dry + mix * wet.
void applyEcho(std::vector<double>& x, bool loop, size_t delay, double feedback, double mix, double lowpassHz) {
    if (delay == 0 || mix <= 0) return;
    std::vector<double> line(delay, 0.0);
    size_t pos = 0;
    double lp = 0.0;
    double c = 1.0 - std::exp(-2 * kPi * lowpassHz / kSr);
    int passes = 2;
    if (loop && feedback > 0) {
        // Counts the repeats until the echo has faded to 0.00001 and turns them into whole loops,
        // plus the one that is kept. Feedback 0.5 needs 16.6 repeats; with a delay of a tenth of
        // the loop that is 1.66 loops, so 2 + 1 = 3 passes. The upper limit of 16 bounds the time
        // for long delays with strong feedback.
        double repeats = std::log(1e-5) / std::log(feedback);
        passes = std::clamp(int(std::ceil(repeats * delay / double(x.size()))) + 1, 2, 16);
    }
    runProcess(x, loop, passes, [&](double dry) {
        double wet = line[pos];
        lp += c * (wet - lp);
        // The filtered signal is what goes back into the delay line, so each repeat passes the
        // lowpass once more and gets darker. The slot is read before it is written, which makes
        // the delay exactly the length of the line.
        line[pos] = dry + feedback * lp;
        if (++pos == delay) pos = 0;
        return dry + mix * lp;
    });
}

// Removes any constant offset (one-pole high-pass at a few Hz).
void applyDcBlock(std::vector<double>& x, bool loop) {
    double r = 1.0 - 2 * kPi * kDcCutoffHz / kSr;
    double x1 = 0, y1 = 0;
    runProcess(x, loop, 3, [&](double v) {
        // The output follows changes in the input while a steady level dies away by the factor r
        // per sample. Because r is just under 1, audible pitches pass nearly unchanged.
        double y = v - x1 + r * y1;
        x1 = v;
        y1 = y;
        return y;
    });
}

// Echo tail length in samples for an open-ended bus: until the repeats fall below -60 dB.
size_t echoTail(const Instrument& ins, size_t delay) {
    if (delay == 0 || ins.echoMix <= 0) return 0;
    if (ins.echoFeedback <= 0) return delay;
    // The extra 1 is for the first echo, which comes before feedback has acted. Feedback 0.5 gives
    // 9.97 + 1, about 11 delays. The result is capped at 10 seconds, since feedback near 1 would
    // ask for a very long tail.
    double repeats = std::log(0.001) / std::log(ins.echoFeedback) + 1;
    return std::min<size_t>(size_t(repeats * delay), size_t(10 * kSr));
}

// Last stage for effects and songs alike: DC blocker, end fade, gain, clipping, interleaving. It
// changes chans in place, and the channels must have equal length, as the frame count is taken
// from the first.
Audio finishMix(std::vector<std::vector<double>>& chans, bool loop, double gain, double normalize) {
    for (auto& c : chans) {
        applyDcBlock(c, loop);
        if (!loop) {
            // The DC blocker leaves a small decaying residue; fade it so the sound ends on zero.
            size_t n = c.size(), f = std::min(n, size_t(kEndFade * kSr));
            // Runs backwards from the end: the last sample is multiplied by 0 and earlier ones by
            // a growing fraction. A sound shorter than the fade is faded over its whole length. A
            // loop is not faded, as that would leave a gap at the seam.
            for (size_t i = 0; i < f; ++i) c[n - 1 - i] *= double(i) / f;
        }
    }
    double peak = 0;
    for (auto& c : chans)
        for (double v : c) peak = std::max(peak, std::fabs(v * gain));
    // The peak is taken after the blocker and the fade, and already includes gain, so normalize
    // decides the final level. With gain 2 and a raw peak of 0.25 the peak is 0.5; normalize 0.9
    // raises gain to 3.6, and 0.25 * 3.6 = 0.9. A silent mix is left alone, which avoids dividing
    // by 0.
    if (normalize > 0 && peak > 0) gain *= normalize / peak;
    Audio a;
    a.channels = int(chans.size());
    a.looped = loop;
    size_t n = chans.empty() ? 0 : chans[0].size();
    a.samples.resize(n * chans.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t ch = 0; ch < chans.size(); ++ch) {
            double v = chans[ch][i] * gain;
            if (v > 1.0 || v < -1.0) {
                // Counts single values, not frames, so a stereo frame that clips on both sides
                // counts twice.
                ++a.clippedSamples;
                v = std::clamp(v, -1.0, 1.0);
            }
            a.samples[i * chans.size() + ch] = static_cast<float>(v);
        }
    return a;
}

// Renders the layers of an effect into one mono, open-ended bus. A frequency of -1 makes each
// layer play its own freq.
Audio renderEffect(const Recipe& r, const std::string& source) {
    Bus bus;
    Work work{source};
    // An effect has no note to set its length, so a layer without a hold is released as soon as
    // its decay is done.
    auto defaultHold = [](const Layer& L) { return std::max(L.attack, kMinAttack) + L.decay; };
    for (const Layer& L : r.effectLayers) chargeLayer(L, defaultHold(L), work);
    for (size_t i = 0; i < r.effectLayers.size(); ++i) {
        const Layer& L = r.effectLayers[i];
        // The layer's position is part of its seed, so layers with the same settings still get
        // different noise, and changing their order changes the sound.
        std::vector<float> v = renderLayer(L, -1.0, defaultHold(L), 1.0, mixSeed(0x5EED, uint32_t(i)));
        bus.add(v, size_t(std::llround(L.start * kSr)));
    }
    // This looks at the sound the layers make, before length is applied: a shorter length does not
    // rescue layers that run too long.
    if (bus.data.size() > size_t(kMaxSeconds * kSr))
        throw RecipeError(source, 0, "the effect is longer than 300 s");
    // Cuts the sound or pads it with silence to the exact length. It comes before finishMix(), so
    // a cut sound still gets its end fade and the peak is that of the part that is kept.
    if (r.length > 0) bus.data.resize(size_t(std::llround(r.length * kSr)), 0.0);
    std::vector<std::vector<double>> chans{std::move(bus.data)};
    return finishMix(chans, false, r.gain, r.normalize);
}

// Plans first and renders second: check the track lengths, list the notes with their cost, render
// each into its instrument's bus, then add echo, pan and mix. Each instrument has one bus at its
// own index, so its notes share one echo.
Audio renderSong(const Recipe& r, const std::string& source) {
    // Seconds per step: tempo 120 with 4 steps per beat gives 60 / 120 / 4 = 0.125.
    const double stepSec = 60.0 / r.tempo / r.stepsPerBeat;
    const int barSteps = r.stepsPerBeat * r.beatsPerBar;

    // Lay every track out in steps.
    int longest = 0;
    for (const Track& t : r.tracks) {
        long len = 0;
        for (const TrackItem& it : t.items) len += long(it.pattern->steps.size()) * it.repeat;
        // This limit also makes the cast of len to int below lossless.
        if (len > 1L << 20) throw RecipeError(source, t.line, "track is too long");
        if (r.bars > 0 && len > long(r.bars) * barSteps) {
            std::ostringstream s;
            s << "track is " << len << " steps long but the song has " << r.bars << " bars of "
              << barSteps << " steps";
            throw RecipeError(source, t.line, s.str());
        }
        longest = std::max(longest, int(len));
    }
    int totalSteps = r.bars > 0 ? r.bars * barSteps : longest;
    // With 'bars' set this holds by itself; it matters when the length comes from the longest
    // track. 40 steps with 16-step bars would make the loop restart in mid-bar.
    if (r.loop && totalSteps % barSteps != 0) {
        std::ostringstream s;
        s << "a looping song must be a whole number of bars: the tracks are " << totalSteps
          << " steps, a bar is " << barSteps << " (set 'bars')";
        throw RecipeError(source, r.songLine, s.str());
    }
    if (totalSteps * stepSec > kMaxSeconds)
        throw RecipeError(source, r.songLine, "the song is longer than 300 s");

    // Start of a step, computed from the beginning of the song instead of by adding rounded step
    // lengths, so rounding errors do not build up. Swing delays odd steps, counted from 0 along
    // the track: with 0.125 s steps and swing 0.5 they come 0.0625 s late.
    auto stepSample = [&](long step) {
        double t = step * stepSec;
        if (step % 2 == 1) t += r.swing * stepSec;
        return size_t(std::llround(t * kSr));
    };
    const size_t loopLen = size_t(std::llround(totalSteps * stepSec * kSr));

    std::vector<Bus> buses(r.instruments.size());
    for (Bus& b : buses) {
        b.loop = r.loop;
        // A looping bus has its full size from the start, because Bus::add() wraps by that size.
        // An open-ended one starts empty and grows.
        b.data.assign(r.loop ? loopLen : 0, 0.0);
    }

    // Lay the notes out first, so the cost of the whole song is known before any rendering.
    struct Note {
        const Instrument* ins;
        size_t at;          // start sample
        double freq;        // Hz, or -1 for a hit at each layer's own freq
        double gateSec;
        double velocity;
        uint32_t seed;
    };
    std::vector<Note> notes;
    Work work{source};
    for (const Track& t : r.tracks) {
        long pos = 0;
        for (const TrackItem& it : t.items) {
            const Pattern& p = *it.pattern;
            long plen = long(p.steps.size());
            for (int rep = 0; rep < it.repeat; ++rep, pos += plen) {
                for (long j = 0; j < plen; ++j) {
                    const Step& s = p.steps[size_t(j)];
                    if (s.kind != Step::Hit && s.kind != Step::Notes) continue;
                    // Takes in the ties that follow, so "C4 - -" is one note of 3 steps. The
                    // search stops at the end of the pattern, so a note cannot be tied into the
                    // next pattern or repeat.
                    long len = 1;
                    while (j + len < plen && p.steps[size_t(j + len)].kind == Step::Tie) ++len;
                    const Instrument& ins = *p.instrument;
                    Note n{&ins, stepSample(pos + j), -1.0, len * stepSec * ins.gate, s.velocity * ins.volume, 0};
                    std::vector<double> freqs;
                    // A hit has no MIDI notes and a Notes step has at least one, so exactly one of
                    // these two lines adds frequencies.
                    if (s.kind == Step::Hit) freqs.push_back(-1.0);
                    for (int m : s.midi) freqs.push_back(Parser::midiFreq(m + it.transpose));
                    for (double f : freqs) {
                        n.freq = f;
                        // Numbers the notes from 1 across all tracks. Notes of a chord and repeats
                        // of a pattern thus get different noise, and inserting a note changes the
                        // noise of those after it.
                        n.seed = uint32_t(notes.size() + 1);
                        for (const Layer& L : ins.layers) chargeLayer(L, n.gateSec, work);
                        notes.push_back(n);
                    }
                }
            }
        }
    }
    for (const Note& n : notes) {
        for (size_t li = 0; li < n.ins->layers.size(); ++li) {
            const Layer& L = n.ins->layers[li];
            std::vector<float> v =
                renderLayer(L, n.freq, n.gateSec, n.velocity, mixSeed(n.seed, uint32_t(n.ins->index * 16 + li)));
            buses[size_t(n.ins->index)].add(v, n.at + size_t(std::llround(L.start * kSr)));
        }
    }

    // Each instrument's echo, then the pan into the output channels.
    size_t outLen = loopLen;
    std::vector<size_t> delays(r.instruments.size());
    if (!r.loop) {
        // The output lasts at least as long as the steps plus the tail, and longer if a release or
        // an echo outlasts that. A looping song keeps exactly loopLen.
        outLen = std::max(loopLen, size_t(std::llround((totalSteps * stepSec + r.tail) * kSr)));
        for (size_t i = 0; i < buses.size(); ++i) {
            const Instrument& ins = *r.instruments[i];
            delays[i] = size_t(std::llround(ins.echoSteps * stepSec * kSr));
            size_t tail = echoTail(ins, delays[i]);
            // Room for the repeats must be added before applyEcho() runs, as that only works
            // within the samples it is given.
            buses[i].data.resize(buses[i].data.size() + tail, 0.0);
            outLen = std::max(outLen, buses[i].data.size());
        }
    }
    std::vector<std::vector<double>> chans(size_t(r.channels), std::vector<double>(outLen, 0.0));
    for (size_t i = 0; i < buses.size(); ++i) {
        const Instrument& ins = *r.instruments[i];
        delays[i] = size_t(std::llround(ins.echoSteps * stepSec * kSr));
        applyEcho(buses[i].data, r.loop, delays[i], ins.echoFeedback, ins.echoMix, ins.echoLowpass);
        double gl = 1.0, gr = 1.0;
        if (r.channels == 2) {
            double angle = (ins.pan + 1.0) * kPi / 4.0;  // equal-power pan
            // The factor sqrt(2) makes the centre 1.0 on both sides, the level a mono mix has.
            // Fully left gives about 1.41 and 0.
            gl = std::cos(angle) * std::sqrt(2.0);
            gr = std::sin(angle) * std::sqrt(2.0);
        }
        const std::vector<double>& d = buses[i].data;
        // A bus can be shorter than the output when other instruments ring longer; the rest of the
        // channel simply gets nothing from it.
        for (size_t k = 0; k < d.size() && k < outLen; ++k) {
            chans[0][k] += d[k] * gl;
            if (r.channels == 2) chans[1][k] += d[k] * gr;
        }
    }
    return finishMix(chans, r.loop, r.gain, r.normalize);
}

// Writes the low byte first, as WAV requires, whatever the byte order of the machine. Bits above
// the lower 16 are dropped.
void putU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
// Low half first: 0x12345678 becomes the bytes 78 56 34 12.
void putU32(std::vector<uint8_t>& b, uint32_t v) {
    putU16(b, v & 0xFFFF);
    putU16(b, v >> 16);
}
// Copies exactly four characters without the closing zero, so a tag must have at least four; "fmt
// " needs its space.
void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

RecipeError::RecipeError(const std::string& source, int line, const std::string& message)
    : std::runtime_error(describe(source, line, message)), line_(line) {}

// Parses and then renders; sourceName appears only in error messages. The parser has already
// refused a recipe of Unknown kind, so anything that is not an effect is a song.
Audio renderRecipe(const std::string& text, const std::string& sourceName) {
    Recipe r = Parser(text, sourceName).parse();
    return r.kind == Recipe::Effect ? renderEffect(r, sourceName) : renderSong(r, sourceName);
}

// Writes 16-bit PCM with the plain 44-byte header, then the samples in the interleaved order they
// already have.
std::vector<uint8_t> encodeWav(const Audio& audio) {
    const uint32_t channels = uint32_t(audio.channels);
    const uint32_t dataBytes = uint32_t(audio.samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    putTag(b, "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size: 44 - 8 = 36, plus the data.
    putU32(b, 36 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    putU32(b, 16);
    putU16(b, 1);  // PCM
    putU16(b, channels);
    putU32(b, kSampleRate);
    putU32(b, kSampleRate * channels * 2);
    putU16(b, channels * 2);
    putU16(b, 16);
    putTag(b, "data");
    putU32(b, dataBytes);
    for (float s : audio.samples) {
        // Scaling by 32767 keeps both signs equal: 1.0 becomes 32767 and -1.0 becomes -32767. The
        // clamp keeps a sample beyond that range from wrapping to the opposite sign.
        long q = std::lround(double(s) * 32767.0);
        q = std::clamp(q, -32768L, 32767L);
        putU16(b, uint32_t(uint16_t(int16_t(q))));
    }
    return b;
}

// Takes the figures for judging level, offset and loop seam. Where channels differ, the worst one
// counts. Without frames, only the length is filled in.
Stats measure(const Audio& a) {
    Stats st;
    st.seconds = a.seconds();
    size_t n = a.frames();
    if (n == 0) return st;
    std::vector<double> steps;
    steps.reserve(n * a.channels);
    for (int ch = 0; ch < a.channels; ++ch) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            double v = a.samples[i * a.channels + ch];
            sum += v;
            st.peak = std::max(st.peak, std::fabs(v));
            if (i + 1 < n) steps.push_back(std::fabs(a.samples[(i + 1) * a.channels + ch] - v));
        }
        st.dcOffset = std::max(st.dcOffset, std::fabs(sum / n));
        auto at = [&](size_t i) { return double(a.samples[i * a.channels + ch]); };
        // The jump a listener would hear when the sound starts again. It means little alone: it
        // should be compared with the steps near the seam, measured next, and with the typical
        // step.
        st.seamJump = std::max(st.seamJump, std::fabs(at(n - 1) - at(0)));
        for (size_t k = 1; k <= 8 && k < n; ++k) {
            st.seamNeighbourStep = std::max(st.seamNeighbourStep, std::fabs(at(k) - at(k - 1)));
            // Looks at up to 8 steps at each end. k < n keeps n - k - 1 from going below 0 for
            // very short sounds.
            st.seamNeighbourStep = std::max(st.seamNeighbourStep, std::fabs(at(n - k) - at(n - k - 1)));
        }
    }
    if (!steps.empty()) {
        // The step that about 99 percent of steps do not exceed: of 1000 sorted steps, the one at
        // index 990. nth_element puts that value in place without sorting the rest, and leaves
        // steps in another order.
        size_t k = std::min(steps.size() - 1, size_t(steps.size() * 0.99));
        std::nth_element(steps.begin(), steps.begin() + long(k), steps.end());
        st.typicalStep = steps[k];
    }
    return st;
}

}  // namespace zd::synth
