// readorder/rdo_order.h: the records and steps of the ordering proper, between the region tree and
// the renumbered DAOF: blocks with their classes, text measures on the page image, layout nodes
// with their sort and predicates, and the grouping and ordering stages that use them.
//
// Flow: RDO_buildBlocks (block array from the tree, text blocks measured) -> RDO_orderBlocks
// (node tree: page areas, lines, columns, sets, sections, regions, foot lines; every node's
// children ordered by the rule its first child's group type picks; blocks numbered) -> order
// numbers back into the tree nodes.
//
// All of it lives in the caller's work arena: the block array at the high end, the node scratch
// (pool, arrays, separator and region arrays) in one piece at the low end, sized once from the
// block count. Recursions follow the region tree, whose depth the tree builder bounds.
#pragma once
#include <cstdint>

#include "readorder/rdo_tree.h"

// ---- Blocks -------------------------------------------------------------------------------

struct RDO_BLOCK {
  RDO_BLOCK* next;       // creation order
  RDO_TREENODE* node;
  RDO_BLOCK* leafFirst;  // text children
  RDO_BLOCK* boxFirst;   // other children
  RDO_BLOCK* nextSib;
  RDO_BLOCK* prevSib;
  RDO_BLOCK* parent;
  RDO_BLOCK* leafLast;
  RDO_BLOCK* boxLast;
  uint16_t lineCount;
  uint8_t cellFlags;
  uint16_t cls;
  uint16_t index;        // 0 for the root block, then creation order
  uint16_t x0, y0, x1, y1, width, height;
  uint16_t order;        // the tree node's key at first, the reading-order number at the end
  uint16_t direction;    // 0 horizontal, 1 vertical, 2 undetermined
  uint16_t lineSize;     // pixels across one line; 55 when not measured
  uint16_t reserved;
};

// Block classes.
inline constexpr uint16_t RDO_CLS_ROOT = 0;
inline constexpr uint16_t RDO_CLS_TEXT = 1;
inline constexpr uint16_t RDO_CLS_OTHER_REGION = 22;
inline constexpr uint16_t RDO_CLS_SMALL_TEXT = 24;
inline constexpr uint16_t RDO_CLS_VSEP = 31;
inline constexpr uint16_t RDO_CLS_HSEP = 32;
inline constexpr uint16_t RDO_CLS_TABLE = 34;
inline constexpr uint16_t RDO_CLS_MARKED_FIGURE = 35;
inline constexpr uint16_t RDO_CLS_TEXT_CONTAINER = 41;
inline constexpr uint16_t RDO_CLS_MARKED_TEXT = 43;
inline constexpr uint16_t RDO_CLS_PICTURE = 51;
inline constexpr uint16_t RDO_CLS_FIGURE = 52;
inline constexpr uint16_t RDO_CLS_INNER_FIGURE = 53;
inline constexpr uint16_t RDO_CLS_INNER_PICTURE = 54;
inline constexpr uint16_t RDO_CLS_TEXT2 = 81;
inline constexpr uint16_t RDO_CLS_TEXT3 = 82;
inline constexpr uint16_t RDO_CLS_GROUP = 65534;

inline constexpr uint16_t RDO_LINE_SIZE_UNMEASURED = 55;

// State of the block builder.
struct RDO_WALK {
  RDO_BLOCK* parent;
  RDO_BLOCK* prev;
  uint64_t area3;     // 3/10 of the page area
  uint64_t area100;   // 1/100 of the page area
  uint64_t width3;    // 3/10 of the page width
  uint64_t height3;   // 3/10 of the page height
  uint32_t index;
  RDO_BLOCK* array;
  uint32_t capacity;
};

// Internal codes of the block step besides those in rdo_tree.h.
inline constexpr int32_t RDO_CODE_NO_BLOCK = 10402;
inline constexpr int32_t RDO_CODE_ONLY_ROOT = 10403;
inline constexpr int32_t RDO_CODE_OVER_CAPACITY = 10501;
inline constexpr int32_t RDO_CODE_NO_COUNT = 11001;

int32_t RDO_checkImage(const RDO_PAGEIMAGE* image, const RDO_RECT* rect);
uint32_t RDO_countBlocks(const RDO_TREENODE* root);
int32_t RDO_makeBlocks(RDO_TREENODE* root, RDO_BLOCK* blocks, uint32_t capacity, uint32_t* count,
                       const RDO_RECT* rect);
bool RDO_isTextBlock(const RDO_BLOCK* b);

// ---- Text measures ------------------------------------------------------------------------

inline constexpr uint32_t RDO_MEASURE_ENTRIES = 1024;
inline constexpr uint32_t RDO_MEASURE_SCRATCH_BYTES = 4 * RDO_MEASURE_ENTRIES * 2;

struct RDO_BOX {
  int32_t x0, y0, width, height;
};

int32_t RDO_measureTextBlocks(const RDO_PAGEIMAGE* image, RDO_BLOCK* first, int32_t count,
                              int32_t mode, RDO_ARENA* arena);
// 0 measured; -1 no scratch; 1 box too narrow, too wide or too low; 3 rows too sparse;
// 4 columns too sparse.
int32_t RDO_estimateLines(const RDO_PAGEIMAGE* image, const RDO_BOX* box, uint16_t* direction,
                          uint16_t* lineSize, uint16_t* lineCount, RDO_ARENA* arena);
int32_t RDO_measureLines(const RDO_PAGEIMAGE* image, const RDO_BOX* box, int16_t* scratch,
                         uint16_t* direction, uint16_t* lineSize, uint16_t* lineCount);
void RDO_projectBlock(const RDO_PAGEIMAGE* image, int32_t firstByte, int32_t bytes, int32_t y0,
                      int32_t rows, int16_t* columns, int16_t* rowSums);
// Runs of entries above 0 longer than 10 entries; their lengths into `runs`.
uint32_t RDO_runLengths(const int16_t* entries, uint32_t count, int16_t* runs);

// ---- Layout nodes -------------------------------------------------------------------------

inline constexpr uint16_t RDO_TYPE_UNSET = 32100;
inline constexpr int16_t RDO_MARK_UNVISITED = static_cast<int16_t>(33536 - 65536);
inline constexpr int16_t RDO_MARK_TAKEN = 32000;
inline constexpr int16_t RDO_MARK_EXCLUDED = 32001;
inline constexpr uint16_t RDO_INDEX_BLOCKED = 32001;

// Which list of its parent a node hangs in.
inline constexpr uint8_t RDO_IN_NONE = 0;
inline constexpr uint8_t RDO_IN_CHILDREN = 1;
inline constexpr uint8_t RDO_IN_TEXT = 2;
inline constexpr uint8_t RDO_IN_REGIONS = 3;

struct RDO_NODE {
  RDO_NODE* next;
  RDO_NODE* prev;
  RDO_NODE* parent;
  RDO_BLOCK* block;    // null for a group node
  RDO_NODE* origin;    // in a copy: the node it was copied from
  RDO_NODE* childFirst;
  RDO_NODE* childLast;
  RDO_NODE* textFirst;  // text blocks not yet grouped
  RDO_NODE* textLast;
  RDO_NODE* regionFirst;  // region blocks and separators placed here
  RDO_NODE* regionLast;
  uint16_t cls;
  uint16_t type;        // group type; RDO_TYPE_UNSET
  int16_t x0, y0, x1, y1, width, height;
  uint16_t order;
  uint16_t index;       // place among the siblings, 0 first
  uint16_t direction;   // 0 horizontal, 1 vertical, 2 undetermined
  uint16_t lineSize;
  uint16_t lineCount;
  uint16_t nearEdge;
  int16_t sortKey;      // percentage key, or a mark of a build
  uint8_t list;         // RDO_IN_*
};

inline constexpr uint32_t RDO_NODE_ARRAYS = 5;
inline constexpr uint32_t RDO_POINTER_ARRAYS = 3;
inline constexpr int32_t RDO_SLOT_FREE = -32000;
inline constexpr int32_t RDO_SLOT_TAKEN = 32000;

// The ordering context, zeroed by the entry.
struct RDO_CTX {
  RDO_PAGEIMAGE image;
  RDO_RECT rect;
  RDO_BLOCK* blocks;
  int32_t blockCount;
  int32_t mode;
  RDO_NODE* separators;
  int32_t separatorCount;
  RDO_NODE* regions;
  int32_t regionCount;
  uint32_t orderCounter;
  uint32_t smallCounter;
  RDO_NODE* root;
  RDO_NODE* pool;
  RDO_NODE* nodeArrays[RDO_NODE_ARRAYS];
  RDO_NODE** pointerArrays[RDO_POINTER_ARRAYS];
  RDO_TREENODE* tree;
  RDO_ARENA* arena;
  void* scratch;
  uint64_t scratchBytes;
  uint32_t scratchFlag;
  uint32_t poolNext;
  uint32_t poolCapacity;
  int32_t nodeArrayState[RDO_NODE_ARRAYS];
  int32_t pointerArrayState[RDO_POINTER_ARRAYS];
  uint32_t arrayCapacity;      // entries of each node and pointer array
  uint32_t separatorCapacity;
  uint32_t regionCapacity;
  uint64_t flag;
};

int32_t RDO_setupScratch(RDO_CTX* ctx);
void RDO_freeScratch(RDO_CTX* ctx);
RDO_NODE* RDO_takeNode(RDO_CTX* ctx);
int32_t RDO_addChildNode(RDO_NODE* parent, RDO_NODE** out, RDO_CTX* ctx);
int32_t RDO_takeNodeArray(RDO_NODE** out, RDO_CTX* ctx);
void RDO_releaseNodeArray(RDO_NODE* array, RDO_CTX* ctx);
int32_t RDO_takePointerArray(RDO_NODE*** out, RDO_CTX* ctx);
void RDO_releasePointerArray(RDO_NODE** array, RDO_CTX* ctx);
int32_t RDO_groupNodes(RDO_NODE* parent, RDO_NODE* copies, uint32_t count, uint16_t type,
                       RDO_CTX* ctx);
int32_t RDO_wrapLastChild(RDO_NODE* parent, uint16_t type, RDO_CTX* ctx);
void RDO_unlinkNode(RDO_NODE* node);
void RDO_moveToParent(RDO_NODE* parent, RDO_NODE* node);
void RDO_appendTo(RDO_NODE* parent, RDO_NODE* node, uint8_t list);
void RDO_initNode(RDO_NODE* node);
void RDO_nodeFromBlock(const RDO_BLOCK* block, RDO_NODE* node);
void RDO_copyNode(const RDO_NODE* source, RDO_NODE* copy);
void RDO_initNodeArray(RDO_NODE* array, uint32_t count);
void RDO_numberArray(RDO_NODE* array, uint32_t count, uint32_t* counter);
void RDO_summariseGroup(RDO_NODE* node);
void RDO_growBox(RDO_NODE* box, const RDO_NODE* by);
void RDO_fixSize(RDO_NODE* node);

typedef int32_t (*RDO_CompareFn)(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpTopAsc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpBottomDesc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpLeftAsc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpRightDesc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpCentreXAsc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpCentreXDesc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpCentreYAsc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpWidthDesc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpHeightDesc(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_cmpKeyDesc(const RDO_NODE* a, const RDO_NODE* b);
// Tolerance of the run re-sort in pixels at a resolution (0 with the exact flag).
int32_t RDO_sortTolerance(int32_t dpi, int32_t exact);
void RDO_sortNodes(RDO_NODE* array, uint32_t count, RDO_CompareFn cmp, int32_t tieMode,
                   int32_t directionFlag, int32_t exact, const RDO_CTX* ctx);

// ---- Predicates ---------------------------------------------------------------------------

int32_t RDO_overlapAtLeast(const RDO_NODE* a, const RDO_NODE* b, int32_t axis, int32_t percent,
                           int32_t base);
int32_t RDO_sizeRatioWithin(int32_t p, int32_t q, int32_t percent);
int32_t RDO_sameBox(const RDO_NODE* a, const RDO_NODE* b);
int32_t RDO_isTextNode(const RDO_NODE* node);
bool RDO_isTextClass(uint16_t cls);
int32_t RDO_separation(const RDO_NODE* a, const RDO_NODE* b, int32_t axis);
int32_t RDO_betweenBox(RDO_NODE* out, const RDO_NODE* a, const RDO_NODE* b, int32_t axis,
                       int32_t across, int32_t along);
int32_t RDO_separatorBetween(const RDO_NODE* a, const RDO_NODE* b, int32_t axis, int32_t* index,
                             int32_t percent, int32_t across, int32_t along, const RDO_CTX* ctx);
int32_t RDO_isSingleLine(const RDO_NODE* node, int32_t deep);
int32_t RDO_hasLine(const RDO_NODE* node);
int32_t RDO_isColumnType(const RDO_NODE* node);
int32_t RDO_isLineType(const RDO_NODE* node);
int32_t RDO_nearestTextExtent(const RDO_NODE* separator, const RDO_CTX* ctx);
int32_t RDO_isLongSeparator(const RDO_NODE* node, int32_t* percent, const RDO_CTX* ctx);
int32_t RDO_isPageDivider(const RDO_NODE* region, int32_t* percent, int32_t* orientation,
                          const RDO_CTX* ctx);

// ---- Ordering driver ------------------------------------------------------------------------

inline constexpr int32_t RDO_CODE_NO_SCRATCH = 20101;
inline constexpr int32_t RDO_CODE_ORDER_FAILED = 20110;
inline constexpr int32_t RDO_CODE_NO_ARGUMENT = 20111;

int32_t RDO_orderBlocks(const RDO_PAGEIMAGE* image, const RDO_RECT* rect, RDO_BLOCK* blocks,
                        int32_t count, int32_t mode, uint64_t flag, RDO_CTX* ctx);

// Across-union / along-union arguments of RDO_betweenBox and RDO_separatorBetween.
inline constexpr int32_t RDO_ACROSS_UNION = 1;
inline constexpr int32_t RDO_ALONG_UNION = 0;

// Group types.
inline constexpr uint16_t RDO_T_ROOT = 210;
inline constexpr uint16_t RDO_T_PAGE_AREA = 211;
inline constexpr uint16_t RDO_T_SECTION = 212;
inline constexpr uint16_t RDO_T_COLUMN_SET = 213;
inline constexpr uint16_t RDO_T_COLUMN = 214;
inline constexpr uint16_t RDO_T_BLOCK = 215;
inline constexpr uint16_t RDO_T_LINE = 216;
inline constexpr uint16_t RDO_T_LINE_MEMBER = 217;
inline constexpr uint16_t RDO_T_FOOT_GROUP = 236;
inline constexpr uint16_t RDO_T_FOOT_LINE = 237;
inline constexpr uint16_t RDO_T_SIMPLE_AREA = 251;
inline constexpr uint16_t RDO_T_SIMPLE_REGION = 252;
inline constexpr uint16_t RDO_T_SIMPLE_TEXT = 255;
inline constexpr uint16_t RDO_T_TABLE = 262;
inline constexpr uint16_t RDO_T_TABLE_TEXT = 265;
inline constexpr uint16_t RDO_T_FIGURE = 272;
inline constexpr uint16_t RDO_T_PICTURE = 282;
inline constexpr uint16_t RDO_T_TEXT_REGION = 242;
inline constexpr uint16_t RDO_T_VIRTUAL_SEP = 435;

bool RDO_isRegionClass(uint16_t cls);  // 34, 35, 41, 51 to 54

// Stages of the grouping (the ordering driver runs them in this order).
// Collinear rules of the separator array: the first of each run takes the union of the run.
void RDO_mergeSeparators(RDO_CTX* ctx);
int32_t RDO_makePageAreas(uint64_t flag, RDO_CTX* ctx);
void RDO_summariseAreas(RDO_NODE* root);
int32_t RDO_groupArea(RDO_NODE* node, RDO_CTX* ctx);
int32_t RDO_joinLines(RDO_NODE* area, RDO_CTX* ctx);
int32_t RDO_canJoinLine(const RDO_NODE* a, const RDO_NODE* b, const RDO_CTX* ctx);
int32_t RDO_addVirtualSeparators(RDO_NODE* area, RDO_CTX* ctx);
int32_t RDO_buildColumns(RDO_NODE* area, RDO_CTX* ctx);
int32_t RDO_buildColumnSets(RDO_NODE* area, RDO_CTX* ctx);
int32_t RDO_buildSections(RDO_NODE* area, RDO_CTX* ctx);
int32_t RDO_nextBeyond(const RDO_NODE* copies, uint32_t count, const RDO_NODE* node,
                       int32_t vertical);
// Orders the children of one node by the rule its first child's group type picks; every child
// gets its index. 0, -1 (no scratch) or 20110 (no rule for the type).
int32_t RDO_applyRule(RDO_NODE* parent, RDO_NODE* copies, uint32_t count, RDO_CTX* ctx);
