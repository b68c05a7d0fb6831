/*
 * Reads a Tiled world file and checks that its chunks form one unbroken strip from x 0. The JSON
 * gives each chunk's name and position, the chunk's own TMX file gives its width, and after
 * sorting by x each chunk must start where the one before it ended. Faults are raised through
 * `fail` with a message that says how to mend the map, and the code after such a call counts on
 * not being reached. parseFile wraps all this in readLogged, which gets the path, the result and
 * the reading step.
 */
#include "engine/TMXWorldInfo.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "engine/DataFault.h"
#include "engine/FileUtils.h"
#include "engine/TMXMapInfo.h"

namespace zd {
namespace {

using data::fail;
using data::shown;

// A whole number of pixels from the world file (Tiled writes integers).
long long wholeNumber(const nlohmann::json& map, const char* key, const std::string& what) {
  auto it = map.find(key);
  // A missing key counts as 0, so an entry without "x" or "y" sits at the origin on that axis.
  if (it == map.end()) return 0;
  if (!it->is_number()) fail(what + " has a \"" + key + "\" that is not a number");
  double v = it->get<double>();
  // The range check also makes the cast below well defined. 12.0 passes and 12.5 is refused.
  if (!std::isfinite(v) || std::fabs(v) > TMXMapInfo::kMaxNumber || v != std::floor(v))
    fail(what + " has \"" + key + "\" " + it->dump() + "; give it a whole number of pixels");
  return static_cast<long long>(v);
}

// The chunk's width in pixels, from the root of its TMX file.
long long chunkWidth(const std::string& file, const std::string& what) {
  std::string text, why;
  // Reads at most 64 MiB. A missing file gets its own message because its remedy differs from that
  // of an unreadable one.
  if (!FileUtils::getInstance()->readText(file, text, 64u << 20, &why)) {
    if (why == "missing")
      fail(what + " is missing (neither beside the world file nor in the asset tree); add the "
                  "file or correct its name in the world file");
    fail(what + " cannot be read: " + why);
  }
  pugi::xml_document doc;
  pugi::xml_node root;
  // On a parse failure `root` stays a null node, whose attributes read as 0, so the one check
  // below covers broken XML, a different root element and bad sizes.
  if (doc.load_buffer(text.data(), text.size())) root = doc.child("map");
  long long width = root.attribute("width").as_llong(0), tile = root.attribute("tilewidth").as_llong(0);
  if (!root || width <= 0 || tile <= 0 || width > TMXMapInfo::kMaxTilesPerSide ||
      tile > TMXMapInfo::kMaxTilePixels)
    fail(what + " is not a TMX map with a width; open it in Tiled and save it again");
  // Both factors are bounded above, so the product is at most 4096 * 1024 = 4194304. A chunk of
  // 100 tiles of 32 px is 3200 wide.
  return width * tile;
}

TMXWorldInfo readWorld(const std::string& text, const std::string& path) {
  // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
  nlohmann::json world = nlohmann::json::parse(text, nullptr, false);
  if (world.is_discarded() || !world.is_object())
    fail("is not a Tiled world file (not JSON); save the level's world from Tiled");
  // "type" may be absent; it is refused when present with another value.
  if (world.contains("type") && world["type"] != "world")
    fail("is a Tiled " + world["type"].dump() + " file, not a world");
  auto maps = world.find("maps");
  if (maps == world.end() || !maps->is_array()) {
    if (world.contains("patterns"))
      fail("finds its maps by patterns, which the game does not read; list each chunk under "
           "\"maps\" (in Tiled, with the World tool: Add another map to the current world)");
    fail("has no \"maps\" list; add the level's chunks to it (in Tiled, with the World tool: "
         "Add another map to the current world)");
  }
  if (maps->empty())
    fail("places no chunks; add the level's chunks (in Tiled, with the World tool: Add another "
         "map to the current world)");
  if (maps->size() > TMXWorldInfo::kMaxChunks)
    fail("places " + std::to_string(maps->size()) + " chunks, more than the limit of " +
         std::to_string(TMXWorldInfo::kMaxChunks));
  TMXWorldInfo out;
  FileUtils* files = FileUtils::getInstance();
  for (const nlohmann::json& m : *maps) {
    if (!m.is_object() || !m.contains("fileName") || !m["fileName"].is_string())
      fail("has a map entry without a \"fileName\"; remove it or name the chunk's TMX file");
    TMXWorldInfo::Chunk c;
    c.name = m["fileName"].get<std::string>();
    std::string what = "chunk " + shown(c.name);
    // Compares the names as written in the file. The chunk limit checked above keeps this pairwise
    // search short.
    for (const TMXWorldInfo::Chunk& before : out.chunks)
      if (before.name == c.name)
        fail(what + " is placed twice (Tiled shows a map once in a world); copy the file under a "
                    "new name for its second place");
    c.file = files->resolveBeside(path, c.name);
    // An empty result means the name was refused, so it must not reach chunkWidth.
    if (c.file.empty())
      fail(what + " is not a safe name; keep the chunk in the world file's folder or below it");
    c.x = wholeNumber(m, "x", what);
    long long y = wholeNumber(m, "y", what);
    if (y != 0)
      fail(what + " is at y " + std::to_string(y) + "; move it to y 0 (every chunk of a level "
                  "stands on the same ground line)");
    c.width = chunkWidth(c.file, what);
    out.chunks.push_back(std::move(c));
  }
  // The chain runs left to right, whatever order the file lists the chunks in.
  std::stable_sort(out.chunks.begin(), out.chunks.end(),
                   [](const TMXWorldInfo::Chunk& a, const TMXWorldInfo::Chunk& b) { return a.x < b.x; });
  // `end` is the right edge of the chain so far. With widths 3200 and 1600 the second chunk must
  // start at 3200, and `end` finishes at 4800.
  long long end = 0;
  for (size_t k = 0; k < out.chunks.size(); ++k) {
    const TMXWorldInfo::Chunk& c = out.chunks[k];
    std::string what = "chunk " + shown(c.name);
    // After the sort this is the leftmost chunk, so a negative x anywhere in the world is caught
    // here too.
    if (k == 0 && c.x != 0)
      fail(what + ", the first, starts at x " + std::to_string(c.x) + "; move it to x 0");
    if (k > 0 && c.x != end) {
      const TMXWorldInfo::Chunk& prev = out.chunks[k - 1];
      // Positive for a gap, negative for an overlap: where 3200 is due, a start at 3264 gives 64
      // and one at 3136 gives -64, reported as an overlap of 64.
      long long d = c.x - end;
      fail(what + " starts at x " + std::to_string(c.x) + " but " + shown(prev.name) +
           " before it ends at x " + std::to_string(end) + ": " +
           (d > 0 ? "a gap of " + std::to_string(d) : "an overlap of " + std::to_string(-d)) +
           " px; move it to x " + std::to_string(end));
    }
    end = c.x + c.width;
  }
  return out;
}

}  // namespace

bool TMXWorldInfo::parseFile(const std::string& path, TMXWorldInfo& out) {
  // Cleared first, so a file that cannot be read leaves `out` empty as well.
  out = TMXWorldInfo();
  std::string text;
  if (!FileUtils::getInstance()->readText(path, text, kMaxWorldBytes)) return false;  // logged
  // `path` serves twice: as the name passed to readLogged and as the place chunk names are
  // resolved from.
  return data::readLogged(path, out, [&] { return readWorld(text, path); });
}

// Returns copies in the left-to-right order readWorld set up; a world that failed to parse gives
// an empty list.
std::vector<std::string> TMXWorldInfo::chunkFiles() const {
  std::vector<std::string> files;
  for (const Chunk& c : chunks) files.push_back(c.file);
  return files;
}

}  // namespace zd
