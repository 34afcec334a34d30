// segment/seg.h: the text segmentation engine: finds the text lines of one rectangle of a bilevel
// image, one line at a time, and cuts each line into character boxes, all inside one work area
// (SEG_AREA) that the caller sizes. The compact composer and the script classifier drive it and
// walk the line and character nodes it leaves in the area.
//
// Calling order: SEG_areaSize, SEG_createArea; SEG_projectionSize and a projection buffer; per
// region SEG_setRegion, SEG_startLines, then SEG_findNextLine / SEG_cutLine until nothing more
// (SEG_lastStatus says why), the walks, SEG_endLines; SEG_releaseArea at the end.
#pragma once
#include <cstddef>
#include <cstdint>

// The bilevel image: rows of 1 bit per pixel, leftmost pixel in the most significant bit, 1 black.
struct SEG_IMAGE {
  const uint8_t* bits;
  int32_t stride;  // bytes per row
  int32_t width;   // pixels
  int32_t height;  // rows
  int32_t dpi;
};
static_assert(sizeof(SEG_IMAGE) == 24);

// x, y: the top-left pixel; the box ends at x + width - 1 and y + height - 1 inclusive.
struct SEG_RECT {
  int32_t x, y, width, height;
};

// 24-byte option block; a zero field takes its default (see SEG_setRegion).
struct SEG_OPTIONS {
  uint8_t orientation;  // 0 horizontal lines, 1 or 2 vertical lines
  uint8_t strips;       // 1 estimate, 2..8 fixed, 255 one strip
  uint8_t flags[7];     // 1 or 255; checked only
  uint8_t extraWords;   // 0..127 words per extra array of a character node, 255 means 8
  uint8_t cutter;       // 1..4 or 255
  uint8_t cutterMode;   // 1, 2, 5 or 6
  uint8_t shrink;       // 1 shrink the rectangle to its ink, 255 leave it
  uint8_t reserved[3];
  int16_t minSize;      // pixels
  int16_t maxSize;      // points
  uint8_t reserved2[4];
};
static_assert(sizeof(SEG_OPTIONS) == 24);

// Pixel thresholds; a zero in the first nine takes the default derived from the resolution.
struct SEG_THRESHOLDS {
  int32_t t[16];
};

// The caller's projection buffer: the engine uses the part behind `used`, 4-byte aligned.
struct SEG_LINEBUF {
  uint8_t* buffer;
  uint64_t used;
  uint64_t size;
};

#pragma pack(push, 4)  // nodes are carved at 4-byte steps from the two ends of the area

struct SEG_LINE;
struct SEG_CHAR;

struct SEG_STRIP {
  int32_t start;      // first column (first row for vertical lines)
  int32_t lineFirst;  // first ink row of the piece (vertical: its rightmost ink column); 32767 none
  int32_t end;        // the column (row) after the strip's last
  int32_t lineEnd;    // the row after the piece (vertical: the column left of its leftmost ink)
  uint64_t offset;    // byte offset of the strip's slice in projection rows A and B
  int32_t scan;       // next row (column) that line finding examines
  uint8_t inLine;     // 1 in the line, 2 piece dropped as too short, 0 otherwise
  uint8_t sliceReady; // row B's slice holds the piece's projection
  uint8_t pad[2];
};
static_assert(sizeof(SEG_STRIP) == 32);

struct SEG_EXTENT {
  int16_t first, last;  // ink rows of the line in a strip (vertical: rightmost, leftmost column)
  int16_t pad[2];
};

struct SEG_LINE {
  uint8_t tag;  // 2
  uint8_t pad0;
  uint16_t charCount;
  int16_t crossStart;  // top row (vertical: rightmost ink column)
  int16_t thickness;
  int16_t lineStart;   // first column (vertical: top row)
  int16_t lineEnd;     // last column (row), inclusive
  int16_t tallest;     // greatest character thickness a plain cutter made, 0 until then
  int16_t pad1;
  SEG_CHAR* firstChar;
  SEG_LINE* next;
  void* prev;          // the previous line, or the area for the first line
  uint8_t pad2[24];
  // followed by one SEG_EXTENT per strip of the area
};
static_assert(sizeof(SEG_LINE) == 64);

struct SEG_CHAR {
  uint8_t tag;     // 3
  uint8_t coarse;  // 1: a fast cutter made the box; its extent across the line is the band
  uint16_t x, y, width, height;
  uint16_t length;  // extent along the line
  int16_t gap;      // white space to the previous character; 32767 for the first
  uint16_t centreDistance;
  SEG_CHAR* next;
  void* prev;       // the previous character, or the line for the first
  uint16_t* extra1;
  uint16_t* extra2;
  uint8_t pad[40];
  // followed by the two extra arrays
};
static_assert(sizeof(SEG_CHAR) == 88);

// Transposition / byte-column cache (the iterator block; 40 bytes reserved for it).
struct SEG_BANDCACHE {
  uint8_t* rows;       // eight cache rows, or null without transposition
  int32_t byteColumn;  // x / 8 of the cached band
  int32_t firstRow;
  int32_t rowCount;
  int32_t rowBytes;    // ((rowCount + 31) >> 5) x 4
  uint8_t orBits;      // bit i: pixel column with bit 1 << i has ink
  uint8_t valid;       // 0 nothing, 1 transposed, 2 only the OR
};
static_assert(sizeof(SEG_BANDCACHE) <= 40);

#pragma pack(pop)

struct SEG_AREA;
using SEG_LINEITER = int32_t (*)(SEG_AREA*);

// The area's header; the area itself comes from SEG_createArea, so its fields keep their natural
// alignment (line and character nodes above are carved at 4-byte steps and are packed to 4).

struct SEG_AREA {
  uint8_t tag;    // 1
  uint8_t state;  // 1 fresh, 0 region set, 2 line finding started
  uint8_t owned;
  int8_t stripCount;
  int32_t slope;
  SEG_IMAGE image;
  SEG_RECT rect;
  SEG_OPTIONS options;
  SEG_THRESHOLDS thresholds;
  SEG_LINEBUF projection;
  uint8_t* rowA;
  uint8_t* rowB;
  SEG_LINE* keptLine;
  SEG_BANDCACHE* block;
  uint8_t iterReady;
  uint8_t transposed;
  uint8_t pad[2];
  uint64_t size;
  uint64_t charTop;
  uint64_t lineBottom;
  SEG_LINE* firstLine;
  SEG_LINEITER iterator;
  int32_t status;
};
static_assert(sizeof(SEG_AREA) <= 264);

inline constexpr uint64_t SEG_HEADER_BYTES = 264;
inline constexpr uint64_t SEG_STRIP_BYTES = 32;
inline constexpr uint64_t SEG_CHAR_BYTES = 88;
inline constexpr uint64_t SEG_LINE_BYTES = 64;
inline constexpr uint64_t SEG_BLOCK_BYTES = 40;
inline constexpr int32_t SEG_NONE = 32767;  // no piece in a strip; gap of a line's first character

// Area states.
inline constexpr uint8_t SEG_STATE_REGION = 0;
inline constexpr uint8_t SEG_STATE_FRESH = 1;
inline constexpr uint8_t SEG_STATE_LINES = 2;

// Statuses and error codes.
inline constexpr int32_t SEG_OK = 0;
inline constexpr int32_t SEG_ERR_NULL = 8;
inline constexpr int32_t SEG_ERR_NOT_AREA = 10;
inline constexpr int32_t SEG_ERR_IMAGE = 11;
inline constexpr int32_t SEG_ERR_IMAGE_SIZE = 12;
inline constexpr int32_t SEG_ERR_RECT = 13;
inline constexpr int32_t SEG_ERR_OPTION = 14;
inline constexpr int32_t SEG_ERR_THRESHOLD = 16;
inline constexpr int32_t SEG_ERR_AREA_SMALL = 17;
inline constexpr int32_t SEG_ERR_NOT_NODE = 20;
inline constexpr int32_t SEG_ERR_NO_REGION = 21;
inline constexpr int32_t SEG_ERR_STARTED = 22;
inline constexpr int32_t SEG_ERR_NO_BUFFER = 23;
inline constexpr int32_t SEG_ERR_BUFFER_SMALL = 24;
inline constexpr int32_t SEG_ERR_NOT_STARTED = 25;
inline constexpr int32_t SEG_ERR_DELETE = 30;
inline constexpr int32_t SEG_FULL = 253;
inline constexpr int32_t SEG_JOIN_FAILED = 254;
inline constexpr int32_t SEG_NOTHING = 255;
inline constexpr int32_t SEG_NOISE = 256;

uint64_t SEG_areaSize(int32_t maxLines, int32_t maxChars, int32_t maxStrips, int32_t extraWords);
SEG_AREA* SEG_createArea(uint64_t size);
void SEG_releaseArea(SEG_AREA* area);
int32_t SEG_setRegion(SEG_AREA* area, const SEG_IMAGE* image, const SEG_RECT* rect,
                      const SEG_OPTIONS* options, const SEG_THRESHOLDS* thresholds);
uint64_t SEG_projectionSize(const SEG_IMAGE* image);
int32_t SEG_startLines(SEG_AREA* area, const SEG_LINEBUF* buffer, uint8_t keep);
SEG_LINE* SEG_findNextLine(SEG_AREA* area);
SEG_CHAR* SEG_cutLine(SEG_LINE* line, uint8_t fast);
int32_t SEG_lastStatus(const void* node);
int32_t SEG_endLines(SEG_AREA* area);

SEG_LINE* SEG_firstLine(const void* node);
SEG_LINE* SEG_nextLine(const void* node);
SEG_CHAR* SEG_firstChar(const void* node);
SEG_CHAR* SEG_nextChar(const void* node);
SEG_CHAR* SEG_lastChar(const void* node);
int32_t SEG_deleteNode(void* node);

// Bit-image scanning primitives (segment/seg_scan.cpp). Column and row ranges are inclusive.
int32_t SEG_firstInkRow(const SEG_IMAGE* image, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
int32_t SEG_lastInkRow(const SEG_IMAGE* image, int32_t x0, int32_t x1, int32_t yStart, int32_t yStop);
int32_t SEG_firstInkColumn(const SEG_IMAGE* image, int32_t y0, int32_t y1, int32_t x0, int32_t x1);
int32_t SEG_lastInkColumn(const SEG_IMAGE* image, int32_t y0, int32_t y1, int32_t xStart, int32_t xStop);
int32_t SEG_rowHasInk(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y);
int32_t SEG_orRowHasInk(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y,
                        uint8_t* out);
void SEG_orRows(const uint8_t* pixels, int32_t stride, int32_t x0, int32_t x1, int32_t y,
                int32_t rows, uint8_t* out);
int32_t SEG_columnHasInk(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                         SEG_BANDCACHE* cache);
void SEG_transposeBand(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                       SEG_BANDCACHE* cache);
int32_t SEG_orColumnHasInk(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1,
                           int32_t x, uint8_t* out, SEG_BANDCACHE* cache);
void SEG_orColumns(const uint8_t* pixels, int32_t stride, int32_t y0, int32_t y1, int32_t x,
                   int32_t columns, uint8_t* out, SEG_BANDCACHE* cache);
int32_t SEG_keepBox(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t leastSize);
