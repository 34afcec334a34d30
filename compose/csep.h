// compose/csep.h: the colour-layer separator: a grey or colour page becomes a few one-colour G4
// masks (a CSEP_LAYERSET, DAOF-shaped) over one background colour or the paper. Called by the
// page pipeline's colour-layer step; the layer set goes into the page record for the PDF writer.
//
// Calling order: CSEP_initCube; for a colour page CSEP_accumulateStrip once per strip of rows
// from the top (strips of 32 rows, the last the rest), after which the accumulator's image (an
// index image, code 0) is handed on; for a grey page no strips (code 2); then CSEP_separate.
#pragma once
#include <cstdint>

#include "compose/cmp_image.h"

inline constexpr uint32_t CSEP_CELLS = 64;
inline constexpr uint32_t CSEP_STRIP_ROWS = 32;       // rows a strip, as the page step cuts them

// Results of CSEP_separate.
inline constexpr int32_t CSEP_OK = 0;
inline constexpr int32_t CSEP_ERR_STATISTICS = -2;  // colour code neither 0 nor 2
inline constexpr int32_t CSEP_ERR_MEMORY = -100;
inline constexpr int32_t CSEP_ERR_NO_ROOM = -101;
inline constexpr int32_t CSEP_ERR_ARGUMENT = -104;
inline constexpr int32_t CSEP_ERR_CODER = -108;

// One cell of the colour cube: the statistics of the pixels that fall into it and, once cells are
// merged, of its cluster. A cell leads a cluster when its cluster id is its own number and it
// still has pixels. Sums are 64-bit, so no page size can overflow them.
struct CSEP_CELL {
  uint32_t count;    // pixels, divided by the page's power of two on pages of 2^24 pixels or more
                     // (the sorting weight); 0 once the cell is absorbed
  uint32_t pixels;   // pixels, never scaled (means are taken from these); 0 once absorbed
  uint64_t sum[3];   // red, green, blue (a grey cell gathers its grey in sum[0])
  int32_t cluster;   // number of the cell leading its cluster; -1 for a cell without pixels
  int32_t own;       // 0 .. 63
  int32_t label;     // layer label: 0 head, 1 .. painting order
  int32_t firstRow, lastRow, leastX, greatestX;  // extent of the cell's (or cluster's) pixels
  uint32_t category; // 0 none, 1 red, 2 blue, 3 green, 4 cyan, 5 yellow, 6 magenta, 7 dark, 8 light
  uint32_t mean[3];  // red, green, blue
  int32_t y, cr, cb; // of the mean colour, 16.16 fixed point
  CSEP_CELL* next;     // cluster chain (leaders only, most important first)
  CSEP_CELL* members;  // first cell absorbed into this cluster; members link on through theirs
  uint64_t reserved2;
};
static_assert(sizeof(CSEP_CELL) == 112, "CSEP_CELL is 112 bytes");

struct CSEP_CUBE {
  CSEP_CELL cell[CSEP_CELLS];
};
static_assert(sizeof(CSEP_CUBE) == 7168, "CSEP_CUBE is 7,168 bytes");

// A strip of colour rows (3 bytes a pixel: blue, green, red).
struct CSEP_STRIP {
  const uint8_t* pixels;  // the strip's first row
  int32_t stride;         // bytes, at least 3 x width
  int32_t width;
  int32_t rows;
};

// Accumulation state of a colour page. `image` describes the index image being made: a buffer of
// width x height bytes (stride = width, code 0) that belongs to the library: a separate buffer, or
// the library's own copy of the page, which the index rows may overwrite as they go (each index
// byte lands on bytes already read). Never the host's pixel buffer.
struct CSEP_ACCUM {
  CMP_IMAGE image;
  uint8_t* write;        // where the next index row goes
  uint64_t pixelsSoFar;
  int32_t nextRow;
};

// Sets an accumulator up for a width x height page whose index image goes to `index`.
void CSEP_startAccum(CSEP_ACCUM* accum, uint8_t* index, int32_t width, int32_t height, int32_t dpi);

void CSEP_initCube(CSEP_CUBE* cube);

// Adds one strip to the cube and writes its index rows. 0; -104 (nothing added) for a strip that
// does not continue the accumulator's image (width, stride, rows past the height).
int32_t CSEP_accumulateStrip(const CSEP_STRIP* strip, CSEP_ACCUM* accum, CSEP_CUBE* cube);

// Clusters the cube's colours by `level` (0 to 3; more acts as 3), drops the paper colour and
// writes the CSEP_LAYERSET at `layerSet` within `capacity` bytes. `image` is the index image of the
// strips (code 0) or a grey page (code 2, read only: its index image is made in a buffer of the
// separator's own). `mask` holds ((width + 7) / 8) x height bytes, the caller's. Results above.
int32_t CSEP_separate(uint8_t* layerSet, uint64_t capacity, const CMP_IMAGE* image, CSEP_CUBE* cube,
                      uint32_t level, uint8_t* mask);
