#!/usr/bin/env python3
# tests/layout/pages/scorepage.py: scores a layout (the engine's DAOF records as layout_daofdump
# prints them, or a peer's) against the truth of genpage.py's pages, and checks that truth.
#
#   scorepage.py check-truth TRUTH.json [PAGE.pbm]        the truth is exact and self-consistent
#   scorepage.py score TRUTH.json RECORDS.json [...]      figures over one or more pages
#   scorepage.py hocr PAGE.hocr [--dpi N] [-o OUT.json]   tesseract's hOCR as records
#   scorepage.py ideal TRUTH.json [-o OUT.json]           the truth as records (scores 1 on all)
#   scorepage.py compare A.json B.json DX DY [--scale N]  B's regions are A's moved by DX, DY
#
# `score` prints one line per figure, "figure NAME VALUE HITS/COUNT" (VALUE is HITS / COUNT, "-"
# when COUNT is 0; more is better for every figure), then "records KIND N" lines. The figures,
# by what they ask of a layout:
#   blocks.found        text blocks of the truth (text, heading, caption, page number, vertical
#                       text; not cell text) matched one to one by a text record, box overlap
#                       (IoU) >= 0.8; text.found, heading.found, caption.found, page_number.found,
#                       vertical_text.found, cell_text.found the same per kind
#   blocks.lines        matched blocks whose record has the right line count: byte 47 (the
#                       evenly spaced line-group count) equal to the truth's, or 0 for one line
#   lines.found         truth lines matched by a text record (a line outside any block) at 0.8
#   gutters.apart       pairs of neighbouring columns where no text record takes lines of both
#   headings.apart      headings whose lines no text record shares with another block
#   captions.apart      captions kept apart from other text and from their picture's record
#   pictures.found      photographs and halftones as kind 4, IoU >= 0.9; drawings.found: kind 5;
#                       nontext.found: any of the three as kind 4 or 5. A drawing with a border
#                       of its own is also found as a box on its border: a kind-5 record on the
#                       ink inside the border (its "content_box", IoU >= 0.9) under a kind-13 or
#                       kind-14 record on the whole drawing (IoU >= 0.9)
#   rules.found         rules as kind 6 (horizontal) or 7 (vertical): along overlap >= 0.8 and
#                       the centre lines within the larger thickness (at least dpi / 50) apart
#   frames.found        frames as kind 5, 13 or 14, IoU >= 0.8; frames.area: as a kind-14 area
#   tables.found        tables as kind 13, IoU >= 0.8; tables.grid: found with the right rows
#                       and columns; tables.cells: cells of those tables found with their span
#   bands.found         reverse-video bands as kind 4, 5, 13 or 14, IoU >= 0.8; bands.text: the
#                       band's text found as a text record marked reverse video
#   noise.clean         patches of specks that no text record lies (mostly) within
#   vertical.direction  vertical blocks found and marked vertical (byte 37 = 2)
#   order.pairs         pairs of found text blocks (both with an order) in the truth's order
# Later layout work raises the minimum figures of tests/layout/pages_test.cpp as it goes.
#
# Record files (layout_daofdump, layout_leptpeer, `hocr`): {"format": "moxcv2-layout-records 1",
# "source", "status", "records": [{"id", "kind", "box", "parent", "order", ...}]} as pagerun.cpp
# describes; a record with "level": "line" (a peer's text line) counts for lines.found only.
import argparse
import html.parser
import json
import os
import re
import sys

TRUTH_FORMAT = "moxcv2-layout-truth 1"
RECORDS_FORMAT = "moxcv2-layout-records 1"
TEXT_KINDS = ("text", "heading", "caption", "page_number", "vertical_text")
ALL_TEXT = TEXT_KINDS + ("cell_text",)
CONTAINERS = ("frame", "table", "reverse_band")
BLOCK_IOU = 0.8
PICTURE_IOU = 0.9
RULE_ALONG = 0.8


# Geometry on [x, y, w, h] boxes.
def area(b):
    return max(0, b[2]) * max(0, b[3])


def inter(a, b):
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def iou(a, b):
    i = inter(a, b)
    return i / (area(a) + area(b) - i) if i else 0.0


def inside(a, b):
    """a lies within b."""
    return (a[0] >= b[0] and a[1] >= b[1] and a[0] + a[2] <= b[0] + b[2]
            and a[1] + a[3] <= b[1] + b[3])


def match(truths, records, good):
    """One-to-one matching, best scores first: {truth index: record}; good(t, r) is a score or 0."""
    pairs = []
    for i, t in enumerate(truths):
        for j, r in enumerate(records):
            s = good(t, r)
            if s > 0:
                pairs.append((-s, i, j))
    pairs.sort()
    used_t, used_r, out = set(), set(), {}
    for _, i, j in pairs:
        if i not in used_t and j not in used_r:
            used_t.add(i)
            used_r.add(j)
            out[i] = records[j]
    return out


# Pages.
def read_pbm_rows(path):
    """Rows as integers, bit (width - 1 - x) set for a black pixel at x."""
    with open(path, "rb") as f:
        data = f.read()
    head = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    if not head:
        raise ValueError("%s is not a binary PBM" % path)
    w, h, at = int(head.group(1)), int(head.group(2)), head.end()
    nbytes, pad = (w + 7) // 8, (w + 7) // 8 * 8 - w
    if len(data) - at < nbytes * h:
        raise ValueError("%s is truncated" % path)
    return w, h, [int.from_bytes(data[at + y * nbytes:at + (y + 1) * nbytes], "big") >> pad
                  for y in range(h)]


def tight_box(rows, w, b, white=False):
    x0, y0, x1, y1 = b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1
    mask = (1 << (x1 - x0 + 1)) - 1
    acc, top, bottom = 0, None, None
    for y in range(y0, y1 + 1):
        v = (rows[y] >> (w - 1 - x1)) & mask
        if white:
            v ^= mask
        if v:
            acc |= v
            top = y if top is None else top
            bottom = y
    if not acc:
        return None
    return [x1 - (acc.bit_length() - 1), top, acc.bit_length() - (acc & -acc).bit_length() + 1,
            bottom - top + 1]


def check_truth(truth, image):
    problems = []
    say = problems.append
    if truth.get("format") != TRUTH_FORMAT:
        say("format is not %s" % TRUTH_FORMAT)
        return problems
    w, h, rows = read_pbm_rows(image)
    if (w, h) != (truth["width"], truth["height"]):
        say("page is %dx%d, the truth says %dx%d" % (w, h, truth["width"], truth["height"]))
        return problems
    regions = truth["regions"]
    by_id = {r["id"]: r for r in regions}
    if sorted(by_id) != list(range(1, len(regions) + 1)):
        say("region ids are not 1..%d" % len(regions))
    orders = []
    for r in regions:
        name = "region %d (%s)" % (r["id"], r["kind"])
        b = r["box"]
        if b[2] < 1 or b[3] < 1 or b[0] < 0 or b[1] < 0 or b[0] + b[2] > w or b[1] + b[3] > h:
            say("%s: box %s outside the page" % (name, b))
            continue
        white = r.get("reverse", False)
        if tight_box(rows, w, b, white) != b:
            say("%s: box %s is not the box of its ink %s" % (name, b, tight_box(rows, w, b, white)))
        parent = by_id.get(r["parent"])
        if r["parent"] and (parent is None or not inside(b, parent["box"])):
            say("%s: not inside its parent %d" % (name, r["parent"]))
        if r["kind"] in ALL_TEXT:
            check_lines(r, rows, w, name, say)
            if r.get("order"):
                orders.append(r["order"])
        if r["kind"] == "table":
            check_table(r, [c for c in regions if c["parent"] == r["id"]], name, say)
        inner = r.get("content_box")
        if inner and (not inside(inner, b) or tight_box(rows, w, inner) != inner):
            say("%s: content box %s is not the box of ink inside it" % (name, inner))
    if len(set(orders)) != len(orders):
        say("reading orders repeat")
    for parent in [0] + [r["id"] for r in regions if r["kind"] in CONTAINERS]:
        sib = [r for r in regions if r["parent"] == parent]
        for i, a in enumerate(sib):
            for b in sib[i + 1:]:
                if inter(a["box"], b["box"]):
                    say("regions %d and %d overlap" % (a["id"], b["id"]))
    check_coverage([r["box"] for r in regions if r["parent"] == 0], rows, w, h, say)
    return problems


def check_lines(r, rows, w, name, say):
    lines = r.get("line_boxes", [])
    if r.get("lines") != len(lines) or not lines:
        say("%s: line count %s for %d line boxes" % (name, r.get("lines"), len(lines)))
        return
    x0 = min(b[0] for b in lines)
    y0 = min(b[1] for b in lines)
    x1 = max(b[0] + b[2] for b in lines)
    y1 = max(b[1] + b[3] for b in lines)
    if [x0, y0, x1 - x0, y1 - y0] != r["box"]:
        say("%s: the box is not the union of its lines" % name)
    vertical = r.get("direction") == "vertical"
    for i, b in enumerate(lines):
        if tight_box(rows, w, b, r.get("reverse", False)) != b:
            say("%s: line %d box %s is not its ink's" % (name, i + 1, b))
        p = lines[i - 1]
        if i and (b[0] + b[2] > p[0] if vertical else b[1] < p[1] + p[3]):
            say("%s: line %d is not %s of line %d"
                % (name, i + 1, "left" if vertical else "below", i))


def check_table(t, children, name, say):
    rows, cols = t.get("rows", 0), t.get("columns", 0)
    if (rows < 1 or cols < 1 or len(t["row_bounds"]) != rows + 1
            or len(t["column_bounds"]) != cols + 1):
        say("%s: grid of %s x %s with %d and %d bounds" % (name, rows, cols, len(t["row_bounds"]),
                                                          len(t["column_bounds"])))
        return
    seen = {}
    for c in t["cells"]:
        r0, c0, r1, c1 = c["cell"]
        if not (0 <= r0 <= r1 < rows and 0 <= c0 <= c1 < cols):
            say("%s: cell %s outside the grid" % (name, c["cell"]))
            continue
        for r in range(r0, r1 + 1):
            for k in range(c0, c1 + 1):
                seen[(r, k)] = seen.get((r, k), 0) + 1
    if any(seen.get((r, k), 0) != 1 for r in range(rows) for k in range(cols)):
        say("%s: the cells do not tile the grid" % name)
    cells = {tuple(c["cell"]): c["box"] for c in t["cells"]}
    for ch in children:
        box = cells.get(tuple(ch.get("cell", ())))
        if ch["kind"] != "cell_text" or box is None or not inside(ch["box"], box):
            say("%s: child %d is not the text of one of its cells" % (name, ch["id"]))


def check_coverage(boxes, rows, w, h, say):
    masks = [0] * h
    for b in boxes:
        m = ((1 << b[2]) - 1) << (w - b[0] - b[2])
        for y in range(b[1], b[1] + b[3]):
            masks[y] |= m
    stray = [y for y in range(h) if rows[y] & ~masks[y]]
    if stray:
        say("ink outside every region on %d rows, the first %d" % (len(stray), stray[0]))


# Scoring.
class Figures:
    def __init__(self):
        self.hits, self.counts = {}, {}
        self.kinds = {}

    def add(self, name, hits, count):
        self.hits[name] = self.hits.get(name, 0) + hits
        self.counts[name] = self.counts.get(name, 0) + count

    def merge(self, other):
        for k in other.counts:
            self.add(k, other.hits[k], other.counts[k])
        for k, n in other.kinds.items():
            self.kinds[k] = self.kinds.get(k, 0) + n

    def value(self, name):
        c = self.counts.get(name, 0)
        return self.hits[name] / c if c else None

    def lines(self):
        out = []
        for name in FIGURE_ORDER:
            if name in self.counts:
                v = self.value(name)
                out.append("figure %s %s %d/%d" % (name, "-" if v is None else "%.3f" % v,
                                                  self.hits[name], self.counts[name]))
        for k in sorted(self.kinds):
            out.append("records %s %d" % (k, self.kinds[k]))
        return out


FIGURE_ORDER = (
    "blocks.found", "blocks.lines", "text.found", "heading.found", "caption.found",
    "page_number.found", "vertical_text.found", "cell_text.found", "lines.found",
    "gutters.apart", "headings.apart", "captions.apart", "pictures.found", "drawings.found",
    "nontext.found", "rules.found", "frames.found", "frames.area", "tables.found", "tables.grid",
    "tables.cells", "bands.found", "bands.text", "noise.clean", "vertical.direction",
    "order.pairs")


def iou_at(limit, kinds):
    def good(t, r):
        if r["kind"] not in kinds:
            return 0
        s = iou(t["box"], r["box"])
        return s if s >= limit else 0
    return good


def nontext_good(kinds, recs):
    """A picture or drawing found as a record of the kinds; a drawing with a border of its own
    also as a box on the border holding a record on the ink inside it."""
    by_id = {r["id"]: r for r in recs if "id" in r}

    def boxed(r, box):
        seen = set()
        p = by_id.get(r.get("parent"))
        while p is not None and p["id"] not in seen:
            seen.add(p["id"])
            if p["kind"] in (13, 14) and iou(box, p["box"]) >= PICTURE_IOU:
                return True
            p = by_id.get(p.get("parent"))
        return False

    def good(t, r):
        if r["kind"] not in kinds:
            return 0
        s = iou(t["box"], r["box"])
        if s >= PICTURE_IOU:
            return s
        inner = t.get("content_box")
        if inner:
            s = iou(inner, r["box"])
            if s >= PICTURE_IOU and boxed(r, t["box"]):
                return s
        return 0
    return good


def rule_good(dpi):
    def good(t, r):
        want = 6 if t["kind"] == "hrule" else 7
        if r["kind"] != want:
            return 0
        a, b = t["box"], r["box"]
        ax = 0 if want == 6 else 1  # along axis
        lo, hi = max(a[ax], b[ax]), min(a[ax] + a[ax + 2], b[ax] + b[ax + 2])
        span = max(a[ax] + a[ax + 2], b[ax] + b[ax + 2]) - min(a[ax], b[ax])
        along = (hi - lo) / span if span else 0
        cx = 1 - ax
        gap = abs((a[cx] + a[cx + 2] / 2) - (b[cx] + b[cx + 2] / 2))
        if along >= RULE_ALONG and gap <= max(a[cx + 2], b[cx + 2], dpi / 50):
            return along
        return 0
    return good


def covered_blocks(record, blocks):
    """Indices of truth blocks with a line of which the record holds at least half."""
    out = set()
    for i, t in enumerate(blocks):
        for lb in t.get("line_boxes", [t["box"]]):
            if inter(record["box"], lb) * 2 >= area(lb):
                out.add(i)
                break
    return out


def score_page(truth, result):
    f = Figures()
    recs = result.get("records", [])[1:] if result.get("records") else []
    for r in recs:
        k = str(r["kind"]) + ("l" if r.get("level") == "line" else "")
        f.kinds[k] = f.kinds.get(k, 0) + 1
    dpi = truth["dpi"]
    regions = truth["regions"]
    text = [r for r in recs if 1 <= r["kind"] <= 3]
    blockrecs = [r for r in text if r.get("level") != "line"]
    of = lambda *kinds: [t for t in regions if t["kind"] in kinds]

    # Text blocks and their lines.
    blocks = of(*TEXT_KINDS)
    found = match(blocks, blockrecs, iou_at(BLOCK_IOU, (1, 2, 3)))
    f.add("blocks.found", len(found), len(blocks))
    right = 0
    for i, r in found.items():
        n = blocks[i]["lines"]
        right += r.get("lines", 0) == n or (n == 1 and r.get("lines", 0) == 0)
    f.add("blocks.lines", right, len(found))
    for kind in ALL_TEXT:
        ts = of(kind)
        if ts:
            f.add(kind + ".found", len(match(ts, blockrecs, iou_at(BLOCK_IOU, (1, 2, 3)))), len(ts))
    lines = [{"box": b} for t in of(*ALL_TEXT) for b in t["line_boxes"]]
    f.add("lines.found", len(match(lines, text, iou_at(BLOCK_IOU, (1, 2, 3)))), len(lines))

    # Merges: which truth blocks each text record takes lines of.
    allblocks = of(*ALL_TEXT)
    takes = [covered_blocks(r, allblocks) for r in blockrecs]
    cols = {}
    for i, t in enumerate(allblocks):
        if "section" in t:
            cols.setdefault((t["section"], t["column"]), set()).add(i)
    pairs = [(k, (k[0], k[1] + 1)) for k in cols if (k[0], k[1] + 1) in cols]
    apart = sum(1 for a, b in pairs if not any(tk & cols[a] and tk & cols[b] for tk in takes))
    f.add("gutters.apart", apart, len(pairs))
    for kind, name in (("heading", "headings.apart"), ("caption", "captions.apart")):
        idx = [i for i, t in enumerate(allblocks) if t["kind"] == kind]
        ok = 0
        for i in idx:
            merged = any(i in tk and len(tk) > 1 for tk in takes)
            if kind == "caption":
                merged = merged or any(r["kind"] in (4, 5) and covered_blocks(r, [allblocks[i]])
                                       for r in recs)
            ok += not merged
        if idx:
            f.add(name, ok, len(idx))

    # Pictures, rules, frames, tables, bands.
    pics = of("photo", "halftone")
    f.add("pictures.found", len(match(pics, recs, nontext_good((4,), recs))), len(pics))
    draws = of("drawing")
    f.add("drawings.found", len(match(draws, recs, nontext_good((5,), recs))), len(draws))
    nontext = pics + draws
    f.add("nontext.found", len(match(nontext, recs, nontext_good((4, 5), recs))), len(nontext))
    rules = of("hrule", "vrule")
    f.add("rules.found", len(match(rules, recs, rule_good(dpi))), len(rules))
    inner = [r for r in recs if r["kind"] == 14]
    frames = of("frame")
    f.add("frames.found", len(match(frames, recs, iou_at(BLOCK_IOU, (5, 13, 14)))), len(frames))
    f.add("frames.area", len(match(frames, inner, iou_at(BLOCK_IOU, (14,)))), len(frames))
    tables = of("table")
    tfound = match(tables, recs, iou_at(BLOCK_IOU, (13,)))
    f.add("tables.found", len(tfound), len(tables))
    grid = {i: r for i, r in tfound.items()
            if (r.get("rows"), r.get("columns")) == (tables[i]["rows"], tables[i]["columns"])}
    f.add("tables.grid", len(grid), len(tfound))
    cells_ok = cells_all = 0
    for i, r in grid.items():
        spans = {tuple(c["cell"]) for c in tables[i]["cells"]}
        got = {tuple(c["cell"]) for c in recs if c["parent"] == r["id"] and "cell" in c}
        cells_ok += len(spans & got)
        cells_all += len(spans)
    f.add("tables.cells", cells_ok, cells_all)
    bands = of("reverse_band")
    f.add("bands.found", len(match(bands, recs, iou_at(BLOCK_IOU, (4, 5, 13, 14)))), len(bands))
    rtext = [t for t in allblocks if t.get("reverse")]
    rfound = match(rtext, [r for r in blockrecs if r.get("reverse")], iou_at(BLOCK_IOU, (1, 2, 3)))
    f.add("bands.text", len(rfound), len(rtext))

    noise = of("noise")
    clean = sum(1 for n in noise if not any(inter(r["box"], n["box"]) * 2 > area(r["box"])
                                            for r in text))
    f.add("noise.clean", clean, len(noise))

    # Vertical text and reading order.
    vert = [i for i, t in enumerate(blocks) if t.get("direction") == "vertical"]
    f.add("vertical.direction", sum(1 for i in vert if i in found and
                                    found[i].get("direction") == "vertical"), len(vert))
    ordered = sorted((blocks[i]["order"], r["order"]) for i, r in found.items()
                     if blocks[i].get("order") and r.get("order"))
    agree = total = 0
    for a in range(len(ordered)):
        for b in range(a + 1, len(ordered)):
            total += 1
            agree += ordered[a][1] < ordered[b][1]
    f.add("order.pairs", agree, total)
    return f


# Peers.
class HocrReader(html.parser.HTMLParser):
    """ocr_par as text blocks (lines: their ocr_line, ocr_header, ocr_caption, ocr_textfloat
    children, also given as line records), ocr_photo as pictures, ocr_separator as rules."""

    LINES = ("ocr_line", "ocr_header", "ocr_caption", "ocr_textfloat")

    def __init__(self):
        super().__init__()
        self.records = []
        self.stack = []  # (tag, record or None)
        self.par = None
        self.page = None

    @staticmethod
    def bbox(attrs):
        title = dict(attrs).get("title", "")
        for part in title.split(";"):
            p = part.split()
            if p and p[0] == "bbox" and len(p) == 5:
                x0, y0, x1, y1 = (int(v) for v in p[1:])
                return [x0, y0, x1 - x0, y1 - y0]
        return None

    def handle_starttag(self, tag, attrs):
        cls = dict(attrs).get("class", "")
        box = self.bbox(attrs)
        rec = None
        if cls == "ocr_page" and box:
            self.page = box
        elif cls == "ocr_par" and box:
            rec = {"kind": 1, "box": box, "lines": 0, "direction": "horizontal", "tall": 0}
            self.par = rec
        elif cls in self.LINES and box:
            rec = {"kind": 1, "box": box, "level": "line", "lines": 1,
                   "direction": "vertical" if box[3] > 2 * box[2] else "horizontal"}
            if self.par is not None:
                self.par["lines"] += 1
                self.par["tall"] += rec["direction"] == "vertical"
        elif cls == "ocr_photo" and box:
            rec = {"kind": 4, "box": box}
        elif cls == "ocr_separator" and box:
            rec = {"kind": 6 if box[2] >= box[3] else 7, "box": box}
        if rec is not None:
            self.records.append(rec)
        if tag not in ("br", "img", "meta", "link"):
            self.stack.append((tag, rec))

    def handle_endtag(self, tag):
        while self.stack:
            t, rec = self.stack.pop()
            if rec is not None and rec is self.par:
                self.par = None
            if t == tag:
                break


def hocr_records(text, dpi=0):
    p = HocrReader()
    p.feed(text)
    page = p.page or [0, 0, 0, 0]
    recs = [{"id": 1, "kind": 14, "box": page, "parent": 0, "order": 0}]
    order = 0
    for r in p.records:
        r["id"] = len(recs) + 1
        r["parent"] = 1
        if r["kind"] == 1 and r.get("level") != "line":
            order += 1
            r["order"] = order
            if r.pop("tall") * 2 > r["lines"]:
                r["direction"] = "vertical"
        else:
            r.setdefault("order", 0)
        recs.append(r)
    return {"format": RECORDS_FORMAT, "source": "tesseract", "status": "ok",
            "width": page[2], "height": page[3], "dpi": dpi, "records": recs}


def reduction(dpi):
    """The layout engine's reduction factor at a resolution: a box edge moves by up to this much
    when the page moves by a distance that is not a multiple of it."""
    return 1 if dpi < 145 else 2 if dpi < 295 else 4 if dpi < 590 else 8


def compare(a, b, dx, dy, scale):
    """Share of A's records (page left out) that B holds moved by (dx, dy): same kind, each edge
    within `scale` pixels of its moved place."""
    ra, rb = a.get("records", [])[1:], b.get("records", [])[1:]
    def good(t, r):
        if t["kind"] != r["kind"]:
            return 0
        x, y, w, h = t["box"]
        m = [x + dx, y + dy, w, h]
        d = max(abs(m[0] - r["box"][0]), abs(m[1] - r["box"][1]),
                abs(m[0] + m[2] - r["box"][0] - r["box"][2]),
                abs(m[1] + m[3] - r["box"][1] - r["box"][3]))
        return 1.0 / (1 + d) if d <= scale else 0
    return len(match(ra, rb, good)), len(ra), len(rb)


IDEAL_KINDS = {"photo": 4, "halftone": 4, "drawing": 5, "hrule": 6, "vrule": 7, "frame": 14,
               "table": 13, "reverse_band": 14}


def ideal_records(truth):
    """The truth as a layout would give it at best: the scorer's own check, every figure 1."""
    recs = [{"id": 1, "kind": 14, "box": [0, 0, truth["width"], truth["height"]], "parent": 0,
             "order": 0}]
    ids = {0: 1}
    for t in truth["regions"]:
        if t["kind"] in ("noise", "soup"):
            continue  # nothing to find
        r = {"id": len(recs) + 1, "box": t["box"], "parent": ids[t["parent"]], "order": 0}
        if t["kind"] in ALL_TEXT:
            r.update(kind=1, lines=t["lines"] if t["lines"] > 1 else 0, direction=t["direction"],
                     reverse=t["reverse"], order=t["order"])
        else:
            r["kind"] = IDEAL_KINDS[t["kind"]]
            r["reverse"] = t["kind"] == "reverse_band"
            if t["kind"] == "table":
                r.update(rows=t["rows"], columns=t["columns"])
        ids[t["id"]] = r["id"]
        recs.append(r)
        if t["kind"] == "table":
            recs += [{"id": len(recs) + 1 + k, "kind": 14, "box": c["box"], "parent": r["id"],
                      "order": 0, "cell": c["cell"]} for k, c in enumerate(t["cells"])]
        for b in t.get("line_boxes", []) if t.get("lines", 0) > 1 else []:
            recs.append({"id": len(recs) + 1, "kind": 1, "box": b, "parent": r["parent"],
                         "order": 0, "level": "line", "lines": 1})
    return {"format": RECORDS_FORMAT, "source": "truth", "status": "ok", "dpi": truth["dpi"],
            "records": recs}


def write_json(obj, path):
    out = json.dumps(obj, indent=1) + "\n"
    if path:
        with open(path, "w") as f:
            f.write(out)
    else:
        sys.stdout.write(out)


def load(path):
    with open(path) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser(description="Layout scores against generated-page truth.")
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("check-truth")
    c.add_argument("truth")
    c.add_argument("image", nargs="?")
    s = sub.add_parser("score")
    s.add_argument("files", nargs="+", help="TRUTH.json RECORDS.json pairs")
    i = sub.add_parser("ideal")
    i.add_argument("truth")
    i.add_argument("-o", dest="out")
    h = sub.add_parser("hocr")
    h.add_argument("hocr")
    h.add_argument("-o", dest="out")
    h.add_argument("--dpi", type=int, default=0)
    m = sub.add_parser("compare")
    m.add_argument("a")
    m.add_argument("b")
    m.add_argument("dx", type=int)
    m.add_argument("dy", type=int)
    m.add_argument("--scale", type=int, help="edge tolerance in pixels (default: the engine's "
                   "reduction factor at A's resolution)")
    a = ap.parse_args()
    if a.cmd == "check-truth":
        truth = load(a.truth)
        image = a.image or os.path.join(os.path.dirname(a.truth), truth["image"])
        problems = check_truth(truth, image)
        for p in problems:
            print("truth: " + p)
        verdict = "%d problems" % len(problems) if problems else "consistent"
        print("truth %s: %d regions, %s" % (a.truth, len(truth.get("regions", [])), verdict))
        return 1 if problems else 0
    if a.cmd == "score":
        if len(a.files) % 2:
            ap.error("score takes TRUTH.json RECORDS.json pairs")
        total = Figures()
        for i in range(0, len(a.files), 2):
            result = load(a.files[i + 1])
            if result.get("format") != RECORDS_FORMAT:
                ap.error("%s is not a records file" % a.files[i + 1])
            total.merge(score_page(load(a.files[i]), result))
        print("\n".join(total.lines()))
        return 0
    if a.cmd == "ideal":
        write_json(ideal_records(load(a.truth)), a.out)
        return 0
    if a.cmd == "hocr":
        with open(a.hocr, encoding="utf-8") as f:
            write_json(hocr_records(f.read(), a.dpi), a.out)
        return 0
    first = load(a.a)
    scale = a.scale if a.scale is not None else reduction(first.get("dpi", 300))
    hit, n, nb = compare(first, load(a.b), a.dx, a.dy, scale)
    print("figure shift.same %s %d/%d" % ("-" if not n else "%.3f" % (hit / n), hit, n))
    print("records moved %d shifted %d" % (n, nb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
