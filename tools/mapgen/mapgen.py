#!/usr/bin/env python3
"""Builds the level chunks (TMX files that Tiled opens) from their text layouts.

Each layout in assets/maps/src/<name>.txt holds a few header lines and a character grid; this
tool turns it into assets/maps/<name>.tmx: the drawn tile layers (auto-tiled), and the object
groups the game reads (solid rectangles, coins, spike rectangles, hazards, the character's
control points). The TMX files are committed; they are what the game loads.

Usage: mapgen.py [--src DIR] [--out DIR] [--templates DIR] [NAME...]
       (all layouts when no name is given)

With --templates DIR (the folder of the Tiled object templates, assets/maps/templates) every
object is written as an instance of its template, named "templates/NAME.tx" as a map beside a
templates folder names it: only its position and what differs from the template (size,
property values).

Header lines (one directive a line, '#' starts a comment):
  maptype N                     -1 final chunk, 0 plain, 2..6 ability chunk
  start COL                     the character's start (first chunks): on the ground at COL
  end COL                       "EndPoint" x at the middle of COL (final chunks)
  background 1 X FAR MID NEAR   "BackgroundLoadPoint" type 1 at x = X px
  background 2 X PICTURE        "BackgroundLoadPoint" type 2 at x = X px
  s1offset X                    "mapS1offsetX" object at x = X px (default: the map width)
  item CODE COL                 "ItemPoint" of ability CODE, resting on the ground at COL
  hazard L TYPE [SSNAME AI AJ [VELX VELY AVEL]] [@c|@b|@g]
                                grid letter L becomes a hazard: TYPE 3 saw, 7 static, 8
                                drifting; placed at the cell centre (@c), standing on the cell
                                bottom (@b) or centred on the cell bottom (@g)
  arc COL H                     coins along a ground jump taken at COL from ground height H
  noseam                        a map that is never chained (the menu): no lowered first blocks
  grid                          the grid follows, top row first, bottom-aligned in the map

Grid characters: '#' ground, '=' floating platform, 'C' ceiling, 'W' brick wall, 'H' brick
column (all solid); '^' 'v' '<' '>' spikes pointing up, down, left, right; 'o' a coin; upper-case
hazard letters; lower-case decorations; '.' or ' ' empty.
"""
import math
import os
import sys
import xml.etree.ElementTree as ET

TILE = 34
ROWS = 34

# Tile ids of tiles.png (8 columns, gid = index + 1), as docs/ASSETS.md lists them. This is the
# one table to change when the tile set changes.
GID = {
    "ground_top_left": 1, "ground_top": 2, "ground_top_right": 3, "ground_top_single": 4,
    "ground_fill_left": 5, "ground_fill": 6, "ground_fill_right": 7, "ground_fill_single": 8,
    "float_single": 9, "float_left": 10, "float_mid": 11, "float_right": 12,
    "ceiling_left": 13, "ceiling": 14, "ceiling_right": 15, "ceiling_single": 16,
    "spike_up": 17, "spike_down": 18, "spike_left": 19, "spike_right": 20,
    "brick_column_top": 21, "brick_column": 22, "brick_wall_top": 23, "brick_wall": 24,
    "grass_tuft": 25, "flowers": 26, "rocks": 27, "signpost": 28, "mushroom": 29, "bush": 30,
    "fence": 31, "finish_flag": 32, "vines": 33, "moss": 34, "crystals": 35,
    "warning_sign": 36, "arrow_up_sign": 37, "sunflower": 38, "lantern": 39, "stalactite": 40,
}
TILESET = {"name": "tiles", "image": "tiles.png", "columns": 8, "count": 40,
           "width": 272, "height": 170}

SOLID = set("#=CWH")
SPIKES = {"^": "spike_up", "v": "spike_down", "<": "spike_left", ">": "spike_right"}
DECOR = {
    "t": "grass_tuft", "f": "flowers", "r": "rocks", "p": "signpost", "m": "mushroom",
    "h": "bush", "n": "fence", "g": "finish_flag", "i": "vines", "j": "moss", "k": "crystals",
    "!": "warning_sign", "a": "arrow_up_sign", "u": "sunflower", "l": "lantern",
    "y": "stalactite",
}
# Spike rectangles sit inside their tiles: INSET pixels off each side along the row of points and
# DEPTH pixels deep from the base, so that the tips and the gaps between them forgive a little.
SPIKE_INSET = 3
# How much lower than drawn the blocks at a chunk's left edge stand (pixels).
SEAM_DROP = 2
SPIKE_DEPTH = 26

# Sprite sizes of the hazards (pixels), used to place them on their cells.
HAZARD_SIZE = {"flame": (34, 50), "bat": (50, 34), "spikeball": (40, 40), "saw": (68, 68)}

# Hazard letters every layout knows; a layout's "hazard" lines add or override letters.
DEFAULT_HAZARDS = {
    "S": {"type": 3, "anchor": "c"},
    "Z": {"type": 3, "anchor": "g"},
    "F": {"type": 7, "ss": "flame", "ai": 1, "aj": 4, "anchor": "b"},
    "K": {"type": 7, "ss": "spikeball", "ai": 1, "aj": 4, "anchor": "c"},
    "B": {"type": 8, "ss": "bat", "ai": 1, "aj": 4, "vel": (-60.0, 0.0, 0.0), "anchor": "c"},
    "R": {"type": 8, "ss": "spikeball", "ai": 1, "aj": 4, "vel": (-100.0, 0.0, -3.0),
          "anchor": "c"},
}

# Jump physics of the character, for coin arcs: 60 steps a second, 34 px a metre, run 10 m/s,
# jump 30 m/s, gravity 10 m/s^2 at gravity scale 10; the character's box is 44 x 64 px.
STEP = 1.0 / 60
PTM = 34.0
CHAR_HALF_H = 32


class LayoutError(Exception):
    pass


def parse(path):
    name = os.path.splitext(os.path.basename(path))[0]
    layout = {"name": name, "maptype": None, "start": None, "end": None, "background": None,
              "s1offset": None, "item": None, "hazards": dict(DEFAULT_HAZARDS), "arcs": [],
              "grid": [], "seam": True}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_grid = False
    for n, raw in enumerate(lines, 1):
        where = f"{path}:{n}"
        if in_grid:
            if raw.strip() == "":
                continue
            layout["grid"].append(raw.rstrip())
            continue
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        key, args = words[0], words[1:]
        try:
            if key == "maptype":
                layout["maptype"] = int(args[0])
            elif key == "start":
                layout["start"] = int(args[0])
            elif key == "end":
                layout["end"] = int(args[0])
            elif key == "background":
                kind = int(args[0])
                x = int(args[1])
                pictures = args[2:]
                if (kind == 1 and len(pictures) != 3) or (kind == 2 and len(pictures) != 1):
                    raise LayoutError(f"{where}: background {kind} needs "
                                      f"{3 if kind == 1 else 1} picture names")
                layout["background"] = (kind, x, pictures)
            elif key == "s1offset":
                layout["s1offset"] = int(args[0])
            elif key == "item":
                layout["item"] = (int(args[0]), int(args[1]))
            elif key == "hazard":
                letter = args[0]
                anchor = "c"
                rest = []
                for a in args[1:]:
                    if a.startswith("@"):
                        anchor = a[1:]
                    else:
                        rest.append(a)
                h = {"type": int(rest[0]), "anchor": anchor}
                if len(rest) >= 4:
                    h.update(ss=rest[1], ai=int(rest[2]), aj=int(rest[3]))
                if len(rest) >= 7:
                    h["vel"] = (float(rest[4]), float(rest[5]), float(rest[6]))
                layout["hazards"][letter] = h
            elif key == "arc":
                layout["arcs"].append((int(args[0]), int(args[1])))
            elif key == "noseam":
                layout["seam"] = False
            elif key == "grid":
                in_grid = True
            else:
                raise LayoutError(f"{where}: unknown directive '{key}'")
        except (IndexError, ValueError):
            raise LayoutError(f"{where}: bad arguments in '{line}'")
    if layout["maptype"] is None:
        raise LayoutError(f"{path}: no maptype")
    grid = layout["grid"]
    if not grid:
        raise LayoutError(f"{path}: no grid")
    if len(grid) > ROWS:
        raise LayoutError(f"{path}: the grid has {len(grid)} rows, at most {ROWS}")
    width = max(len(r) for r in grid)
    rows = [" " * width] * (ROWS - len(grid)) + [r.ljust(width) for r in grid]
    layout["grid"] = [[(" " if c == "." else c) for c in r] for r in rows]
    layout["width"] = width
    return layout


def ground_top(layout, col):
    """Height in pixels of the highest solid top at or below the free space of column `col`,
    scanning down from the first free cell above the lowest solid run."""
    g = layout["grid"]
    for r in range(ROWS - 1, -1, -1):
        if g[r][col] in SOLID and (r == 0 or g[r - 1][col] not in SOLID):
            # The topmost cell of the lowest solid stack.
            return (ROWS - r) * TILE
    raise LayoutError(f"{layout['name']}: no ground under column {col}")


def add_arcs(layout):
    """One coin per column where the character's centre crosses the column's middle."""
    g = layout["grid"]
    for col, h in layout["arcs"]:
        x = col * TILE + TILE / 2
        y = h * TILE + CHAR_HALF_H + 1
        vy = 30.0
        next_mid = x + TILE
        while True:
            vy -= 100.0 * STEP
            x += 10.0 * PTM * STEP
            y += vy * PTM * STEP
            if y < h * TILE + CHAR_HALF_H:
                break
            if x >= next_mid:
                next_mid += TILE
                c, r = int(x // TILE), ROWS - 1 - int(y // TILE)
                if 0 <= c < layout["width"] and 0 <= r < ROWS and g[r][c] == " ":
                    g[r][c] = "o"


def solid_tile(g, r, c, width):
    ch = g[r][c]
    left = c > 0 and g[r][c - 1] == ch
    right = c + 1 < width and g[r][c + 1] == ch
    above = r > 0 and g[r - 1][c] in SOLID
    side = {(False, False): "single", (False, True): "left", (True, True): "mid",
            (True, False): "right"}[(left, right)]
    if ch == "#":
        part = "fill" if above else "top"
        return f"ground_{part}" if side == "mid" else f"ground_{part}_{side}"
    if ch == "=":
        return f"float_{side}"
    if ch == "C":
        # The lowest row of a ceiling shows its underside; the rows above it are plain dirt.
        if r + 1 < ROWS and g[r + 1][c] in SOLID:
            return "ground_fill" if side == "mid" else f"ground_fill_{side}"
        return "ceiling" if side == "mid" else f"ceiling_{side}"
    if ch == "W":
        return "brick_wall" if (r > 0 and g[r - 1][c] == "W") else "brick_wall_top"
    if ch == "H":
        return "brick_column" if (r > 0 and g[r - 1][c] == "H") else "brick_column_top"
    raise AssertionError(ch)


def rectangles(cells, width, vertical_first=False):
    """Decomposes a set of (row, col) cells into rectangles (row0, col0, rows, cols): maximal runs
    along one axis, merged along the other when the runs match exactly."""
    runs = []
    if not vertical_first:
        for r in range(ROWS):
            c = 0
            while c < width:
                if (r, c) in cells:
                    c0 = c
                    while c < width and (r, c) in cells:
                        c += 1
                    runs.append([r, c0, 1, c - c0])
                else:
                    c += 1
        merged = []
        for run in runs:
            for m in merged:
                if m[1] == run[1] and m[3] == run[3] and m[0] + m[2] == run[0]:
                    m[2] += 1
                    break
            else:
                merged.append(run)
        return merged
    for c in range(width):
        r = 0
        while r < ROWS:
            if (r, c) in cells:
                r0 = r
                while r < ROWS and (r, c) in cells:
                    r += 1
                runs.append([r0, c, r - r0, 1])
            else:
                r += 1
    merged = []
    for run in runs:
        for m in merged:
            if m[0] == run[0] and m[2] == run[2] and m[1] + m[3] == run[1]:
                m[3] += 1
                break
        else:
            merged.append(run)
    return merged


def fmt(v):
    return str(int(v)) if float(v).is_integer() else f"{v:g}"


def read_template(folder, name):
    """The template's object: (name, width, height, {property: (type, value, propertytype)})."""
    path = os.path.join(folder, name + ".tx")
    o = ET.parse(path).getroot().find("object")
    props = {}
    for p in o.iter("property"):
        props[p.get("name")] = (p.get("type", "string"), p.get("value"), p.get("propertytype"))
    return o.get("name"), o.get("width"), o.get("height"), props


def template_of(group, name, props):
    """Which template an object of the contract is an instance of."""
    if group == "Character":
        if name == "PlayerShowUpPoint":
            return "PlayerShowUpPoint_final" if str(props.get("maptype")) == "-1" else name
        if name == "BackgroundLoadPoint":
            return "BackgroundLoadPoint_three" if str(props.get("type")) == "1" else "BackgroundLoadPoint_one"
        return name
    if group in ("Obstacle", "Coin"):
        return group
    if group == "Fatal":
        return "Spike"
    kind, ss = str(props.get("type")), props.get("ssname")
    if kind == "3":
        return "Saw"
    if kind == "8":
        return "Spikeball" if ss == "spikeball" else "Bat"
    return "Flame"


class Writer:
    def __init__(self, templates=None, rel=None):
        self.next_id = 1
        self.out = []
        self.group = None
        self.templates = templates  # folder of the .tx files, or None
        self.rel = rel              # that folder as the map names it

    def obj(self, name, x, y, w=None, h=None, props=()):
        oid = self.next_id
        self.next_id += 1
        attrs = f'id="{oid}"'
        tprops = {}
        if self.templates:
            tname = template_of(self.group, name, {p: v for p, _, v in props})
            tobj, tw, th, tprops = read_template(self.templates, tname)
            attrs += f' template="{self.rel}/{tname}.tx"'
            if name != tobj and name:
                attrs += f' name="{name}"'
            attrs += f' x="{fmt(x)}" y="{fmt(y)}"'
            if w is not None and (fmt(w), fmt(h)) != (tw, th):
                attrs += f' width="{fmt(w)}" height="{fmt(h)}"'
            props = [p for p in props if p[0] not in tprops or tprops[p[0]][1] != str(p[2])]
        else:
            if name:
                attrs += f' name="{name}"'
            attrs += f' x="{fmt(x)}" y="{fmt(y)}"'
            if w is not None:
                attrs += f' width="{fmt(w)}" height="{fmt(h)}"'
        body = []
        if props:
            body.append("   <properties>")
            for pname, ptype, pval in props:
                t = f' type="{ptype}"' if ptype != "string" else ""
                if pname in tprops and tprops[pname][2]:
                    t += f' propertytype="{tprops[pname][2]}"'
                body.append(f'    <property name="{pname}"{t} value="{pval}"/>')
            body.append("   </properties>")
        if w is None and not self.templates:
            body.append("   <point/>")
        self.out.append(f"  <object {attrs}>" if body else f"  <object {attrs}/>")
        if body:
            self.out.extend(body)
            self.out.append("  </object>")


def build(layout, templates=None, rel=None):
    add_arcs(layout)
    g, width = layout["grid"], layout["width"]
    name = layout["name"]
    map_h = ROWS * TILE
    blocks = [[0] * width for _ in range(ROWS)]
    deco = [[0] * width for _ in range(ROWS)]
    solid, coins, hazards = set(), [], []
    spikes = {k: set() for k in SPIKES}
    for r in range(ROWS):
        for c in range(width):
            ch = g[r][c]
            if ch in SOLID:
                solid.add((r, c))
                blocks[r][c] = GID[solid_tile(g, r, c, width)]
            elif ch in SPIKES:
                spikes[ch].add((r, c))
                blocks[r][c] = GID[SPIKES[ch]]
            elif ch == "o":
                coins.append((r, c))
            elif ch in DECOR:
                deco[r][c] = GID[DECOR[ch]]
            elif ch in layout["hazards"]:
                hazards.append((r, c, ch))
            elif ch != " ":
                raise LayoutError(f"{name}: unknown grid character '{ch}' at row {r}, col {c}")

    w = Writer(templates, rel)
    groups = []

    # Character: the control points.
    w.out, w.group = [], "Character"
    props = [("maptype", "int", layout["maptype"])]
    if layout["start"] is not None:
        col = layout["start"]
        sx = col * TILE + TILE // 2
        sy = ground_top(layout, col) + CHAR_HALF_H + 1
        w.obj("PlayerShowUpPoint", sx, map_h - sy, props=props)
    else:
        w.obj("PlayerShowUpPoint", TILE // 2, map_h - (3 * TILE + CHAR_HALF_H), props=props)
    if layout["end"] is not None:
        col = layout["end"]
        w.obj("EndPoint", col * TILE + TILE // 2, map_h - ground_top(layout, col))
    if layout["background"] is not None:
        kind, bx, pictures = layout["background"]
        bprops = [("type", "int", kind)]
        if kind == 1:
            bprops += [(f"mapname{i + 1}", "string", p) for i, p in enumerate(pictures)]
        else:
            bprops += [("mapname", "string", pictures[0])]
        w.obj("BackgroundLoadPoint", bx, map_h - 20 * TILE, props=bprops)
        if kind in (2, 4):
            ox = layout["s1offset"] if layout["s1offset"] is not None else width * TILE
            w.obj("mapS1offsetX", ox, map_h - 20 * TILE)
    if layout["item"] is not None:
        code, col = layout["item"]
        iy = ground_top(layout, col) + 22
        w.obj("ItemPoint", col * TILE + TILE // 2, map_h - iy, props=[("type", "int", code)])
    groups.append(("Character", w.out))

    # Obstacle: every solid cell, as few rectangles as the runs allow. Where a chunk begins, its
    # blocks stand SEAM_DROP pixels lower than drawn: the chunk before ends on the tile grid, so
    # the character running across the seam steps down onto the new block instead of meeting its
    # top-left corner (two boxes side by side at the same height stop a box sliding over them).
    w.out, w.group = [], "Obstacle"
    for r0, c0, nr, nc in rectangles(solid, width):
        drop = SEAM_DROP if c0 == 0 and layout["seam"] else 0
        w.obj(None, c0 * TILE, r0 * TILE + drop, nc * TILE, nr * TILE - drop)
    groups.append(("Obstacle", w.out))

    # Coin: one cell-sized rectangle each.
    w.out, w.group = [], "Coin"
    for r, c in sorted(coins, key=lambda rc: (rc[1], rc[0])):
        w.obj(None, c * TILE, r * TILE, TILE, TILE)
    groups.append(("Coin", w.out))

    # Fatal: spike runs, a little inside their tiles.
    w.out, w.group = [], "Fatal"
    for ch, cells in spikes.items():
        vertical = ch in "<>"
        for r0, c0, nr, nc in rectangles(cells, width, vertical_first=vertical):
            x, y, rw, rh = c0 * TILE, r0 * TILE, nc * TILE, nr * TILE
            if ch == "^":
                x, rw, y, rh = x + SPIKE_INSET, rw - 2 * SPIKE_INSET, y + rh - SPIKE_DEPTH, SPIKE_DEPTH
            elif ch == "v":
                x, rw, rh = x + SPIKE_INSET, rw - 2 * SPIKE_INSET, SPIKE_DEPTH
            elif ch == "<":
                y, rh, x, rw = y + SPIKE_INSET, rh - 2 * SPIKE_INSET, x + rw - SPIKE_DEPTH, SPIKE_DEPTH
            else:
                y, rh, rw = y + SPIKE_INSET, rh - 2 * SPIKE_INSET, SPIKE_DEPTH
            w.obj(None, x, y, rw, rh)
    groups.append(("Fatal", w.out))

    # FatalObject: saws and static hazards; FatalObject1: drifting ones.
    still, drifting = [], []
    for r, c, ch in sorted(hazards, key=lambda h: (h[1], h[0])):
        h = layout["hazards"][ch]
        ss = h.get("ss", "saw")
        hw, hh = HAZARD_SIZE.get(ss, (TILE, TILE))
        x = c * TILE + TILE / 2
        bottom = (ROWS - 1 - r) * TILE
        y = {"c": bottom + TILE / 2, "b": bottom + hh / 2, "g": bottom}[h["anchor"]]
        props = [("type", "int", h["type"])]
        if h["type"] in (7, 8):
            props += [("framename", "string", f"{ss}{h['ai']}.png"), ("ssname", "string", ss),
                      ("ai", "int", h["ai"]), ("aj", "int", h["aj"])]
        if h["type"] == 8:
            vx, vy, av = h["vel"]
            props += [("velx", "float", fmt(vx)), ("vely", "float", fmt(vy)),
                      ("avel", "float", fmt(av))]
        (drifting if h["type"] == 8 else still).append((x, map_h - y, props))
    w.out, w.group = [], "FatalObject"
    for x, y, props in still:
        w.obj(None, x, y, props=props)
    groups.append(("FatalObject", w.out))
    w.out, w.group = [], "FatalObject1"
    for x, y, props in drifting:
        w.obj(None, x, y, props=props)
    groups.append(("FatalObject1", w.out))

    def csv(layer):
        return ",\n".join(",".join(str(v) for v in row) for row in layer)

    ts = TILESET
    head = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<map version="1.10" tiledversion="1.10.1" orientation="orthogonal" '
        f'renderorder="right-down" width="{width}" height="{ROWS}" tilewidth="{TILE}" '
        f'tileheight="{TILE}" infinite="0" nextlayerid="{3 + len(groups)}" '
        f'nextobjectid="{w.next_id}">',
        f' <tileset firstgid="1" name="{ts["name"]}" tilewidth="{TILE}" tileheight="{TILE}" '
        f'tilecount="{ts["count"]}" columns="{ts["columns"]}">',
        f'  <image source="{ts["image"]}" width="{ts["width"]}" height="{ts["height"]}"/>',
        " </tileset>",
    ]
    body = []
    for lid, (lname, data) in enumerate((("Deco", deco), ("Blocks", blocks)), 1):
        body += [f' <layer id="{lid}" name="{lname}" width="{width}" height="{ROWS}">',
                 '  <data encoding="csv">', csv(data), "</data>", " </layer>"]
    for gid, (gname, objs) in enumerate(groups, 3):
        if objs:
            body += [f' <objectgroup id="{gid}" name="{gname}">'] + objs + [" </objectgroup>"]
        else:
            body += [f' <objectgroup id="{gid}" name="{gname}"/>']
    return "\n".join(head + body + ["</map>", ""])


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    src = os.path.join(root, "assets", "maps", "src")
    out = os.path.join(root, "assets", "maps")
    names = []
    templates = None
    i = 0
    while i < len(argv):
        if argv[i] == "--src":
            src, i = argv[i + 1], i + 2
        elif argv[i] == "--out":
            out, i = argv[i + 1], i + 2
        elif argv[i] == "--templates":
            templates, i = argv[i + 1], i + 2
        else:
            names.append(argv[i])
            i += 1
    if not names:
        names = sorted(os.path.splitext(f)[0] for f in os.listdir(src) if f.endswith(".txt"))
    status = 0
    for name in names:
        try:
            layout = parse(os.path.join(src, name + ".txt"))
            text = build(layout, templates, "templates")
        except (LayoutError, OSError) as e:
            print(f"mapgen: {e}", file=sys.stderr)
            status = 1
            continue
        with open(os.path.join(out, name + ".tmx"), "w", encoding="utf-8") as f:
            f.write(text)
        print(f"mapgen: {name}.tmx ({layout['width']} x {ROWS} tiles)")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
