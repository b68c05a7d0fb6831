#include "tools/assetcheck/AssetCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"
#include "engine/TMXMapInfo.h"

namespace assetcheck {
namespace {

// A frame range from a map is data: the game plays at most this many frames of one range, so
// the check looks at no more either.
constexpr long long kMaxRangeFrames = 256;

// A string literal of the text: where its quotes are and what it says.
struct Literal {
  size_t open = 0;   // index of the opening quote
  size_t close = 0;  // index of the closing quote
  std::string value;
  int line = 1;
};

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Copies the text with comments and the insides of string and character literals blanked out
// (newlines kept), so that brackets and semicolons can be counted; collects the string literals.
std::string maskText(const std::string& text, std::vector<Literal>& literals) {
  std::string masked = text;
  const size_t n = text.size();
  int line = 1;
  auto blank = [&](size_t from, size_t to) {  // [from, to)
    for (size_t k = from; k < to && k < n; ++k)
      if (masked[k] != '\n') masked[k] = ' ';
  };
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = n;
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = (end == std::string::npos) ? n : end + 2;
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
      blank(i, end);
      i = end;
    } else if (c == '"' && i > 0 && text[i - 1] == 'R') {
      // Raw string R"delim( ... )delim".
      size_t paren = text.find('(', i + 1);
      if (paren == std::string::npos) break;
      std::string endMark = ")" + text.substr(i + 1, paren - i - 1) + "\"";
      size_t end = text.find(endMark, paren + 1);
      if (end == std::string::npos) end = n;
      Literal lit;
      lit.open = i;
      lit.close = std::min(n - 1, end + endMark.size() - 1);
      lit.value = text.substr(paren + 1, end - paren - 1);
      lit.line = line;
      literals.push_back(lit);
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + lit.close, '\n'));
      blank(i + 1, lit.close);
      i = lit.close + 1;
    } else if (c == '"') {
      Literal lit;
      lit.open = i;
      lit.line = line;
      size_t k = i + 1;
      while (k < n && text[k] != '"' && text[k] != '\n') {
        if (text[k] == '\\' && k + 1 < n) {
          char e = text[k + 1];
          lit.value += (e == 'n') ? '\n' : (e == 't') ? '\t' : e;
          k += 2;
        } else {
          lit.value += text[k++];
        }
      }
      // An unterminated literal ends at the line's end; the newline is counted by the loop.
      lit.close = std::min(k, n - 1);
      literals.push_back(lit);
      blank(i + 1, lit.close);
      i = (k < n && text[k] == '"') ? k + 1 : k;
    } else if (c == '\'' && !(i > 0 && isIdentChar(text[i - 1]))) {
      // A character literal (a quote after a digit or letter is a digit separator).
      size_t k = i + 1;
      while (k < n && text[k] != '\'' && text[k] != '\n') k += (text[k] == '\\') ? 2 : 1;
      blank(i + 1, std::min(k, n));
      i = k + 1;
    } else {
      ++i;
    }
  }
  return masked;
}

// The call whose argument list holds position `pos`: its name ("zd::Sprite::create",
// "createFrameButton") and the argument's position; an empty name when the position is not
// inside a call of its statement.
struct Call {
  std::string name;
  int argument = 0;
};

Call enclosingCall(const std::string& masked, size_t pos) {
  int depth = 0, commas = 0;
  size_t k = pos;
  while (k > 0) {
    char c = masked[--k];
    if (c == ')' || c == ']' || c == '}') {
      ++depth;
    } else if (c == '(') {
      if (depth == 0) {
        size_t end = k;
        while (end > 0 && std::isspace(static_cast<unsigned char>(masked[end - 1]))) --end;
        size_t begin = end;
        while (begin > 0 && (isIdentChar(masked[begin - 1]) || masked[begin - 1] == ':')) --begin;
        return {masked.substr(begin, end - begin), commas};
      }
      --depth;
    } else if (c == '[' || c == '{') {
      if (depth == 0) return {};
      --depth;
    } else if (c == ';' && depth == 0) {
      return {};
    } else if (c == ',' && depth == 0) {
      ++commas;
    }
  }
  return {};
}

// The last part of a qualified name and the one before it: "zd::Sprite::create" -> "create",
// "Sprite".
void splitName(const std::string& call, std::string& fn, std::string& qualifier) {
  fn = call;
  qualifier.clear();
  size_t sep = call.rfind("::");
  if (sep == std::string::npos) return;
  fn = call.substr(sep + 2);
  std::string scope = call.substr(0, sep);
  size_t outer = scope.rfind("::");
  qualifier = (outer == std::string::npos) ? scope : scope.substr(outer + 2);
}

// What a ".png" literal is, from the call it is passed to.
Kind pngKind(const Call& call, const FrameFunctions& frameFunctions) {
  std::string fn, qualifier;
  splitName(call.name, fn, qualifier);
  if (fn.find("Frame") != std::string::npos || fn == "initObject" || fn == "makeAnimation" ||
      fn == "setCardImages")
    return Kind::Frame;
  auto learned = frameFunctions.find(fn);
  if (learned != frameFunctions.end() &&
      std::find(learned->second.begin(), learned->second.end(), call.argument) !=
          learned->second.end())
    return Kind::Frame;
  if ((fn == "create" && (qualifier == "Sprite" || qualifier == "SpriteBatchNode")) ||
      fn == "addImage" || fn == "decodeAhead")
    return Kind::Picture;
  return Kind::FrameOrPicture;
}

// The range of numbers of a pattern literal: its next two integer arguments, else a simple for
// loop just before it, else the fixed table. False when none gives one.
bool patternRange(const std::string& masked, const Literal& lit, int& first, int& last) {
  static const std::regex args(R"(^\s*,\s*(-?\d+)\s*,\s*(-?\d+))");
  std::smatch m;
  std::string after = masked.substr(lit.close + 1, 80);
  if (std::regex_search(after, m, args)) {
    first = std::stoi(m[1]);
    last = std::stoi(m[2]);
    return true;
  }
  // A loop counts when no block closes between it and the literal.
  size_t from = lit.open > 400 ? lit.open - 400 : 0;
  size_t brace = masked.rfind('}', lit.open);
  if (brace != std::string::npos && brace >= from) from = brace + 1;
  std::string before = masked.substr(from, lit.open - from);
  static const std::regex loop(
      R"(for\s*\(\s*(?:(?:unsigned\s+)?int\s+|auto\s+|size_t\s+|long\s+)?(\w+)\s*=\s*(-?\d+)\s*;\s*(\w+)\s*(<=|<)\s*(-?\d+)\s*;)");
  bool found = false;
  for (auto it = std::sregex_iterator(before.begin(), before.end(), loop);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& lm = *it;
    if (lm[1] != lm[3]) continue;
    first = std::stoi(lm[2]);
    last = std::stoi(lm[5]) - (lm[4] == "<" ? 1 : 0);
    found = true;
  }
  if (found) return true;
  auto known = patternRanges().find(lit.value);
  if (known == patternRanges().end()) return false;
  first = known->second.first;
  last = known->second.second;
  return true;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The entries of a TMX object, read as the game reads them.
std::string textOf(const zd::ValueMap& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? std::string() : it->second.asString();
}
int intOf(const zd::ValueMap& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? 0 : it->second.asInt();
}

const zd::TMXObjectGroupInfo* groupNamed(const zd::TMXMapInfo& map, const std::string& name) {
  for (const zd::TMXObjectGroupInfo& g : map.objectGroups)
    if (g.name == name) return &g;
  return nullptr;
}

}  // namespace

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Frame: return "frame";
    case Kind::Picture: return "picture";
    case Kind::FrameOrPicture: return "frame or picture";
    case Kind::Font: return "font";
    case Kind::Sound: return "sound";
    case Kind::Map: return "map";
    case Kind::Sheet: return "sheet";
  }
  return "asset";
}

const std::map<std::string, std::pair<int, int>>& patternRanges() {
  // The animations of the character: run cycle, fade aura, jet pack.
  static const std::map<std::string, std::pair<int, int>> ranges = {
      {"char_run%d.png", {1, 3}},
      {"charge%d.png", {1, 9}},
      {"char_jet%d.png", {1, 2}},
  };
  return ranges;
}

void learnFrameFunctions(const std::string& text, FrameFunctions& into) {
  std::vector<Literal> literals;
  const std::string masked = maskText(text, literals);
  static const std::regex textParam(
      R"(^\s*(?:const\s+)?(?:char\s*(?:const\s*)?\*|(?:std::)?string\s*&?)\s*(\w+)\s*(?:=.*)?$)",
      std::regex::optimize);
  // Every bracket pair without brackets inside, after a name and followed by what may follow a
  // declaration's parameter list (";", "{", ":", maybe after const / override / final).
  for (size_t open = masked.find('('); open != std::string::npos;
       open = masked.find('(', open + 1)) {
    size_t close = masked.find_first_of("()", open + 1);
    if (close == std::string::npos || masked[close] != ')') continue;
    size_t nameEnd = open;
    while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(masked[nameEnd - 1]))) --nameEnd;
    size_t nameBegin = nameEnd;
    while (nameBegin > 0 && isIdentChar(masked[nameBegin - 1])) --nameBegin;
    if (nameBegin == nameEnd || std::isdigit(static_cast<unsigned char>(masked[nameBegin]))) continue;
    size_t after = close + 1;
    for (bool more = true; more;) {
      while (after < masked.size() && std::isspace(static_cast<unsigned char>(masked[after]))) ++after;
      more = false;
      for (const char* word : {"const", "override", "final"}) {
        size_t len = std::strlen(word);
        if (masked.compare(after, len, word) == 0 &&
            (after + len >= masked.size() || !isIdentChar(masked[after + len]))) {
          after += len;
          more = true;
        }
      }
    }
    if (after >= masked.size() || std::strchr(";{:", masked[after]) == nullptr) continue;
    const std::string params = masked.substr(open + 1, close - open - 1);
    std::vector<int> frameArgs;
    int index = 0;
    for (size_t start = 0;; ++index) {
      size_t comma = params.find(',', start);
      std::string param = params.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
      std::smatch m;
      if (std::regex_match(param, m, textParam)) {
        std::string id = m[1];
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (id.find("frame") != std::string::npos) frameArgs.push_back(index);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (frameArgs.empty()) continue;
    std::vector<int>& known = into[masked.substr(nameBegin, nameEnd - nameBegin)];
    for (int a : frameArgs)
      if (std::find(known.begin(), known.end(), a) == known.end()) known.push_back(a);
  }
}

ScanResult scanSource(const std::string& text, const FrameFunctions& frameFunctions) {
  ScanResult result;
  std::vector<Literal> literals;
  const std::string masked = maskText(text, literals);
  for (const Literal& lit : literals) {
    const std::string& v = lit.value;
    Kind kind;
    std::string ext;
    if (endsWith(v, ".png")) {
      kind = pngKind(enclosingCall(masked, lit.open), frameFunctions);
      ext = ".png";
    } else if (endsWith(v, ".ttf")) {
      kind = Kind::Font;
      ext = ".ttf";
    } else if (endsWith(v, ".wav")) {
      kind = Kind::Sound;
      ext = ".wav";
    } else if (endsWith(v, ".tmx")) {
      kind = Kind::Map;
      ext = ".tmx";
    } else if (endsWith(v, ".plist")) {
      kind = Kind::Sheet;
      ext = ".plist";
    } else {
      continue;
    }
    if (v.size() == ext.size()) continue;  // an extension glued to a name built elsewhere
    size_t percents = std::count(v.begin(), v.end(), '%');
    size_t pd = v.find("%d");
    if (percents == 0) {
      result.names.push_back({kind, v, lit.line});
    } else if (percents == 1 && pd != std::string::npos) {
      int first = 0, last = 0;
      if (!patternRange(masked, lit, first, last)) {
        result.unexpanded.push_back({v, lit.line});
        continue;
      }
      last = static_cast<int>(std::min<long long>(last, first + kMaxRangeFrames - 1));
      for (int k = first; k <= last; ++k)
        result.names.push_back({kind, v.substr(0, pd) + std::to_string(k) + v.substr(pd + 2),
                                lit.line});
    }
    // Any other '%' makes the literal a format for names from data: not a name of its own.
  }
  return result;
}

void Checker::request(Kind kind, const std::string& name, const std::string& asker) {
  auto key = std::make_pair(static_cast<int>(kind), name);
  auto it = index_.find(key);
  if (it == index_.end()) {
    it = index_.emplace(key, requests_.size()).first;
    requests_.push_back({kind, name, {}});
  }
  std::vector<std::string>& askers = requests_[it->second].askers;
  if (std::find(askers.begin(), askers.end(), asker) == askers.end()) askers.push_back(asker);
}

void Checker::unexpanded(const std::string& pattern, const std::string& asker) {
  unexpanded_.push_back("unknown frame range of pattern '" + pattern + "' (" + asker + ")");
}

std::vector<std::string> Checker::check(const std::string& assetDir) {
  zd::FileUtils* files = zd::FileUtils::getInstance();
  files->setAssetRoot(assetDir);
  // The readers explain a fault in one log line; keep the last one for the report.
  std::string lastLog;
  zd::setLogToStdout(false);
  zd::setLogSink([&lastLog](const std::string& line) { lastLog = line; });

  std::map<size_t, std::vector<std::string>> found;  // request position -> its problem lines
  auto described = [this](size_t i) {
    const Request& r = requests_[i];
    return std::string(kindName(r.kind)) + " '" + r.name + "' (" + joined(r.askers) + ")";
  };
  auto reason = [&lastLog]() {
    std::string why = lastLog;
    if (why.rfind("engine: ", 0) == 0) why = why.substr(8);
    return why.empty() ? std::string("cannot be read") : why;
  };

  // Sheets first: their frames are what frame names are checked against.
  std::set<std::string> frames;
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i].kind != Kind::Sheet) continue;
    const std::string name = requests_[i].name;
    if (!files->isFileExist(name)) {
      found[i].push_back("missing " + described(i));
      continue;
    }
    zd::SpriteSheetInfo sheet;
    lastLog.clear();
    if (!zd::SpriteSheetInfo::parseFile(name, sheet)) {
      found[i].push_back("bad " + described(i) + ": " + reason());
      continue;
    }
    for (const zd::SpriteFrameInfo& f : sheet.frames) frames.insert(f.name);
    request(Kind::Picture, sheet.textureFile, name);
  }

  // Maps next: what they name joins the requests.
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i].kind != Kind::Map) continue;
    const std::string name = requests_[i].name;
    if (!files->isFileExist(name)) {
      found[i].push_back("missing " + described(i));
      continue;
    }
    zd::TMXMapInfo map;
    lastLog.clear();
    if (!zd::TMXMapInfo::parseFile(name, map)) {
      found[i].push_back("bad " + described(i) + ": " + reason());
      continue;
    }
    for (const zd::TMXTilesetInfo& ts : map.tilesets) {
      if (ts.imageSource.empty())
        found[i].push_back("bad " + described(i) + ": tileset '" + ts.name + "' has no picture");
      else
        request(Kind::Picture, ts.imageSource, name);
    }
    if (const zd::TMXObjectGroupInfo* chars = groupNamed(map, "Character")) {
      for (const zd::ValueMap& obj : chars->objects) {
        if (textOf(obj, "name") != "BackgroundLoadPoint") continue;
        int type = intOf(obj, "type");
        if (type == 1) {
          for (const char* key : {"mapname1", "mapname2", "mapname3"})
            request(Kind::Picture, textOf(obj, key), name);
        } else if (type == 2) {
          request(Kind::Picture, textOf(obj, "mapname"), name);
        }
        break;  // the game reads the first object of that name only
      }
    }
    for (const char* groupName : {"FatalObject", "FatalObject1"}) {
      const zd::TMXObjectGroupInfo* group = groupNamed(map, groupName);
      if (!group) continue;
      for (const zd::ValueMap& obj : group->objects) {
        int type = intOf(obj, "type");
        if (type != 7 && type != 8) continue;
        request(Kind::Frame, textOf(obj, "framename"), name);
        const std::string prefix = textOf(obj, "ssname");
        const long long first = intOf(obj, "ai");
        const long long last = std::min<long long>(intOf(obj, "aj"), first + kMaxRangeFrames - 1);
        for (long long n = first; n <= last; ++n)
          request(Kind::Frame, prefix + std::to_string(n) + ".png", name);
      }
    }
  }

  // Then every name, in the order asked.
  for (size_t i = 0; i < requests_.size(); ++i) {
    const Request& r = requests_[i];
    const bool isFrame = frames.count(r.name) > 0;
    const bool isFile = files->isFileExist(r.name);
    switch (r.kind) {
      case Kind::Frame:
        if (!isFrame)
          found[i].push_back("missing " + described(i) +
                             (isFile ? ": a picture file of that name exists, not a frame" : ""));
        break;
      case Kind::Picture:
        if (!isFile)
          found[i].push_back("missing " + described(i) +
                             (isFrame ? ": a frame of that name exists, not a picture file" : ""));
        break;
      case Kind::FrameOrPicture:
        if (!isFrame && !isFile) found[i].push_back("missing " + described(i));
        break;
      case Kind::Font:
      case Kind::Sound:
        if (!isFile) found[i].push_back("missing " + described(i));
        break;
      case Kind::Map:
      case Kind::Sheet:
        break;  // checked above
    }
  }

  zd::setLogSink(nullptr);
  zd::setLogToStdout(true);
  checked_ = requests_.size();
  // Sheets and maps first: a sheet that cannot be read explains every frame line after it.
  std::vector<std::string> problems = unexpanded_;
  for (bool containers : {true, false})
    for (auto& [pos, lines] : found) {
      const Kind k = requests_[pos].kind;
      if ((k == Kind::Sheet || k == Kind::Map) == containers)
        problems.insert(problems.end(), lines.begin(), lines.end());
    }
  return problems;
}

// Largest source file read (the largest of the game's is below 64 KB).
constexpr size_t kMaxSourceBytes = 4u << 20;

int scanSourceTree(const std::string& sourceRoot, Checker& checker) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path dir = fs::path(sourceRoot) / "Classes";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    if (endsWith(file, ".cpp") || endsWith(file, ".h")) files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::pair<std::string, std::string>> texts;  // file, contents
  for (const std::string& file : files) {
    // Through the one reader: a regular file of a source's size, never a FIFO that blocks.
    std::vector<uint8_t> bytes;
    if (!zd::FileUtils::readLocalFile((dir / file).string(), bytes, kMaxSourceBytes, nullptr)) continue;
    texts.emplace_back(file, std::string(bytes.begin(), bytes.end()));
  }
  FrameFunctions frameFunctions;
  for (const auto& [file, text] : texts) learnFrameFunctions(text, frameFunctions);
  for (const auto& [file, text] : texts) {
    const std::string asker = "Classes/" + file;
    ScanResult scan = scanSource(text, frameFunctions);
    for (const SourceName& n : scan.names) checker.request(n.kind, n.name, asker);
    for (const UnexpandedPattern& p : scan.unexpanded) checker.unexpanded(p.pattern, asker);
  }
  return static_cast<int>(texts.size());
}

}  // namespace assetcheck
