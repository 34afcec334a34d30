// layout/core/daofwriter.cpp: the output tree and the record writer of the DAOF. The tree is
// built once per context, after the analysis, from the lists of the analysed areas; the
// records follow it in pre-order, each naming the id on top of a 42-entry stack as its parent.
// Everything the writer takes from the pool after the tree lies above a bump mark and goes
// back before it returns.
#include "layout/core/daofwriter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "layout/core/context.h"
#include "layout/core/groups.h"
#include "layout/core/objutil.h"
#include "layout/core/pool.h"
#include "layout/core/sides.h"
#include "layout/daof.h"

namespace {

// Areas nest once per analysed region (at most 20) and once per box level inside them.
inline constexpr uint32_t TREE_DEPTH_MAX = 64;

void pushFront(DA_OUTNODE* parent, DA_OUTNODE* node) {
  node->nextNode = parent->firstNode;
  parent->firstNode = node;
  parent->childCount = static_cast<uint16_t>(parent->childCount + 1);
}

void freeNode(DA_CTX* ctx, DA_OUTNODE* node) { LAE_pushRecord(&ctx->freeOutNodes, node); }

bool isOutputNonText(uint8_t c) {
  return c == DA_CLASS_PICTURE || c == DA_CLASS_FIGURE || c == DA_CLASS_HRULE ||
         c == DA_CLASS_VRULE || c == DA_CLASS_SRULE || c == DA_CLASS_BOX;
}

// A node for `source` under `parent`, at the front of its children.
int32_t addNode(DA_CTX* ctx, DA_OBJ* source, DA_OUTNODE* parent, DA_OUTNODE** made) {
  if (parent->childCount >= DAW_MAX_CHILD_NODES) return -18;
  DA_OUTNODE* n = DAW_newOutNode(ctx, source, parent);
  if (!n) return -6;
  pushFront(parent, n);
  if (made) *made = n;
  return 1;
}

int32_t buildTree(DA_CTX* ctx, DA_REGION* region, DA_OUTNODE* node, uint32_t depth);

// The class-14 areas of one region's detail record, last to first: into a node of their own
// under `own` (kept when it received children or `own` is a table), or straight into `outer`
// when there is no `own` (an object made inside a reverse-video band).
int32_t areasOf(DA_CTX* ctx, DA_REGION* r, DA_OUTNODE* own, DA_OUTNODE* outer, uint32_t depth) {
  if (!r || (r->leafFlags & DA_LEAF_PICTUREMEMBER) || !r->detail) return 1;
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* i = r->detail->innerAreaLast; i && cap--; i = i->prevSibling) {
    DA_REGION* ir = OBJ_leaf(i);
    if (!ir || i->cls != DA_CLASS_AREA) continue;
    if (!own) {
      const int32_t rc = buildTree(ctx, ir, outer, depth + 1);
      if (rc != 1) return rc;
      continue;
    }
    DA_OUTNODE* n = DAW_newOutNode(ctx, i, own);
    if (!n) return -6;
    const int32_t rc = buildTree(ctx, ir, n, depth + 1);
    if (rc != 1) return rc;
    if (n->childCount == 0 && own->outKind != DA_CLASS_BOX) {
      freeNode(ctx, n);
      continue;
    }
    if (own->childCount >= DAW_MAX_CHILD_NODES) return -18;
    pushFront(own, n);
  }
  return 1;
}

// The areas inside a picture, figure or box O: its own for a leaf, its children's (last to
// first) for a composite.
int32_t innerAreas(DA_CTX* ctx, DA_OBJ* o, DA_OUTNODE* own, DA_OUTNODE* outer, uint32_t depth) {
  if (!OBJ_isComposite(o)) return areasOf(ctx, OBJ_leaf(o), own, outer, depth);
  uint64_t cap = OBJ_walkCap(ctx);
  for (DA_OBJ* x = o->lastChild; x && cap--; x = x->prevSibling) {
    const int32_t rc = areasOf(ctx, OBJ_leaf(x), own, outer, depth);
    if (rc != 1) return rc;
  }
  return 1;
}

int32_t nonTextObject(DA_CTX* ctx, DA_OBJ* o, DA_OUTNODE* node, uint32_t depth) {
  if (o->cls == DA_CLASS_AREA) {
    DA_REGION* r = OBJ_leaf(o);
    return r ? buildTree(ctx, r, node, depth + 1) : 1;
  }
  if (!isOutputNonText(o->cls)) return 1;
  DA_OUTNODE* own = nullptr;
  if (!(o->flags & DA_FLAG_REVERSE)) {
    const int32_t rc = addNode(ctx, o, node, &own);
    if (rc != 1) return rc;
  }
  if (o->cls == DA_CLASS_PICTURE || o->cls == DA_CLASS_FIGURE || o->cls == DA_CLASS_BOX)
    return innerAreas(ctx, o, own, node, depth);
  return 1;
}

int32_t textObject(DA_CTX* ctx, DA_OBJ* o, DA_OUTNODE* node) {
  if (o->flags & DA_FLAG_MERGED) return 1;  // left in a list by a pass, never output
  if (!o->direction)
    OBU_orientGroup(ctx, nullptr, o, o->width < o->height ? DA_DIR_V : DA_DIR_H);
  DA_OUTNODE* n = nullptr;
  const int32_t rc = addNode(ctx, o, node, &n);
  if (rc == 1 && o->kind == DA_KIND_TEXTBLOCK) n->groupCount = static_cast<DA_TEXTBLOCK*>(o)->pitch;
  return rc;
}

int32_t buildTree(DA_CTX* ctx, DA_REGION* region, DA_OUTNODE* node, uint32_t depth) {
  if (depth > TREE_DEPTH_MAX || !region->detail || !region->detail->areaRec) return 1;
  DA_AREA* area = region->detail->areaRec;
  // Non-text list 2 stands in front of list 1; both are walked from the end backward.
  for (DA_OBJLIST* l : {&area->nonText1, &area->nonText2}) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = l->last; o && cap--; o = o->prevSibling) {
      const int32_t rc = nonTextObject(ctx, o, node, depth);
      if (rc != 1) return rc;
    }
  }
  for (DA_OBJLIST* l : {&area->blocks, &area->lines}) {
    uint64_t cap = OBJ_walkCap(ctx);
    for (DA_OBJ* o = l->last; o && cap--; o = o->prevSibling) {
      const int32_t rc = textObject(ctx, o, node);
      if (rc != 1) return rc;
    }
  }
  return 1;
}

uint8_t* current(DAW_STATE* st) { return st->out + st->used; }

// End points and thickness of a rule in working pixels.
struct RuleShape {
  int32_t x0, y0, x1, y1, thickness;
};

int32_t leafThickness(DA_CTX* ctx, DA_REGION* r) {
  const DA_BOX16& b = r->box;
  DA_DETAIL* d = r->detail;
  int64_t t = 0;
  if (r->cls == DA_CLASS_HRULE || r->cls == DA_CLASS_VRULE) {
    const bool h = r->cls == DA_CLASS_HRULE;
    // Rules taken by their shape alone were never traced: their sides are traced now, and a
    // side that does not trace leaves the box's extent as the thickness.
    if (d && EDG_traceOnDemand(ctx, r, h ? EDG_TOP : EDG_LEFT) &&
        EDG_traceOnDemand(ctx, r, h ? EDG_BOTTOM : EDG_RIGHT)) {
      t = h ? (int64_t{d->bottomSide.y0} + d->bottomSide.y1 - d->topSide.y0 - d->topSide.y1 + 2) / 2
            : (int64_t{d->rightSide.x0} + d->rightSide.x1 - d->leftSide.x0 - d->leftSide.x1 + 2) / 2;
    } else {
      t = h ? r->height : r->width;
    }
  } else if (d) {
    const DA_SIDESEG &tp = d->topSide, &bt = d->bottomSide, &lf = d->leftSide, &rt = d->rightSide;
    int64_t a = 0;
    if (!d->steep)
      a = d->slope <= 0 ? int64_t{bt.y1} + bt.x0 - tp.x1 - tp.y0 : int64_t{bt.y0} - bt.x1 - tp.y1 + tp.x0;
    else
      a = d->slope <= 0 ? int64_t{rt.x1} + rt.y0 - lf.y1 - lf.x0 : int64_t{rt.x0} - rt.y1 - lf.x1 + lf.y0;
    t = (a + (int64_t{b.x1} - b.x0) + (int64_t{b.y1} - b.y0) + 4) / 3;
  } else {
    t = std::min(r->width, r->height);
  }
  // A thickness is at least one pixel: a slanted estimate can come out negative.
  return int32_t(std::clamp<int64_t>(t, 1, 65535));
}

RuleShape ruleShape(DA_CTX* ctx, DA_OBJ* src) {
  const DA_BOX16& b = src->box;
  const int32_t w = src->width, h = src->height;
  RuleShape s{0, 0, 0, 0, 0};
  if (src->cls == DA_CLASS_HRULE) {
    s = {b.x0, b.y0 + h / 2, b.x1, b.y0 + h / 2, h};
  } else if (src->cls == DA_CLASS_VRULE) {
    s = {b.x0 + w / 2, b.y0, b.x0 + w / 2, b.y1, w};
  } else if (src->cls == DA_CLASS_SRULE && !OBJ_isComposite(src)) {
    const DA_REGION* r = OBJ_leaf(src);
    const int32_t slope = r && r->detail ? r->detail->slope : 0;
    s = slope <= 0 ? RuleShape{b.x0, b.y1, b.x1, b.y0, 0} : RuleShape{b.x0, b.y0, b.x1, b.y1, 0};
  }
  if (DA_REGION* r = OBJ_leaf(src)) s.thickness = leafThickness(ctx, r);
  return s;
}

void textBytes(const DA_OUTNODE* n, uint8_t* rec) {
  rec[DAOF_R_TEXT_DIRECTION] = n->direction == DA_DIR_H ? 1 : n->direction == DA_DIR_V ? 2 : 0;
  rec[DAOF_R_TEXT_REVERSE] = n->parentNode && n->parentNode->reverse ? 1 : 0;
  rec[DAOF_R_TEXT_MARK45] = 0x40;
  uint8_t a = static_cast<uint8_t>(n->attr & 3);
  if (n->attr & 0x10) a |= 0x20;
  if (n->attr & 0x40) a |= 0x80;
  if (n->attr & 0x20) a |= 0x40;
  const DA_REGION* ps = n->parentNode ? OBJ_leaf(n->parentNode->source) : nullptr;
  if (ps && (ps->leafFlags & DA_LEAF_TABLETAKEN)) a |= 0x10;
  rec[DAOF_R_TEXT_ATTRIBUTES] = a;
  rec[DAOF_R_TEXT_LINE_GROUPS] = n->groupCount <= 255 ? static_cast<uint8_t>(n->groupCount) : 0;
}

void figureBytes(const DA_OUTNODE* n, uint16_t attr, uint8_t* rec) {
  wrLe16(rec + DAOF_R_FIGURE_CHILDREN, n->childCount);
  rec[DAOF_R_FIGURE_ATTR0] = static_cast<uint8_t>(0x40 | (attr & 0x1F));
  static constexpr uint16_t BYTE41[8] = {0x40, 0x80, 0x100, 0x20, 0x200, 0x400, 0x800, 0x1000};
  uint8_t b41 = 0;
  for (int i = 0; i < 8; ++i)
    if (attr & BYTE41[i]) b41 |= static_cast<uint8_t>(1u << i);
  rec[DAOF_R_FIGURE_ATTR1] = b41;
  rec[DAOF_R_FIGURE_ATTR2] = static_cast<uint8_t>(((attr & 0x2000) ? 1 : 0) | ((attr & 0x4000) ? 2 : 0));
}

void ruleBytes(DA_CTX* ctx, DAW_STATE* st, const DA_OUTNODE* n, uint8_t* rec) {
  const RuleShape s = ruleShape(ctx, n->source);
  const int64_t k = st->scale;
  wrLe16(rec + DAOF_R_RULE_X0, static_cast<uint16_t>(s.x0 * k));
  wrLe16(rec + DAOF_R_RULE_Y0, static_cast<uint16_t>(s.y0 * k));
  wrLe16(rec + DAOF_R_RULE_X1, static_cast<uint16_t>(s.x1 * k));
  wrLe16(rec + DAOF_R_RULE_Y1, static_cast<uint16_t>(s.y1 * k));
  rec[DAOF_R_RULE_PIECES] = OBJ_isComposite(n->source) ? 2 : 1;
  const int64_t t = s.thickness * k;
  rec[DAOF_R_RULE_THICKNESS] = t < 256 ? static_cast<uint8_t>(t) : 0;
}

// The record of one node and everything below it; `kind` may differ from the node's (a table
// that goes out as a figure).
int32_t writeNode(DA_CTX* ctx, DAW_STATE* st, DA_OUTNODE* n, uint8_t kind, uint16_t attr) {
  uint8_t* rec = current(st);
  std::memset(rec, 0, DAOF_RECORD_BYTES);
  switch (kind) {
    case DA_CLASS_TEXT: textBytes(n, rec); break;
    case DA_CLASS_PICTURE:
    case DA_CLASS_FIGURE:
      if (n->childCount >= DAW_MAX_RECORD_CHILDREN) return -18;
      figureBytes(n, attr, rec);
      break;
    case DA_CLASS_HRULE:
    case DA_CLASS_VRULE:
    case DA_CLASS_SRULE: ruleBytes(ctx, st, n, rec); break;
    case DA_CLASS_AREA:
      if (n->childCount >= DAW_MAX_RECORD_CHILDREN) return -18;
      wrLe16(rec + DAOF_R_AREA_CHILDREN, n->childCount);
      rec[DAOF_R_AREA_REVERSE] = n->reverse ? 2 : 0;
      break;
    default: break;
  }
  DAW_commonBytes(st, n->box, kind);
  int32_t rc = DAW_advance(st);
  if (rc != 1) return rc;
  st->top += 1;
  for (DA_OUTNODE* c = n->firstNode; c && rc == 1; c = c->nextNode) rc = DAW_writeSubtree(ctx, st, c);
  st->top -= 1;
  return rc;
}

}  // namespace

DA_OUTNODE* DAW_newOutNode(DA_CTX* ctx, DA_OBJ* source, DA_OUTNODE* parent) {
  if (!ctx || !source) return nullptr;
  DA_OUTNODE* n = LAE_popRecord(&ctx->freeOutNodes);
  if (!n) n = static_cast<DA_OUTNODE*>(LAE_poolTake(ctx, sizeof(DA_OUTNODE)));
  if (!n) return nullptr;
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  n->source = source;
  n->parentNode = parent;
  n->box = source->box;
  n->attr = source->attr;
  n->outKind = source->cls;
  n->reverse = (source->flags & DA_FLAG_REVERSE) ? 1 : 0;
  if (source->cls == DA_CLASS_TEXT) n->direction = source->direction;
  return n;
}

int32_t DAW_buildTree(DA_CTX* ctx, DA_REGION* region, DA_OUTNODE* node) {
  if (!ctx || !region || !node) return 1;
  return buildTree(ctx, region, node, 0);
}

void DAW_commonBytes(DAW_STATE* st, const DA_BOX16& b, uint16_t kind) {
  uint8_t* rec = current(st);
  const int64_t k = st->scale;
  uint16_t x = static_cast<uint16_t>(k * b.x0), y = static_cast<uint16_t>(k * b.y0);
  int64_t w = static_cast<uint16_t>(k * (int64_t{b.x1} - b.x0 + 1));
  int64_t h = static_cast<uint16_t>(k * (int64_t{b.y1} - b.y0 + 1));
  if (x < st->rx0) x = st->rx0;
  if (y < st->ry0) y = st->ry0;
  if (int64_t{x} + w - 1 > st->rx1) w = int64_t{st->rx1} - x + 1;
  if (int64_t{y} + h - 1 > st->ry1) h = int64_t{st->ry1} - y + 1;
  wrLe16(rec + DAOF_R_ID, static_cast<uint16_t>(st->records + 1));
  wrLe16(rec + DAOF_R_X, x);
  wrLe16(rec + DAOF_R_Y, y);
  wrLe16(rec + DAOF_R_WIDTH, static_cast<uint16_t>(std::max<int64_t>(w, 0)));
  wrLe16(rec + DAOF_R_HEIGHT, static_cast<uint16_t>(std::max<int64_t>(h, 0)));
  wrLe16(rec + DAOF_R_KIND, kind);
  wrLe16(rec + DAOF_R_ORDER, 0);
  wrLe16(rec + DAOF_R_PARENT, st->top >= 0 ? st->stack[st->top] : 0);
  std::memset(rec + 16, 0, 16);
}

int32_t DAW_advance(DAW_STATE* st) {
  if (st->records >= DAW_MAX_RECORDS) return -18;
  // The stack holds 42 levels; a deeper tree has nowhere to name its parents.
  if (st->top + 1 >= int32_t(DAW_STACK_ENTRIES)) return -18;
  st->stack[st->top + 1] = static_cast<uint16_t>(st->records + 1);
  st->used += DAOF_RECORD_BYTES;
  st->records += 1;
  if (st->size - st->used < DAOF_RECORD_BYTES) return -7;
  return 1;
}

int32_t DAW_writeSubtree(DA_CTX* ctx, DAW_STATE* st, DA_OUTNODE* n) {
  if (!ctx || !st || !n) return 1;
  if (n->outKind != DA_CLASS_BOX) return writeNode(ctx, st, n, n->outKind, n->attr);
  const int32_t rc = DAW_writeTable(ctx, st, n);
  if (rc != DAW_AS_FIGURE) return rc;
  return writeNode(ctx, st, n, DA_CLASS_FIGURE, static_cast<uint16_t>(n->attr | 0x180));
}

int32_t DAW_writeDaof(DA_CTX* ctx, DA_REGION* root, uint8_t* out, uint64_t size, uint64_t* used,
                      uint16_t xdpi, uint32_t scale) {
  if (used) *used = 0;
  if (!ctx || !root) return -1;
  if (!out) return -10;
  const int32_t ok = LAE_checkOutput(ctx, out, size);
  if (ok != 1) return ok;
  if (!ctx->outRoot) {
    DA_OUTNODE* r = DAW_newOutNode(ctx, root, nullptr);
    if (!r) return -6;
    r->outKind = DA_CLASS_AREA;
    ctx->outRoot = r;
    const int32_t rc = DAW_buildTree(ctx, root, r);
    if (rc != 1) return rc;
  }
  if (!LAE_poolSetMark(ctx)) return -6;
  DAW_STATE st{};
  st.out = out;
  st.size = size;
  st.scale = static_cast<uint16_t>(scale ? scale : 1);
  st.rx0 = static_cast<uint16_t>(ctx->ax0), st.ry0 = static_cast<uint16_t>(ctx->ay0);
  st.rx1 = static_cast<uint16_t>(ctx->ax1), st.ry1 = static_cast<uint16_t>(ctx->ay1);
  auto finish = [&](int32_t rc) {
    LAE_poolReleaseToMark(ctx);
    return rc;
  };
  const uint16_t width = static_cast<uint16_t>(ctx->ax1 - ctx->ax0 + 1);
  const uint16_t height = static_cast<uint16_t>(ctx->ay1 - ctx->ay0 + 1);
  std::memset(out, 0, DAOF_HEADER_BYTES);
  wrLe16(out + DAOF_H_WIDTH, width);
  wrLe16(out + DAOF_H_HEIGHT, height);
  wrLe16(out + DAOF_H_XDPI, xdpi);
  out[DAOF_H_MARK12] = 3;
  out[DAOF_H_MARK13] = 6;
  st.stack = static_cast<uint16_t*>(LAE_poolTake(ctx, DAW_STACK_ENTRIES * sizeof(uint16_t)));
  if (!st.stack) return finish(-6);
  st.stack[0] = 0;
  st.top = 0;
  st.used = DAOF_HEADER_BYTES;
  if (size - st.used < DAOF_RECORD_BYTES) return finish(-7);
  DA_OUTNODE* rn = ctx->outRoot;
  if (rn->childCount >= DAW_MAX_RECORD_CHILDREN) return finish(-18);
  uint8_t* page = current(&st);
  std::memset(page, 0, DAOF_RECORD_BYTES);
  wrLe16(page + DAOF_R_ID, 1);
  wrLe16(page + DAOF_R_X, st.rx0);
  wrLe16(page + DAOF_R_Y, st.ry0);
  wrLe16(page + DAOF_R_WIDTH, width);
  wrLe16(page + DAOF_R_HEIGHT, height);
  wrLe16(page + DAOF_R_KIND, DAOF_KIND_AREA);
  wrLe16(page + DAOF_R_AREA_CHILDREN, rn->childCount);
  page[DAOF_R_AREA_REVERSE] = rn->reverse ? 2 : 0;
  int32_t rc = DAW_advance(&st);
  if (rc != 1) return finish(rc);
  st.top = 1;
  for (DA_OUTNODE* c = rn->firstNode; c && rc == 1; c = c->nextNode) rc = DAW_writeSubtree(ctx, &st, c);
  if (rc == 1) rc = DAW_writeGridBlocks(&st);
  if (rc != 1) return finish(rc);
  wrLe32(out + DAOF_H_USED, static_cast<uint32_t>(st.used));
  wrLe16(out + DAOF_H_COUNT, static_cast<uint16_t>(st.records));
  if (used) *used = st.used;
  return finish(1);
}
