// readorder/rdo_tree.h: the reading-order engine's work arena, page image and region tree, the
// records its stages share. Everything lives in the caller's work buffer: a two-ended stack
// arena hands out blocks from both ends, and nothing is freed but the newest block of an end.
//
// Flow of one call: arena over the work buffer -> region tree from the DAOF's pre-order records
// -> blocks and their ordering (RDO_buildBlocks) -> order keys back into the tree -> child lists
// sorted by key -> depth-first numbers -> records re-sorted, renumbered and re-parented.
#pragma once
#include <cstdint>

#include "interface/moxcv2.h"

// RDO_ARENA: six 64-bit words at the 8-aligned start of the work buffer.
struct RDO_ARENA {
  uint64_t start;    // first usable byte (behind this header)
  uint64_t end;      // end of the usable area (8-aligned)
  uint64_t lowTop;   // first free byte above the low-end blocks
  uint64_t highTop;  // first byte of the newest high-end block
  uint64_t reserved[2];
};
static_assert(sizeof(RDO_ARENA) == 48);

RDO_ARENA* RDO_arenaCreate(void* buffer, uint64_t size);
void* RDO_arenaTakeHigh(RDO_ARENA* arena, uint64_t size);
void* RDO_arenaTakeLow(RDO_ARENA* arena, uint64_t size);
// 0, or 1 when the block is not the newest at that end (nothing changes).
int32_t RDO_arenaFreeHigh(RDO_ARENA* arena, void* block, uint64_t size);
int32_t RDO_arenaFreeLow(RDO_ARENA* arena, void* block, uint64_t size);

// The 1-bit page the text blocks are measured on (1 = black, leftmost pixel in the MSB).
struct RDO_PAGEIMAGE {
  const uint8_t* bits;
  int32_t stride;
  int32_t rowWidth;  // stride x 8
  int32_t height;
  int32_t dpi;       // the image's x resolution
};

struct RDO_RECT {
  int32_t x0, y0, width, height;
};

// Kind flags of a tree node by record kind.
inline constexpr uint16_t RDO_KF_TEXT = 0x0001;
inline constexpr uint16_t RDO_KF_FIGURE = 0x0002;
inline constexpr uint16_t RDO_KF_PICTURE = 0x0004;
inline constexpr uint16_t RDO_KF_HRULE = 0x0010;
inline constexpr uint16_t RDO_KF_VRULE = 0x0020;
inline constexpr uint16_t RDO_KF_TABLE = 0x0040;
inline constexpr uint16_t RDO_KF_TEXT2 = 0x0080;
inline constexpr uint16_t RDO_KF_OTHER = 0x0800;
inline constexpr uint16_t RDO_KF_AREA = 0x1000;
inline constexpr uint16_t RDO_KF_SLANTED = 0x2000;
inline constexpr uint16_t RDO_KF_FRESH = 0x8000;
inline constexpr uint16_t RDO_KIND_MAX = 15;

// One node per DAOF record, taken from the high end and zeroed.
struct RDO_TREENODE {
  RDO_TREENODE* prev;
  RDO_TREENODE* next;
  uint16_t x0, x1, y0, y1, width, height;  // inclusive box
  RDO_TREENODE* leafFirst;  // text records (kinds 0 to 3)
  RDO_TREENODE* leafLast;
  RDO_TREENODE* boxFirst;   // records of kind 4 and above
  RDO_TREENODE* boxLast;
  RDO_TREENODE* parent;
  uint16_t cellFirstColumn, cellLastColumn, cellFirstRow, cellLastRow;  // kind 14, from 1
  uint16_t markWord;  // 128: reverse-video text
  uint16_t position;  // 1-based place in the parent's lists
  int16_t orderKey;   // the record's order field, then the order number of its block
  uint16_t count;     // rows of a gridded table; lines of a text record
  uint16_t columns;
  uint16_t cellCode;
  uint16_t kindFlags;
  uint8_t marks;      // 8 kind 3, 64 grouped rule, 1 gridded table
  uint8_t direction;  // 0 horizontal, 1 vertical, 2 undetermined
  uint8_t cellFlags;
  uint8_t* record;
  uint16_t depthFirst;
  uint16_t id;
};

// The ordering context (rdo_order.h), zeroed by the entry.
struct RDO_CTX;

// Internal codes of the block step that the entry maps.
inline constexpr int32_t RDO_CODE_NO_MEMORY = -1;
inline constexpr int32_t RDO_CODE_BAD_IMAGE = 11201;
inline constexpr int32_t RDO_CODE_ROOT_ONLY = 11204;

int32_t RDO_buildTree(uint8_t* daof, RDO_TREENODE* root, RDO_ARENA* arena);
int32_t RDO_fillTreeNode(RDO_TREENODE* node, uint8_t* record);
int32_t RDO_sortChildLists(RDO_TREENODE* root, RDO_ARENA* arena);
int32_t RDO_sortByKey(RDO_TREENODE** nodes, uint32_t count, RDO_ARENA* arena);
void RDO_numberDepthFirst(RDO_TREENODE* root);
int32_t RDO_storeOrderKeys(RDO_TREENODE* root);
// 0, or -6 with the DAOF unchanged when its order fields are not the numbers 0..n-1 once each or
// its header does not hold its records.
int32_t RDO_renumberRecords(uint8_t* daof);
int RDO_cmpRecordOrder(const void* a, const void* b);

// Blocks, their classes and the ordering; on success every node that got a block carries its
// order number as order key and position.
int32_t RDO_buildBlocks(RDO_PAGEIMAGE* image, RDO_RECT* rect, RDO_TREENODE* root, int32_t mode,
                        uint64_t flag, RDO_CTX* ctx);
