// zd_atlas: packs PNG frames into one sprite-sheet texture and writes the format-2 XML plist
// that the engine's sprite-frame cache reads.
//
//   zd_atlas --out-png ss.png --out-plist ss.plist [--padding 2] [--extrude 1]
//            [--max-size 2048] [--trim] [--texture-name NAME] name=file.png ...
//
// Each frame is kept unrotated. Around every frame its edge pixels are repeated `extrude` times
// and then `padding` empty pixels follow, so linear filtering never reads a neighbour. Fully
// transparent pixels take the colour of their nearest visible neighbour (alpha stays 0), so
// filtering at a sprite's edge does not darken it. With --trim, fully transparent borders are
// cut off and the plist's offset, sourceColorRect and sourceSize describe the cut.
//
// Exit status: 0 on success, 1 when a frame cannot be read or the frames do not fit, 2 on a
// usage error. Every failure prints one line on standard error saying what is wrong.
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_rect_pack.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Options {
  std::string outPng;
  std::string outPlist;
  std::string textureName;  // textureFileName in the metadata; the PNG's file name by default
  int padding = 2;          // empty pixels between frames and around the sheet
  int extrude = 1;          // copies of each frame's edge pixels around it
  int maxSize = 2048;       // largest sheet side in pixels
  bool trim = false;
  std::vector<std::pair<std::string, std::string>> frames;  // (frame name, PNG file)
};

// One frame: its source image, the part of it kept and where that part goes in the sheet.
struct Frame {
  std::string name;
  std::string file;
  int srcW = 0, srcH = 0;           // untrimmed size
  int keepX = 0, keepY = 0;         // kept rect inside the source, top-left origin
  int keepW = 0, keepH = 0;
  std::vector<unsigned char> rgba;  // the kept rect's pixels, keepW * keepH * 4
  int sheetX = 0, sheetY = 0;       // top-left of the kept rect in the sheet
};

void fail(const std::string& message) {
  std::fprintf(stderr, "zd_atlas: %s\n", message.c_str());
}

void usage() {
  std::fprintf(stderr,
               "usage: zd_atlas --out-png FILE --out-plist FILE [--padding N] [--extrude N] "
               "[--max-size N] [--trim] [--texture-name NAME] name=file.png ...\n");
}

bool parseInt(const char* text, int minValue, int maxValue, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < minValue || v > maxValue) return false;
  out = static_cast<int>(v);
  return true;
}

// Returns 0 when the options are complete, else the exit status for a usage error.
int parseArgs(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto needValue = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        fail(std::string("option ") + what + " needs a value");
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--out-png" || a == "--out-plist" || a == "--texture-name") {
      const char* v = needValue(a.c_str());
      if (!v) return 2;
      (a == "--out-png" ? opt.outPng : a == "--out-plist" ? opt.outPlist : opt.textureName) = v;
    } else if (a == "--padding" || a == "--extrude" || a == "--max-size") {
      const char* v = needValue(a.c_str());
      if (!v) return 2;
      int* target = a == "--padding" ? &opt.padding : a == "--extrude" ? &opt.extrude : &opt.maxSize;
      int lo = a == "--max-size" ? 1 : 0;
      if (!parseInt(v, lo, a == "--max-size" ? 16384 : 64, *target)) {
        fail("option " + a + " takes an integer from " + std::to_string(lo) + " to " +
             (a == "--max-size" ? "16384" : "64") + ", got '" + v + "'");
        return 2;
      }
    } else if (a == "--trim") {
      opt.trim = true;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 2;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      fail("unknown option '" + a + "'");
      return 2;
    } else {
      auto eq = a.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) {
        fail("frame argument '" + a + "' is not of the form name=file.png");
        return 2;
      }
      opt.frames.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  if (opt.outPng.empty() || opt.outPlist.empty()) {
    fail("both --out-png and --out-plist are required");
    usage();
    return 2;
  }
  if (opt.frames.empty()) {
    fail("no frames given");
    return 2;
  }
  if (opt.textureName.empty()) {
    auto slash = opt.outPng.find_last_of('/');
    opt.textureName = slash == std::string::npos ? opt.outPng : opt.outPng.substr(slash + 1);
  }
  return 0;
}

bool loadFrame(const std::string& name, const std::string& file, bool trim, Frame& f) {
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(file.c_str(), &w, &h, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    fail("cannot read frame '" + name + "' from '" + file + "': " + (why ? why : "unknown error"));
    return false;
  }
  f.name = name;
  f.file = file;
  f.srcW = w;
  f.srcH = h;
  int x0 = 0, y0 = 0, x1 = w, y1 = h;  // kept rect, half-open
  if (trim) {
    x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pixels[(y * w + x) * 4 + 3] != 0) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x + 1);
          y1 = std::max(y1, y + 1);
        }
    if (x0 >= x1) {  // nothing visible: keep one pixel at the centre
      x0 = w / 2, y0 = h / 2, x1 = x0 + 1, y1 = y0 + 1;
    }
    // Keep the cut symmetric to the pixel, so the offset of the kept rect's centre from the
    // source's centre is a whole number: widen by one pixel where the margins differ by an odd
    // amount.
    if (((x0 + x1 - w) & 1) != 0) {
      if (x0 > 0) --x0; else ++x1;
    }
    if (((y0 + y1 - h) & 1) != 0) {
      if (y0 > 0) --y0; else ++y1;
    }
  }
  f.keepX = x0;
  f.keepY = y0;
  f.keepW = x1 - x0;
  f.keepH = y1 - y0;
  f.rgba.resize(static_cast<size_t>(f.keepW) * f.keepH * 4);
  for (int y = 0; y < f.keepH; ++y)
    std::memcpy(&f.rgba[static_cast<size_t>(y) * f.keepW * 4],
                &pixels[(static_cast<size_t>(y0 + y) * w + x0) * 4],
                static_cast<size_t>(f.keepW) * 4);
  stbi_image_free(pixels);
  return true;
}

// Gives every fully transparent pixel the colour of its nearest visible pixel (breadth-first,
// averaging the neighbours reached in the same step). Alpha is unchanged.
void bleedColour(std::vector<unsigned char>& rgba, int w, int h) {
  std::vector<char> done(static_cast<size_t>(w) * h, 0);
  std::deque<int> queue;
  for (int i = 0; i < w * h; ++i)
    if (rgba[i * 4 + 3] != 0) done[i] = 1;
  const int dx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  const int dy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
  auto hasDoneNeighbour = [&](int x, int y) {
    for (int k = 0; k < 8; ++k) {
      int nx = x + dx[k], ny = y + dy[k];
      if (nx >= 0 && ny >= 0 && nx < w && ny < h && done[ny * w + nx] == 1) return true;
    }
    return false;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!done[y * w + x] && hasDoneNeighbour(x, y)) {
        done[y * w + x] = 2;  // queued
        queue.push_back(y * w + x);
      }
  while (!queue.empty()) {
    std::vector<int> ring(queue.begin(), queue.end());
    queue.clear();
    for (int i : ring) {
      int x = i % w, y = i / w, n = 0, sum[3] = {0, 0, 0};
      for (int k = 0; k < 8; ++k) {
        int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h || done[ny * w + nx] != 1) continue;
        for (int c = 0; c < 3; ++c) sum[c] += rgba[(ny * w + nx) * 4 + c];
        ++n;
      }
      for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<unsigned char>(sum[c] / n);
    }
    for (int i : ring) done[i] = 1;
    for (int i : ring) {
      int x = i % w, y = i / w;
      for (int k = 0; k < 8; ++k) {
        int nx = x + dx[k], ny = y + dy[k];
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && done[ny * w + nx] == 0) {
          done[ny * w + nx] = 2;
          queue.push_back(ny * w + nx);
        }
      }
    }
  }
}

// Candidate sheet sizes, smallest area first, squarer first among equal areas.
std::vector<std::pair<int, int>> candidateSizes(int maxSize) {
  std::vector<int> sides;
  for (int s = 16; s < maxSize; s *= 2) sides.push_back(s);
  sides.push_back(maxSize);
  std::vector<std::pair<int, int>> out;
  for (int w : sides)
    for (int h : sides) out.emplace_back(w, h);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    long areaA = static_cast<long>(a.first) * a.second, areaB = static_cast<long>(b.first) * b.second;
    if (areaA != areaB) return areaA < areaB;
    int skewA = std::abs(a.first - a.second), skewB = std::abs(b.first - b.second);
    if (skewA != skewB) return skewA < skewB;
    return a.first > b.first;  // wider first: rows of a sheet are cheaper to scan
  });
  return out;
}

// Packs all frames into the smallest candidate sheet; false when none up to maxSize holds them.
bool pack(std::vector<Frame>& frames, const Options& opt, int& sheetW, int& sheetH) {
  const int border = opt.padding;
  const int grow = 2 * opt.extrude + opt.padding;
  long totalArea = 0;
  for (const Frame& f : frames)
    totalArea += static_cast<long>(f.keepW + grow) * (f.keepH + grow);
  for (auto [w, h] : candidateSizes(opt.maxSize)) {
    int regionW = w - border, regionH = h - border;
    if (regionW <= 0 || regionH <= 0) continue;
    if (static_cast<long>(regionW) * regionH < totalArea) continue;
    std::vector<stbrp_rect> rects(frames.size());
    bool tooBig = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      rects[i] = {};
      rects[i].id = static_cast<int>(i);
      rects[i].w = frames[i].keepW + grow;
      rects[i].h = frames[i].keepH + grow;
      if (rects[i].w > regionW || rects[i].h > regionH) tooBig = true;
    }
    if (tooBig) continue;
    std::vector<stbrp_node> nodes(regionW);
    stbrp_context ctx;
    stbrp_init_target(&ctx, regionW, regionH, nodes.data(), regionW);
    stbrp_setup_heuristic(&ctx, STBRP_HEURISTIC_Skyline_BF_sortHeight);
    if (!stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size()))) continue;
    for (const stbrp_rect& r : rects) {
      frames[r.id].sheetX = border + r.x + opt.extrude;
      frames[r.id].sheetY = border + r.y + opt.extrude;
    }
    sheetW = w;
    sheetH = h;
    return true;
  }
  return false;
}

// Copies a frame into the sheet and repeats its edge pixels `extrude` times around it.
void blit(const Frame& f, int extrude, std::vector<unsigned char>& sheet, int sheetW) {
  for (int y = -extrude; y < f.keepH + extrude; ++y) {
    int sy = std::clamp(y, 0, f.keepH - 1);
    for (int x = -extrude; x < f.keepW + extrude; ++x) {
      int sx = std::clamp(x, 0, f.keepW - 1);
      const unsigned char* src = &f.rgba[(static_cast<size_t>(sy) * f.keepW + sx) * 4];
      unsigned char* dst =
          &sheet[(static_cast<size_t>(f.sheetY + y) * sheetW + (f.sheetX + x)) * 4];
      std::memcpy(dst, src, 4);
    }
  }
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string plistText(const std::vector<Frame>& frames, const Options& opt, int sheetW,
                      int sheetH) {
  std::vector<const Frame*> sorted;
  for (const Frame& f : frames) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Frame* a, const Frame* b) { return a->name < b->name; });
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\n"
       "<dict>\n"
       "  <key>frames</key>\n"
       "  <dict>\n";
  for (const Frame* f : sorted) {
    // Offset of the kept rect's centre from the source's centre, y up. Whole numbers by
    // construction (see loadFrame).
    int offX = (2 * f->keepX + f->keepW - f->srcW) / 2;
    int offY = (f->srcH - 2 * f->keepY - f->keepH) / 2;
    o << "    <key>" << xmlEscape(f->name) << "</key>\n"
      << "    <dict>\n"
      << "      <key>frame</key><string>{{" << f->sheetX << ',' << f->sheetY << "},{"
      << f->keepW << ',' << f->keepH << "}}</string>\n"
      << "      <key>offset</key><string>{" << offX << ',' << offY << "}</string>\n"
      << "      <key>rotated</key><false/>\n"
      << "      <key>sourceColorRect</key><string>{{" << f->keepX << ',' << f->keepY << "},{"
      << f->keepW << ',' << f->keepH << "}}</string>\n"
      << "      <key>sourceSize</key><string>{" << f->srcW << ',' << f->srcH << "}</string>\n"
      << "    </dict>\n";
  }
  o << "  </dict>\n"
       "  <key>metadata</key>\n"
       "  <dict>\n"
       "    <key>format</key><integer>2</integer>\n"
       "    <key>textureFileName</key><string>"
    << xmlEscape(opt.textureName)
    << "</string>\n"
       "    <key>size</key><string>{"
    << sheetW << ',' << sheetH
    << "}</string>\n"
       "  </dict>\n"
       "</dict>\n"
       "</plist>\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (int status = parseArgs(argc, argv, opt)) return status;

  std::map<std::string, std::string> seen;
  for (const auto& [name, file] : opt.frames) {
    auto [it, inserted] = seen.emplace(name, file);
    if (!inserted) {
      fail("frame name '" + name + "' is given twice ('" + it->second + "' and '" + file + "')");
      return 2;
    }
  }

  std::vector<Frame> frames(opt.frames.size());
  for (size_t i = 0; i < opt.frames.size(); ++i) {
    if (!loadFrame(opt.frames[i].first, opt.frames[i].second, opt.trim, frames[i])) return 1;
    bleedColour(frames[i].rgba, frames[i].keepW, frames[i].keepH);
  }

  int sheetW = 0, sheetH = 0;
  if (!pack(frames, opt, sheetW, sheetH)) {
    const Frame* largest = &frames[0];
    long area = 0;
    for (const Frame& f : frames) {
      area += static_cast<long>(f.keepW) * f.keepH;
      if (std::max(f.keepW, f.keepH) > std::max(largest->keepW, largest->keepH)) largest = &f;
    }
    fail(std::to_string(frames.size()) + " frames (" + std::to_string(area) +
         " pixels, largest '" + largest->name + "' " + std::to_string(largest->keepW) + "x" +
         std::to_string(largest->keepH) + ") do not fit in a " + std::to_string(opt.maxSize) +
         "x" + std::to_string(opt.maxSize) + " sheet with padding " +
         std::to_string(opt.padding) + " and extrude " + std::to_string(opt.extrude));
    return 1;
  }

  std::vector<unsigned char> sheet(static_cast<size_t>(sheetW) * sheetH * 4, 0);
  for (const Frame& f : frames) blit(f, opt.extrude, sheet, sheetW);

  if (!stbi_write_png(opt.outPng.c_str(), sheetW, sheetH, 4, sheet.data(), sheetW * 4)) {
    fail("cannot write '" + opt.outPng + "'");
    return 1;
  }
  std::ofstream plist(opt.outPlist, std::ios::binary | std::ios::trunc);
  plist << plistText(frames, opt, sheetW, sheetH);
  plist.close();
  if (!plist) {
    fail("cannot write '" + opt.outPlist + "'");
    std::remove(opt.outPng.c_str());
    return 1;
  }
  return 0;
}
