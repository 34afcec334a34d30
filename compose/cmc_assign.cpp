// compose/cmc_assign.cpp: step 3 of the compact composer: for every text region with character
// boxes it decides which boxes hold real characters (cmc_screen.cpp), the text colour or colours
// (cmc_colours.cpp) and the paper colour around the text (cmc_fill.cpp). A region ends with one
// colour (status 145), two to eight colours in a colour-table item (146), or is dropped; only the
// accepted characters' pixels stay inside its box in the bilevel image. One-colour regions of
// nearly the same colour then share one colour, so that their masks can be merged.
//
// Functions: CMC_assignTextColours, CMC_buildCharTree, CMC_freeTree, CMC_removeNode,
// CMC_collectComponents, CMC_measureComponents, CMC_keepTextPixels, CMC_unifyColours,
// CMC_countInk, CMC_clearBox.
#include <algorithm>
#include <cstdlib>

#include "compose/cmp_stages.h"

namespace {

inline constexpr uint32_t kHistogramScratchBytes = 3072;
inline constexpr uint32_t kColourTableHead = 20;
inline constexpr uint16_t kColourTableOrder = 5;  // blue, green, red
// The span is measured from the lowest luma of a run, not from the neighbour, so a chain of close
// greys cannot drift: lumas 10, 30, 34 and 35 give one run from 10 to 34, and 35 opens the next.
inline constexpr int32_t kGreyGroupSpan = 24;

// The context is reused from region to region, so pointers and counts go back to zero together.
// Since free accepts null, CMC_collectComponents can call this when just one of its two
// allocations succeeded.
void freeArrays(CMC_CTX* ctx) {
  std::free(ctx->comps);
  std::free(ctx->lines);
  ctx->comps = nullptr;
  ctx->lines = nullptr;
  ctx->compCount = ctx->lineCount = ctx->validCount = 0;
}

// Line means over the components without a reason.
void recomputeLineMeans(CMC_CTX* ctx) {
  for (int32_t l = 0; l < ctx->lineCount; ++l) {
    CMC_LINESTAT& ls = ctx->lines[l];
    int64_t w = 0, h = 0, a = 0, n = 0;
    // The index is signed because last is -1 in a line without components; the loop then runs zero
    // times and the means become 0.
    for (int32_t i = static_cast<int32_t>(ls.first); i <= ls.last; ++i) {
      const CMC_COMPONENT& c = ctx->comps[i];
      if (c.reason) continue;
      w += c.w, h += c.h, a += c.area, ++n;
    }
    ls.meanW = n ? static_cast<int32_t>(w / n) : 0;
    ls.meanH = n ? static_cast<int32_t>(h / n) : 0;
    ls.meanArea = n ? static_cast<int32_t>(a / n) : 0;
  }
}

// The item goes behind the link block that CMP_appendLink hands back: a 20-byte head, then three
// bytes per colour, rounded up to a multiple of four. Two colours give (6 + 3) & ~3 = 8 table
// bytes and an item size of 28.
int32_t appendColourTable(uint8_t* daof, uint64_t room, uint8_t* record, const CMC_CTX* ctx) {
  const uint32_t n = static_cast<uint32_t>(ctx->colourCount);
  const uint32_t B = (3 * n + 3) & ~3u;
  const uint64_t used = DAOF_used(daof);
  // Block, head and table are tested against the room in one go before CMP_appendLink is called,
  // so a full buffer is reported before this function has written a byte.
  if (used + kColourTableHead + B + DAOF_BLOCK_BYTES > room) return CMP_ERR_FULL;
  uint32_t link = 0, hook = 0;
  const int32_t rc = CMP_appendLink(daof, room, record, &link, &hook);
  if (rc != 0) return rc;
  uint8_t* item = daof + link + DAOF_BLOCK_BYTES;
  std::memset(item, 0, kColourTableHead);
  wrLe32(item, kColourTableHead + B);
  wrLe32(item + 4, B);
  wrLe16(item + 8, static_cast<uint16_t>(n));
  wrLe16(item + 10, kColourTableOrder);
  for (uint32_t k = 0; k < n; ++k) {
    item[kColourTableHead + 3 * k + 0] = static_cast<uint8_t>(ctx->colours[k].b);
    item[kColourTableHead + 3 * k + 1] = static_cast<uint8_t>(ctx->colours[k].g);
    item[kColourTableHead + 3 * k + 2] = static_cast<uint8_t>(ctx->colours[k].r);
  }
  wrLe32(daof + link + DAOF_B_TYPE, CMP_LINK_COLOURTABLE);
  wrLe32(daof + link + DAOF_B_BODY, link + DAOF_BLOCK_BYTES);
  // The used size has to cover the head and the table, or data placed later at the used end would
  // overwrite them.
  wrLe32(daof + DAOF_H_USED, static_cast<uint32_t>(link + DAOF_BLOCK_BYTES + kColourTableHead + B));
  return CMP_OK;
}

// One region from its character list to its verdict; 0 drop, 1 one colour, 2 several, or a
// negative code that stops the step.
int32_t assessRegion(CMC_CTX* ctx, uint8_t* record, uint8_t* list) {
  // A null tree with error 0 means a list without usable characters, which the caller treats as a
  // drop; a negative error is passed on and stops the step.
  int32_t error = 0;
  CMC_TREE* tree = CMC_buildCharTree(list, &error);
  if (!tree) return error;
  ctx->record = record;
  ctx->tree = tree;
  int32_t verdict = 0;
  int32_t rc = CMC_collectComponents(ctx, tree);
  if (rc == 0) rc = CMC_measureComponents(ctx, record);
  if (rc == 1) {
    recomputeLineMeans(ctx);
    // Verdict 3 means that no acceptable set of colours was found. The pixels are still filtered
    // for it, and the return below turns it into 0, a drop. A negative verdict skips the
    // filtering.
    verdict = 3;
    if (ctx->compCount > 0) verdict = CMC_estimateColours(ctx);
    if (verdict >= 0) {
      const int32_t kept = CMC_keepTextPixels(ctx);
      // A failure while filtering replaces a good verdict, because the bilevel image then does not
      // match the colours found.
      if (kept < 0) verdict = kept;
    }
    rc = verdict;
  }
  // Components point at tree nodes, so both are released together at the end of the region. The
  // result in ctx->colours is part of the context and stays readable for the caller until the next
  // region.
  freeArrays(ctx);
  CMC_freeTree(tree);
  ctx->tree = nullptr;
  return rc == 3 ? 0 : rc;
}

// Sorting moves these pairs; the records they point to stay where they are in the buffer.
struct Keyed {
  uint8_t* record;
  uint32_t key;
};

// Five bands with the near-grey one in the middle: -15 to 14 gives 2, while 15 already gives 3.
int32_t chromaBand(int8_t v) {
  if (v < -65) return 0;
  if (v < -15) return 1;
  if (v < 15) return 2;
  if (v < 65) return 3;
  return 4;
}

int32_t lumaBand(uint8_t y) { return y < 64 ? 0 : y < 128 ? 1 : y < 196 ? 2 : 3; }

// Gives all regions of a run their mean colour, weighted by box area, so that a large region
// outweighs a small one: areas 100 and 300 with red 10 and 50 give (1000 + 15000) / 400 = 40. The
// luma bytes keep their own values. Boxes with no area at all leave the run unchanged, which also
// avoids a division by zero.
void blendRun(const Keyed* run, size_t n) {
  uint64_t weight = 0, sum[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* r = run[i].record;
    const uint64_t a = uint64_t{rdLe16(r + DAOF_R_WIDTH)} * rdLe16(r + DAOF_R_HEIGHT);
    weight += a;
    for (int k = 0; k < 3; ++k) sum[k] += r[DAOF_R_COLOUR + k] * a;
  }
  if (weight == 0) return;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) run[i].record[DAOF_R_COLOUR + k] = static_cast<uint8_t>(sum[k] / weight);
}

}  // namespace

// Does not clip, so the box must lie inside the image. Bits are stored with the leftmost pixel
// highest: column 10 is bit 5 of byte 1.
int32_t CMC_countInk(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t n = 0;
  for (int32_t r = y; r < y + h; ++r) {
    const uint8_t* row = CMP_row(image, r);
    for (int32_t c = x; c < x + w; ++c) n += (row[c >> 3] >> (7 - (c & 7))) & 1;
  }
  return n;
}

// Bits outside the box that share its first or last byte must survive, so those bytes are masked
// and the whole bytes between them are zeroed. The box must lie inside the image.
void CMC_clearBox(const CMP_IMAGE* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  const int32_t last = x + w - 1, b0 = x >> 3, b1 = last >> 3;
  for (int32_t r = y; r < y + h; ++r) {
    uint8_t* row = CMP_row(image, r);
    // When the box starts and ends in one byte, both masks apply at once; masking them one after
    // the other would also clear pixels beside the box. With x = 3 and w = 4 just bits 3 to 6 go.
    if (b0 == b1) {
      row[b0] &= static_cast<uint8_t>(~(CMP_headMask(x) & CMP_tailMask(last)));
      continue;
    }
    row[b0] &= static_cast<uint8_t>(~CMP_headMask(x));
    if (b1 > b0 + 1) std::memset(row + b0 + 1, 0, static_cast<size_t>(b1 - b0 - 1));
    row[b1] &= static_cast<uint8_t>(~CMP_tailMask(last));
  }
}

// Builds root, lines and characters as linked nodes in one zeroed block: the tree, the root, then
// each line followed by its characters. Nodes point into the list's own entries, so the list must
// outlive the tree, and flags set through a node change the list. Null with error 0 means no
// characters, or counts that do not fit the stated size.
CMC_TREE* CMC_buildCharTree(uint8_t* list, int32_t* error) {
  *error = 0;
  const uint32_t size = rdLe32(list), lines = rdLe16(list + CMP_CB_LINES);
  const uint32_t entryBytes = CMP_entryBytes(list);
  uint64_t chars = 0, lineNodes = 0;
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t n = rdLe16(list + CMP_CB_HEAD_BYTES + CMP_CB_LINE_BYTES * l);
    chars += n;
    if (n) ++lineNodes;
  }
  // Computed in 64 bits so that large counts cannot wrap and pass the size test below.
  const uint64_t entriesAt = CMP_CB_HEAD_BYTES + uint64_t{CMP_CB_LINE_BYTES} * lines;
  if (chars == 0 || entriesAt + chars * entryBytes > size) return nullptr;
  const uint64_t nodes = 1 + lineNodes + chars;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, sizeof(CMC_TREE) + nodes * sizeof(CMC_NODE)));
  if (!block) {
    *error = CMP_ERR_MEMORY;
    return nullptr;
  }
  CMC_TREE* tree = reinterpret_cast<CMC_TREE*>(block);
  tree->nodes = reinterpret_cast<CMC_NODE*>(block + sizeof(CMC_TREE));
  tree->root = tree->nodes;
  tree->nodeCount = static_cast<uint32_t>(nodes);
  tree->entryBytes = entryBytes;
  CMC_NODE* root = tree->root;
  uint32_t next = 1;
  uint8_t* entry = list + entriesAt;
  CMC_NODE* prevLine = nullptr;
  for (uint32_t l = 0; l < lines; ++l) {
    uint8_t* lineEntry = list + CMP_CB_HEAD_BYTES + CMP_CB_LINE_BYTES * l;
    const uint32_t n = rdLe16(lineEntry);
    // A line without characters gets no node and owns no entries, so the entry pointer stays right
    // for the next line.
    if (n == 0) continue;
    CMC_NODE* line = &tree->nodes[next++];
    *line = CMC_NODE{prevLine, nullptr, root, nullptr, n, lineEntry, CMC_NODE_LINE};
    if (prevLine) prevLine->next = line;
    else root->child = line;
    ++root->count;
    prevLine = line;
    CMC_NODE* prevChar = nullptr;
    for (uint32_t k = 0; k < n; ++k, entry += entryBytes) {
      CMC_NODE* c = &tree->nodes[next++];
      *c = CMC_NODE{prevChar, nullptr, line, nullptr, 0, entry, CMC_NODE_CHAR};
      if (prevChar) prevChar->next = c;
      else line->child = c;
      prevChar = c;
    }
    // The last character of each line carries the end flag; n is above zero here, so prevChar is
    // set.
    prevChar->entry[CMP_CE_FLAGS] |= CMP_CE_LAST;
  }
  return tree;
}

// Nodes live in the same block as the tree, so one free releases everything, including nodes that
// CMC_removeNode has unlinked.
void CMC_freeTree(CMC_TREE* tree) { std::free(tree); }

// Unlinks a character or a whole line and marks its list entries as removed; the node's memory
// stays with the tree. The root, and a node already removed, have no parent and are left alone.
void CMC_removeNode(CMC_NODE* node) {
  if (!node || !node->parent) return;
  if (node->type == CMC_NODE_CHAR) {
    if (node->entry[CMP_CE_FLAGS] & CMP_CE_LAST) {
      // The end flag moves to the nearest earlier character still in use. This has to come before
      // the removed mark is stored, since that assignment overwrites all flags of the entry.
      for (CMC_NODE* p = node->prev; p; p = p->prev)
        if (!(p->entry[CMP_CE_FLAGS] & CMP_CE_REMOVED)) {
          p->entry[CMP_CE_FLAGS] |= CMP_CE_LAST;
          break;
        }
    }
    node->entry[CMP_CE_FLAGS] = CMP_CE_REMOVED;
  } else {
    for (CMC_NODE* c = node->child; c; c = c->next) c->entry[CMP_CE_FLAGS] = CMP_CE_REMOVED;
  }
  CMC_NODE* parent = node->parent;
  if (parent->child == node) parent->child = node->next;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  if (parent->count) --parent->count;
  node->parent = node->prev = node->next = nullptr;
}

// Flattens the tree into one array in line order, so each line owns the contiguous range first to
// last. CMC_recompute and the colour step rely on those ranges, and components keep pointers into
// the lines array, so neither array may move afterwards.
int32_t CMC_collectComponents(CMC_CTX* ctx, CMC_TREE* tree) {
  uint32_t comps = 0, lines = 0;
  for (CMC_NODE* l = tree->root->child; l; l = l->next) {
    comps += l->count;
    ++lines;
  }
  // At least one element is requested, so that a null result can be read as lack of memory.
  ctx->comps = static_cast<CMC_COMPONENT*>(std::calloc(comps ? comps : 1, sizeof(CMC_COMPONENT)));
  ctx->lines = static_cast<CMC_LINESTAT*>(std::calloc(lines ? lines : 1, sizeof(CMC_LINESTAT)));
  if (!ctx->comps || !ctx->lines) {
    freeArrays(ctx);
    return CMP_ERR_MEMORY;
  }
  uint32_t i = 0, li = 0;
  for (CMC_NODE* l = tree->root->child; l; l = l->next, ++li) {
    CMC_LINESTAT& ls = ctx->lines[li];
    ls.index = li;
    ls.first = i;
    ls.last = -1;
    int64_t w = 0, h = 0, a = 0;
    for (CMC_NODE* n = l->child; n && i < comps; n = n->next, ++i) {
      CMC_COMPONENT& c = ctx->comps[i];
      c.node = n;
      c.index = i;
      c.x = rdLe16(n->entry + 0), c.y = rdLe16(n->entry + 2);
      c.w = rdLe16(n->entry + 4), c.h = rdLe16(n->entry + 6);
      c.area = c.w * c.h;
      c.colour = CMC_NO_COLOUR;
      c.line = &ls;
      w += c.w, h += c.h, a += c.area;
      ++ls.chars;
      ls.last = static_cast<int32_t>(i);
    }
    if (ls.chars) {
      ls.meanW = static_cast<int32_t>(w / ls.chars);
      ls.meanH = static_cast<int32_t>(h / ls.chars);
      ls.meanArea = static_cast<int32_t>(a / ls.chars);
    }
  }
  ctx->compCount = static_cast<int32_t>(i);
  ctx->lineCount = static_cast<int32_t>(li);
  ctx->validCount = ctx->compCount;
  return 0;
}

// Returns 1 when valid components remain and 0 when screening has rejected them all. Colour pages
// go through the full component screening; other pages just get their ink percentage, which the
// texture test reads later.
int32_t CMC_measureComponents(CMC_CTX* ctx, uint8_t* record) {
  ctx->validCount = ctx->compCount;
  uint8_t* scratch = static_cast<uint8_t*>(std::calloc(1, kHistogramScratchBytes));
  if (!scratch) return CMP_ERR_MEMORY;
  CMC_screenRegionShape(ctx, record, scratch);
  if (ctx->validCount > 0) {
    if (ctx->page->code == CMP_CODE_RGB) {
      for (int32_t i = 0; i < ctx->compCount; ++i) CMC_screenComponent(ctx, scratch, &ctx->comps[i]);
      CMC_applyMixedLineRule(ctx);
    } else {
      for (int32_t i = 0; i < ctx->compCount; ++i) {
        CMC_COMPONENT& c = ctx->comps[i];
        if (c.reason) continue;
        // The product is formed in 64 bits because a large box times 100 can exceed 32. A 12 x 20
        // box with 180 ink pixels gives 75.
        c.fill = c.area ? static_cast<int32_t>(
                              100ll * CMC_countInk(ctx->bilevel, c.x, c.y, c.w, c.h) / c.area)
                        : 0;
      }
    }
  }
  std::free(scratch);
  if (ctx->validCount > 0) {
    CMC_estimateFillColour(ctx->page, ctx->bilevel, record, ctx->validCount);
    return 1;
  }
  CMP_BOX b;
  // With no character left the region's whole box is wiped here, because assessRegion calls
  // CMC_keepTextPixels just for a result of 1.
  if (CMP_recordBox(record, ctx->bilevel, &b)) CMC_clearBox(ctx->bilevel, b.x, b.y, b.w, b.h);
  return 0;
}

// Saves the byte columns under the region's box, clears the box and puts back the pixels under
// accepted components. Ink of a rejected component survives where an accepted box overlaps it. A
// record without a usable box changes nothing.
int32_t CMC_keepTextPixels(CMC_CTX* ctx) {
  CMP_BOX b;
  if (!CMP_recordBox(ctx->record, ctx->bilevel, &b)) return 0;
  const int32_t b0 = b.x >> 3, b1 = (b.x + b.w - 1) >> 3, rowBytes = b1 - b0 + 1;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rowBytes) * b.h));
  if (!copy) return CMP_ERR_MEMORY;
  for (int32_t r = 0; r < b.h; ++r)
    std::memcpy(copy + static_cast<size_t>(r) * rowBytes, CMP_row(ctx->bilevel, b.y + r) + b0,
                static_cast<size_t>(rowBytes));
  CMC_clearBox(ctx->bilevel, b.x, b.y, b.w, b.h);
  for (int32_t i = 0; i < ctx->compCount; ++i) {
    CMC_COMPONENT& c = ctx->comps[i];
    if (c.reason) {
      // Rejected characters leave the tree here, which also marks their entries in the caller's
      // list.
      CMC_removeNode(c.node);
      continue;
    }
    // The component's box within the region's box: the copy holds nothing else.
    const int32_t x0 = std::max(c.x, b.x), y0 = std::max(c.y, b.y);
    const int32_t x1 = std::min(c.x + c.w, b.x + b.w) - 1, y1 = std::min(c.y + c.h, b.y + b.h) - 1;
    if (x1 < x0 || y1 < y0) continue;
    const int32_t c0 = x0 >> 3, c1 = x1 >> 3;
    for (int32_t y = y0; y <= y1; ++y) {
      // Shifted by b0 so that the same absolute byte index k serves source and destination.
      const uint8_t* src = copy + static_cast<size_t>(y - b.y) * rowBytes - b0;
      uint8_t* dst = CMP_row(ctx->bilevel, y);
      for (int32_t k = c0; k <= c1; ++k) {
        uint8_t m = 0xFF;
        if (k == c0) m &= CMP_headMask(x0);
        if (k == c1) m &= CMP_tailMask(x1);
        // Boxes may overlap, so pixels are added with OR; a plain store would erase what an
        // earlier component put into the same byte.
        dst[k] |= static_cast<uint8_t>(src[k] & m);
      }
    }
  }
  std::free(copy);
  return 0;
}

// Sorts the one-colour regions by a key of similar colours and blends each run of two or more.
// Colour pages need equal keys, grey pages lie within a luma span.
int32_t CMC_unifyColours(uint8_t* daof, uint32_t colourCode) {
  const uint32_t count = DAOF_count(daof);
  Keyed* keyed = static_cast<Keyed*>(std::malloc((count ? count : 1) * sizeof(Keyed)));
  if (!keyed) return CMP_ERR_MEMORY;
  size_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r)) || r[DAOF_R_COLOUR_STATUS] != CMP_STATUS_ONE_COLOUR) continue;
    const uint8_t y = r[DAOF_R_LUMA];
    // The factors keep the bands apart, as 4 * 4 + 3 = 19 stays below 32. Cb -20, Cr 3 and luma
    // 130 give 32 * 1 + 4 * 2 + 2 = 42.
    const uint32_t key = colourCode == CMP_CODE_RGB
                             ? 32 * chromaBand(static_cast<int8_t>(r[DAOF_R_LUMA + 1])) +
                                   4 * chromaBand(static_cast<int8_t>(r[DAOF_R_LUMA + 2])) + lumaBand(y)
                             : y;
    keyed[n++] = Keyed{r, key};
  }
  std::stable_sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (size_t s = 0; s < n;) {
    size_t e = s + 1;
    while (e < n && (colourCode == CMP_CODE_RGB ? keyed[e].key == keyed[s].key
                                                : keyed[e].key <= keyed[s].key + kGreyGroupSpan))
      ++e;
    if (e - s >= 2) blendRun(keyed + s, e - s);
    s = e;
  }
  std::free(keyed);
  return CMP_OK;
}

// Walks the text regions with one reused context and stores each verdict in its record. A negative
// code stops the walk, and regions handled before it keep their changes. Sharing colours comes
// last because it needs the final status of all regions.
int32_t CMC_assignTextColours(uint8_t* daof, uint64_t room, const CMP_IMAGE* page,
                              const CMP_IMAGE* bilevel, void* work) {
  uint32_t count = 0;
  if (!CMP_daofRecords(daof, room, &count) || !work) return CMP_ERR_DAOF;
  if (!CMP_bilevelUsable(bilevel) || !CMP_pageUsable(page)) return CMP_ERR_NO_PIXELS;
  CMC_CTX* ctx = static_cast<CMC_CTX*>(std::calloc(1, sizeof(CMC_CTX)));
  if (!ctx) return CMP_ERR_MEMORY;
  ctx->bilevel = bilevel;
  ctx->page = page;
  int32_t failure = 0;
  for (uint32_t i = 0; i < count && failure == 0; ++i) {
    uint8_t* r = DAOF_record(daof, i);
    if (!DAOF_isText(DAOF_kind(r))) continue;
    uint8_t* list = CMP_charBoxes(work, r);
    // A text region without a character list counts as verdict 0 and is dropped.
    const int32_t verdict = list ? assessRegion(ctx, r, list) : 0;
    if (verdict < 0) {
      failure = verdict;
      break;
    }
    r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_NONE;
    if (verdict == 0) {
      CMP_dropRegion(r);
    } else if (verdict == 1) {
      r[DAOF_R_COLOUR + 0] = static_cast<uint8_t>(ctx->colours[0].r);
      r[DAOF_R_COLOUR + 1] = static_cast<uint8_t>(ctx->colours[0].g);
      r[DAOF_R_COLOUR + 2] = static_cast<uint8_t>(ctx->colours[0].b);
      r[DAOF_R_LUMA + 0] = static_cast<uint8_t>(ctx->colours[0].Y);
      // Stored as signed bytes; CMC_unifyColours reads them back through int8_t.
      r[DAOF_R_LUMA + 1] = static_cast<uint8_t>(static_cast<int8_t>(ctx->colours[0].cb));
      r[DAOF_R_LUMA + 2] = static_cast<uint8_t>(static_cast<int8_t>(ctx->colours[0].cr));
      r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_ONE_COLOUR;
    } else {
      // The record gets the first colour as its single value, and the full set goes into the
      // table.
      r[DAOF_R_COLOUR + 0] = static_cast<uint8_t>(ctx->colours[0].r);
      r[DAOF_R_COLOUR + 1] = static_cast<uint8_t>(ctx->colours[0].g);
      r[DAOF_R_COLOUR + 2] = static_cast<uint8_t>(ctx->colours[0].b);
      failure = appendColourTable(daof, room, r, ctx);
      // Set after the table is in place, so that a failed append leaves the status at
      // CMP_STATUS_NONE.
      if (failure == 0) r[DAOF_R_COLOUR_STATUS] = CMP_STATUS_COLOURS;
    }
  }
  std::free(ctx);
  if (failure) return failure;
  return CMC_unifyColours(daof, page->code);
}
