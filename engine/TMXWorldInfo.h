#pragma once
// A Tiled world file (".world", JSON): the chunks of one level placed side by side, as Tiled
// shows them together (World > Load World) and as the game chains them.
#include <cstddef>
#include <string>
#include <vector>

namespace zd {

struct TMXWorldInfo {
  // The largest world file read, and the most chunks one world may place.
  static constexpr size_t kMaxWorldBytes = 1u << 20;
  static constexpr size_t kMaxChunks = 256;

  struct Chunk {
    std::string name;  // as the world file writes it ("fileName")
    std::string file;  // the name it is read by: beside the world file, else in the asset tree
    long long x = 0;   // where the world places its left edge, pixels
    long long width = 0;  // its own width in pixels, from its TMX file
  };
  std::vector<Chunk> chunks;  // in chain order: left to right

  // Reads the world `path` (an asset name, or a file in a map folder) and the size of every
  // chunk it places. The chunks must lie end to end from x 0, each at y 0, each placed once:
  // otherwise (a gap, an overlap, a chunk off y 0, a missing chunk file, a file that is no world)
  // logs one line naming the world file, the chunk and the fix, and returns false with `out`
  // empty.
  static bool parseFile(const std::string& path, TMXWorldInfo& out);
  // The chunk files in chain order, as `file` names them.
  std::vector<std::string> chunkFiles() const;
};

}  // namespace zd
