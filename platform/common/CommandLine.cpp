/*
 * Turns program arguments into a RunConfig, and converts input events from and to the lines of a
 * text script. Both parsers stop at the first problem, return false and leave a one-line message
 * in `error`; by then `out` may hold what was read before it. Event lines are written in the
 * syntax the script parser reads, with one key table serving both directions, so a recorded run
 * can be replayed.
 */
#include "platform/common/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/EventDispatcher.h"
#include "engine/NumberText.h"

namespace zd {
namespace {

// Accepts a decimal number only when it fills the string to its end and lies within lo and hi,
// both included: "12x" fails because `end` stops at the x. `out` is untouched on failure.
bool parseInt(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno || !end || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The range is checked on the double, before narrowing to float, and applies to both signs. `out`
// is untouched on failure.
bool parseFloat(const std::string& s, float& out) {
  double v = 0;
  if (!parseNumber(s, v) || std::fabs(v) > kMaxTouchCoordinate) return false;
  out = static_cast<float>(v);
  return true;
}

// Keys an input script can name, by their names in the script.
struct ScriptKey {
  const char* name;
  KeyCode code;
};
// Read by parseInputScript to find a code and by formatScriptEvent to find a name, so a key added
// here works in both.
constexpr ScriptKey kScriptKeys[] = {
    {"space", KeyCode::KEY_SPACE}, {"escape", KeyCode::KEY_ESCAPE}, {"r", KeyCode::KEY_R}};

// A word from a script for an error line: a few characters, anything unprintable shown as '?',
// so that a binary file gives one short readable line.
std::string quoted(const std::string& s) {
  constexpr size_t kShown = 12;
  std::string r = "'";
  for (size_t i = 0; i < s.size() && i < kShown; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    r += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  // A word of 12 characters is shown whole; one of 13 gives its first 12 and the dots.
  return r + (s.size() > kShown ? "...'" : "'");
}

}  // namespace

// A variable that is set but empty counts as unset, and the last resort is the current folder.
// With only HOME=/home/u the result is /home/u/.local/share/zephyrdash/save.db. This only builds
// the name; it creates no folder.
std::string defaultStorePath() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/share";
  } else {
    base = ".";
  }
  return base + "/zephyrdash/save.db";
}

// Options are applied to `out` as they are met, so those not given keep the caller's values. A
// repeated option replaces its earlier value, except --screenshot and --set, which add to a list.
// Rules that involve several options wait until after the loop, which makes their order on the
// command line irrelevant.
bool parseCommandLine(int argc, const char* const* argv, RunConfig& out, std::string& error) {
  // Takes the next argument as the value, whatever it looks like, and moves the loop's own index
  // past it, so the value is not then read as an option.
  auto need = [&](int& i, const char* flag, std::string& value) {
    if (i + 1 >= argc) {
      error = std::string(flag) + " needs a value";
      return false;
    }
    value = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], v;
    long long n = 0;
    if (a == "--headless") {
      out.mode = RunConfig::Mode::Headless;
    } else if (a == "--offscreen") {
      out.mode = RunConfig::Mode::Offscreen;
    } else if (a == "--assets") {
      if (!need(i, "--assets", out.assets)) return false;
      if (out.assets.empty()) {
        error = "--assets needs a folder name";
        return false;
      }
    } else if (a == "--store") {
      if (!need(i, "--store", out.store)) return false;
      if (out.store.empty()) {
        error = "--store needs a file name (an empty one would mean the player's own save)";
        return false;
      }
    } else if (a == "--frames") {
      if (!need(i, "--frames", v)) return false;
      // Zero is allowed. Half the type's range as the upper bound means two such counts can be
      // added without overflow.
      if (!parseInt(v, 0, LLONG_MAX / 2, n)) {
        error = "--frames needs a whole number of frames, not '" + v + "'";
        return false;
      }
      out.frames = n;
    } else if (a == "--input") {
      if (!need(i, "--input", out.inputFile)) return false;
      if (out.inputFile.empty()) {
        error = "--input needs a file name";
        return false;
      }
    } else if (a == "--record") {
      if (!need(i, "--record", out.recordFile)) return false;
      if (out.recordFile.empty()) {
        error = "--record needs a file name";
        return false;
      }
    } else if (a == "--level") {
      if (!need(i, "--level", v)) return false;
      if (!parseInt(v, 1, 4, n)) {
        error = "--level needs 1, 2, 3 or 4, not '" + v + "'";
        return false;
      }
      out.level = static_cast<int>(n);
    } else if (a == "--maps") {
      if (!need(i, "--maps", v)) return false;
      std::stringstream list(v);
      out.maps.clear();
      // Empty names are dropped: "A.tmx,,B.tmx," gives two maps, while "," gives none and is
      // refused below.
      for (std::string f; std::getline(list, f, ',');)
        if (!f.empty()) out.maps.push_back(f);
      if (out.maps.empty()) {
        error = "--maps needs A.tmx,B.tmx,..., not '" + v + "'";
        return false;
      }
    } else if (a == "--world") {
      if (!need(i, "--world", out.world)) return false;
    } else if (a == "--screenshot") {
      if (!need(i, "--screenshot", v)) return false;
      // Splits at the first colon, so the file name may hold others: "120:a:b.png" is frame 120
      // and file "a:b.png". "120:" is refused because nothing follows the colon.
      size_t colon = v.find(':');
      if (colon == std::string::npos || !parseInt(v.substr(0, colon), 0, LLONG_MAX / 2, n) ||
          colon + 1 >= v.size()) {
        error = "--screenshot needs FRAME:FILE.png, not '" + v + "'";
        return false;
      }
      out.screenshots.emplace_back(n, v.substr(colon + 1));
    } else if (a == "--set") {
      if (!need(i, "--set", v)) return false;
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--set needs KEY=VALUE, not '" + v + "'";
        return false;
      }
      std::string key = v.substr(0, eq), value = v.substr(eq + 1);
      // The words are stored as a flagged boolean and numbers as a plain integer, so KEY=true and
      // KEY=1 give different entries though both carry the value 1.
      if (value == "true" || value == "false") {
        out.settings.push_back({key, true, value == "true" ? 1 : 0});
      } else if (parseInt(value, INT_MIN, INT_MAX, n)) {
        out.settings.push_back({key, false, static_cast<int>(n)});
      } else {
        error = "--set " + key + ": value must be true, false or a 32-bit integer, not '" + value + "'";
        return false;
      }
    } else if (a == "--dump-store") {
      out.dumpStore = true;
    } else if (a == "--trace") {
      out.trace = true;
    } else if (a == "--no-debug-overlay") {
      out.isDebugOverlayShown = false;
    } else if (a == "--reward-amount") {
      if (!need(i, "--reward-amount", v)) return false;
      if (!parseInt(v, 0, INT_MAX, n)) {
        error = "--reward-amount needs a whole number of coins, not '" + v + "'";
        return false;
      }
      out.rewardAmount = static_cast<int>(n);
    } else if (a == "--frame-times") {
      if (!need(i, "--frame-times", out.frameTimesFile)) return false;
      if (out.frameTimesFile.empty()) {
        error = "--frame-times needs a file name";
        return false;
      }
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  // Each term counts as 0 or 1: --level 2 with --maps A.tmx adds up to 2 and is refused. Level 0
  // means none was chosen, which is why --level starts at 1.
  if ((out.level > 0) + !out.maps.empty() + !out.world.empty() > 1) {
    error = "--level, --maps and --world each start a run; give one";
    return false;
  }
  if (!out.screenshots.empty() && out.mode == RunConfig::Mode::Headless) {
    error = "--screenshot needs a backend that draws (--offscreen or the window), not --headless";
    return false;
  }
  return true;
}


// Each line is a frame number, an event name and that event's arguments, separated by white space.
// Earlier contents of `out` are dropped. Frames may be given in any order, as the events are
// sorted at the end.
bool parseInputScript(const std::string& text, const std::string& name,
                      std::vector<ScriptEvent>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  out.clear();
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the file, starting at 1.
    ++lineNo;
    // A comment may start anywhere in a line. The '#' lines that formatScriptEvent writes for
    // events scripts cannot express become empty here and are skipped.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::vector<std::string> words;
    for (std::string w; ls >> w;) words.push_back(w);
    if (words.empty()) continue;
    // Returns false itself, so that a caller can set the message and leave in one statement.
    auto fail = [&](const std::string& why) {
      error = name + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    long long frame = 0;
    if (!parseInt(words[0], 0, LLONG_MAX / 2, frame)) return fail("bad frame " + quoted(words[0]));
    if (words.size() < 2) return fail("missing event");
    // Touch and key lines fill only e.event and leave e.kind as initialised here; the two app
    // events set e.kind instead.
    ScriptEvent e{frame, {}};
    const std::string& kind = words[1];
    if (kind == "down" || kind == "up" || kind == "move") {
      float x = 0, y = 0;
      if (words.size() != 4 || !parseFloat(words[2], x) || !parseFloat(words[3], y))
        return fail(kind + " needs X Y");
      e.event.kind = kind == "down" ? InputEvent::Kind::TouchDown
                     : kind == "up" ? InputEvent::Kind::TouchUp
                                    : InputEvent::Kind::TouchMove;
      e.event.location = Vec2(x, y);
    } else if (kind == "key-down" || kind == "key-up") {
      const ScriptKey* key = nullptr;
      // The word count is tested along with the name, so a missing key, an extra word and an
      // unknown key all leave `key` null and give the same message.
      for (const ScriptKey& k : kScriptKeys)
        if (words.size() == 3 && words[2] == k.name) key = &k;
      if (!key) return fail(kind + " needs the key 'space', 'escape' or 'r'");
      e.event.kind = kind == "key-down" ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
      e.event.key = static_cast<int>(key->code);
    } else if (kind == "app-background" || kind == "app-foreground") {
      if (words.size() != 2) return fail(kind + " takes nothing after it");
      e.kind = kind == "app-background" ? ScriptEvent::Kind::AppBackground
                                        : ScriptEvent::Kind::AppForeground;
    } else {
      return fail("unknown event " + quoted(kind));
    }
    out.push_back(e);
  }
  // The sort must be stable: a "down" and an "up" on the same frame have to keep their order in
  // the file, or the touch would end before it began.
  std::stable_sort(out.begin(), out.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  return true;
}

// App events are complete with their frame and name; input events go on to the overload below,
// which knows their arguments.
std::string formatScriptEvent(const ScriptEvent& e) {
  switch (e.kind) {
    case ScriptEvent::Kind::AppBackground: return std::to_string(e.frame) + " app-background";
    case ScriptEvent::Kind::AppForeground: return std::to_string(e.frame) + " app-foreground";
    case ScriptEvent::Kind::Input: break;
  }
  return formatScriptEvent(e.frame, e.event);
}

// %g keeps six significant digits, so a coordinate of 1234.567 is written as 1234.57 and replays
// at that rounded place.
std::string formatScriptEvent(long long frame, const InputEvent& e) {
  char buf[128];
  switch (e.kind) {
    case InputEvent::Kind::TouchDown:
      std::snprintf(buf, sizeof buf, "%lld down %g %g", frame, e.location.x, e.location.y);
      break;
    case InputEvent::Kind::TouchUp:
      std::snprintf(buf, sizeof buf, "%lld up %g %g", frame, e.location.x, e.location.y);
      break;
    case InputEvent::Kind::TouchMove:
      std::snprintf(buf, sizeof buf, "%lld move %g %g", frame, e.location.x, e.location.y);
      break;
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp: {
      const char* name = nullptr;
      for (const ScriptKey& k : kScriptKeys)
        if (static_cast<int>(k.code) == e.key) name = k.name;
      const char* kind = e.kind == InputEvent::Kind::KeyDown ? "key-down" : "key-up";
      // A key scripts cannot name is kept as a comment, so the file still reads.
      if (name) std::snprintf(buf, sizeof buf, "%lld %s %s", frame, kind, name);
      else std::snprintf(buf, sizeof buf, "# %lld %s (key code %d)", frame, kind, e.key);
      break;
    }
    case InputEvent::Kind::TouchCancel:
      // Scripts have no cancel; the line keeps the record readable and replays as nothing.
      std::snprintf(buf, sizeof buf, "# %lld cancel %g %g", frame, e.location.x, e.location.y);
      break;
  }
  return buf;
}

}  // namespace zd
