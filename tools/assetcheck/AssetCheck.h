#pragma once
// The asset check: collects every asset name the game code and the shipped maps ask for and
// reports the ones the built asset tree does not hold. The scanner reads C++ text for string
// literals naming assets; the checker resolves them against an asset folder.
#include <map>
#include <string>
#include <vector>

namespace assetcheck {

// What a name must be in the asset tree.
enum class Kind {
  Frame,           // a frame of a loaded sprite sheet
  Picture,         // a picture file
  FrameOrPicture,  // either; the code gives no call that decides
  Font,            // a font file under fonts/
  Sound,           // a sound file under raw/
  Map,             // a TMX chunk, checked further for what it names
  Sheet,           // a sprite-sheet description; its frames are the frames of the game
};

// The word used for a kind in report lines ("frame", "picture", "frame or picture", ...).
const char* kindName(Kind kind);

// One asset name found in a source text. `name` is a concrete name: patterns come expanded.
struct SourceName {
  Kind kind;
  std::string name;
  int line = 0;  // 1-based line of the literal
};

// A literal with "%d" whose range of numbers the scanner could not find.
struct UnexpandedPattern {
  std::string pattern;
  int line = 0;
};

struct ScanResult {
  std::vector<SourceName> names;
  std::vector<UnexpandedPattern> unexpanded;
};

// The game's own functions that take a frame name, with the positions (from 0) of those
// arguments: e.g. "deloyCircle" -> {0} for `deloyCircle(const char* frameName, ...)`.
using FrameFunctions = std::map<std::string, std::vector<int>>;

// Learns FrameFunctions from the declarations and definitions of a C++ text: a parameter of type
// const char* or std::string whose name contains "frame" (any case) takes a frame. Adds to `into`.
void learnFrameFunctions(const std::string& text, FrameFunctions& into);

// Finds the string literals of a C++ text that end in ".png", ".ttf", ".wav", ".tmx" or
// ".plist" (comments are skipped). The extension gives the kind, except for ".png": a literal
// passed to a frame call (a call whose name contains "Frame"; initObject, makeAnimation,
// setCardImages; a frame argument of one of `frameFunctions`) is a frame, one passed to
// Sprite::create / SpriteBatchNode::create / addImage a picture, any other either. A literal with
// one "%d" is a pattern: its numbers are the two integer arguments right after it
// ("x%d.png", 1, 3), else the bounds of a simple for loop just before it, else the fixed table of
// patternRanges(). Literals with any other '%' are names built from data and are left out, as is
// a bare extension (".png").
ScanResult scanSource(const std::string& text, const FrameFunctions& frameFunctions = {});

// The frame patterns whose ranges are known without reading the code: first and last number.
const std::map<std::string, std::pair<int, int>>& patternRanges();

// A name and everyone who asks for it (source files, levels, maps), in the order of asking.
struct Request {
  Kind kind;
  std::string name;
  std::vector<std::string> askers;
};

// Collects requests and checks them against an asset folder.
class Checker {
 public:
  // Records that `asker` (e.g. "Classes/MapObject.cpp", "level 2", "maps1_99.tmx") needs `name`.
  void request(Kind kind, const std::string& name, const std::string& asker);
  // Records a pattern the scanner could not expand; it is reported as a problem.
  void unexpanded(const std::string& pattern, const std::string& asker);

  // Checks every request against the asset folder `assetDir`: sheets are read first (their
  // frames are the known frames), maps are read and what they name is requested in turn, then
  // every name is looked up. Returns the problem lines, one per missing or unreadable asset, e.g.
  // "missing frame 'coin.png' (Classes/MapObject.cpp)": patterns without a range first, then
  // sheets and maps, then the other names, each in the order asked. Empty when all is there.
  std::vector<std::string> check(const std::string& assetDir);

  // Every name asked for so far (after check(), what the sheets and maps name too).
  const std::vector<Request>& requests() const { return requests_; }

  // Number of distinct names checked by the last check().
  size_t checkedCount() const { return checked_; }

 private:
  std::vector<Request> requests_;                         // in order of first request
  std::map<std::pair<int, std::string>, size_t> index_;  // (kind, name) -> position in requests_
  std::vector<std::string> unexpanded_;                   // problem lines of unexpanded patterns
  size_t checked_ = 0;
};

// Scans the game sources under `sourceRoot` (Classes/*.cpp and Classes/*.h, in name order) into
// `checker`, each name asked for by its file's path relative to the root; the frame functions are
// learned from all of them first. Returns the number of files read; 0 when there are none.
int scanSourceTree(const std::string& sourceRoot, Checker& checker);

}  // namespace assetcheck
