// readorder/rdo_tree.cpp: the region tree of the reading-order engine, built from a DAOF's
// pre-order records, and the final step that turns the computed order into re-sorted records
// with new order numbers, ids and parent ids.
//
// The DAOF comes from the layout engine or from a host, so the tree walk follows the child
// counts only as far as the header's record count reaches: counts that promise more records, or
// leave records over, or nest deeper than DAOF_TREE_DEPTH_MAX, reject the DAOF (-6) before any
// byte of it is written. The tree's depth bounds every recursion below.
//
// Functions: RDO_buildTree, RDO_fillTreeNode, RDO_sortChildLists, RDO_sortByKey,
// RDO_numberDepthFirst, RDO_storeOrderKeys, RDO_renumberRecords, RDO_cmpRecordOrder.
#include <cstdlib>
#include <cstring>
#include <new>

#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/rdo_tree.h"

namespace {

// Each tree node keeps a pointer to its record inside the DAOF, so results go back to the bytes
// they came from. RDO_buildTree hangs text records on a container's leaf list and other kinds on
// its box list. Once the order keys are final, RDO_sortChildLists must run before
// RDO_numberDepthFirst, which merges the two sorted lists, and RDO_storeOrderKeys then writes the
// numbers into the records. RDO_renumberRecords comes last: it moves the records, after which the
// node pointers no longer match them.
constexpr int32_t kErrMemory = -4;
constexpr int32_t kErrRecord = -6;
// Shorter lists are sorted in place by swapping; from this length on a merge sort takes a
// temporary array from the arena.
constexpr uint32_t kMergeFromEntries = 256;

// Indexed directly by record kind, so the entries must stay in kind order and a kind must be
// checked against RDO_KIND_MAX before the lookup.
constexpr uint16_t kKindFlags[RDO_KIND_MAX + 1] = {
    RDO_KF_TEXT,   RDO_KF_TEXT,   RDO_KF_TEXT | RDO_KF_TEXT2, RDO_KF_TEXT,
    RDO_KF_PICTURE, RDO_KF_FIGURE, RDO_KF_HRULE, RDO_KF_VRULE,
    RDO_KF_VRULE | RDO_KF_SLANTED, RDO_KF_OTHER | RDO_KF_FIGURE, RDO_KF_OTHER | RDO_KF_FIGURE,
    RDO_KF_OTHER | RDO_KF_FIGURE, RDO_KF_OTHER | RDO_KF_FIGURE, RDO_KF_TABLE, RDO_KF_AREA,
    RDO_KF_TABLE,
};

// Positions start at 1 in the leaf list and in the box list separately; sortList later replaces
// them with one run over both.
void appendLeaf(RDO_TREENODE* parent, RDO_TREENODE* node) {
  node->parent = parent;
  node->prev = parent->leafLast;
  node->position = parent->leafLast ? parent->leafLast->position + 1 : 1;
  if (parent->leafLast) parent->leafLast->next = node;
  else parent->leafFirst = node;
  parent->leafLast = node;
}

void appendBox(RDO_TREENODE* parent, RDO_TREENODE* node) {
  node->parent = parent;
  node->prev = parent->boxLast;
  node->position = parent->boxLast ? parent->boxLast->position + 1 : 1;
  if (parent->boxLast) parent->boxLast->next = node;
  else parent->boxFirst = node;
  parent->boxLast = node;
}

// An open container during a pre-order walk, with the number of its direct children still to come.
// assignIds needs only the count and leaves container null.
struct Frame {
  RDO_TREENODE* container;
  uint32_t remaining;
};

// Copies a list into a sorted array, relinks it in that order and numbers positions from `pos`.
int32_t sortList(RDO_TREENODE** first, RDO_TREENODE** last, uint16_t* pos, RDO_ARENA* arena) {
  uint32_t n = 0;
  for (RDO_TREENODE* p = *first; p; p = p->next) ++n;
  if (n == 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(RDO_TREENODE*);
  auto** nodes = static_cast<RDO_TREENODE**>(RDO_arenaTakeHigh(arena, bytes));
  if (!nodes) return -1;
  uint32_t i = 0;
  for (RDO_TREENODE* p = *first; p; p = p->next) nodes[i++] = p;
  const int32_t rc = RDO_sortByKey(nodes, n, arena);
  if (rc == 0) {
    for (i = 0; i < n; ++i) {
      nodes[i]->prev = i > 0 ? nodes[i - 1] : nullptr;
      nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
      nodes[i]->position = ++*pos;
    }
    *first = nodes[0];
    *last = nodes[n - 1];
  }
  // Runs on failure too. Any temporary array of RDO_sortByKey was taken later and is already given
  // back, so the arena is freed in reverse order.
  RDO_arenaFreeHigh(arena, nodes, bytes);
  return rc;
}

// Merges two key-sorted lists and numbers a box before its contents. Leaves with keys 2 and 5 and
// a box with key 3 holding one leaf give: leaf 1, box 2, inner leaf 3, last leaf 4. On equal keys
// the box goes first.
void numberChildren(RDO_TREENODE* node, uint16_t* counter) {
  RDO_TREENODE* leaf = node->leafFirst;
  RDO_TREENODE* box = node->boxFirst;
  while (leaf || box) {
    // An area without a block of its own (key 0) follows the text beside it.
    const bool leafFirst =
        leaf && (!box || box->orderKey == 0 || box->orderKey > leaf->orderKey);
    if (leafFirst) {
      leaf->depthFirst = (*counter)++;
      leaf = leaf->next;
    } else {
      box->depthFirst = (*counter)++;
      numberChildren(box, counter);
      box = box->next;
    }
  }
}

// Leaves are written here and boxes by recursion, so each record is written once. A node without a
// record stops the walk with -5, and numbers stored before that stay in place.
int32_t storeKeys(RDO_TREENODE* node) {
  if (!node->record) return -5;
  wrLe16(node->record + DAOF_R_ORDER, node->depthFirst);
  for (RDO_TREENODE* p = node->leafFirst; p; p = p->next) {
    if (!p->record) return -5;
    wrLe16(p->record + DAOF_R_ORDER, p->depthFirst);
  }
  for (RDO_TREENODE* p = node->boxFirst; p; p = p->next) {
    const int32_t rc = storeKeys(p);
    if (rc != 0) return rc;
  }
  return 0;
}

// Ids from 1 in record order, each record's parent id naming its container; the walk stays
// within the record count and the depth bound.
int32_t assignIds(uint8_t* daof, uint32_t count) {
  Frame stack[DAOF_TREE_DEPTH_MAX];
  uint16_t ids[DAOF_TREE_DEPTH_MAX];
  uint32_t depth = 0;
  uint8_t* page = DAOF_record(daof, 0);
  wrLe16(page + DAOF_R_ID, 1);
  wrLe16(page + DAOF_R_PARENT, 0);
  // ids runs parallel to stack: ids[depth - 1] is the id of the container whose children are being
  // read.
  if (DAOF_childCount(page) > 0) {
    stack[depth] = Frame{nullptr, DAOF_childCount(page)};
    ids[depth++] = 1;
  }
  for (uint32_t i = 1; i < count; ++i) {
    while (depth > 0 && stack[depth - 1].remaining == 0) --depth;
    // All counts are used up but a record is left, so it has no container.
    if (depth == 0) return kErrRecord;
    --stack[depth - 1].remaining;
    uint8_t* rec = DAOF_record(daof, i);
    const uint16_t id = static_cast<uint16_t>(i + 1);
    wrLe16(rec + DAOF_R_ID, id);
    wrLe16(rec + DAOF_R_PARENT, ids[depth - 1]);
    const uint16_t children = DAOF_childCount(rec);
    if (children == 0) continue;
    if (depth == DAOF_TREE_DEPTH_MAX) return kErrRecord;
    stack[depth] = Frame{nullptr, children};
    ids[depth++] = id;
  }
  return 0;
}

}  // namespace

// Sets only the fields that apply to the kind, so the caller must zero the node first. The kind is
// checked before anything is written.
int32_t RDO_fillTreeNode(RDO_TREENODE* node, uint8_t* record) {
  const uint16_t kind = DAOF_kind(record);
  if (kind > RDO_KIND_MAX) return kErrRecord;
  const uint16_t x = rdLe16(record + DAOF_R_X), y = rdLe16(record + DAOF_R_Y);
  node->width = rdLe16(record + DAOF_R_WIDTH);
  node->height = rdLe16(record + DAOF_R_HEIGHT);
  node->x0 = x;
  node->y0 = y;
  // Corners are inclusive: x = 100 and width = 50 give x1 = 149.
  node->x1 = static_cast<uint16_t>(x + node->width - 1);
  node->y1 = static_cast<uint16_t>(y + node->height - 1);
  node->kindFlags = kKindFlags[kind];
  node->direction = 2;
  if (kind <= DAOF_KIND_TEXT3) {
    const uint8_t dir = record[DAOF_R_TEXT_DIRECTION];
    // The record's 1 and 2 become 0 and 1; other values become 2, which is also what kinds without
    // text get.
    node->direction = dir == 1 ? 0 : dir == 2 ? 1 : 2;
    if (record[DAOF_R_TEXT_REVERSE] & 1) node->markWord = 128;
    if (kind == DAOF_KIND_TEXT3) node->marks = 8;
  } else if (kind >= DAOF_KIND_HRULE && kind <= DAOF_KIND_SRULE) {
    if (record[DAOF_R_RULE_PIECES] == 2) node->marks = 64;
  } else if (kind == DAOF_KIND_TABLE && record[DAOF_R_TABLE_GRID] == 1) {
    node->marks = 1;
    node->count = record[DAOF_R_TABLE_ROWS];
    node->columns = record[DAOF_R_TABLE_COLUMNS];
  } else if (kind == DAOF_KIND_AREA) {
    node->cellFirstColumn = record[DAOF_R_CELL_FIRST_COLUMN];
    node->cellLastColumn = record[DAOF_R_CELL_LAST_COLUMN];
    node->cellFirstRow = record[DAOF_R_CELL_FIRST_ROW];
    node->cellLastRow = record[DAOF_R_CELL_LAST_ROW];
    node->cellCode = record[DAOF_R_CELL_CODE] & 0x0F;
    const uint8_t area = record[DAOF_R_AREA_REVERSE];
    // Moves bits 2 and 3 of the byte down to bits 0 and 1: 0x0C gives 3, 0x08 gives 2.
    node->cellFlags = static_cast<uint8_t>(((area & 4) ? 1 : 0) | ((area & 8) ? 2 : 0));
  }
  // Read as signed, so stored values from 0x8000 up become negative keys and sort ahead of 0.
  node->orderKey = static_cast<int16_t>(rdLe16(record + DAOF_R_ORDER));
  node->id = rdLe16(record + DAOF_R_ID);
  node->record = record;
  return 0;
}

// The caller supplies root; the other nodes come from the high end of the arena and are not given
// back here when the build fails.
int32_t RDO_buildTree(uint8_t* daof, RDO_TREENODE* root, RDO_ARENA* arena) {
  const uint32_t count = DAOF_count(daof);
  // Must come before the first record is read, since it shows that the counted records lie within
  // the used bytes.
  if (count == 0 || DAOF_recordsEnd(count) > DAOF_used(daof)) return kErrRecord;
  std::memset(root, 0, sizeof *root);
  int32_t rc = RDO_fillTreeNode(root, DAOF_record(daof, 0));
  if (rc != 0) return rc;
  Frame stack[DAOF_TREE_DEPTH_MAX];
  uint32_t depth = 0;
  if (DAOF_childCount(root->record) > 0) stack[depth++] = Frame{root, DAOF_childCount(root->record)};
  uint32_t next = 1;
  while (depth > 0) {
    Frame& top = stack[depth - 1];
    if (top.remaining == 0) {
      --depth;
      continue;
    }
    // The child is counted before it is opened, so its own children are charged to its own frame.
    // Once that frame reaches 0 it is popped and the next record belongs to this container again.
    --top.remaining;
    if (next >= count) return kErrRecord;  // the counts promise records that are not there
    uint8_t* record = DAOF_record(daof, next++);
    auto* node = static_cast<RDO_TREENODE*>(RDO_arenaTakeHigh(arena, sizeof(RDO_TREENODE)));
    if (!node) return kErrMemory;
    std::memset(node, 0, sizeof *node);
    node->kindFlags = RDO_KF_FRESH;
    rc = RDO_fillTreeNode(node, record);
    if (rc != 0) return rc;
    // Text is never opened as a container, so only boxes reach the depth check below.
    if (DAOF_kind(record) <= DAOF_KIND_TEXT3) {
      appendLeaf(top.container, node);
      continue;
    }
    appendBox(top.container, node);
    const uint16_t children = DAOF_childCount(record);
    if (children == 0) continue;
    if (depth == DAOF_TREE_DEPTH_MAX) return kErrRecord;
    stack[depth++] = Frame{node, children};
  }
  return next == count ? 0 : kErrRecord;  // records no count reaches
}

// Both methods are stable: equal keys keep their order, because only a strictly smaller key moves
// ahead. A return of -1 means no memory for the merge, with the array unchanged.
int32_t RDO_sortByKey(RDO_TREENODE** nodes, uint32_t count, RDO_ARENA* arena) {
  if (count < 2) return 0;
  if (count < kMergeFromEntries) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (uint32_t i = 0; i + 1 < count; ++i) {
        if (nodes[i]->orderKey <= nodes[i + 1]->orderKey) continue;
        RDO_TREENODE* t = nodes[i];
        nodes[i] = nodes[i + 1];
        nodes[i + 1] = t;
        swapped = true;
      }
    }
    return 0;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(RDO_TREENODE*);
  auto** temp = static_cast<RDO_TREENODE**>(RDO_arenaTakeHigh(arena, bytes));
  if (!temp) return -1;
  // Runs of width entries are merged pairwise, and mid and hi are capped at count for a short
  // tail. With 300 entries the last pass has width 256 and merges 0..255 with 256..299.
  for (uint32_t width = 1; width < count; width *= 2) {
    for (uint32_t lo = 0; lo < count; lo += 2 * width) {
      const uint32_t mid = lo + width < count ? lo + width : count;
      const uint32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
      uint32_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) temp[o++] = nodes[b]->orderKey < nodes[a]->orderKey ? nodes[b++] : nodes[a++];
      while (a < mid) temp[o++] = nodes[a++];
      while (b < hi) temp[o++] = nodes[b++];
    }
    // Copying back after each pass keeps the current state in nodes, so the result is in the
    // caller's array however many passes run.
    std::memcpy(nodes, temp, bytes);
  }
  RDO_arenaFreeHigh(arena, temp, bytes);
  return 0;
}

// Positions restart in each container, because every recursive call has its own counter.
int32_t RDO_sortChildLists(RDO_TREENODE* root, RDO_ARENA* arena) {
  uint16_t pos = 0;
  if (sortList(&root->leafFirst, &root->leafLast, &pos, arena) != 0) return -1;
  if (sortList(&root->boxFirst, &root->boxLast, &pos, arena) != 0) return -1;
  for (RDO_TREENODE* p = root->boxFirst; p; p = p->next)
    if (RDO_sortChildLists(p, arena) != 0) return -1;
  return 0;
}

void RDO_numberDepthFirst(RDO_TREENODE* root) {
  // Number 0 sorts the root's record to the front, where assignIds expects the page.
  root->depthFirst = 0;
  uint16_t counter = 1;
  numberChildren(root, &counter);
}

int32_t RDO_storeOrderKeys(RDO_TREENODE* root) { return storeKeys(root); }

int RDO_cmpRecordOrder(const void* a, const void* b) {
  // Two 16-bit values subtracted as int cannot overflow.
  return static_cast<int>(rdLe16(static_cast<const uint8_t*>(a) + DAOF_R_ORDER)) -
         static_cast<int>(rdLe16(static_cast<const uint8_t*>(b) + DAOF_R_ORDER));
}

int32_t RDO_renumberRecords(uint8_t* daof) {
  if (!daof) return kErrRecord;
  const uint32_t count = DAOF_count(daof);
  if (count == 0 || DAOF_recordsEnd(count) > DAOF_used(daof)) return kErrRecord;
  // The order fields must name each place 0..n-1 once, or the sort has no single answer.
  uint64_t seen[(0xFFFF + 64) / 64] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t order = rdLe16(DAOF_record(daof, i) + DAOF_R_ORDER);
    // Count values, all below count and none repeated, must cover every place. Order 70 is bit 6
    // of word 1. The check ends before the sort, so a rejected DAOF keeps its records as they
    // were.
    if (order >= count || (seen[order / 64] >> (order % 64) & 1)) return kErrRecord;
    seen[order / 64] |= 1ull << (order % 64);
  }
  std::qsort(DAOF_record(daof, 0), count, DAOF_RECORD_BYTES, RDO_cmpRecordOrder);
  uint16_t place = 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* rec = DAOF_record(daof, i);
    const uint16_t kind = DAOF_kind(rec);
    const bool noPlace = kind == DAOF_KIND_AREA || kind == DAOF_KIND_TABLE_LIKE;
    // Areas and table-like records get 0 and use up no number: text, area, text become 1, 0, 2.
    wrLe16(rec + DAOF_R_ORDER, noPlace ? 0 : place++);
  }
  // Ids follow the sort because assignIds reads the records as a pre-order sequence, which the
  // depth-first numbers have just produced.
  return assignIds(daof, count);
}
