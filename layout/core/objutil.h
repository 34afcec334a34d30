// layout/core/objutil.h: the shared helpers through which the text and non-text passes keep
// the objects of an analysis area: which list an object belongs in and filing it there or
// taking it out, purging objects merged away, moving rules between the area and its character
// statistics, the object sorts, projection profiles with their run and gap statistics,
// recursive ink sums, the speck density of the cell map, deep class setting, re-orientation to
// a writing direction and a few small walkers.
//
// Area lists are (first, last) pairs chained through nextSibling / prevSibling. Every change
// to them goes through OBU_areaAppend, OBU_fileIn and OBU_areaUnlink (or OBU_listUnlink for a
// list named by address), which keep the object's `list` record: an object is taken out of the
// list it is really in, even when its class changed after it was filed.
//
// DA_OBJARRAY: object pointers in slots 1..n, slots 0 and n + 1 empty. Sorted order is
// ascending by y1 x 65536 + x1, equal keys keeping their order. Below 100 objects callers use
// the insertion sorts, from 100 on the radix sorts; both give the same order.
//
// Exported (layout/core/arealists.cpp): OBU_areaListFor, OBU_areaAppend, OBU_fileIn,
// OBU_fileAfter, OBU_areaUnlink, OBU_listUnlink, OBU_purgeDeadObjects, OBU_collectRules, OBU_restoreRules,
// OBU_newObjArray, OBU_resetNeighbours, OBU_resetRuleNeighbours;
// (layout/core/objsort.cpp): OBU_sortObjectArray, OBU_sortObjectArrayRadix, OBU_sortArray,
// OBU_sortListBy{Bottom,Left,Right,Top}, OBU_radixSortList{Bottom,Left,Right,Top},
// OBU_sortChain; (layout/core/objmeasure.cpp): OBU_profileRows, OBU_profileColumns,
// OBU_profileStats, OBU_groupProfile, OBU_leafCount, OBU_inkSum, OBU_filledSum,
// OBU_inkPercent, OBU_filledPercent, OBU_cellMapPercent, OBU_cellMapSum, OBU_setClassDeep,
// OBU_orientGroup, OBU_flagLeavesPicture, OBU_clearChainLinks, OBU_tableCandidates, OBU_leafRow.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

struct DA_RUNROW;
using DA_OBJARRAY = DA_OBJ*;  // an array of them, laid out as above

// The list an object belongs in by its class and kind; null when it has a parent, area or
// object is missing, or its class has no list.
DA_OBJLIST* OBU_areaListFor(DA_AREA* area, DA_OBJ* obj);
// The list of a DA_LIST_* number in an area (rule lists need character statistics).
DA_OBJLIST* OBU_areaList(DA_AREA* area, uint8_t list);
void OBU_areaAppend(DA_AREA* area, DA_OBJ* obj);
// Appends to a list named by number, whatever the class (the child classification keeps
// noise in the loose list).
void OBU_fileIn(DA_AREA* area, uint8_t list, DA_OBJ* obj);
// Inserts behind `after` (at the head when null) in a list named by number.
void OBU_fileAfter(DA_AREA* area, uint8_t list, DA_OBJ* after, DA_OBJ* obj);
void OBU_areaUnlink(DA_AREA* area, DA_OBJ* obj);
// Takes an object out of a list known by address (the list must hold it).
void OBU_listUnlink(DA_OBJLIST* list, DA_OBJ* obj);
void OBU_purgeDeadObjects(DA_CTX* ctx, DA_AREA* area, int16_t withRules);
void OBU_collectRules(DA_CTX* ctx, DA_AREA* area);
void OBU_restoreRules(DA_AREA* area);

// A cleared DA_OBJARRAY of `count` objects from the scratch area; the address of slot 1, or
// null (the out-of-memory word set by the pool).
DA_OBJ** OBU_newObjArray(DA_CTX* ctx, uint64_t count);
// Neighbour fields as the neighbour finder expects them: links cleared, relation bits 0,
// distances 0x7FFF, overlaps 0.
void OBU_resetNeighbours(DA_OBJ* obj);
// The same for every object of the area's two rule lists.
void OBU_resetRuleNeighbours(DA_AREA* area);

void OBU_sortObjectArray(DA_CTX* ctx, DA_OBJ** slot1);
void OBU_sortObjectArrayRadix(DA_CTX* ctx, DA_OBJ** slot1);
// The pair chosen by count (below 100: insertion, else radix).
void OBU_sortArray(DA_CTX* ctx, DA_OBJ** slot1, uint64_t count);

// List sorts; a list is given by its first and last links (an area list, a rule list, the
// child chain of a composite), linked through nextSibling / prevSibling.
void OBU_sortListByBottom(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_sortListByLeft(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_sortListByRight(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_sortListByTop(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_radixSortListBottom(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_radixSortListLeft(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_radixSortListRight(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
void OBU_radixSortListTop(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last);
// Sort keys of the list sorts.
inline constexpr int32_t OBU_KEY_BOTTOM = 0;  // y1
inline constexpr int32_t OBU_KEY_LEFT = 1;    // x0
inline constexpr int32_t OBU_KEY_RIGHT = 2;   // x1
inline constexpr int32_t OBU_KEY_TOP = 3;     // y0
// The list sort of a key chosen by the length of the list.
void OBU_sortChain(DA_CTX* ctx, DA_OBJ** first, DA_OBJ** last, int32_t key);

// Profiles: every leaf under the object adds 1 at y0 .. y1 - 1 (rows) or x0 .. x1 - 1
// (columns); entries at or beyond `length` are not touched.
void OBU_profileRows(const DA_OBJ* obj, uint16_t* rows, uint32_t length);
void OBU_profileColumns(const DA_OBJ* obj, uint16_t* columns, uint32_t length);
int32_t OBU_profileStats(const uint16_t* profile, uint16_t from, uint16_t to, uint16_t* runCount,
                         uint16_t* meanRunPlus1, uint16_t* gapSpread, uint16_t* runSpread);
int32_t OBU_groupProfile(DA_CTX* ctx, const DA_OBJ* a, const DA_OBJ* b, uint8_t direction,
                         uint16_t* runCount, uint16_t* meanRunPlus1);

uint32_t OBU_leafCount(const DA_OBJ* obj);
uint32_t OBU_inkSum(const DA_OBJ* obj);
uint32_t OBU_filledSum(const DA_OBJ* obj);
uint32_t OBU_inkPercent(const DA_OBJ* obj);
uint32_t OBU_filledPercent(const DA_OBJ* obj);
uint32_t OBU_cellMapPercent(const DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
// The sum of the first cell map over the cells of the rectangle (clipped to the map) and, in
// `cells`, their number.
uint64_t OBU_cellMapSum(const DA_CTX* ctx, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                        uint64_t* cells);

void OBU_setClassDeep(DA_CTX* ctx, DA_OBJ* obj, uint8_t cls);
int32_t OBU_orientGroup(DA_CTX* ctx, DA_AREA* area, DA_OBJ* obj, uint8_t direction);
void OBU_flagLeavesPicture(DA_OBJ* obj);
void OBU_clearChainLinks(DA_OBJ* obj);
// The detail record whose table-candidate list (tableFirst, tableLast) is the object's, or
// null.
DA_DETAIL* OBU_tableCandidates(DA_OBJ* obj);

// Stored run row `index` (0 = the box's top row) of a leaf, or null when the leaf has no rows
// or the index lies outside them.
const DA_RUNROW* OBU_leafRow(const DA_REGION* leaf, int32_t index);
