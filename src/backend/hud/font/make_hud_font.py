#!/usr/bin/env python3
"""Writes hud_font_data.cpp: the HUD's built-in distance-field font.

Run inside the build root from this folder: ImageMagick rasterises every
printable ASCII character of DejaVu Sans Mono (free licence, shipped by the
distribution) at eight times the nominal size; the signed distance to the
outline, in texels of the nominal size, is stored as one byte per texel with
the outline at 127.5 and a range of five texels. Glyph boxes are packed row
by row into the fixed 510 x 172 texture the renderer expects.
"""
import math
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
NOMINAL = 32
ADVANCE = 24
RANGE = 5
WIDTH, HEIGHT = 510, 172
OVERSAMPLE = 8
# Room for the outline and the shadow the fragment shader draws around it.
PAD = 3
CANVAS = 400
PEN_X, PEN_Y = 100, 300
INF = 1e20


def render(ch):
    size = NOMINAL * OVERSAMPLE
    text = "\\" + ch if ch in "\\%@" else ch
    data = subprocess.run(
        ["convert", "-size", f"{CANVAS}x{CANVAS}", "xc:black", "-font", FONT, "-density", "72",
         "-pointsize", str(size), "-fill", "white", "-annotate", f"+{PEN_X}+{PEN_Y}", text,
         "-depth", "8", "gray:-"], check=True, capture_output=True).stdout
    assert len(data) == CANVAS * CANVAS
    return data


def edt_1d(f, n):
    # Squared distances, lower envelope of parabolas.
    d = [0.0] * n
    v = [0] * n
    z = [0.0] * (n + 1)
    k = 0
    z[0], z[1] = -INF, INF
    for q in range(1, n):
        while True:
            p = v[k]
            s = ((f[q] + q * q) - (f[p] + p * p)) / (2 * q - 2 * p)
            if s <= z[k]:
                k -= 1
                continue
            break
        k += 1
        v[k] = q
        z[k] = s
        z[k + 1] = INF
    k = 0
    for q in range(n):
        while z[k + 1] < q:
            k += 1
        d[q] = (q - v[k]) ** 2 + f[v[k]]
    return d


def edt(mask, w, h):
    """Squared distance of every pixel to the nearest set pixel."""
    grid = [[0.0 if mask[y * w + x] else INF for x in range(w)] for y in range(h)]
    for x in range(w):
        col = edt_1d([grid[y][x] for y in range(h)], h)
        for y in range(h):
            grid[y][x] = col[y]
    return [edt_1d(row, w) for row in grid]


def glyph(code):
    pixels = render(chr(code))
    ink = [(i % CANVAS, i // CANVAS) for i, p in enumerate(pixels) if p >= 128]
    if not ink:
        return {"code": code, "w": 2 * PAD, "h": 2 * PAD, "ox": PAD, "oy": PAD, "texels": [0] * 4 * PAD * PAD}
    min_x = min(p[0] for p in ink)
    max_x = max(p[0] for p in ink)
    min_y = min(p[1] for p in ink)
    max_y = max(p[1] for p in ink)
    ox = math.ceil((PEN_X - min_x) / OVERSAMPLE) + PAD
    oy = math.ceil((PEN_Y - min_y) / OVERSAMPLE) + PAD
    x0 = PEN_X - ox * OVERSAMPLE
    y0 = PEN_Y - oy * OVERSAMPLE
    w = math.ceil((max_x + 1 - x0) / OVERSAMPLE) + PAD
    h = math.ceil((max_y + 1 - y0) / OVERSAMPLE) + PAD
    cw, ch = w * OVERSAMPLE, h * OVERSAMPLE
    inside = [pixels[(y0 + y) * CANVAS + x0 + x] >= 128 for y in range(ch) for x in range(cw)]
    to_inside = edt(inside, cw, ch)
    to_outside = edt([not p for p in inside], cw, ch)
    texels = []
    for ty in range(h):
        for tx in range(w):
            x = tx * OVERSAMPLE + OVERSAMPLE // 2
            y = ty * OVERSAMPLE + OVERSAMPLE // 2
            signed = (math.sqrt(to_outside[y][x]) - math.sqrt(to_inside[y][x])) / OVERSAMPLE
            texels.append(max(0, min(255, round((0.5 + signed / RANGE) * 255))))
    return {"code": code, "w": w, "h": h, "ox": ox, "oy": oy, "texels": texels}


def pack(glyphs):
    atlas = [0] * (WIDTH * HEIGHT)
    x = y = row = 0
    for g in sorted(glyphs, key=lambda g: (-g["h"], g["code"])):
        if x + g["w"] > WIDTH:
            x, y, row = 0, y + row + 1, 0
        if y + g["h"] > HEIGHT:
            sys.exit("The glyphs do not fit the texture.")
        g["x"], g["y"] = x, y
        for ty in range(g["h"]):
            atlas[(y + ty) * WIDTH + x:(y + ty) * WIDTH + x + g["w"]] = g["texels"][ty * g["w"]:(ty + 1) * g["w"]]
        x += g["w"] + 1
        row = max(row, g["h"])
    return atlas


def main():
    glyphs = [glyph(code) for code in range(32, 127)]
    atlas = pack(glyphs)
    out = ["// Written by make_hud_font.py from DejaVu Sans Mono; do not edit.",
           '#include <iterator>', "", '#include "backend/hud/hud_font.h"', "", "namespace vexa::hud {", "",
           "namespace {", "",
           "const HudFontGlyph Glyphs[] = {"]
    for g in glyphs:
        out.append(f"    {{{g['code']}, {g['x']}, {g['y']}, {g['w']}, {g['h']}, {g['ox']}, {g['oy']}}},")
    out += ["};", "", "const uint8_t Texels[] = {"]
    for y in range(HEIGHT):
        out.append("    " + ",".join(str(v) for v in atlas[y * WIDTH:(y + 1) * WIDTH]) + ",")
    out += ["};", "", "}  // namespace", "",
            "const HudFontDesc BuiltInFont = {",
            f"    .nominalSize = {NOMINAL},", f"    .textureWidth = {WIDTH},", f"    .textureHeight = {HEIGHT},",
            f"    .distanceRange = {RANGE},", f"    .advance = {ADVANCE},",
            "    .glyphCount = uint32_t(std::size(Glyphs)),", "    .glyphs = Glyphs,", "    .texels = Texels,",
            "};", "", "}  // namespace vexa::hud", ""]
    with open("hud_font_data.cpp", "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
