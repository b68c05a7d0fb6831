/*
 * Turns a plist sheet description into a SpriteSheetInfo. parseFile loads the text, parseText runs
 * readSheet under data::readLogged, and readSheet takes the metadata first because the format
 * decides how readFrame interprets each frame. Small typed readers check an element's tag, syntax
 * and range before its value is used. They report trouble through fail and rely on it not
 * returning, so one bad entry rejects the whole sheet.
 */
#include "engine/SpriteSheetInfo.h"

#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <utility>

#include "engine/DataFault.h"
#include "engine/NumberText.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace {

using data::fail;
using data::shown;

// Texture coordinates, sizes and offsets past this many pixels are taken as broken data.
constexpr double kMaxPixels = SpriteSheetInfo::kMaxPixels;

// The entries of a plist <dict>: each <key> with the element that follows it, in file order.
using Entries = std::vector<std::pair<std::string, pugi::xml_node>>;
// Pairs are kept in file order and repeated keys are not merged: find returns the first match,
// while a loop over the list meets them all.
Entries entries(pugi::xml_node dict, const std::string& what) {
  Entries out;
  pugi::xml_node n = dict.first_child();
  // Steps over nodes that are not elements, such as comments between the entries.
  auto nextElement = [](pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return n;
  };
  for (n = nextElement(n); n; n = nextElement(n.next_sibling())) {
    if (std::strcmp(n.name(), "key")) fail(what + " has <" + n.name() + "> where a key belongs");
    pugi::xml_node value = nextElement(n.next_sibling());
    // Two keys in a row mean the first has no value; without this check the second key would be
    // taken as that value and the pairs after it would shift.
    if (!value || !std::strcmp(value.name(), "key"))
      fail(what + " has key " + shown(n.text().get()) + " without a value");
    out.emplace_back(n.text().get(), value);
    // Moves onto the value, so the loop step continues with the element after it, the next key.
    n = value;
  }
  return out;
}

pugi::xml_node find(const Entries& e, const char* key) {
  for (const auto& [k, v] : e)
    if (k == key) return v;
  // An empty node tests false, which is how callers recognise an absent key.
  return pugi::xml_node();
}

bool isElement(pugi::xml_node n, const char* name) { return !std::strcmp(n.name(), name); }

std::string stringValue(pugi::xml_node v, const std::string& what) {
  if (!isElement(v, "string")) fail(what + " is not a string");
  return v.text().get();
}

double number(pugi::xml_node v, const std::string& what) {
  const char* s = v.text().get();
  const char* end = s + std::strlen(s);
  double d = 0;
  // The number has to reach the end of the text, so "12px" is refused rather than read as 12.
  if (!(isElement(v, "integer") || isElement(v, "real")) || parseDouble(s, end, d) != end ||
      !std::isfinite(d) || std::fabs(d) > kMaxPixels)
    fail(what + " is not a number in range: " + shown(s));
  return d;
}

bool flag(pugi::xml_node v, const std::string& what) {
  if (isElement(v, "true")) return true;
  if (!isElement(v, "false")) fail(what + " is not <true/> or <false/>");
  return false;
}

// Reads "{a,b}" and "{{a,b},{c,d}}" exactly; spaces are allowed around the numbers.
class Braces {
 public:
  // Keeps pointers into the string without copying it, so the string must outlive this object;
  // callers hold it in a local variable.
  explicit Braces(const std::string& s) : p_(s.c_str()), end_(p_ + s.size()) {}
  bool pair(double& a, double& b) {
    return expect('{') && num(a) && expect(',') && num(b) && expect('}');
  }
  // Writes r only once the whole text has matched, going through pair twice: "{{1,2},{3,4}}" gives
  // origin 1,2 and size 3,4.
  bool rect(Rect& r) {
    double x, y, w, h;
    if (!(expect('{') && pair(x, y) && expect(',') && pair(w, h) && expect('}'))) return false;
    r = Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
             static_cast<float>(h));
    return true;
  }
  // Needed after pair or rect, which stop at their closing brace: "{1,2}x" passes pair and is
  // refused here.
  bool done() {
    skip();
    return p_ == end_;
  }

 private:
  void skip() {
    while (p_ < end_ && *p_ == ' ') ++p_;
  }
  bool expect(char c) {
    skip();
    // The position moves on even when the character differs, so a reader that has failed cannot be
    // used to try another form.
    return p_ < end_ && *p_++ == c;
  }
  bool num(double& v) {
    skip();
    const char* next = parseDouble(p_, end_, v);
    if (!next || !std::isfinite(v)) return false;
    p_ = next;
    return true;
  }
  const char* p_;
  const char* end_;
};

Vec2 point(pugi::xml_node v, const std::string& what) {
  std::string s = stringValue(v, what);
  Braces b(s);
  double x = 0, y = 0;
  if (!b.pair(x, y) || !b.done()) fail(what + " is not a pair {a,b}: " + shown(s));
  // Braces accepts any finite number, so the limit is applied here, before narrowing to float.
  if (std::fabs(x) > kMaxPixels || std::fabs(y) > kMaxPixels)
    fail(what + " is out of range: " + shown(s));
  return Vec2(static_cast<float>(x), static_cast<float>(y));
}

Size size(pugi::xml_node v, const std::string& what) {
  // Goes through point, so the syntax and range checks there hold for sizes too.
  Vec2 p = point(v, what);
  if (p.x < 0 || p.y < 0) fail(what + " is negative: " + shown(v.text().get()));
  return Size(p.x, p.y);
}

Rect rect(pugi::xml_node v, const std::string& what) {
  std::string s = stringValue(v, what);
  Braces b(s);
  Rect r;
  if (!b.rect(r) || !b.done()) fail(what + " is not a rect {{x,y},{w,h}}: " + shown(s));
  // With no negative part, limiting the far edges also limits the origin and the size.
  if (r.origin.x < 0 || r.origin.y < 0 || r.size.width < 0 || r.size.height < 0 ||
      r.getMaxX() > kMaxPixels || r.getMaxY() > kMaxPixels)
    fail(what + " is out of range: " + shown(s));
  return r;
}

SpriteFrameInfo readFrame(const std::string& name, pugi::xml_node node, int format) {
  std::string what = "frame " + shown(name);
  if (name.empty()) fail("a frame has an empty name");
  if (!isElement(node, "dict")) fail(what + " is not a <dict>");
  Entries e = entries(node, what);
  // An absent optional key gives an empty node, so the caller's default stays; an absent required
  // one fails.
  auto get = [&](const char* key, bool required = false) {
    pugi::xml_node v = find(e, key);
    if (!v && required) fail(what + " has no " + key);
    return v;
  };
  auto field = [&](const char* key) { return what + " " + key; };
  SpriteFrameInfo f;
  f.name = name;
  // Format 0 spreads the frame over separate number keys, where the other formats pack the values
  // into brace strings. No rotation is read for it.
  if (format == 0) {
    auto num = [&](const char* key, float def, bool required) {
      pugi::xml_node v = get(key, required);
      return v ? static_cast<float>(number(v, field(key))) : def;
    };
    f.rect = Rect(num("x", 0, true), num("y", 0, true), num("width", 0, true),
                  num("height", 0, true));
    if (f.rect.origin.x < 0 || f.rect.origin.y < 0 || f.rect.size.width < 0 ||
        f.rect.size.height < 0)
      fail(what + " has a negative rect");
    f.offset = Vec2(num("offsetX", 0, false), num("offsetY", 0, false));
    // Without an original size the frame counts as untrimmed: a width of 40 and no originalWidth
    // give a source width of 40.
    f.sourceSize = Size(num("originalWidth", f.rect.size.width, false),
                        num("originalHeight", f.rect.size.height, false));
    if (f.sourceSize.width < 0 || f.sourceSize.height < 0)
      fail(what + " has a negative original size");
    return f;
  }
  // Formats 1 and 2, and format 3 under its own key names.
  const bool v3 = format == 3;
  // Format 3 differs only in these key names; the values have the same form, so one set of readers
  // serves all three formats.
  const char* rectKey = v3 ? "textureRect" : "frame";
  const char* offsetKey = v3 ? "spriteOffset" : "offset";
  const char* rotatedKey = v3 ? "textureRotated" : "rotated";
  const char* sourceKey = v3 ? "spriteSourceSize" : "sourceSize";
  f.rect = rect(get(rectKey, true), field(rectKey));
  // Set before the optional source size is read, so a frame without one keeps its rect size.
  f.sourceSize = f.rect.size;
  if (pugi::xml_node v = get(offsetKey)) f.offset = point(v, field(offsetKey));
  if (pugi::xml_node v = get(rotatedKey)) f.rotated = flag(v, field(rotatedKey));
  if (pugi::xml_node v = get(sourceKey)) f.sourceSize = size(v, field(sourceKey));
  // Checked for sense, not kept.
  if (pugi::xml_node v = get("sourceColorRect")) rect(v, field("sourceColorRect"));
  if (pugi::xml_node v = get("spriteSize")) size(v, field("spriteSize"));
  return f;
}

SpriteSheetInfo readSheet(const std::string& text, const std::string& sourceName) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed)
    fail(std::string("bad XML (") + parsed.description() + " at offset " +
         std::to_string(parsed.offset) + ")");
  // Takes the first element inside <plist>, passing over comments. If <plist> is missing the
  // result is an empty node, refused below.
  pugi::xml_node root = doc.child("plist").find_child(
      [](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (!root || !isElement(root, "dict")) fail("not a plist with a top-level <dict>");
  Entries top = entries(root, "the top-level dict");

  SpriteSheetInfo sheet;
  // Stays 0 when the sheet has no metadata or names no format, so its frames are then read by the
  // separate number keys.
  int format = 0;
  std::string texture;
  if (pugi::xml_node meta = find(top, "metadata")) {
    if (!isElement(meta, "dict")) fail("metadata is not a <dict>");
    Entries m = entries(meta, "metadata");
    if (pugi::xml_node v = find(m, "format")) {
      double f = number(v, "metadata format");
      // Compared before the cast, which would otherwise turn 2.5 into a valid 2.
      if (f != 0 && f != 1 && f != 2 && f != 3) fail("unsupported format " + shown(v.text().get()));
      format = static_cast<int>(f);
    }
    if (pugi::xml_node v = find(m, "textureFileName"))
      texture = stringValue(v, "metadata textureFileName");
    // Used only when textureFileName is absent or empty.
    if (pugi::xml_node v = find(m, "realTextureFileName"); v && texture.empty())
      texture = stringValue(v, "metadata realTextureFileName");
    if (pugi::xml_node v = find(m, "size")) sheet.textureSize = size(v, "metadata size");
  }
  if (texture.empty()) {  // the plist's own name with .png
    // For "sheets/ui.plist" base is "ui.plist" and the texture "ui.png". Without a slash, rfind
    // gives npos and adding 1 wraps to 0, which keeps the whole name.
    std::string base = sourceName.substr(sourceName.rfind('/') + 1);
    texture = base.substr(0, base.rfind('.')) + ".png";
  }
  // The texture name is taken relative to the sheet's own directory, and an empty result means it
  // was refused.
  sheet.textureFile = FileUtils::resolveRelative(FileUtils::directoryOf(sourceName), texture);
  if (sheet.textureFile.empty()) fail("unsafe texture name " + shown(texture));

  pugi::xml_node frames = find(top, "frames");
  if (!frames || !isElement(frames, "dict")) fail("no frames <dict>");
  // Runs after the metadata has been read, so the format is known even if the file lists its
  // frames first.
  for (const auto& [name, node] : entries(frames, "frames"))
    sheet.frames.push_back(readFrame(name, node, format));
  return sheet;
}

}  // namespace

bool SpriteSheetInfo::parseFile(const std::string& assetPath, SpriteSheetInfo& out) {
  // Cleared before reading, so a file that cannot be read leaves an empty sheet and not the
  // caller's old one.
  out = SpriteSheetInfo();
  std::string text;
  if (!FileUtils::getInstance()->readText(assetPath, text)) return false;  // already logged
  return parseText(text, assetPath, out);
}

bool SpriteSheetInfo::parseText(const std::string& text, const std::string& sourceName,
                                SpriteSheetInfo& out) {
  // readSheet fills a sheet of its own and returns it complete, so a failure halfway does not hand
  // on a partial list of frames.
  return data::readLogged(sourceName, out, [&] { return readSheet(text, sourceName); });
}

}  // namespace zd
