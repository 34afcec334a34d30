#!/usr/bin/env python3
# tests/layout/pages/genpage.py: synthetic test pages for the layout engine, each with the exact
# truth of its regions. A seed and a resolution in, a 1-bit page (PBM) and its truth (JSON) out.
#
# Every layout change measures itself on these pages: scorepage.py matches the engine's DAOF (as
# dumped by layout_daofdump) or a peer's layout against the truth, tests/layout/pages_test.cpp
# runs a few small pages under CTest, and tests/layout/score_pages runs the full set by hand.
#
#   genpage.py --seed 7 --dpi 300 --out DIR [--paper a4|a5|a6] [--shift DX,DY] [--template T]
#
# writes DIR/<name>.pbm and DIR/<name>.json (<name> printed on stdout; --name overrides it).
# The templates (chosen by the seed unless named): columns (text in one to three columns with
# subheadings, vertical rules in the gutters, rules between sections, figures in a column),
# figures (photographs, halftones and drawings with captions), table (ruled tables with cells
# spanning two columns or two rows, captions), boxes (reverse-video bands, frames, frames in
# frames), vertical (tiers of vertical Japanese with title columns), noise (patches of specks);
# and, only when named, soup: shapes, strokes, rotated text and specks thrown anywhere,
# overlapping, for fuzzing (its truth is one region of kind soup around all its ink).
# Sizes are set in points and scaled to the resolution, so a seed gives a page of the same plan
# at every resolution (its random details differ); a seed and a resolution give the same bytes
# on every run. --shift moves the whole page right and down by DX, DY pixels (the page grows by
# as much), so that an engine's regions can be compared with those of the unshifted page.
#
# How the truth is made exact: the generator places every element itself in a zone of its own
# (zones of different elements never meet; a frame's, table's or band's zone holds its children's),
# has ImageMagick draw the whole page in one call (DejaVu for Latin text, Noto CJK for vertical
# Japanese, ordered dither for halftones, error diffusion for photographs), reads the rendered
# page back and takes each box from the ink inside the element's zone: the box of a text line is
# the box of its own ink, a block's box the union of its lines. White text on a reverse-video band
# is measured as the band's white pixels. `scorepage.py check-truth` verifies the result against
# the page independently (every box tight on its ink, lines inside their blocks and apart, no ink
# outside every box).
#
# Truth file (boxes are [x, y, width, height] in page pixels, as in a DAOF record):
#   {"format": "moxcv2-layout-truth 1", "seed", "dpi", "width", "height", "shift": [dx, dy],
#    "template", "language", "image": "<name>.pbm",
#    "regions": [{"id", "kind", "box", "parent" (id of the enclosing frame, table or band, or 0),
#                 text kinds: "lines" (count), "line_boxes" (in reading order), "direction"
#                   ("horizontal" or "vertical"), "order" (1-based reading order of the page's
#                   text, 0 for none),
#                   "section" and "column" (for blocks set in columns), "reverse" (white on black),
#                   "cell" [first row, first column, last row, last column] for text in a table
#                   cell;
#                 tables: "rows", "columns", "row_bounds", "column_bounds" (grid line centres),
#                   "cells": [{"cell": [r0, c0, r1, c1], "box"}];
#                 rules: "thickness";
#                 a drawing with a border of its own: "content_box" (the ink inside the border)}]}
# Region kinds: text, heading, caption, page_number, cell_text, vertical_text (a block of vertical
# Japanese; its lines are its columns, read right to left), photo, halftone, drawing, hrule, vrule,
# frame, table, reverse_band, noise (a patch of specks and scratches that holds no text), soup.
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

FORMAT = "moxcv2-layout-truth 1"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
FONTS = {
    "serif": DEJAVU + "DejaVuSerif.ttf",
    "serif-bold": DEJAVU + "DejaVuSerif-Bold.ttf",
    "sans": DEJAVU + "DejaVuSans.ttf",
    "sans-bold": DEJAVU + "DejaVuSans-Bold.ttf",
    "mono": DEJAVU + "DejaVuSansMono.ttf",
}
CJK_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
PHOTO = "/usr/share/libjxl-testdata/jxl/flower/flower.pgm"  # 2268 x 1512 grey photograph
PAPERS = {"a4": (595.0, 842.0), "a5": (420.0, 595.0), "a6": (298.0, 420.0)}  # points
TEMPLATES = ("columns", "figures", "table", "boxes", "vertical", "noise")

# Ink of the glyphs used (letters, digits, . , ; : - ( ) ?) lies within these parts of the font
# size above and below the baseline; a line's zone is its share of the line pitch around them.
ASCENT = 0.80
DESCENT = 0.26

WORDS = (
    "the of and to in is for on that by with as at from this are be or an which it not have "
    "was has were its can all more their one been also other most into than such these some "
    "time page layout system column block line region table figure picture rule frame text "
    "reading order analysis engine image scan document paper print type letter word number "
    "format result value measure method sample report study model data field record section "
    "chapter summary detail margin heading caption title index list series level point area "
    "space width height size scale factor process stage step pass test check source output "
    "input buffer memory device control signal pattern structure surface light colour black "
    "white grey dark bright edge corner centre border shape circle square curve angle north "
    "south east west river mountain garden market station harbour village city country island "
    "winter summer morning evening history science language music travel weather journal "
    "between within without across through during before after under above around against "
    "simple careful general public private natural common special modern ancient local "
    "however therefore because although while where when often never always usually rarely"
).split()
CAPITALS = ("Analysis Report Notes Survey Results Methods Review Design Summary Overview "
            "History Garden River Station Market Harbour Journal Science Weather Travel Music "
            "Letters Archive Studies Practice Introduction Conclusion Appendix Records").split()
JAPANESE = (
    "日本語の文章は縦に書かれることが多く新聞や小説では右から左へ行が進みます",
    "春の朝は空気が澄んでいて遠くの山までよく見える日が続きます",
    "図書館には古い本が数多く残されていて研究者が毎日のように訪れます",
    "川沿いの道を歩くと季節ごとに違う花が咲いていることに気付きます",
    "駅前の市場では朝早くから野菜や魚を売る声が聞こえてきます",
    "文字の大きさと行の間隔は読みやすさを決める大切な要素です",
    "夏の夜には花火大会が開かれ多くの人が川辺に集まります",
    "この町の歴史は古く昔の街道に沿って家が建ち並んでいました",
)


class FontMetrics:
    """Advance widths of a TrueType font (cmap format 4 and hmtx), for line wrapping only: the
    truth never depends on them."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        tables = {}
        for i in range(struct.unpack(">H", data[4:6])[0]):
            tag, _, off, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
            tables[tag] = off
        self.upem = struct.unpack(">H", data[tables[b"head"] + 18:tables[b"head"] + 20])[0]
        metrics = struct.unpack(">H", data[tables[b"hhea"] + 34:tables[b"hhea"] + 36])[0]
        hmtx = tables[b"hmtx"]
        self.advances = [struct.unpack(">H", data[hmtx + 4 * i:hmtx + 4 * i + 2])[0]
                         for i in range(metrics)]
        self.cmap = self._cmap4(data, tables[b"cmap"])

    @staticmethod
    def _cmap4(data, base):
        for i in range(struct.unpack(">H", data[base + 2:base + 4])[0]):
            pid, eid, off = struct.unpack(">HHI", data[base + 4 + 8 * i:base + 12 + 8 * i])
            sub = base + off
            if (pid, eid) == (3, 1) and struct.unpack(">H", data[sub:sub + 2])[0] == 4:
                break
        else:
            raise ValueError("no Unicode BMP cmap")
        # Format 4: segCountX2 at 6, then endCode, a pad word, startCode, idDelta and
        # idRangeOffset arrays of one u16 per segment.
        segs = struct.unpack(">H", data[sub + 6:sub + 8])[0] // 2
        at = lambda k: sub + 16 + 2 * segs * k - (2 if k == 0 else 0)
        arr = lambda k: struct.unpack(">%dH" % segs, data[at(k):at(k) + 2 * segs])
        ends, starts, deltas, ranges = arr(0), arr(1), arr(2), arr(3)
        ranges_at = at(3)
        table = {}
        for s in range(segs):
            for c in range(starts[s], min(ends[s], 0x7F) + 1):
                if ranges[s] == 0:
                    g = (c + deltas[s]) & 0xFFFF
                else:
                    at = ranges_at + 2 * s + ranges[s] + 2 * (c - starts[s])
                    g = struct.unpack(">H", data[at:at + 2])[0]
                    g = (g + deltas[s]) & 0xFFFF if g else 0
                table[chr(c)] = g
        return table

    def width(self, text, size):
        last = self.advances[-1]
        units = sum(self.advances[g] if g < len(self.advances) else last
                    for g in (self.cmap.get(ch, 0) for ch in text))
        return units * size / self.upem


_METRICS = {}


def metrics(font):
    if font not in _METRICS:
        _METRICS[font] = FontMetrics(FONTS[font])
    return _METRICS[font]


class Element:
    """One truth region: its zone (inclusive pixel rectangle that holds its ink and nothing
    else's), its line zones (text), its children, and what the region's truth carries besides."""

    def __init__(self, kind, zone, **props):
        self.kind = kind
        self.zone = zone
        self.children = []
        self.line_zones = []
        self.props = props
        self.reverse = props.pop("reverse", False)


class Page:
    def __init__(self, seed, dpi, paper, template):
        self.rng = random.Random(seed * 7919 + 17)
        self.seed, self.dpi, self.template = seed, dpi, template
        self.k = dpi / 72.0
        self.width = int(round(paper[0] * self.k))
        self.height = int(round(paper[1] * self.k))
        self.mvg = []         # drawing primitives, in page pixels
        self.composites = []  # (ImageMagick arguments of a raster, x, y)
        self.top = []         # elements directly on the page
        self.order = 0
        self.sections = 0
        self.figures = 0
        self.tables = 0
        self.font_state = None

    def px(self, pt):
        return int(round(pt * self.k))

    # Drawing primitives.
    def font(self, path, size):
        if self.font_state != (path, size):
            self.mvg.append("font '%s'" % path)
            self.mvg.append("font-size %.2f" % size)
            self.font_state = (path, size)

    def text(self, x, baseline, string, font, size, white=False):
        self.font(FONTS[font] if font in FONTS else font, size)
        if white:
            self.mvg.append("fill white")
        self.mvg.append("text %d,%d '%s'" % (x, baseline, string))
        if white:
            self.mvg.append("fill black")

    def rect(self, x0, y0, x1, y1):
        """A filled rectangle of exactly the pixels x0..x1, y0..y1."""
        self.mvg.append("rectangle %d,%d %d,%d" % (x0, y0, x1, y1))

    def next_order(self):
        self.order += 1
        return self.order


# Text material.
def sentence(rng, words):
    ws = [rng.choice(WORDS) for _ in range(words)]
    ws[0] = ws[0].capitalize()
    for i in range(1, len(ws) - 1):
        if rng.random() < 0.08:
            ws[i] += rng.choice(",,,;:")
    return " ".join(ws) + rng.choice("....?")


def paragraph_words(rng, lines):
    text = []
    while len(text) < lines * 14:
        text += sentence(rng, rng.randint(6, 16)).split()
    return text


def title(rng, words):
    return " ".join(rng.choice(CAPITALS) if i % 2 == 0 else rng.choice(WORDS).capitalize()
                    for i in range(words))


def wrap(words, font, size, width, lines, indent=0.0):
    """Fills at most `lines` lines of at most `width` pixels; the first is indented."""
    m = metrics(font)
    out, cur = [], []
    room = width - indent
    while words and len(out) < lines:
        w = words[0]
        trial = " ".join(cur + [w])
        if cur and m.width(trial, size) > room:
            out.append(" ".join(cur))
            cur, room = [], width
            continue
        if not cur and m.width(w, size) > room:
            words.pop(0)
            continue
        cur.append(words.pop(0))
    if cur and len(out) < lines:
        out.append(" ".join(cur))
    return out


class Style:
    def __init__(self, page):
        rng = page.rng
        self.body = rng.choice(("serif", "sans"))
        self.bold = self.body + "-bold"
        self.size_pt = rng.choice((9.0, 9.5, 10.0, 10.5, 11.0))
        self.pitch_pt = self.size_pt * rng.choice((1.2, 1.25, 1.3, 1.35))
        self.size = self.size_pt * page.k
        self.pitch = max(page.px(self.pitch_pt), int(self.size * (ASCENT + DESCENT)) + 3)
        self.gap = page.px(self.pitch_pt * rng.choice((0.6, 0.8, 1.0)))
        self.indent = self.size * rng.choice((0.0, 1.5, 2.0))


def line_zone_offset(size, pitch):
    """Baseline of a line below the top of its zone of `pitch` rows."""
    return int(round(size * ASCENT + (pitch - size * (ASCENT + DESCENT)) / 2))


def set_lines(page, lines, x, y, font, size, pitch, kind, pad, white=False, align="left",
              width=0, **props):
    """Draws lines of text from the top y; returns the text element (zone = all line zones)."""
    base = line_zone_offset(size, pitch)
    m = metrics(font)
    el = Element(kind, (x - pad, y, x + width + pad, y + pitch * len(lines) - 1),
                 direction="horizontal", **props)
    el.reverse = white
    for i, line in enumerate(lines):
        lx = x
        if align == "centre":
            lx = x + int((width - m.width(line, size)) / 2)
        page.text(lx, y + i * pitch + base, line, font, size, white)
        el.line_zones.append((x - pad, y + i * pitch, x + width + pad, y + (i + 1) * pitch - 1))
    return el


def make_paragraph(page, st, x, y, width, max_lines, kind="text", **props):
    """A paragraph of 2 to 8 lines (at most max_lines), its first line indented."""
    rng = page.rng
    lines = min(rng.randint(2, 8), max_lines)
    if lines < 1:
        return None
    text = wrap(paragraph_words(rng, lines), st.body, st.size, width * 0.96, lines, st.indent)
    if len(text) < lines:
        return None
    last = text[-1].split()
    text[-1] = " ".join(last[:max(1, int(len(last) * rng.uniform(0.2, 0.9)))]).rstrip(",;:.?") + "."
    pad = int(st.size * 0.3)
    el = Element(kind, (x - pad, y, x + width + pad, y + st.pitch * lines - 1),
                 direction="horizontal", **props)
    base = line_zone_offset(st.size, st.pitch)
    for i, line in enumerate(text):
        top = y + i * st.pitch
        page.text(x + (int(st.indent) if i == 0 else 0), top + base, line, st.body, st.size)
        el.line_zones.append((x - pad, top, x + width + pad, top + st.pitch - 1))
    return el


def make_heading(page, st, x, y, width, scale, font=None, kind="heading", words=None, **props):
    rng = page.rng
    size = st.size * scale
    pitch = int(round(size * 1.25))
    font = font or st.bold
    text = title(rng, words or rng.randint(2, 5))
    while metrics(font).width(text, size) > width * 0.96 and " " in text:
        text = text.rsplit(" ", 1)[0]
    el = set_lines(page, [text], x, y, font, size, pitch, kind, pad=int(size * 0.3), width=width,
                   **props)
    return el, pitch


# Pictures.
def picture_source(page, kind, w, h):
    rng = page.rng
    dpi = page.dpi
    if kind == "drawing":
        return None
    if kind == "photo" or (kind == "halftone" and rng.random() < 0.5):
        if os.path.exists(PHOTO):
            cw = rng.randint(900, 2200)
            ch = min(1500, int(cw * h / w))
            cw = int(ch * w / h)
            cx, cy = rng.randint(0, 2268 - cw), rng.randint(0, 1512 - ch)
            src = [PHOTO, "-crop", "%dx%d+%d+%d" % (cw, ch, cx, cy), "+repage"]
        else:
            src = ["rose:"]
    else:
        src = ["-size", "%dx%d" % (max(8, w // 4), max(8, h // 4)),
               "-seed", str(rng.randint(1, 99999)), "plasma:fractal", "-blur", "0x1"]
    src += ["-colorspace", "gray", "-resize", "%dx%d!" % (w, h), "-auto-level",
            "+level", "10%,85%"]
    if kind == "photo":
        src += ["-dither", "FloydSteinberg", "-monochrome"]
    else:
        screen = "h4x4a" if dpi < 250 else "h6x6a" if dpi < 500 else "h8x8a"
        src += ["-ordered-dither", screen]
    return src


def draw_drawing(page, x0, y0, x1, y1):
    """Line art: frames of shapes, curves and arrows in strokes of about a point. Returns the
    zone inside the drawing's own border when it has one, else None."""
    rng = page.rng
    sw = max(1, page.px(rng.choice((0.6, 0.8, 1.2))))
    inset = sw + 1
    w, h = x1 - x0, y1 - y0
    out = ["push graphic-context", "fill none", "stroke black", "stroke-width %d" % sw]
    for _ in range(rng.randint(4, 8)):
        shape = rng.choice(("circle", "ellipse", "rect", "poly", "bezier", "line"))
        ax, bx = sorted(rng.randint(x0 + inset, x1 - inset) for _ in range(2))
        ay, by = sorted(rng.randint(y0 + inset, y1 - inset) for _ in range(2))
        if shape == "circle":
            r = rng.randint(max(2, min(w, h) // 10), max(3, min(w, h) // 3))
            cx = rng.randint(x0 + inset + r, x1 - inset - r)
            cy = rng.randint(y0 + inset + r, y1 - inset - r)
            out.append("circle %d,%d %d,%d" % (cx, cy, cx + r, cy))
        elif shape == "ellipse":
            rx, ry = max(2, (bx - ax) // 2), max(2, (by - ay) // 2)
            out.append("ellipse %d,%d %d,%d 0,360" % ((ax + bx) // 2, (ay + by) // 2, rx, ry))
        elif shape == "rect":
            out.append("rectangle %d,%d %d,%d" % (ax, ay, bx, by))
        elif shape == "poly":
            pts = " ".join("%d,%d" % (rng.randint(x0 + inset, x1 - inset),
                                      rng.randint(y0 + inset, y1 - inset)) for _ in range(5))
            out.append("polyline %s" % pts)
        elif shape == "bezier":
            pts = " ".join("%d,%d" % (rng.randint(x0 + inset, x1 - inset),
                                      rng.randint(y0 + inset, y1 - inset)) for _ in range(4))
            out.append("bezier %s" % pts)
        else:
            out.append("line %d,%d %d,%d" % (ax, ay, bx, by))
    inner = None
    if rng.random() < 0.5:  # a drawing with a border of its own
        out.append("rectangle %d,%d %d,%d" % (x0 + inset, y0 + inset, x1 - inset, y1 - inset))
        clear = inset + sw + 1  # beyond the border's stroke
        inner = (x0 + clear, y0 + clear, x1 - clear, y1 - clear)
    out.append("pop graphic-context")
    page.mvg += out
    page.font_state = None
    return inner


def make_picture(page, st, x, y, width, height, kind, caption=True):
    """A picture with its caption below; returns (elements, height used)."""
    rng = page.rng
    margin = page.px(2)
    el = Element(kind, (x - margin, y - margin, x + width - 1 + margin, y + height - 1 + margin))
    if kind == "drawing":
        inner = draw_drawing(page, x, y, x + width - 1, y + height - 1)
        if inner:
            el.props["content_zone"] = inner
    else:
        page.composites.append((picture_source(page, kind, width, height), x, y))
    out, used = [el], height
    if caption:
        page.figures += 1
        gap = page.px(rng.choice((5, 7, 9)))
        cst = Caption(page, st)
        words = ("Figure %d. " % page.figures + sentence(rng, rng.randint(5, 18))).split()
        text = wrap(words, cst.font, cst.size, width * 0.96, 2)
        cap = set_lines(page, text, x, y + height + gap, cst.font, cst.size, cst.pitch, "caption",
                        pad=int(cst.size * 0.3), width=width, order=page.next_order())
        out.append(cap)
        used += gap + cst.pitch * len(text)
    return out, used


class Caption:
    def __init__(self, page, st):
        self.font = "sans" if st.body == "serif" else "serif"
        self.size = st.size * 0.9
        self.pitch = max(int(round(self.size * 1.25)), int(self.size * (ASCENT + DESCENT)) + 3)


# Sections: each takes the top y and the room below it and returns its height, or 0 when it did
# not fit (nothing drawn).
def section_columns(page, st, y, room, x0, width, columns=None, rules=None, figure=None):
    rng = page.rng
    n = columns or rng.choice((1, 2, 2, 3))
    gutter = page.px(rng.choice((14, 18, 24)))
    cw = (width - gutter * (n - 1)) // n
    target = min(room, int(room * rng.uniform(0.35, 0.7)) if room > page.px(250) else room)
    if target < st.pitch * 3:
        return 0
    if rules is None:
        rules = n > 1 and rng.random() < 0.4
    if figure is None:
        figure = n > 1 and rng.random() < 0.3
    figure_col = rng.randrange(n) if figure else -1
    page.sections += 1
    section = page.sections
    used_max = 0
    for c in range(n):
        cx = x0 + c * (cw + gutter)
        cy = y
        heading_last = False
        while True:
            left = y + target - cy
            if c == figure_col and cy > y and left > page.px(120):
                ph = int(cw * rng.uniform(0.45, 0.7))
                if ph + page.px(30) < left:
                    els, used = make_picture(page, st, cx, cy, cw, ph,
                                             rng.choice(("photo", "halftone", "drawing")))
                    page.top += els
                    cy += used + st.gap
                    figure_col = -1
                    continue
            # A subheading, always followed by a paragraph of at least two lines.
            if left >= st.pitch * 5 and rng.random() < 0.15 and cy > y and not heading_last:
                el, pitch = make_heading(page, st, cx, cy, cw, 1.15, section=section, column=c,
                                         order=page.next_order())
                page.top.append(el)
                cy += pitch + st.gap // 2
                heading_last = True
                continue
            heading_last = False
            lines = left // st.pitch
            if lines < 2:
                break
            el = make_paragraph(page, st, cx, cy, cw, lines, section=section, column=c,
                                order=page.next_order())
            if el is None:
                break
            page.top.append(el)
            cy = el.zone[3] + 1 + st.gap
        used_max = max(used_max, cy - st.gap - y)
    if rules:
        t = max(1, page.px(rng.choice((0.5, 0.8, 1.2))))
        for c in range(1, n):
            gx = x0 + c * (cw + gutter) - gutter // 2 - t // 2
            page.rect(gx, y, gx + t - 1, y + used_max - 1)
            m = page.px(1) + 1
            page.top.append(Element("vrule", (gx - m, y - m, gx + t - 1 + m, y + used_max - 1 + m),
                                    thickness=t))
    return used_max


def section_heading(page, st, y, room, x0, width):
    scale = page.rng.choice((1.5, 1.8, 2.2))
    if room < st.size * scale * 1.4:
        return 0
    el, pitch = make_heading(page, st, x0, y, width, scale, order=page.next_order())
    page.top.append(el)
    return pitch


def section_rule(page, st, y, room, x0, width):
    rng = page.rng
    t = max(1, page.px(rng.choice((0.5, 1.0, 2.0))))
    w = width if rng.random() < 0.6 else int(width * rng.uniform(0.4, 0.9))
    page.rect(x0, y, x0 + w - 1, y + t - 1)
    m = page.px(1) + 1
    page.top.append(Element("hrule", (x0 - m, y - m, x0 + w - 1 + m, y + t - 1 + m), thickness=t))
    return t


def section_figures(page, st, y, room, x0, width):
    rng = page.rng
    n = rng.choice((1, 1, 2))
    gap = page.px(18)
    w = int((width - gap * (n - 1)) / n * rng.uniform(0.75, 1.0))
    h = int(w * rng.uniform(0.5, 0.75))
    if h + page.px(40) > room:
        h = room - page.px(40)
        if h < page.px(60):
            return 0
    used = 0
    for i in range(n):
        x = x0 + i * (w + gap) if n > 1 else x0 + (width - w) // 2
        els, u = make_picture(page, st, x, y, w, h, rng.choice(("photo", "halftone", "drawing")))
        page.top += els
        used = max(used, u)
    return used


def section_band(page, st, y, room, x0, width):
    """A reverse-video band: a black bar with a white heading in it."""
    rng = page.rng
    size = st.size * rng.choice((1.2, 1.5))
    pitch = int(round(size * 1.25))
    h = pitch + 2 * page.px(rng.choice((3, 5)))
    if h > room:
        return 0
    w = width if rng.random() < 0.7 else int(width * 0.7)
    page.rect(x0, y, x0 + w - 1, y + h - 1)
    m = page.px(1) + 1
    band = Element("reverse_band", (x0 - m, y - m, x0 + w - 1 + m, y + h - 1 + m))
    inset = page.px(8)
    text = title(rng, rng.randint(2, 4))
    while metrics(st.bold).width(text, size) > (w - 2 * inset) * 0.95 and " " in text:
        text = text.rsplit(" ", 1)[0]
    ty = y + (h - pitch) // 2
    el = set_lines(page, [text], x0 + inset, ty, st.bold, size, pitch, "heading",
                   pad=min(int(size * 0.3), inset - 2), white=True, width=w - 2 * inset,
                   order=page.next_order())
    band.children.append(el)
    page.top.append(band)
    return h


def section_frame(page, st, y, room, x0, width, nested=None):
    """A framed box of text, perhaps with a second frame inside."""
    rng = page.rng
    t = max(1, page.px(rng.choice((0.6, 1.0, 1.5))))
    pad = page.px(rng.choice((7, 10)))
    w = width if rng.random() < 0.5 else int(width * rng.uniform(0.6, 0.9))
    fx = x0 + (width - w) // 2
    inner_x, inner_w = fx + t + pad, w - 2 * (t + pad)
    nested = rng.random() < 0.4 if nested is None else nested
    need = 2 * (t + pad) + st.pitch * (5 if not nested else 9)
    if need > room:
        return 0
    frame = Element("frame", None)
    cy = y + t + pad
    limit = y + min(room, need + st.pitch * 6) - t - pad
    if rng.random() < 0.6:
        el, pitch = make_heading(page, st, inner_x, cy, inner_w, 1.15, order=page.next_order())
        frame.children.append(el)
        cy += pitch + st.gap // 2
    for _ in range(rng.randint(1, 2)):
        lines = (limit - cy) // st.pitch - (5 if nested else 0)
        if lines < 2:
            break
        el = make_paragraph(page, st, inner_x, cy, inner_w, lines, order=page.next_order())
        if el is None:
            break
        frame.children.append(el)
        cy = el.zone[3] + 1 + st.gap
    if nested:
        t2 = max(1, t - 1) if rng.random() < 0.5 else t
        pad2 = pad
        lines = min(3, (limit - cy - 2 * (t2 + pad2)) // st.pitch)
        if lines >= 2:
            nx, nw = inner_x + pad, inner_w - 2 * pad
            inner = Element("frame", None)
            iy = cy
            el = make_paragraph(page, st, nx + t2 + pad2, iy + t2 + pad2, nw - 2 * (t2 + pad2),
                                lines, order=page.next_order())
            if el is not None:
                inner.children.append(el)
                bottom = el.zone[3] + pad2 + t2
                frame_outline(page, nx, iy, nx + nw - 1, bottom, t2)
                m = page.px(1) + 1
                inner.zone = (nx - m, iy - m, nx + nw - 1 + m, bottom + m)
                frame.children.append(inner)
                cy = bottom + 1 + st.gap
    bottom = cy - st.gap + pad + t - 1
    frame_outline(page, fx, y, fx + w - 1, bottom, t)
    m = page.px(1) + 1
    frame.zone = (fx - m, y - m, fx + w - 1 + m, bottom + m)
    page.top.append(frame)
    return bottom - y + 1


def frame_outline(page, x0, y0, x1, y1, t):
    page.rect(x0, y0, x1, y0 + t - 1)
    page.rect(x0, y1 - t + 1, x1, y1)
    page.rect(x0, y0, x0 + t - 1, y1)
    page.rect(x1 - t + 1, y0, x1, y1)


def section_table(page, st, y, room, x0, width):
    """A ruled table: a caption above, a header row with a cell spanning two columns over a row
    of sub-headers, perhaps a first-column cell spanning two rows, and short cell texts."""
    rng = page.rng
    cols = rng.randint(3, 5)
    rows = rng.randint(4, 7)
    t = max(1, page.px(rng.choice((0.5, 0.8, 1.2))))
    size = st.size * 0.95
    rh = int(round(size * rng.choice((1.7, 2.0))))
    cst = Caption(page, st)
    cap_h = cst.pitch + page.px(6)
    if cap_h + rows * rh + t > room:
        rows = (room - cap_h - t) // rh
        if rows < 3:
            return 0
    tw = int(width * rng.uniform(0.6, 1.0))
    tx = x0 + (width - tw) // 2
    first = int(tw * rng.uniform(0.25, 0.35))
    rest = (tw - first) // (cols - 1)
    col_x = [tx] + [tx + first + rest * i for i in range(cols - 1)] + [tx + tw]
    ty = y + cap_h
    row_y = [ty + rh * r for r in range(rows + 1)]
    # Cells: (r0, c0, r1, c1).
    spans = []
    header_span = cols >= 3 and rows >= 4 and rng.random() < 0.7
    taken = set()
    if header_span:
        c0 = rng.randint(1, cols - 2)
        spans.append((0, c0, 0, c0 + 1))
        taken |= {(0, c0), (0, c0 + 1)}
    if rows >= 5 and rng.random() < 0.5:
        r0 = rng.randint(2 if header_span else 1, rows - 2)
        spans.append((r0, 0, r0 + 1, 0))
        taken |= {(r0, 0), (r0 + 1, 0)}
    cells = spans + [(r, c, r, c) for r in range(rows) for c in range(cols) if (r, c) not in taken]
    cells.sort()
    page.tables += 1
    words = ("Table %d. " % page.tables + sentence(rng, rng.randint(4, 12))).split()
    cap_text = wrap(words, cst.font, cst.size, tw * 0.96, 1)
    table = Element("table", None, rows=rows, columns=cols, row_bounds=[], column_bounds=[],
                    cells=[])
    cap = set_lines(page, cap_text, tx, y, cst.font, cst.size, cst.pitch, "caption",
                    pad=int(cst.size * 0.3), width=tw, order=page.next_order())
    page.top.append(cap)
    font = st.body if rng.random() < 0.6 else "mono"
    # Grid lines centred on the boundaries; a segment is left out inside a spanning cell.
    half = t // 2
    def covered_h(r, c):  # boundary r between rows r-1 and r, in column c, inside a cell
        return any(a < r <= b and d <= c <= e for (a, d, b, e) in spans)
    def covered_v(c, r):
        return any(d < c <= e and a <= r <= b for (a, d, b, e) in spans)
    for r in range(rows + 1):
        for c in range(cols):
            if 0 < r < rows and covered_h(r, c):
                continue
            page.rect(col_x[c] - half, row_y[r] - half, col_x[c + 1] - half + t - 1,
                      row_y[r] - half + t - 1)
    for c in range(cols + 1):
        for r in range(rows):
            if 0 < c < cols and covered_v(c, r):
                continue
            page.rect(col_x[c] - half, row_y[r] - half, col_x[c] - half + t - 1,
                      row_y[r + 1] - half + t - 1)
    pitch = rh - 2 * (t + 2)
    pitch = min(pitch, int(round(size * 1.3)))
    for (r0, c0, r1, c1) in cells:
        bx0, by0 = col_x[c0], row_y[r0]
        bx1, by1 = col_x[c1 + 1], row_y[r1 + 1]
        table.props["cells"].append({"cell": [r0, c0, r1, c1],
                                     "box": [bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1]})
        if r0 > 0 and c0 > 0 and rng.random() < 0.1:
            continue  # an empty cell
        inner = bx1 - bx0 - 2 * (t + page.px(4))
        if r0 == 0 or c0 == 0:
            text = title(rng, rng.randint(1, 3))
        else:
            text = rng.choice(("%d" % rng.randint(1, 9999), "%.2f" % rng.uniform(0, 999),
                               rng.choice(WORDS), rng.choice(WORDS) + " " + rng.choice(WORDS)))
        while metrics(font).width(text, size) > inner * 0.9 and " " in text:
            text = text.rsplit(" ", 1)[0]
        if metrics(font).width(text, size) > inner * 0.9:
            text = text[:max(1, int(len(text) * inner * 0.8 / metrics(font).width(text, size)))]
        ly = (by0 + by1) // 2 - pitch // 2
        lx = bx0 + t + page.px(4)
        pad = min(int(size * 0.3), page.px(3))
        el = set_lines(page, [text], lx, ly, font, size, pitch, "cell_text", pad=pad,
                       width=bx1 - bx0 - 2 * (t + page.px(4)), cell=[r0, c0, r1, c1])
        table.children.append(el)
    table.props["row_bounds"] = [v - half + t // 2 for v in row_y]
    table.props["column_bounds"] = [v - half + t // 2 for v in col_x]
    m = page.px(1) + 1
    table.zone = (col_x[0] - half - m, row_y[0] - half - m, col_x[-1] - half + t - 1 + m,
                  row_y[-1] - half + t - 1 + m)
    page.top.append(table)
    return row_y[-1] + t - y


def vertical_block(page, x1, y, height, size, colpitch, advance, columns, kind="vertical_text",
                   chars=None):
    """Vertical Japanese set from the right edge x1 leftward, columns of `height` pixels."""
    rng = page.rng
    per = max(1, height // advance)
    if chars is None:  # the last column of the block is a partial one
        stream = "".join(rng.choice(JAPANESE) for _ in range(columns * per // 20 + 1))
        chars = stream[:(columns - 1) * per + rng.randint(max(1, per // 3), per)]
    el = Element(kind, None, direction="vertical", order=page.next_order())
    base = int(round(size * 0.88))
    gap = colpitch - size
    pos = 0
    for c in range(columns):
        col = chars[pos:pos + per]
        pos += per
        if not col:
            break
        cx = x1 - (c + 1) * colpitch + gap // 2
        page.font(CJK_FONT, size)
        for j, ch in enumerate(col):
            page.mvg.append("text %d,%d '%s'" % (cx, y + j * advance + base, ch))
        el.line_zones.append((cx - gap // 2, y - page.px(1), cx + size + gap // 2 - 1,
                              y + len(col) * advance + page.px(1)))
    zs = el.line_zones
    el.zone = (min(z[0] for z in zs), min(z[1] for z in zs), max(z[2] for z in zs),
               max(z[3] for z in zs))
    return el


def section_vertical(page, st, y, room, x0, width):
    """A tier of vertical Japanese: an optional title column at the right, then the body."""
    rng = page.rng
    size = page.px(rng.choice((10, 11, 12, 13)))
    colpitch = int(size * rng.uniform(1.6, 1.9))
    advance = int(size * rng.uniform(1.02, 1.12))
    height = min(room, int(page.px(rng.uniform(180, 320))))
    height -= height % advance
    if height < advance * 6:
        return 0
    x1 = x0 + width
    if page.sections == 0 or rng.random() < 0.3:
        tsize = int(size * 1.5)
        tpitch = int(tsize * 1.8)
        text = rng.choice(JAPANESE)[:rng.randint(4, 9)]
        head = vertical_block(page, x1, y, min(height, len(text) * int(tsize * 1.1)), tsize, tpitch,
                              int(tsize * 1.1), 1, "heading", chars=text)
        page.top.append(head)
        x1 -= tpitch + page.px(12)
    page.sections += 1
    columns = max(2, min((x1 - x0) // colpitch, rng.randint(6, 20)))
    body = vertical_block(page, x1, y, height, size, colpitch, advance, columns)
    page.top.append(body)
    return height


def section_noise(page, st, y, room, x0, width):
    """A patch of specks and short scratches, as dirt on a scan: no text in it."""
    rng = page.rng
    h = min(room, page.px(rng.uniform(60, 150)))
    w = int(width * rng.uniform(0.4, 1.0))
    if h < page.px(30):
        return 0
    nx = x0 + rng.randint(0, width - w)
    for _ in range(int(w * h / page.px(6) ** 2 * rng.uniform(0.3, 1.0))):
        d = max(1, page.px(rng.uniform(0.3, 1.2)))
        sx, sy = rng.randint(nx, nx + w - d), rng.randint(y, y + h - d)
        if rng.random() < 0.1:  # a scratch
            length = page.px(rng.uniform(2, 10))
            if rng.random() < 0.5:
                page.rect(sx, sy, min(nx + w - 1, sx + length), sy + max(0, d // 2 - 1))
            else:
                page.rect(sx, sy, sx + max(0, d // 2 - 1), min(y + h - 1, sy + length))
        else:
            page.rect(sx, sy, sx + d - 1, sy + d - 1)
    m = page.px(1) + 1
    page.top.append(Element("noise", (nx - m, y - m, nx + w - 1 + m, y + h - 1 + m)))
    return h


def page_number(page, st, margin_bottom, x0, width):
    size = st.size * 0.9
    pitch = int(round(size * 1.3))
    text = str(page.rng.randint(1, 399))
    y = page.height - margin_bottom + (margin_bottom - pitch) // 2
    el = set_lines(page, [text], x0, y, st.body, size, pitch, "page_number",
                   pad=int(size * 0.3), align="centre", width=width, order=0)
    page.top.append(el)


PLANS = {
    "columns": ("heading", "columns", "rule?", "columns", "figures?", "columns"),
    "figures": ("heading", "columns", "figures", "columns", "figures?", "columns"),
    "table": ("heading", "columns1", "table", "columns", "table?", "columns"),
    "boxes": ("band", "columns", "frame", "rule?", "columns", "band?", "columns"),
    "vertical": ("vertical", "vertical", "vertical"),
    "noise": ("heading", "columns", "noise", "columns", "noise?", "columns"),
}
SECTIONS = {
    "heading": section_heading, "columns": section_columns, "rule": section_rule,
    "figures": section_figures, "table": section_table, "band": section_band,
    "frame": section_frame, "vertical": section_vertical, "noise": section_noise,
    "columns1": lambda p, s, y, r, x, w: section_columns(p, s, y, r, x, w, columns=1),
}


def plan_soup(page):
    """Shapes, strokes, text pieces and specks thrown anywhere, overlapping: a page for fuzzing
    the engine, whose only truth is where its ink lies (one region of kind soup)."""
    rng = page.rng
    w, h = page.width, page.height
    prims = ["push graphic-context"]
    for _ in range(rng.randint(40, 160)):
        x0, y0 = rng.randint(0, w - 1), rng.randint(0, h - 1)
        reach = 2 if rng.random() < 0.1 else 8  # mostly small shapes, a few large
        x1 = min(w - 1, x0 + rng.randint(1, w // reach))
        y1 = min(h - 1, y0 + rng.randint(1, h // reach))
        sw = rng.randint(1, max(1, page.px(4)))
        shape = rng.choice(("fill", "frame", "line", "circle", "text", "specks", "bar", "grid",
                            "band"))
        if shape == "fill":
            prims += ["fill black", "stroke none", "rectangle %d,%d %d,%d" % (x0, y0, x1, y1)]
        elif shape == "frame":
            prims += ["fill none", "stroke black", "stroke-width %d" % sw,
                      "rectangle %d,%d %d,%d" % (x0, y0, x1, y1)]
        elif shape == "line":
            prims += ["stroke black", "stroke-width %d" % sw,
                      "line %d,%d %d,%d" % (x0, y0, rng.randint(0, w - 1), rng.randint(0, h - 1))]
        elif shape == "circle":
            prims += ["fill %s" % rng.choice(("none", "none", "black", "white")),
                      "stroke black", "stroke-width %d" % sw,
                      "circle %d,%d %d,%d" % (x0, y0, x0 + (x1 - x0) // 2, y0)]
        elif shape == "text":
            font = FONTS[rng.choice(sorted(FONTS))]
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 8)))
            prims += ["push graphic-context", "stroke none",
                      "fill %s" % rng.choice(("black", "black", "white")),
                      "font '%s'" % font, "font-size %d" % rng.randint(4, page.px(40)),
                      "translate %d,%d" % (x0, y0),
                      "rotate %d" % rng.choice((0, 0, 90, 270, rng.randint(0, 359))),
                      "text 0,0 '%s'" % words, "pop graphic-context"]
        elif shape == "specks":
            prims += ["fill black", "stroke none"]
            for _ in range(rng.randint(10, 300)):
                sx, sy = rng.randint(x0, x1), rng.randint(y0, y1)
                prims.append("rectangle %d,%d %d,%d" % (sx, sy, sx + rng.randint(0, 3),
                                                        sy + rng.randint(0, 3)))
        elif shape == "grid":
            # A ruling of rows and columns, some segments left out (merged cells), words in
            # some cells.
            rows, cols = rng.randint(1, 8), rng.randint(1, 8)
            xs = sorted({x0, x1} | {rng.randint(x0, x1) for _ in range(cols - 1)})
            ys = sorted({y0, y1} | {rng.randint(y0, y1) for _ in range(rows - 1)})
            prims += ["fill black", "stroke none"]
            for i, y in enumerate(ys):
                for a, b in zip(xs, xs[1:]):
                    if 0 < i < len(ys) - 1 and rng.random() < 0.15:
                        continue
                    prims.append("rectangle %d,%d %d,%d" % (a, y, b + sw - 1, y + sw - 1))
            for j, x in enumerate(xs):
                for a, b in zip(ys, ys[1:]):
                    if 0 < j < len(xs) - 1 and rng.random() < 0.15:
                        continue
                    prims.append("rectangle %d,%d %d,%d" % (x, a, x + sw - 1, b + sw - 1))
            font = FONTS[rng.choice(sorted(FONTS))]
            for a, b in zip(xs, xs[1:]):
                for c, d in zip(ys, ys[1:]):
                    if rng.random() < 0.5 and d - c > 8:
                        prims += ["font '%s'" % font,
                                  "font-size %d" % max(4, min(page.px(14), (d - c) * 2 // 3)),
                                  "text %d,%d '%s'" % (a + sw + 2, d - sw - 2, rng.choice(WORDS))]
        elif shape == "band":
            # A dark bar with light words in it, now and then reaching past its edges.
            font = FONTS[rng.choice(sorted(FONTS))]
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))
            size = rng.randint(4, page.px(36))
            prims += ["fill black", "stroke none", "rectangle %d,%d %d,%d" % (x0, y0, x1, y1),
                      "fill white", "font '%s'" % font, "font-size %d" % size,
                      "text %d,%d '%s'" % (x0 + rng.randint(-size, size),
                                           (y0 + y1) // 2 + size // 3, words)]
        else:
            prims += ["fill black", "stroke none",
                      "rectangle %d,%d %d,%d" % (x0, y0, x1, min(h - 1, y0 + sw))]
    prims.append("pop graphic-context")
    page.mvg += prims
    page.top.append(Element("soup", (0, 0, w - 1, h - 1)))


def plan_page(page):
    if page.template == "soup":
        return plan_soup(page)
    rng = page.rng
    st = Style(page)
    margin = page.px(rng.choice((42, 54, 64)))
    bottom_margin = max(margin, page.px(40))
    x0, width = margin, page.width - 2 * margin
    y, end = margin, page.height - bottom_margin
    for step in PLANS[page.template]:
        name = step.rstrip("?")
        if step.endswith("?") and rng.random() < 0.5:
            continue
        room = end - y
        if room < st.pitch * 3:
            break
        used = SECTIONS[name](page, st, y, room, x0, width)
        if used:
            y += used + page.px(rng.choice((12, 16, 20)))
    # The last text section takes what is left of the page.
    if page.template != "vertical" and end - y > st.pitch * 4:
        used = section_columns(page, st, y, end - y, x0, width)
    page_number(page, st, bottom_margin, x0, width)
    # Reading order: the page number comes last.
    for el in page.top:
        if el.kind == "page_number":
            el.props["order"] = page.next_order()
    return st


# Rendering and measurement.
def convert_command():
    for name in ("magick", "convert"):
        path = shutil.which(name)
        if path:
            return [path] if name == "convert" else [path, "convert"]
    sys.exit("genpage: ImageMagick (magick or convert) not found")


def render(page, tmp):
    """The whole page in one ImageMagick call: the drawing (an MVG file, as a page's primitives
    can pass what one argument may hold), then the pictures put over it; an 8-bit PGM back."""
    mvg, pgm = os.path.join(tmp, "page.mvg"), os.path.join(tmp, "page.pgm")
    with open(mvg, "w", encoding="utf-8") as f:
        f.write("\n".join(["viewbox 0 0 %d %d" % (page.width, page.height), "text-antialias 0",
                           "stroke-antialias 0", "stroke none", "fill black"] + page.mvg))
        f.write("\n")
    cmd = convert_command() + ["-background", "white", "mvg:" + mvg]
    for src, x, y in page.composites:
        cmd += ["("] + src + [")", "-geometry", "+%d+%d" % (x, y), "-composite"]
    cmd += ["-colorspace", "gray", "-depth", "8", "pgm:" + pgm]
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    run = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        sys.exit("genpage: ImageMagick failed: %s" % run.stderr.decode(errors="replace")[-2000:])
    return pgm


def read_pgm_rows(path):
    """Rows of a binary PGM as integers, bit (width - 1 - x) set for a dark pixel at x."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit PGM")
    w, h = int(fields[1]), int(fields[2])
    table = bytes(0x31 if v < 128 else 0x30 for v in range(256))
    rows = []
    for y in range(h):
        line = data[pos + y * w:pos + (y + 1) * w].translate(table)
        rows.append(int(line, 2))
    return w, h, rows


def write_pbm(path, w, h, rows):
    nbytes = (w + 7) // 8
    pad = nbytes * 8 - w
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        f.write(b"".join((r << pad).to_bytes(nbytes, "big") for r in rows))


def ink_box(rows, w, h, zone, white=False):
    """Tight box [x, y, width, height] of the dark (or light) pixels of a zone; None if none."""
    x0, y0, x1, y1 = max(0, zone[0]), max(0, zone[1]), min(w - 1, zone[2]), min(h - 1, zone[3])
    if x0 > x1 or y0 > y1:
        return None
    shift = w - 1 - x1
    mask = (1 << (x1 - x0 + 1)) - 1
    acc, top, bottom = 0, None, None
    for y in range(y0, y1 + 1):
        v = (rows[y] >> shift) & mask
        if white:
            v ^= mask
        if v:
            acc |= v
            if top is None:
                top = y
            bottom = y
    if not acc:
        return None
    left = x1 - (acc.bit_length() - 1)
    right = x1 - ((acc & -acc).bit_length() - 1)
    return [left, top, right - left + 1, bottom - top + 1]


def union(boxes):
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[0] + b[2] for b in boxes)
    y1 = max(b[1] + b[3] for b in boxes)
    return [x0, y0, x1 - x0, y1 - y0]


def measure(el, rows, w, h, regions, parent, dx, dy):
    rid = len(regions) + 1
    region = {"id": rid, "kind": el.kind, "parent": parent}
    regions.append(region)
    if el.line_zones:
        boxes = []
        for z in el.line_zones:
            b = ink_box(rows, w, h, z, el.reverse)
            if b is None:
                sys.exit("genpage: a line of %s drew no ink" % el.kind)
            boxes.append(b)
        region["box"] = union(boxes)
        region["lines"] = len(boxes)
        region["line_boxes"] = [[b[0] + dx, b[1] + dy, b[2], b[3]] for b in boxes]
        region["reverse"] = el.reverse
        region.setdefault("order", 0)
    else:
        b = ink_box(rows, w, h, el.zone)
        if b is None:
            sys.exit("genpage: %s drew no ink" % el.kind)
        region["box"] = b
    region["box"] = [region["box"][0] + dx, region["box"][1] + dy] + region["box"][2:]
    for k, v in el.props.items():
        if k == "content_zone":
            b = ink_box(rows, w, h, v)
            if b is None:  # everything drawn on the border: nothing inside to find
                continue
            k, v = "content_box", [b[0] + dx, b[1] + dy] + b[2:]
        elif k in ("row_bounds",):
            v = [u + dy for u in v]
        elif k in ("column_bounds",):
            v = [u + dx for u in v]
        elif k == "cells":
            v = [{"cell": c["cell"], "box": [c["box"][0] + dx, c["box"][1] + dy] + c["box"][2:]}
                 for c in v]
        region[k] = v
    for child in el.children:
        measure(child, rows, w, h, regions, rid, dx, dy)


def zones_apart(elements):
    """The zones of sibling elements never meet (the truth would otherwise be ambiguous)."""
    def meet(a, b):
        return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]
    for i, a in enumerate(elements):
        for b in elements[i + 1:]:
            if meet(a.zone, b.zone):
                sys.exit("genpage: zones of %s %s and %s %s meet"
                         % (a.kind, a.zone, b.kind, b.zone))
        zones_apart(a.children)


def generate(seed, dpi, paper, template, shift, out_dir, name):
    page = Page(seed, dpi, PAPERS[paper], template)
    plan_page(page)
    zones_apart(page.top)
    with tempfile.TemporaryDirectory(prefix="genpage-") as tmp:
        w, h, rows = read_pgm_rows(render(page, tmp))
    dx, dy = shift
    regions = []
    for el in page.top:
        measure(el, rows, w, h, regions, 0, dx, dy)
    # Moving the page right keeps its row integers (bit width - 1 - x is the pixel at x, and
    # the width grows by dx); moving it down puts blank rows on top.
    rows = [0] * dy + rows
    w += dx
    h += dy
    truth = {"format": FORMAT, "seed": seed, "dpi": dpi, "width": w, "height": h,
             "shift": [dx, dy], "template": template, "paper": paper,
             "language": "ja" if template == "vertical" else "en", "image": name + ".pbm",
             "regions": regions}
    write_pbm(os.path.join(out_dir, name + ".pbm"), w, h, rows)
    with open(os.path.join(out_dir, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser(description="Synthetic layout test page with its truth.")
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--paper", choices=sorted(PAPERS), default="a4")
    ap.add_argument("--template", choices=TEMPLATES + ("soup",),
                    help="page plan (default: chosen by the seed; soup only when named)")
    ap.add_argument("--shift", default="0,0", help="DX,DY pixels right and down")
    ap.add_argument("--out", required=True)
    ap.add_argument("--name")
    a = ap.parse_args()
    if not 70 <= a.dpi <= 1250:
        sys.exit("genpage: dpi outside 70..1250")
    dx, dy = (int(v) for v in a.shift.split(","))
    if dx < 0 or dy < 0:
        sys.exit("genpage: the shift is right and down (non-negative)")
    template = a.template or TEMPLATES[a.seed % len(TEMPLATES)]
    name = a.name or "p%03d_%s_%d%s" % (a.seed, template, a.dpi,
                                        "_s%d_%d" % (dx, dy) if dx or dy else "")
    os.makedirs(a.out, exist_ok=True)
    generate(a.seed, a.dpi, a.paper, template, (dx, dy), a.out, name)
    print(name)


if __name__ == "__main__":
    main()
