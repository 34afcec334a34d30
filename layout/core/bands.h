// layout/core/bands.h: two questions about the inside of an object asked of the pixels rather
// than of the components. The blank-band scans read the page image at full resolution and ask
// whether a box is crossed at regular intervals by clear rows (horizontal writing) or clear
// columns (vertical writing), as a block of text lines is; "clear" means without ink, or, while
// a reverse-video band is analysed, all ink. TBR_isEvenlyDivisible asks whether an object's ink
// profile has a low point at each of n - 1 equally spaced cuts.
//
// The scans look at the box less one working pixel on every side, in page pixels:
// X0 = (x0 + 1) f, Y0 = (y0 + 1) f, X1 = (x1 - 1) f, Y1 = (y1 - 1) f for the reduction f.
//
// Exported (layout/core/bands.cpp): AST_rowBandScan, AST_columnBandScan, AST_rowBandScanInk,
// AST_columnBandScanInk, AST_rowBandScanBlank, AST_columnBandScanBlank, AST_regionHasGap,
// TBR_rowInkProfile, TBR_columnInkProfile, TBR_isEvenlyDivisible.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

int32_t AST_rowBandScan(DA_CTX* ctx, const DA_BOX16& box, int32_t invert);
int32_t AST_columnBandScan(DA_CTX* ctx, const DA_BOX16& box, int32_t invert);
int32_t AST_rowBandScanInk(DA_CTX* ctx, const DA_BOX16& box);
int32_t AST_columnBandScanInk(DA_CTX* ctx, const DA_BOX16& box);
int32_t AST_rowBandScanBlank(DA_CTX* ctx, const DA_BOX16& box);
int32_t AST_columnBandScanBlank(DA_CTX* ctx, const DA_BOX16& box);
int32_t AST_regionHasGap(DA_CTX* ctx, DA_REGION* leaf);

// Fill the first (rows, from obj.y0) or second (columns, from obj.x0) projection buffer with the
// ink of the object's leaves and answer their own pixel count. A leaf without stored run rows
// counts as ink over its whole box.
uint32_t TBR_rowInkProfile(DA_CTX* ctx, const DA_OBJ* obj);
uint32_t TBR_columnInkProfile(DA_CTX* ctx, const DA_OBJ* obj);
int32_t TBR_isEvenlyDivisible(DA_CTX* ctx, const DA_OBJ* obj, uint8_t direction, int32_t n);
