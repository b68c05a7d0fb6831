/*
 * Measures multi-line UTF-8 text and draws it into RGBA bitmaps with stb_truetype. font() loads a
 * font file on first use, has FontCheck walk the tables stb will read, and caches either the font
 * or the fact that it failed. measure() and render() both split the text with decodeLines() and
 * lay it out with metrics(), so a measured size matches the bitmap drawn for the same font, size
 * and text. FontCheck reports a fault by throwing FontFault, which is caught in checkFont() and
 * font() and turned into a reason string.
 */
#include "platform/common/StbTextRasterizer.h"

#include <stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace zd {
namespace {

// Largest font file accepted.
constexpr size_t kMaxFontBytes = 16u << 20;

// Code points of UTF-8 text, one string per line; a malformed byte becomes U+FFFD.
std::vector<std::u32string> decodeLines(const std::string& text) {
  // There is always at least one line: empty text gives one empty line, and "a\n" gives "a" and an
  // empty line.
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 0x6) n = 2, cp = c & 0x1F;
    else if ((c >> 4) == 0xE) n = 3, cp = c & 0x0F;
    else if ((c >> 3) == 0x1E) n = 4, cp = c & 0x07;
    else n = 0;
    // A sequence cut off by the end of the text or lacking a continuation byte sets n to 0. A
    // whole one adds six bits a byte: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = U+00E9.
    if (n > 1) {
      if (i + n > text.size()) n = 0;
      for (size_t k = 1; n && k < n; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 0x2) n = 0;
        else cp = (cp << 6) | (cc & 0x3F);
      }
    }
    // Only the first byte of a bad sequence is used up and the rest is read afresh, so C3 41 gives
    // U+FFFD and then "A". Setting n to 1 also keeps the loop moving.
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    // Carriage returns are dropped, so CR LF text breaks into the same lines as LF text.
    if (cp == '\n') lines.emplace_back();
    else if (cp != '\r') lines.back().push_back(cp);
  }
  return lines;
}

// What stb_truetype reads of a font, checked before the font is handed to it: stb trusts every
// offset and count it meets, so each table it reads must lie inside the file and each count must
// fit its table (the glyph outlines, composite glyphs, the character map it picks, the kerning
// pairs and pair adjustments, the CFF indexes and dictionaries of an OpenType font).
class FontBytes {
 public:
  // Keeps the pointer and copies nothing, so the caller's bytes must outlive this object. The
  // readers below take big-endian values and test no range; has() or a check built on it must come
  // first.
  FontBytes(const uint8_t* data, size_t size) : d_(data), n_(size) {}
  // Compares by subtraction because offset + length could wrap around. With 100 bytes, offset 90
  // and length 20 fail, as only 10 bytes are left.
  bool has(uint64_t offset, uint64_t length) const { return offset <= n_ && length <= n_ - offset; }
  uint8_t u8(size_t o) const { return d_[o]; }
  uint16_t u16(size_t o) const { return static_cast<uint16_t>(d_[o] << 8 | d_[o + 1]); }
  int16_t s16(size_t o) const { return static_cast<int16_t>(u16(o)); }
  uint32_t u32(size_t o) const { return static_cast<uint32_t>(u16(o)) << 16 | u16(o + 2); }
  size_t size() const { return n_; }

 private:
  const uint8_t* d_;
  size_t n_;
};

// The offset counts from the start of the file. The table directory check has already placed
// offset and length inside it, so code that holds a table need only stay within its length.
struct FontTable {
  size_t offset = 0, length = 0;
  bool present = false;
  size_t end() const { return offset + length; }
};

// Thrown inside the check only; the check returns its text.
struct FontFault {
  std::string why;
};
// Being noreturn lets callers go on as if the tested condition held, as need() does when it
// dereferences its pointer.
[[noreturn]] void refuse(const std::string& why) { throw FontFault{why}; }

// Checks one font, once: run() throws FontFault at the first thing it refuses, and find() and
// numGlyphs() give dependable answers only after it has returned. The parts run in a fixed order,
// since the outline and CFF checks need the glyph count that run() reads first.
class FontCheck {
 public:
  explicit FontCheck(const FontBytes& f) : f_(f) {}

  void run() {
    if (f_.size() < 12) refuse("shorter than a font's header");
    const uint32_t version = f_.u32(0);
    const bool trueType = version == 0x00010000 || version == 0x74727565;  // "true"
    const bool cff = version == 0x4F54544F;                                // "OTTO"
    if (!trueType && !cff) refuse("not a TrueType or OpenType font");
    const uint16_t count = f_.u16(4);
    // The header takes 12 bytes and each table record 16, so a font with 10 tables needs at least
    // 172 bytes.
    if (!f_.has(12, 16ull * count)) refuse("its table directory runs past the end of the file");
    for (uint16_t i = 0; i < count; ++i) {
      const size_t rec = 12 + 16u * i;
      std::string tag(4, ' ');
      for (int k = 0; k < 4; ++k) tag[k] = static_cast<char>(f_.u8(rec + k));
      if (tables_.count(tag)) continue;  // the first of a tag is the one read
      FontTable t;
      t.offset = f_.u32(rec + 8);
      t.length = f_.u32(rec + 12);
      t.present = true;
      // Checked for every table kept, including those not used here; later sums of a table's
      // offset and length therefore stay within the file.
      if (!f_.has(t.offset, t.length)) refuse("table '" + printableTag(tag) + "' lies outside the file");
      tables_[tag] = t;
    }
    // The minimum lengths cover the fixed fields read later without another test: head up to the
    // location format at 50, hhea up to the metric count at 34, maxp up to the glyph count at 4.
    const FontTable& head = need("head", 54), &hhea = need("hhea", 36), &maxp = need("maxp", 6);
    const FontTable& hmtx = need("hmtx", 0);
    numGlyphs_ = f_.u16(maxp.offset + 4);
    if (numGlyphs_ == 0) refuse("it has no glyphs");
    const uint16_t unitsPerEm = f_.u16(head.offset + 18);
    if (unitsPerEm < 16 || unitsPerEm > 16384) refuse("its em square is not 16 to 16384 units");
    const uint32_t longMetrics = f_.u16(hhea.offset + 34);
    // The first longMetrics glyphs have an advance and a bearing (4 bytes), the others a bearing
    // only (2 bytes). With 100 glyphs and 80 long metrics the table needs 80 * 4 + 20 * 2 = 360
    // bytes.
    if (longMetrics == 0 || longMetrics > numGlyphs_ ||
        hmtx.length < 4ull * longMetrics + 2ull * (numGlyphs_ - longMetrics))
      refuse("its horizontal metrics do not cover its glyphs");
    checkCharacterMap(need("cmap", 4));
    // Kerning and positioning are optional, so a font without these tables passes; a table that is
    // present must hold up.
    if (const FontTable* kern = find("kern")) checkKerning(*kern);
    if (const FontTable* gpos = find("GPOS")) checkPositioning(*gpos);
    // A 'glyf' table decides the outline kind whatever the version says; the CFF data is examined
    // only in a font without one.
    if (find("glyf")) {
      checkOutlines(head, need("loca", 0), need("glyf", 0));
    } else if (cff) {
      checkCff(need("CFF ", 4));
    } else {
      refuse("it has no glyph outlines");
    }
  }

  uint32_t numGlyphs() const { return numGlyphs_; }
  const FontTable* find(const std::string& tag) const {
    auto it = tables_.find(tag);
    return it == tables_.end() ? nullptr : &it->second;
  }

 private:
  // The tag comes straight from the file, so bytes outside printable ASCII become "?" before they
  // reach a log line.
  static std::string printableTag(const std::string& tag) {
    std::string s;
    for (char c : tag) s += (c >= 32 && c < 127) ? c : '?';
    return s;
  }
  const FontTable& need(const std::string& tag, size_t minLength) {
    const FontTable* t = find(tag);
    if (!t) refuse("it has no '" + tag + "' table");
    if (t->length < minLength) refuse("its '" + tag + "' table is too short");
    return *t;
  }

  // The subtable stb picks (the last Unicode one) must be of a format it reads, and every
  // offset its look-up can reach must lie inside the table.
  void checkCharacterMap(const FontTable& cmap) {
    // The directory is walked to its end without stopping at a match, because the last matching
    // record is the one stb uses. Platform 0 matches with any encoding, platform 3 only with 1 or
    // 10.
    const uint16_t count = f_.u16(cmap.offset + 2);
    if (4ull + 8ull * count > cmap.length) refuse("its character map directory runs past its table");
    uint64_t chosen = 0;
    for (uint16_t i = 0; i < count; ++i) {
      const size_t rec = cmap.offset + 4 + 8u * i;
      const uint16_t platform = f_.u16(rec), encoding = f_.u16(rec + 2);
      if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
        chosen = cmap.offset + uint64_t{f_.u32(rec + 4)};
    }
    if (chosen == 0) refuse("it has no Unicode character map");
    const uint64_t end = cmap.end();
    // Here positions count from the start of the file, unlike the helpers in the GPOS and CFF
    // checks. Testing at > end first keeps end - at from wrapping.
    auto inside = [&](uint64_t at, uint64_t length) {
      if (at > end || length > end - at) refuse("its character map runs past its table");
    };
    inside(chosen, 4);
    const size_t sub = static_cast<size_t>(chosen);
    switch (f_.u16(sub)) {
      case 0:
        inside(sub, f_.u16(sub + 2));
        break;
      case 6:
        inside(sub, 10);
        // A 10-byte header, then one 2-byte glyph number for each character it covers.
        inside(sub, 10ull + 2ull * f_.u16(sub + 8));
        break;
      case 4: {
        inside(sub, 14);
        // The field holds twice the segment count.
        const uint32_t segments = f_.u16(sub + 6) >> 1;
        if (segments == 0) refuse("its character map has no segments");
        // The header takes 14 bytes, the padding 2, and each segment 2 bytes in each of four
        // arrays (ends, starts, deltas, range offsets). Three segments need 16 + 24 = 40 bytes.
        inside(sub, 16ull + 8ull * segments);
        // The binary search stb makes follows the header's search fields: they must be the
        // ones the segment count gives, or the search leaves the arrays.
        uint32_t power = 1, log = 0;
        while (power * 2 <= segments) power *= 2, ++log;
        // Five segments give power 4 and log 2, with 1 left over, so the three fields must hold 8,
        // 2 and 2.
        if ((f_.u16(sub + 8) >> 1) != power || f_.u16(sub + 10) != log ||
            (f_.u16(sub + 12) >> 1) != segments - power)
          refuse("its character map's search fields do not match its segments");
        // The extra 2 skips the padding after the ends; the 4 * segments below steps over both the
        // starts and the deltas.
        const size_t ends = sub + 14, starts = ends + 2 * segments + 2;
        const size_t rangeOffsets = starts + 4 * segments;
        for (uint32_t s = 0; s < segments; ++s) {
          const uint16_t first = f_.u16(starts + 2 * s), last = f_.u16(ends + 2 * s);
          const uint16_t offset = f_.u16(rangeOffsets + 2 * s);
          // An offset of 0 means the glyph is worked out from the delta alone, with no further
          // read, and a segment whose first is past its last holds no character.
          if (offset == 0 || first > last) continue;
          // The offset counts from its own array entry, and the last character reads furthest. For
          // segment 2, offset 6 and characters 65 to 90, that is rangeOffsets + 4 + 6 + 50, and
          // two bytes must be there.
          inside(rangeOffsets + 2ull * s + offset + 2ull * (last - first), 2);
        }
        break;
      }
      case 12:
      case 13:
        inside(sub, 16);
        // A 16-byte header, then 12 bytes a group. The count has 32 bits, so the product is taken
        // in 64.
        inside(sub, 16ull + 12ull * f_.u32(sub + 12));
        break;
      default:
        refuse("its character map is of format " + std::to_string(f_.u16(sub)) + ", not one read here");
    }
  }

  void checkKerning(const FontTable& kern) {
    // Twelve bytes reach the pair count at offset 10, which is the last field needed before the
    // size of the pair list is known.
    if (kern.length < 12) refuse("its 'kern' table is too short");
    if (f_.u16(kern.offset + 2) < 1 || f_.u16(kern.offset + 8) != 1) return;  // not read
    // Pairs start at byte 18 and take 6 bytes each: 10 pairs need 78 bytes.
    if (kern.length < 18ull + 6ull * f_.u16(kern.offset + 10))
      refuse("its kerning pairs run past their table");
  }

  // The pair adjustments stb reads from the positioning table (lookups of type 2, pair sets and
  // class pairs, their coverage and class tables): every offset it follows, for every coverage
  // index a glyph can give, stays inside the table.
  void checkPositioning(const FontTable& gpos) {
    // Positions in this method count from the start of the table, so that inside() can test them
    // against its length; g is added only when a value is read.
    const size_t g = gpos.offset;
    auto inside = [&](uint64_t pos, uint64_t bytes) {
      if (pos > gpos.length || bytes > gpos.length - pos) refuse("its 'GPOS' table runs past its end");
    };
    inside(0, 4);
    if (f_.u16(g) != 1 || f_.u16(g + 2) != 0) return;  // not read
    inside(0, 10);
    const size_t list = f_.u16(g + 8);
    inside(list, 2);
    const uint16_t lookups = f_.u16(g + list);
    inside(list + 2, 2ull * lookups);
    for (uint16_t i = 0; i < lookups; ++i) {
      // Offsets nest: a lookup counts from the lookup list, a subtable from its lookup, and
      // coverage, class tables and pair sets from their subtable.
      const size_t lookup = list + f_.u16(g + list + 2 + 2u * i);
      inside(lookup, 6);
      if (f_.u16(g + lookup) != 2) continue;
      const uint16_t subtables = f_.u16(g + lookup + 4);
      inside(lookup + 6, 2ull * subtables);
      for (uint16_t k = 0; k < subtables; ++k) {
        const size_t t = lookup + f_.u16(g + lookup + 6 + 2u * k);
        inside(t, 4);
        // The largest coverage index a glyph can be given, -1 for none.
        const size_t coverage = t + f_.u16(g + t + 2);
        inside(coverage, 4);
        int64_t maxIndex = -1;
        const uint16_t covFormat = f_.u16(g + coverage), covCount = f_.u16(g + coverage + 2);
        if (covFormat == 1) {
          inside(coverage + 4, 2ull * covCount);
          maxIndex = int64_t{covCount} - 1;
        } else if (covFormat == 2) {
          inside(coverage + 4, 6ull * covCount);
          for (uint16_t r = 0; r < covCount; ++r) {
            const size_t rec = g + coverage + 4 + 6u * r;
            const int64_t first = f_.u16(rec), last = f_.u16(rec + 2), start = f_.u16(rec + 4);
            // A range gives its glyphs consecutive indexes from start: glyphs 10 to 19 starting at
            // 5 reach index 5 + 19 - 10 = 14. Ranges that run backwards hold no glyph and do not
            // count.
            if (last >= first) maxIndex = std::max(maxIndex, start + last - first);
          }
        }
        // With no glyph covered, the rest of the subtable is never reached.
        if (maxIndex < 0) continue;
        const uint16_t format = f_.u16(g + t);
        if (format != 1 && format != 2) continue;
        inside(t, 8);
        // Only pairs that adjust the first glyph's advance, and nothing of the second, are read.
        // That fixes a pair record at 4 bytes: the second glyph and one value.
        if (f_.u16(g + t + 4) != 4 || f_.u16(g + t + 6) != 0) continue;  // not read
        if (format == 1) {
          inside(t, 10);
          const uint16_t sets = f_.u16(g + t + 8);
          // The offsets are measured by the coverage and not by the set count, since a glyph's
          // index may lie past the sets. With 3 sets and a largest index of 4, five offsets (10
          // bytes) must still be inside.
          inside(t + 10, 2ull * static_cast<uint64_t>(maxIndex + 1));
          for (int64_t ci = 0; ci <= maxIndex; ++ci) {
            const size_t pairs = t + f_.u16(g + t + 10 + 2 * static_cast<size_t>(ci));
            inside(pairs, 2);
            // A set is a 2-byte count and 4 bytes a pair. For an index past the set count, only
            // the two bytes its offset leads to have to be there.
            if (ci < sets) inside(pairs + 2, 4ull * f_.u16(g + pairs));
          }
        } else {
          inside(t, 16);
          // One class table for the first glyph and one for the second. Format 1 has 2 bytes a
          // glyph after a 6-byte header, format 2 has 6 bytes a range after 4.
          for (size_t at : {t + f_.u16(g + t + 8), t + f_.u16(g + t + 10)}) {
            inside(at, 4);
            const uint16_t classFormat = f_.u16(g + at);
            if (classFormat == 1) {
              inside(at, 6);
              inside(at + 6, 2ull * f_.u16(g + at + 4));
            } else if (classFormat == 2) {
              inside(at + 4, 6ull * f_.u16(g + at + 2));
            }
          }
          // One 2-byte value for each pair of classes. The leading 2ull makes the whole product 64
          // bits wide, as two counts near 65535 would overflow 32.
          inside(t + 16, 2ull * f_.u16(g + t + 12) * f_.u16(g + t + 14));
        }
      }
    }
  }

  // Every glyph's outline lies inside its own bytes; composite glyphs name existing glyphs,
  // place them by offsets (the one way stb reads), and neither loop nor grow without end.
  void checkOutlines(const FontTable& head, const FontTable& loca, const FontTable& glyf) {
    const int16_t format = f_.s16(head.offset + 50);
    if (format != 0 && format != 1) refuse("its glyph locations are of an unknown format");
    const uint64_t entry = format == 0 ? 2 : 4;
    // One entry more than there are glyphs, because a glyph ends where the next one starts and the
    // last needs an end too.
    if (loca.length < (uint64_t{numGlyphs_} + 1) * entry) refuse("its glyph locations do not cover its glyphs");
    glyphStart_.resize(numGlyphs_ + 1);
    for (uint32_t g = 0; g <= numGlyphs_; ++g) {
      const size_t at = loca.offset + g * entry;
      // The short format stores half the offset: an entry of 600 means byte 1200.
      glyphStart_[g] = format == 0 ? uint64_t{f_.u16(at)} * 2 : f_.u32(at);
      // Offsets may repeat but never fall, so pointsOf() can subtract neighbours without wrapping.
      if (glyphStart_[g] > glyf.length || (g > 0 && glyphStart_[g] < glyphStart_[g - 1]))
        refuse("glyph " + std::to_string(g) + " lies outside its table");
    }
    // pointsOf() calls itself for components, so what it shares between calls is kept in members:
    // the table, the glyph starts and the counts.
    glyf_ = glyf;
    points_.assign(numGlyphs_, kUnchecked);
    for (uint32_t g = 0; g < numGlyphs_; ++g) pointsOf(g, 0);
  }

  // Both marks are negative, so any value from 0 up is a finished count.
  static constexpr int64_t kUnchecked = -1, kChecking = -2;
  static constexpr int64_t kMaxPoints = 1 << 18;  // of one glyph, its components' included
  static constexpr int kMaxDepth = 8;             // of composites within composites

  // The points glyph g draws, its components' included, once its bytes are checked.
  int64_t pointsOf(uint32_t g, int depth) {
    // A glyph still marked kChecking is an ancestor of the present call: if 5 holds 7 and 7 holds
    // 5, the second visit to 5 ends here. The depth limit bounds the recursion for long chains as
    // well.
    if (points_[g] == kChecking || depth > kMaxDepth) refuse("glyph " + std::to_string(g) + " is made of itself");
    // A finished glyph is not walked again, so a component shared by many composites is read once.
    if (points_[g] >= 0) return points_[g];
    points_[g] = kChecking;
    const uint64_t from = glyphStart_[g], to = glyphStart_[g + 1];
    int64_t total = 0;
    // Equal offsets mean a glyph without an outline, such as a space; it counts as 0 points.
    if (to > from) {
      const size_t base = glyf_.offset + static_cast<size_t>(from);
      const uint64_t length = to - from;
      auto fits = [&](uint64_t pos, uint64_t bytes) {
        if (pos > length || bytes > length - pos) refuse("glyph " + std::to_string(g) + " runs past its bytes");
      };
      fits(0, 10);
      const int16_t contours = f_.s16(base);
      if (contours > 0) {
        // Each contour has a 2-byte end point, and the 2 bytes after them give the length of the
        // instructions.
        fits(10, 2ull * contours + 2);
        int32_t last = -1;
        for (int16_t c = 0; c < contours; ++c) {
          const int32_t end = f_.u16(base + 10 + 2 * c);
          // Each end is the index of the contour's last point and must rise: ends 3 and 7 make 8
          // points. Starting from -1 lets a first contour end at point 0.
          if (end <= last) refuse("glyph " + std::to_string(g) + " has contours out of order");
          last = end;
        }
        const uint32_t points = static_cast<uint32_t>(last) + 1;
        uint64_t pos = 10 + 2ull * contours;
        // Steps over the length field and the instructions. The sum may land past the glyph; the
        // next fits() catches that before a byte is read.
        pos += 2 + f_.u16(base + pos);  // the instructions
        std::vector<uint8_t> flags(points);
        uint8_t flag = 0, repeat = 0;
        for (uint32_t i = 0; i < points; ++i) {
          if (repeat == 0) {
            fits(pos, 1);
            flag = f_.u8(base + pos++);
            // Bit 8 says the next byte is a repeat count: 0x09 followed by 3 gives four points the
            // same flag.
            if (flag & 8) {
              fits(pos, 1);
              repeat = f_.u8(base + pos++);
            }
          } else {
            --repeat;
          }
          flags[i] = flag;
        }
        uint64_t coordinates = 0;
        for (uint8_t f : flags) {
          // A short x takes 1 byte, an unchanged one none, any other 2; the next line does the
          // same for y. A flag of 0x12 therefore stands for 1 + 2 = 3 bytes.
          coordinates += (f & 2) ? 1 : (f & 16) ? 0 : 2;
          coordinates += (f & 4) ? 1 : (f & 32) ? 0 : 2;
        }
        fits(pos, coordinates);
        // Two spare points a contour match the room stb sets aside for its vertices: 8 points in 2
        // contours count as 12.
        total = points + 2 * contours;
      } else if (contours < 0) {
        uint64_t pos = 10;
        for (bool more = true; more;) {
          fits(pos, 4);
          const uint16_t flags = f_.u16(base + pos);
          const uint16_t component = f_.u16(base + pos + 2);
          pos += 4;
          // Bit 2 marks the arguments as x and y offsets, the only placement accepted.
          if (!(flags & 2)) refuse("glyph " + std::to_string(g) + " places a component by its points");
          if (component >= numGlyphs_) refuse("glyph " + std::to_string(g) + " names a glyph it does not have");
          // The offsets take 4 bytes as words or 2 as bytes; then come 2 for one scale, 4 for
          // separate x and y scales, or 8 for a full matrix.
          pos += (flags & 1) ? 4 : 2;
          pos += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
          fits(pos, 0);
          total += pointsOf(component, depth + 1);
          // Tested after each component rather than at the end, so a composite that repeats a
          // large glyph many times is refused early.
          if (total > kMaxPoints) refuse("glyph " + std::to_string(g) + " has too many points");
          more = (flags & 0x20) != 0;
        }
      }
    }
    if (total > kMaxPoints) refuse("glyph " + std::to_string(g) + " has too many points");
    // Replaces kChecking, so that later composites may use this glyph without it looking like a
    // loop.
    points_[g] = total;
    return total;
  }

  // ---- OpenType (CFF) outlines ----

  struct Index {
    size_t start = 0, end = 0;  // the whole INDEX, table offsets
    uint32_t count = 0;
    // Stays empty when count is 0, so test the count before taking items[0].
    std::vector<std::pair<size_t, size_t>> items;  // begin, end (table offsets)
  };

  // Reads a count, an offset size, count + 1 offsets and then the data, and returns the bounds of
  // every item. Offsets count from 1, so data points one byte before the first item. At 10 with
  // two items, 1-byte offsets 1, 4, 6 lie at 13 to 15 and data is 15; the items are 16 to 19 and
  // 19 to 21, and the index ends at 21.
  Index readIndex(size_t at) {
    const size_t length = cff_.length;
    auto inside = [&](uint64_t pos, uint64_t bytes) {
      if (pos > length || bytes > length - pos) refuse("its CFF data runs past its table");
    };
    Index x;
    x.start = at;
    inside(at, 2);
    x.count = f_.u16(cff_.offset + at);
    // An empty index is its 2-byte count and nothing else; what follows it starts right there.
    if (x.count == 0) {
      x.end = at + 2;
      return x;
    }
    inside(at, 3);
    const uint8_t offSize = f_.u8(cff_.offset + at + 2);
    if (offSize < 1 || offSize > 4) refuse("a CFF index has an offset size of " + std::to_string(offSize));
    const uint64_t offsets = at + 3;
    inside(offsets, (uint64_t{x.count} + 1) * offSize);
    const uint64_t data = offsets + (uint64_t{x.count} + 1) * offSize - 1;
    uint64_t previous = 1;
    for (uint32_t i = 0; i <= x.count; ++i) {
      uint64_t v = 0;
      for (uint8_t k = 0; k < offSize; ++k) v = v << 8 | f_.u8(cff_.offset + offsets + i * offSize + k);
      // As previous starts at 1, this also refuses a first offset of 0.
      if (v < previous) refuse("a CFF index has its items out of order");
      inside(data, v);
      if (i > 0) x.items.emplace_back(static_cast<size_t>(data + previous), static_cast<size_t>(data + v));
      previous = v;
    }
    x.end = static_cast<size_t>(data + previous);
    return x;
  }

  // The integer operands of each operator of a CFF dictionary, read as stb reads them; a real
  // number is kept as a marker (stb cannot read one where it wants an integer).
  using Dict = std::map<int, std::vector<int64_t>>;
  static constexpr int64_t kReal = INT64_MIN;
  // Operands come before their operator, so they are collected until one arrives and then filed
  // under it. Operands left over at the end belong to no operator and are dropped.
  Dict readDict(size_t from, size_t to) {
    Dict dict;
    std::vector<int64_t> operands;
    size_t pos = from;
    auto byte = [&]() -> uint8_t {
      if (pos >= to) refuse("a CFF dictionary runs past its end");
      return f_.u8(cff_.offset + pos++);
    };
    while (pos < to) {
      const uint8_t b0 = f_.u8(cff_.offset + pos);
      if (b0 >= 28) {
        ++pos;
        // A real number is packed in half-bytes and ends at the first half-byte of 0xF.
        if (b0 == 30) {
          for (bool done = false; !done && pos < to;) {
            const uint8_t v = byte();
            done = (v & 0xF) == 0xF || (v >> 4) == 0xF;
          }
          operands.push_back(kReal);
        } else if (b0 >= 32 && b0 <= 246) {
          // One-byte integers run from -107 (32) to 107 (246). The two-byte forms carry on from
          // there: 247 0 is 108 and 251 0 is -108.
          operands.push_back(b0 - 139);
        } else if (b0 >= 247 && b0 <= 250) {
          operands.push_back((b0 - 247) * 256 + byte() + 108);
        } else if (b0 >= 251 && b0 <= 254) {
          operands.push_back(-(b0 - 251) * 256 - byte() - 108);
        } else if (b0 == 28) {
          // Neither this form nor the four-byte one is sign-extended: FF FF gives 65535.
          int64_t v = byte() << 8;
          operands.push_back(v | byte());
        } else if (b0 == 29) {
          int64_t v = 0;
          for (int k = 0; k < 4; ++k) v = v << 8 | byte();
          operands.push_back(v);
        } else {
          refuse("a CFF dictionary holds an operand stb cannot read");
        }
        continue;
      }
      ++pos;
      int op = b0;
      // Two-byte operators are filed from 0x100 up, clear of the one-byte ones: 12 6 becomes
      // 0x106.
      if (op == 12) op = 0x100 | byte();
      // The first entry of an operator wins, and the operands are cleared either way so that they
      // do not leak into the next one.
      if (!dict.count(op)) dict[op] = operands;
      operands.clear();
    }
    return dict;
  }
  // The integers an operator needs (0 when it is absent), refusing reals and short lists.
  static std::vector<int64_t> ints(const Dict& dict, int op, size_t wanted) {
    // An absent operator gives zeros, so a caller that must tell absent from an explicit 0 has to
    // ask the dictionary itself.
    std::vector<int64_t> out(wanted, 0);
    auto it = dict.find(op);
    if (it == dict.end()) return out;
    for (size_t i = 0; i < wanted; ++i) {
      if (i >= it->second.size() || it->second[i] == kReal)
        refuse("a CFF dictionary gives operator " + std::to_string(op) + " no integer");
      out[i] = it->second[i];
    }
    return out;
  }
  // The local subroutines a font dictionary leads to, checked where stb looks for them.
  void checkPrivate(const Dict& fontDict) {
    // With size 40 and offset 500 the dictionary is bytes 500 to 540 of the table. Its subroutine
    // offset counts from the dictionary's start, so 44 puts that index at 544.
    std::vector<int64_t> loc = ints(fontDict, 18, 2);  // size, offset
    if (loc[0] == 0 || loc[1] == 0) return;
    if (loc[0] < 0 || loc[1] < 0 || static_cast<uint64_t>(loc[1]) > cff_.length ||
        static_cast<uint64_t>(loc[0]) > cff_.length - static_cast<uint64_t>(loc[1]))
      refuse("a CFF private dictionary lies outside its table");
    Dict priv = readDict(static_cast<size_t>(loc[1]), static_cast<size_t>(loc[1] + loc[0]));
    const int64_t subrs = ints(priv, 19, 1)[0];
    if (subrs == 0) return;
    const uint64_t at = static_cast<uint64_t>(loc[1]) + static_cast<uint32_t>(subrs);
    if (subrs < 0 || at >= cff_.length) refuse("a CFF subroutine index lies outside its table");
    readIndex(static_cast<size_t>(at));
  }

  void checkCff(const FontTable& cff) {
    // Has to come first: readIndex() and readDict() take their offsets relative to cff_.
    cff_ = cff;
    const uint8_t headerSize = f_.u8(cff.offset + 2);
    // Names, top dictionaries, strings and global subroutines follow one another with no offsets
    // between them, so each is found only by reading the one before.
    Index names = readIndex(headerSize);
    Index topDicts = readIndex(names.end);
    if (topDicts.count == 0) refuse("its CFF data has no top dictionary");
    Index strings = readIndex(topDicts.end);
    readIndex(strings.end);  // the global subroutines
    Dict top = readDict(topDicts.items[0].first, topDicts.items[0].second);
    const int64_t charStrings = ints(top, 17, 1)[0];
    // The type defaults to 2 when the operator is absent. The count() test is needed because
    // ints() would give 0 for that.
    const auto type = top.count(0x106) ? ints(top, 0x106, 1)[0] : 2;
    if (type != 2) refuse("its CFF glyphs are not of type 2");
    if (charStrings <= 0 || static_cast<uint64_t>(charStrings) >= cff.length) refuse("its CFF glyphs lie outside its table");
    if (readIndex(static_cast<size_t>(charStrings)).count < numGlyphs_) refuse("its CFF data has fewer glyphs than the font");
    checkPrivate(top);
    const int64_t fdArray = ints(top, 0x124, 1)[0], fdSelect = ints(top, 0x125, 1)[0];
    // Without an array of font dictionaries the font has just the one private dictionary checked
    // above.
    if (fdArray == 0) return;
    if (fdArray < 0 || fdSelect <= 0 || static_cast<uint64_t>(fdArray) >= cff.length ||
        static_cast<uint64_t>(fdSelect) >= cff.length)
      refuse("its CFF font dictionaries lie outside its table");
    Index dicts = readIndex(static_cast<size_t>(fdArray));
    for (const auto& [from, to] : dicts.items) checkPrivate(readDict(from, to));
    // Every glyph must find its font dictionary: stb reads past the index otherwise.
    const size_t sel = static_cast<size_t>(fdSelect);
    auto inside = [&](uint64_t pos, uint64_t bytes) {
      if (pos > cff.length || bytes > cff.length - pos) refuse("its CFF glyph-to-dictionary map runs past its table");
    };
    inside(sel, 1);
    const uint8_t format = f_.u8(cff.offset + sel);
    if (format == 0) {
      // Format 0 is one dictionary number, a byte, for each glyph.
      inside(sel + 1, numGlyphs_);
      for (uint32_t g = 0; g < numGlyphs_; ++g)
        if (f_.u8(cff.offset + sel + 1 + g) >= dicts.count) refuse("a CFF glyph names a missing font dictionary");
    } else if (format == 3) {
      inside(sel + 1, 4);
      const uint16_t ranges = f_.u16(cff.offset + sel + 1);
      // Format 3 has 3 bytes a range (first glyph, dictionary number) and a closing 2-byte glyph
      // number. Ranges starting at 0 and 50 with a closing 80 cover glyphs 0 to 79, enough for a
      // font of 80 glyphs.
      inside(sel + 3, 3ull * ranges + 2);
      uint32_t start = f_.u16(cff.offset + sel + 3);
      if (start != 0 || ranges == 0) refuse("a CFF glyph names no font dictionary");
      for (uint16_t r = 0; r < ranges; ++r) {
        // Points at the range's dictionary number; the two bytes after it are the next range's
        // first glyph, or the closing number, and so serve as this range's end.
        const size_t at = cff.offset + sel + 5 + 3u * r;
        const uint32_t end = f_.u16(at + 1);
        if (f_.u8(at) >= dicts.count || end <= start) refuse("a CFF glyph names a missing font dictionary");
        start = end;
      }
      if (start < numGlyphs_) refuse("a CFF glyph names no font dictionary");
    } else {
      refuse("its CFF glyph-to-dictionary map is of format " + std::to_string(format));
    }
  }

  FontBytes f_;
  std::map<std::string, FontTable> tables_;
  uint32_t numGlyphs_ = 0;
  // Holds numGlyphs_ + 1 offsets, counted from the start of the 'glyf' table; filled only for
  // fonts with such outlines.
  std::vector<uint64_t> glyphStart_;
  std::vector<int64_t> points_;
  FontTable glyf_, cff_;
};

}  // namespace

// Runs the check that font() runs, without loading anything into the rasteriser. An empty string
// means the font passed; otherwise it is the reason for the first refusal.
std::string StbTextRasterizer::checkFont(const uint8_t* data, size_t size) {
  try {
    FontCheck(FontBytes(data, size)).run();
  } catch (const FontFault& fault) {
    return fault.why;
  }
  return "";
}

// info points into bytes, so bytes must not be resized or replaced once stbtt_InitFont() has run.
// Fonts sit behind a unique_ptr, which keeps both in place when the cache grows.
struct StbTextRasterizer::Font {
  std::vector<uint8_t> bytes;
  stbtt_fontinfo info;
  int ascent = 0, descent = 0, lineGap = 0;
  int numGlyphs = 0;
  // The glyph of a code point; the missing glyph (0) for one the font maps past its glyphs.
  int glyph(int codepoint) const {
    const int g = stbtt_FindGlyphIndex(&info, codepoint);
    return g >= 0 && g < numGlyphs ? g : 0;
  }
};

// The layout of one text at one size, in whole pixels apart from scale: widths has an entry for
// each line, and width is the largest of them.
struct StbTextRasterizer::Metrics {
  float scale = 0;
  int ascent = 0, height = 0, lineSkip = 0;
  std::vector<int> widths;
  int width = 0;
  int blockHeight() const {
    // Every line but the last takes a line skip, the last its own height: three lines with skip 20
    // and height 18 make 58.
    return widths.empty() ? 0 : lineSkip * static_cast<int>(widths.size() - 1) + height;
  }
};

StbTextRasterizer::StbTextRasterizer() = default;

// Call after stbtt_InitFont(), which fills in the info changed here. A cffLength of 0 means the
// font has no CFF table, and only the glyph count is set.
void StbTextRasterizer::prepare(Font& f, int numGlyphs, size_t cffOffset, size_t cffLength) {
  f.numGlyphs = numGlyphs;
  // stb sizes an OpenType font's outline data at 512 MB rather than at its table; the reads it
  // makes later are held to the table.
  if (cffLength > 0) {
    const unsigned char* begin = f.bytes.data() + cffOffset;
    const unsigned char* end = begin + cffLength;
    f.info.cff.size = static_cast<int>(cffLength);
    // The glyph-to-dictionary map is a view of its own into the same table, so it needs its own
    // limit: the bytes from its start to the table's end.
    stbtt__buf& select = f.info.fdselect;
    if (select.data && select.data >= begin && select.data <= end)
      select.size = std::min(select.size, static_cast<int>(end - select.data));
  }
}
StbTextRasterizer::~StbTextRasterizer() = default;

// Returns a font owned by the cache, or null when it cannot be used. A failed file is remembered
// by name and not tried again by this rasteriser.
StbTextRasterizer::Font* StbTextRasterizer::font(const std::string& fontFile) {
  auto it = fonts_.find(fontFile);
  if (it != fonts_.end()) return it->second.get();
  if (failed_.count(fontFile)) return nullptr;
  auto f = std::make_unique<Font>();
  std::string why;
  if (!FileUtils::getInstance()->readBytes(fontFile, f->bytes, kMaxFontBytes, &why)) {
    if (why == "missing") why = "font file not found";
    else if (why == "unsafe asset name") why = "font name is not a safe asset path";
    else why = "font cannot be read: " + why;
  } else {
    // stb_truetype trusts its input: only a font whose every table it reads is checked is
    // handed to it.
    FontCheck check(FontBytes(f->bytes.data(), f->bytes.size()));
    // The check is run here and not through checkFont() because its CFF table and glyph count are
    // needed afterwards by prepare().
    std::string fault;
    try {
      check.run();
    } catch (const FontFault& e) {
      fault = e.why;
    }
    if (!fault.empty()) {
      why = "not a usable font: " + fault;
    } else if (stbtt_InitFont(&f->info, f->bytes.data(), 0) == 0) {
      why = "not a usable TrueType font";
    } else {
      const FontTable* cff = check.find("CFF ");
      prepare(*f, static_cast<int>(check.numGlyphs()), cff ? cff->offset : 0, cff ? cff->length : 0);
    }
  }
  if (!why.empty()) {
    // One line per font file, not one per label.
    engineLog("%s: %s; its labels draw nothing", fontFile.c_str(), why.c_str());
    failed_.insert(fontFile);
    return nullptr;
  }
  // Vertical metrics are in font units, as read; metrics() scales them for each size.
  stbtt_GetFontVMetrics(&f->info, &f->ascent, &f->descent, &f->lineGap);
  Font* raw = f.get();
  fonts_[fontFile] = std::move(f);
  return raw;
}

StbTextRasterizer::Metrics StbTextRasterizer::metrics(Font& f, float fontSize,
                                                      const std::vector<std::u32string>& lines) const {
  Metrics m;
  // The size is the em in whole pixels, as the desktop's rasteriser opens its fonts.
  m.scale = stbtt_ScaleForMappingEmToPixels(&f.info, std::max(1.f, std::round(fontSize)));
  // The descent is negative below the baseline, hence the sign change on the next line. At scale
  // 0.02, ascent 800, descent -200 and gap 50 give ascent 16, height 16 + 4 = 20 and line skip 21.
  m.ascent = static_cast<int>(std::ceil(f.ascent * m.scale));
  m.height = m.ascent + static_cast<int>(std::ceil(-f.descent * m.scale));
  // Rounded as a whole, as SDL_ttf's line skip is, rather than the gap alone.
  m.lineSkip = static_cast<int>(std::lround((f.ascent - f.descent + f.lineGap) * m.scale));
  for (const std::u32string& line : lines) {
    float x = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      int advance = 0, bearing = 0;
      // Code points the font lacks are measured as glyph 0, the same one render() draws for them.
      const int g = f.glyph(static_cast<int>(line[i]));
      stbtt_GetGlyphHMetrics(&f.info, g, &advance, &bearing);
      x += advance * m.scale;
      // Kerning lies between two glyphs, so the last one on a line gets none.
      if (i + 1 < line.size())
        x += stbtt_GetGlyphKernAdvance(&f.info, g, f.glyph(static_cast<int>(line[i + 1]))) * m.scale;
    }
    // Rounded up once for the whole line, so that the fractions of the single advances are not
    // lost.
    int w = static_cast<int>(std::ceil(x));
    m.widths.push_back(w);
    m.width = std::max(m.width, w);
  }
  return m;
}

Size StbTextRasterizer::measure(const std::string& fontFile, float fontSize, const std::string& text) {
  Font* f = font(fontFile);
  // An unusable font still gets a size, from the fallback, although render() returns false for it
  // and draws nothing.
  if (!f) return fallback_.measure(fontFile, fontSize, text);
  Metrics m = metrics(*f, fontSize, decodeLines(text));
  return Size(static_cast<float>(m.width), static_cast<float>(m.blockHeight()));
}

bool StbTextRasterizer::render(const std::string& fontFile, float fontSize, const std::string& text,
                               TextHAlignment align, TextBitmap& out) {
  // Emptied before any early return, so a false result never leaves an older picture in out.
  out = TextBitmap();
  Font* f = font(fontFile);
  if (!f) return false;
  std::vector<std::u32string> lines = decodeLines(text);
  Metrics m = metrics(*f, fontSize, lines);
  const int width = m.width, height = m.blockHeight();
  // Empty text has one line of width 0 and ends here: there is nothing to draw, and the result is
  // false.
  if (width <= 0 || height <= 0) return false;
  out.width = width;
  out.height = height;
  // Transparent white, so that linear filtering at glyph edges does not darken the text.
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 0;
  std::vector<uint8_t> glyph;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::u32string& line = lines[li];
    float x = 0;
    // The start may fall between pixels: a line of 50 in a block of 101 begins at 25.5. The
    // fraction is kept and goes into the glyph's shift below.
    if (align == TextHAlignment::Center) x = (width - m.widths[li]) / 2.f;
    if (align == TextHAlignment::Right) x = static_cast<float>(width - m.widths[li]);
    // Rows count down from the top, so the first baseline lies one ascent below the upper edge and
    // each later line one skip further.
    const int baseline = m.lineSkip * static_cast<int>(li) + m.ascent;
    for (size_t i = 0; i < line.size(); ++i) {
      const int g = f->glyph(static_cast<int>(line[i]));
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&f->info, g, &advance, &bearing);
      int x0, y0, x1, y1;
      // The fraction goes to stb and the whole part into ox: at x = 12.75 the glyph is drawn with
      // a shift of 0.75 and placed from column 12. The box and the bitmap must use the same shift,
      // or their sizes would not agree.
      const float shift = x - std::floor(x);
      stbtt_GetGlyphBitmapBoxSubpixel(&f->info, g, m.scale, m.scale, shift, 0, &x0, &y0, &x1, &y1);
      const int gw = x1 - x0, gh = y1 - y0;
      // Glyphs without ink, such as a space, have an empty box; they skip the drawing but still
      // advance x.
      if (gw > 0 && gh > 0) {
        glyph.assign(static_cast<size_t>(gw) * gh, 0);
        stbtt_MakeGlyphBitmapSubpixel(&f->info, glyph.data(), gw, gh, gw, m.scale, m.scale, shift, 0, g);
        // x0 and y0 place the box relative to the pen and the baseline; y0 is negative for ink
        // above it.
        const int ox = static_cast<int>(std::floor(x)) + x0, oy = baseline + y0;
        for (int gy = 0; gy < gh; ++gy) {
          const int py = oy + gy;
          if (py < 0 || py >= height) continue;
          for (int gx = 0; gx < gw; ++gx) {
            const int px = ox + gx;
            // The block is sized from advances, not from ink, so a slanted or overhanging glyph
            // can reach past its edge; those pixels are cut off, as rows are above.
            if (px < 0 || px >= width) continue;
            // Overlapping glyphs and lines keep the most coverage.
            uint8_t& a = out.rgba[(static_cast<size_t>(py) * width + px) * 4 + 3];
            a = std::max(a, glyph[static_cast<size_t>(gy) * gw + gx]);
          }
        }
      }
      // The pen moves by the same advance and kerning as in metrics(). Change one and the other
      // must follow, or lines no longer fit the width measured for them.
      x += advance * m.scale;
      if (i + 1 < line.size())
        x += stbtt_GetGlyphKernAdvance(&f->info, g, f->glyph(static_cast<int>(line[i + 1]))) * m.scale;
    }
  }
  return true;
}

}  // namespace zd
