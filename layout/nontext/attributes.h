// layout/nontext/attributes.h: the attribute words of pictures (class 4) and figures (class 5).
// After an area's pipeline (NTA_classifyArea, the region driver's last step) and for each ink
// component at page level (NTA_classifyRegion, after its box analysis), every non-text object
// learns how it stands to the non-text objects it overlaps and whether it is textured, dense,
// line-like, an edged box, a picture by the size-graded ink table or a small picture; small
// pictures lying inside a figure of the same enclosing region are then merged into it. The DAOF
// writer carries the word into the records of kinds 4 and 5; the final passes read it.
//
// Exported (layout/nontext/attributes.cpp): NTA_classifyArea, NTA_classifyRegion,
// NTA_relateToNeighbours, NTA_relatePair, NTA_relateInnerAreas, NTA_figureAttributes,
// NTA_componentAttributes, NTA_pictureAttributes, NTA_textOverlapArea.
#pragma once
#include <cstdint>

#include "layout/core/boxindex.h"
#include "layout/core/objects.h"

// Attribute bits of non-text objects.
inline constexpr uint16_t NTA_LINELIKE = 0x0001;
inline constexpr uint16_t NTA_INNERTEXT = 0x0002;
inline constexpr uint16_t NTA_METBY = 0x0004;
inline constexpr uint16_t NTA_MEETS = 0x0008;
inline constexpr uint16_t NTA_ONENCLOSING = 0x0010;
inline constexpr uint16_t NTA_TEXTURED = 0x0020;
inline constexpr uint16_t NTA_REVERSETEXT = 0x0040;
inline constexpr uint16_t NTA_TABLELIKE = 0x0080;
inline constexpr uint16_t NTA_EDGEDBOX = 0x0100;
inline constexpr uint16_t NTA_DENSE = 0x0200;
inline constexpr uint16_t NTA_HOLDSPICTURE = 0x0400;
inline constexpr uint16_t NTA_PARTLYOVERPICTURE = 0x0800;
inline constexpr uint16_t NTA_INSIDEPICTURE = 0x1000;
inline constexpr uint16_t NTA_INKTABLEPICTURE = 0x2000;
inline constexpr uint16_t NTA_SMALLPICTURE = 0x4000;

// Detail flags of the cached open-box answer.
inline constexpr uint16_t NTA_OPENBOX_ASKED = 0x0004;
inline constexpr uint16_t NTA_OPENBOX_YES = 0x0008;

// The four relations of an object to the non-text objects it overlaps.
struct NTA_RELATION {
  int32_t contains = 0;  // holds a large picture
  int32_t inside = 0;    // lies inside one
  int32_t metBy = 0;     // another's box meets this object's ink
  int32_t meets = 0;     // this object's box meets another's ink
};

// 1, or the error of the merge (-6).
int32_t NTA_classifyArea(DA_CTX* ctx, DA_REGION* region);
void NTA_classifyRegion(DA_CTX* ctx, DA_REGION* region, DA_REGION* pageRoot);
// 1 when a partial overlap with a large picture was found; `rel` set afresh.
int32_t NTA_relateToNeighbours(DA_CTX* ctx, DA_OBJ* obj, DA_REGION* owner, NTA_RELATION* rel);
// The pair tests; they set the relations they find in `rel` (never clear them) and answer 1 for
// a partial overlap with a large picture.
int32_t NTA_relatePair(DA_CTX* ctx, DA_OBJ* obj, DA_OBJ* other, NTA_RELATION* rel);
int32_t NTA_relateInnerAreas(DA_CTX* ctx, DA_OBJ* obj, DA_REGION* component, NTA_RELATION* rel);
void NTA_figureAttributes(DA_CTX* ctx, DA_OBJ* obj);
void NTA_componentAttributes(DA_CTX* ctx, DA_OBJ* component);
// The text lists of one area (blocks, lines, loose components) indexed by box, for the text
// overlap of every picture of an area pass; built on the first question, while the lists stay as
// they are. Without the memory for it the lists are walked.
struct NTA_TEXTINDEX {
  const DA_AREA* area;
  bool built = false, on = false;
  BXI_INDEX lists[3];
  explicit NTA_TEXTINDEX(const DA_AREA* of) : area(of) {}
  NTA_TEXTINDEX(const NTA_TEXTINDEX&) = delete;
  NTA_TEXTINDEX& operator=(const NTA_TEXTINDEX&) = delete;
  ~NTA_TEXTINDEX();
};
void NTA_pictureAttributes(DA_CTX* ctx, DA_OBJ* obj, DA_REGION* owner, NTA_TEXTINDEX* text = nullptr);
// The summed overlap of the box with the area's text objects (through `text` when it serves the
// area).
uint64_t NTA_textOverlapArea(const DA_AREA* area, const DA_BOX16& box, NTA_TEXTINDEX* text = nullptr);
// The open-box answer of a leaf, asked once and kept in its detail flags; 0 without a detail.
int32_t NTA_isOpenBoxCached(DA_CTX* ctx, DA_REGION* leaf);
