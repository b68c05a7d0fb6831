#pragma once
// The contents of a sprite-sheet description: the XML plist formats of texture packers
// (formats 0 to 3: frames with rect, offset, rotated flag, source size; metadata with the
// texture file name). Pure data for the sprite-frame cache.
#include <string>
#include <vector>

#include "engine/Types.h"

namespace zd {

struct SpriteFrameInfo {
  std::string name;
  Rect rect;        // in texture pixels, origin at the top-left; size as stored (unrotated size)
  bool rotated = false;  // stored rotated 90 degrees clockwise in the texture
  Vec2 offset;      // offset of the trimmed rect's centre from the source's centre (y up)
  Size sourceSize;  // the untrimmed size: the sprite's content size
};

struct SpriteSheetInfo {
  std::string textureFile;  // asset path of the sheet's texture, resolved from the plist folder
  Size textureSize;         // from metadata when given, else 0 x 0
  std::vector<SpriteFrameInfo> frames;  // in file order

  // The largest magnitude of any number in a sheet, in pixels.
  static constexpr double kMaxPixels = 16384;

  // Reads the asset `assetPath`. On any fault logs one line naming the file and the fault and
  // returns false with `out` empty.
  static bool parseFile(const std::string& assetPath, SpriteSheetInfo& out);
  static bool parseText(const std::string& text, const std::string& sourceName,
                        SpriteSheetInfo& out);
};

}  // namespace zd
